// The library's entry on POSIX. The simulated host calls SunweftDllMain the way the Windows loader
// calls DllMain: reason 1 attach (0 refuses the load), 0 detach, 2 and 3 thread notifications.
// The exports the host and the tools read are the root's (core/core_exports.cpp).
#include <cstdint>

#include "platform/entry.hpp"

extern "C" SUNWEFT_EXPORT int SunweftDllMain(void* module, uint32_t reason, void*) {
  switch (reason) {
    case 1:
      return core::on_process_attach(module) ? 1 : 0;
    case 0:
      core::on_process_detach();
      return 1;
    default:
      return 1;
  }
}
