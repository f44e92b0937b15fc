#include "frame/frame_companion.hpp"

#include <cstring>

#include "frame/frame_module.hpp"
#include "platform/os.hpp"

namespace frame {
namespace {

template <typename Fn>
Fn export_of(os::module_handle module, const char* name) {
  void* symbol = os::module_export(module, name);
  Fn fn = nullptr;
  static_assert(sizeof(fn) == sizeof(symbol));
  if (symbol != nullptr) std::memcpy(&fn, &symbol, sizeof(fn));
  return fn;
}

// Looks for the loaded module when it is time to; the thread that moves the time on searches, any
// other at the same moment goes on without it.
void look_for_companion(IndoorState& c) {
  const uint64_t now = os::tick_count_ms();
  uint64_t last = c.last_companion_lookup.load();
  if (now - last < companion_lookup_ms || !c.last_companion_lookup.compare_exchange_strong(last, now)) return;
  os::module_handle module = os::loaded_module(companion_module_name);
  if (module == nullptr) return;
  const auto interior = export_of<CompanionInteriorFn>(module, "SNW_GetInterior");
  if (interior == nullptr) return;
  // The state first: a reader that finds the interior may look for the state at once.
  c.get_state.store(export_of<CompanionStateFn>(module, "SNW_GetState"));
  c.get_interior.store(interior);
}

}  // namespace

int32_t ask_companion_verdict() {
  IndoorState& c = frame_state().indoor;
  if (c.get_interior.load() == nullptr) look_for_companion(c);
  const CompanionInteriorFn interior = c.get_interior.load();
  if (interior == nullptr) return -1;
  uint64_t age = 0;
  const int answer = interior(&age);
  return age < companion_age_most ? answer : -1;
}

bool ask_companion_state(int* state) {
  const CompanionStateFn fn = frame_state().indoor.get_state.load();
  if (fn == nullptr || state == nullptr) return false;
  *state = fn();
  return true;
}

}  // namespace frame
