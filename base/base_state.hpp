// The leaf layer's own process-wide record: the host's module and its exports, the add-on's own
// module, the host's UI table, the version text, the handler timing and the error boundaries' count.
//
// Contract:
// - The record lives in the add-on object; the add-on's root sets g_base (and g_timing, its
//   timing) with the object, before any handler can run, and neither changes while the host can
//   call in. Reaching the record costs one load.
// - host_module, the export slots and version_text are atomics written once and read by any
//   thread; addon_module and imgui are written at attach only.
#pragma once

#include <atomic>

#include "base/base_boundary.hpp"
#include "base/base_timing.hpp"
#include "platform/host_api.hpp"
#include "platform/module_local.hpp"
#include "platform/ui_table.hpp"

namespace base {

// One host export, looked up once (after the host module is known).
struct ExportSlot {
  std::atomic<bool> resolved{false};  // the look-up ran
  std::atomic<void*> fn{nullptr};     // the export, or null when the host lacks it
};

struct HostExports {
  ExportSlot register_addon, unregister_addon, get_imgui_table, register_event, unregister_event, register_overlay,
      log_message, get_config_value, set_config_value;
};

struct BaseState {
  std::atomic<host::module_handle> host_module{nullptr};  // the host library; null until found
  host::module_handle addon_module = nullptr;             // our own module, from attach
  const ui::imgui_table* imgui = nullptr;                 // the host's UI table (19250)
  HostExports exports;                                    // the host's exports, looked up lazily
  std::atomic<const char*> version_text{""};              // "0.2 beta" once the overlay ran (the bug report reads it)
  TimingState timing;                                     // handler timing (see base_timing.hpp for its locks)
  CaughtErrors errors;                                    // what the handlers' error boundaries caught
};

// The current add-on object's record (defined and set by the add-on's root).
extern SUNWEFT_MODULE_LOCAL BaseState* g_base;
inline BaseState& base_state() { return *g_base; }

}  // namespace base
