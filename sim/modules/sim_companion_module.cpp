// The simulated "Sunweft.asi": a stand-in for the companion module that the game's plug-in loader
// would load, built as a module by that name (a shared object on Linux, a DLL for the Windows test
// host). The simulated host loads it into the process (Host::load_companion_module) and the add-on
// finds it among the loaded modules by name, as in the game. Its two exports answer what the
// current host's test set (sim/host/sim_companion.hpp); in a process without a simulated host they
// answer "no answer".
#include <cstring>

#include "sim/host/sim_companion.hpp"

#ifdef _WIN32
#include <windows.h>
#define COMPANION_EXPORT extern "C" __declspec(dllexport)
#else
#include <dlfcn.h>
#define COMPANION_EXPORT extern "C" __attribute__((visibility("default")))
#endif

namespace {

using AnswersFn = sim::CompanionAnswers* (*)();

// The host's answers, through the export of the process that holds the simulated host.
sim::CompanionAnswers* answers() {
#ifdef _WIN32
  FARPROC symbol = GetProcAddress(GetModuleHandleW(nullptr), "SunweftSimCompanion");
#else
  void* symbol = dlsym(RTLD_DEFAULT, "SunweftSimCompanion");
#endif
  AnswersFn fn = nullptr;
  static_assert(sizeof(symbol) == sizeof(fn));
  if (symbol != nullptr) std::memcpy(&fn, &symbol, sizeof(fn));
  return fn != nullptr ? fn() : nullptr;
}

}  // namespace

COMPANION_EXPORT int SNW_GetInterior(uint64_t* age) {
  sim::CompanionAnswers* a = answers();
  if (a == nullptr) return -1;
  a->interior_calls.fetch_add(1);
  if (age != nullptr) *age = a->age.load();
  return a->interior.load();
}

COMPANION_EXPORT int SNW_GetState() {
  sim::CompanionAnswers* a = answers();
  return a == nullptr ? -1 : a->state.load();
}
