// The library's entry on POSIX. The simulated host calls SunweftDllMain the way the Windows loader
// calls DllMain: reason 1 attach (0 refuses the load), 0 detach, 2 and 3 thread notifications.
#include <cstdint>

#include <cstddef>
#include <cstdio>

#include "core/core_addon.hpp"
#include "core/core_entry.hpp"
#include "frame/frame_bookkeeping.hpp"
#include "renderer/renderer_build.hpp"

extern "C" {
__attribute__((visibility("default"))) extern const char* const NAME;
__attribute__((visibility("default"))) extern const char* const DESCRIPTION;
const char* const NAME = core::addon_name;
const char* const DESCRIPTION = core::addon_description;
}

extern "C" __attribute__((visibility("default"))) int SunweftDllMain(void* module, uint32_t reason, void*) {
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

// For tools over the simulated host (sunweft-replay): the renderer status, cut to fit `size`;
// empty before the attach.
extern "C" __attribute__((visibility("default"))) void SunweftRendererStatus(char* buffer, size_t size) {
  if (buffer == nullptr || size == 0) return;
  buffer[0] = '\0';
  if (core::g_addon == nullptr) return;
  std::snprintf(buffer, size, "%s", renderer::renderer_status().c_str());
}

// For tools over the simulated host (sunweft-replay): what the frame analysis holds now (the
// per-second texts, the shown depth, the captured camera and the ages of its parts); left as it
// was before the attach.
extern "C" __attribute__((visibility("default"))) void SunweftFrameFacts(frame::FrameFacts* out) {
  if (out == nullptr || core::g_addon == nullptr) return;
  frame::ReadFrameFacts(out);
}

// For tools over the simulated host (sunweft-replay): the handler timing's running totals and the
// clocks beside them (core::timing_totals), and, given earlier totals and the presents since,
// the span's figures by the window's rule (core::timing_between). On the present thread; nothing
// is written before the attach.
extern "C" __attribute__((visibility("default"))) void SunweftHandlerTimes(core::TimingTotals* now,
                                                                           const core::TimingTotals* since,
                                                                           uint64_t frames,
                                                                           core::TimingResults* figures) {
  if (now == nullptr || core::g_addon == nullptr) return;
  *now = core::timing_totals();
  if (since != nullptr && figures != nullptr) *figures = core::timing_between(*since, *now, frames);
}

// For the simulated host's timing of its calls into the add-on (sim/sim_callback_times.hpp): the
// calling thread's handler-timing counters (core::HandlerTiming, made on first use), which it
// reads before and after each call; null before the attach. Valid while the add-on object lives.
extern "C" __attribute__((visibility("default"))) const std::atomic<uint64_t>* SunweftThreadTimingCounters() {
  if (core::g_addon == nullptr) return nullptr;
  return core::thread_timing()->counters;
}
