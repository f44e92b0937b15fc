// Services every module uses: the host module, the log, configuration reads, and registering
// handlers with the host.
//
// Contract:
// - Each host export is looked up once, on first use, once the host module is known; a missing
//   export makes its service do nothing (log, register) or report "not present" (config).
// - Callers compose whole log lines, as a rule beginning "Sunweft: ".
// - register_event wraps a handler in the timer of its category and an error boundary: the
//   host never sees an exception.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/core_parse.hpp"
#include "core/core_text.hpp"
#include "core/core_timing.hpp"
#include "platform/host_api.hpp"

namespace core {

// The host library: the first module of the process that exports both ReShadeRegisterAddon and
// ReShadeUnregisterAddon. Kept once found; searched again while not found.
host::module_handle host_module();

void log(int level, const char* text);
inline void log_info(const char* text) { log(3, text); }
void logf(int level, const char* format, ...) SUNWEFT_PRINTF_LIKE(2, 3);

bool get_config_value(host::effect_runtime* runtime, const char* section, const char* key, char* buffer, size_t* size);
bool get_config_int(host::effect_runtime* runtime, const char* section, const char* key, int32_t* value);
// Writes a text value; skipped when the host has no such export.
void set_config_value(const char* section, const char* key, const char* value);

void register_event_raw(host::event ev, void* handler);
void unregister_event_raw(host::event ev, void* handler);
void register_overlay(const char* title, host::overlay_callback callback);

// ---- Handler wrapping -----------------------------------------------------------------------

template <auto Fn, Category C>
struct Timed;

// While timing is off (the usual case) a call tests the flag once and runs the handler in its
// error boundary; the timer and its bookkeeping sit out of line, so the handler's own code keeps
// the registers and the stack to itself.
template <typename R, typename... A, R (*Fn)(A...), Category C>
struct Timed<Fn, C> {
  static R call(A... args) noexcept {
    if (timing_on()) return timed(args...);
    try {
      return Fn(args...);
    } catch (...) {
      return R();
    }
  }
  [[gnu::noinline]] static R timed(A... args) noexcept {
    HandlerTimer timer(C);
    try {
      return Fn(args...);
    } catch (...) {
      return R();
    }
  }
};

template <host::event E, auto Fn, Category C>
constexpr host::handler_t<E> timed_handler() {
  return &Timed<Fn, C>::call;
}

template <host::event E, auto Fn, Category C>
void register_event() {
  host::handler_t<E> h = timed_handler<E, Fn, C>();
  register_event_raw(E, reinterpret_cast<void*>(h));
}

template <host::event E, auto Fn, Category C>
void unregister_event() {
  host::handler_t<E> h = timed_handler<E, Fn, C>();
  unregister_event_raw(E, reinterpret_cast<void*>(h));
}

}  // namespace core
