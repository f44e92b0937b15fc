// Services every module uses: the host module, the log, configuration reads, and registering
// handlers and overlays with the host.
//
// Contract:
// - Each host export is looked up once, on first use, once the host module is known; a missing
//   export makes its service do nothing (log, register) or report "not present" (config).
// - Callers compose whole log lines, as a rule beginning "Sunweft: ".
// - The raw registrations hand the host a handler as it is: the add-on registers only its event
//   rows (base_event_rows.hpp), each already timed and inside its error boundaries.
#pragma once

#include <cstddef>
#include <cstdint>

#include "base/base_parse.hpp"
#include "base/base_text.hpp"
#include "base/base_timing.hpp"
#include "platform/host_api.hpp"

namespace base {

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

}  // namespace base
