// A host module for the Windows tests that link the add-on: it exports the host's names for one
// variant (built once per variant, like sim/modules/sim_exports.cpp on Linux) and forwards each call to
// the test executable's simulated host through its table. Without that table (an executable that
// is not one of the tests) every export does nothing and answers "no".
#include <windows.h>

#include <atomic>
#include <cstring>

#include "windows/windows_host_table.hpp"

namespace {

std::atomic<const sim_windows::HostTable*> g_table{nullptr};  // the executable's table, once looked up

const sim_windows::HostTable* table() {
  if (const sim_windows::HostTable* t = g_table.load(std::memory_order_acquire)) return t;
  FARPROC sym = GetProcAddress(GetModuleHandleW(nullptr), "SunweftSimHostTable");
  sim_windows::HostTableFn fn = nullptr;
  static_assert(sizeof(sym) == sizeof(fn));
  if (sym != nullptr) std::memcpy(&fn, &sym, sizeof(fn));
  const sim_windows::HostTable* t = fn != nullptr ? fn() : nullptr;
  g_table.store(t, std::memory_order_release);
  return t;
}

}  // namespace

#define HOST_EXPORT extern "C" __declspec(dllexport)

HOST_EXPORT bool ReShadeRegisterAddon(void* module, uint32_t version) {
  return table() != nullptr && table()->register_addon(module, version);
}

#ifndef SIM_NO_UNREGISTER
HOST_EXPORT void ReShadeUnregisterAddon(void* module) {
  if (table() != nullptr) table()->unregister_addon(module);
}
#endif

#ifndef SIM_NO_IMGUI
HOST_EXPORT const void* ReShadeGetImGuiFunctionTable(uint32_t version) {
  return table() != nullptr ? table()->get_imgui_table(version) : nullptr;
}
#endif

#ifndef SIM_NO_OPTIONAL
HOST_EXPORT void ReShadeRegisterEvent(host::event ev, void* handler) {
  if (table() != nullptr) table()->register_event(ev, handler);
}
HOST_EXPORT void ReShadeUnregisterEvent(host::event ev, void* handler) {
  if (table() != nullptr) table()->unregister_event(ev, handler);
}
HOST_EXPORT void ReShadeRegisterOverlay(const char* title, host::overlay_callback callback) {
  if (table() != nullptr) table()->register_overlay(title, callback);
}
HOST_EXPORT void ReShadeLogMessage(void* module, int32_t level, const char* message) {
  if (table() != nullptr) table()->log_message(module, level, message);
}
HOST_EXPORT bool ReShadeGetConfigValue(void* module, host::effect_runtime* runtime, const char* section,
                                       const char* key, char* value, size_t* size) {
  return table() != nullptr && table()->get_config_value(module, runtime, section, key, value, size);
}
HOST_EXPORT void ReShadeSetConfigValue(void* module, host::effect_runtime* runtime, const char* section,
                                       const char* key, const char* value) {
  if (table() != nullptr) table()->set_config_value(module, runtime, section, key, value);
}
#endif
