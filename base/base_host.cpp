#include "base/base_host.hpp"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "base/base_state.hpp"
#include "platform/os.hpp"

namespace base {
namespace {

void* resolve(ExportSlot& slot, const char* name) {
  if (slot.resolved.load(std::memory_order_acquire)) return slot.fn.load(std::memory_order_acquire);
  host::module_handle m = host_module();
  if (m == nullptr) return nullptr;  // not cached: the host may be found later
  void* fn = os::module_export(m, name);
  slot.fn.store(fn, std::memory_order_release);
  slot.resolved.store(true, std::memory_order_release);
  return fn;
}

template <typename Fn>
Fn host_fn(ExportSlot& slot, const char* name) {
  return reinterpret_cast<Fn>(resolve(slot, name));
}

}  // namespace

host::module_handle host_module() {
  BaseState& c = base_state();
  if (host::module_handle h = c.host_module.load(std::memory_order_acquire)) return h;
  os::module_handle modules[1024];
  uint32_t bytes = 0;
  if (!os::enum_process_modules(modules, 1024, &bytes)) return nullptr;
  if (bytes > sizeof(modules)) bytes = sizeof(modules);
  for (uint32_t i = 0; i < bytes / sizeof(os::module_handle); ++i) {
    if (os::module_export(modules[i], "ReShadeRegisterAddon") != nullptr &&
        os::module_export(modules[i], "ReShadeUnregisterAddon") != nullptr) {
      c.host_module.store(modules[i], std::memory_order_release);
      return modules[i];
    }
  }
  return nullptr;
}

void log(int level, const char* text) {
  BaseState& c = base_state();
  if (auto fn = host_fn<host::LogMessageFn>(c.exports.log_message, "ReShadeLogMessage"))
    fn(c.addon_module, level, text);
}

void logf(int level, const char* format, ...) {
  char line[1024];
  va_list args;
  va_start(args, format);
  std::vsnprintf(line, sizeof(line), format, args);
  va_end(args);
  log(level, line);
}

bool get_config_value(host::effect_runtime* runtime, const char* section, const char* key, char* buffer, size_t* size) {
  BaseState& c = base_state();
  auto fn = host_fn<host::GetConfigValueFn>(c.exports.get_config_value, "ReShadeGetConfigValue");
  if (fn == nullptr) return false;
  return fn(c.addon_module, runtime, section, key, buffer, size);
}

bool get_config_int(host::effect_runtime* runtime, const char* section, const char* key, int32_t* value) {
  char buffer[32] = {};
  size_t size = 31;
  if (!get_config_value(runtime, section, key, buffer, &size)) return false;
  if (size > 31) size = 31;
  buffer[size] = '\0';
  return parse_int32(buffer, std::strlen(buffer), value);
}

void set_config_value(const char* section, const char* key, const char* value) {
  BaseState& c = base_state();
  if (auto fn = host_fn<host::SetConfigValueFn>(c.exports.set_config_value, "ReShadeSetConfigValue"))
    fn(c.addon_module, nullptr, section, key, value);
}

void register_event_raw(host::event ev, void* handler) {
  BaseState& c = base_state();
  if (auto fn = host_fn<host::RegisterEventFn>(c.exports.register_event, "ReShadeRegisterEvent")) fn(ev, handler);
}

void unregister_event_raw(host::event ev, void* handler) {
  BaseState& c = base_state();
  if (auto fn = host_fn<host::UnregisterEventFn>(c.exports.unregister_event, "ReShadeUnregisterEvent")) fn(ev, handler);
}

void register_overlay(const char* title, host::overlay_callback callback) {
  BaseState& c = base_state();
  if (auto fn = host_fn<host::RegisterOverlayFn>(c.exports.register_overlay, "ReShadeRegisterOverlay"))
    fn(title, callback);
}

}  // namespace base
