// The host module's exports. Built into several small modules, one per host variant: the
// add-on finds whichever is loaded by enumerating the process's modules.
#include "sim/host/sim_host.hpp"

#ifdef _WIN32
// C linkage keeps the exported names unmangled, so they can be looked up by their plain names.
#define SIM_EXPORT extern "C" __declspec(dllexport)
#else
// Default visibility keeps the symbols exported even when the module is compiled with hidden
// visibility.
#define SIM_EXPORT extern "C" __attribute__((visibility("default")))
#endif

using sim::Host;

// Like the other exports, this looks up the current host on each call and keeps nothing in the
// module, so a host must be current before an add-on calls in.
SIM_EXPORT bool ReShadeRegisterAddon(void* module, uint32_t version) {
  return Host::current()->register_addon(module, version);
}

#ifndef SIM_NO_UNREGISTER
// With SIM_NO_UNREGISTER defined the symbol is absent altogether, so a lookup by name fails rather
// than finding a stub.
SIM_EXPORT void ReShadeUnregisterAddon(void* module) { Host::current()->unregister_addon(module); }
#endif

#ifndef SIM_NO_IMGUI
SIM_EXPORT const void* ReShadeGetImGuiFunctionTable(uint32_t version) { return Host::current()->imgui_table(version); }
#endif

#ifndef SIM_NO_OPTIONAL
// SIM_NO_OPTIONAL drops the event, overlay, log and config exports together.
SIM_EXPORT void ReShadeRegisterEvent(host::event ev, void* handler) { Host::current()->register_event(ev, handler); }
SIM_EXPORT void ReShadeUnregisterEvent(host::event ev, void* handler) {
  Host::current()->unregister_event(ev, handler);
}
SIM_EXPORT void ReShadeRegisterOverlay(const char* title, host::overlay_callback callback) {
  Host::current()->register_overlay(title, callback);
}
SIM_EXPORT void ReShadeLogMessage(void* module, int32_t level, const char* message) {
  Host::current()->log_message(module, level, message);
}
// The module and runtime arguments are ignored: the host receives just section and key, so it
// cannot tell callers apart.
SIM_EXPORT bool ReShadeGetConfigValue(void*, host::effect_runtime*, const char* section, const char* key, char* value,
                                      size_t* size) {
  return Host::current()->get_config_value(section, key, value, size);
}
SIM_EXPORT void ReShadeSetConfigValue(void*, host::effect_runtime*, const char* section, const char* key,
                                      const char* value) {
  Host::current()->set_config_value(section, key, value);
}
#endif
