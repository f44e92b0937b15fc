// The core's process-wide state.
#pragma once

#include <atomic>
#include <cstdint>

#include "core/core_counter.hpp"
#include "platform/host_api.hpp"
#include "platform/ui_table.hpp"

namespace core {

// One host export, looked up once (after the host module is known).
struct ExportSlot {
  std::atomic<bool> resolved{false};  // the look-up ran
  std::atomic<void*> fn{nullptr};     // the export, or null when the host lacks it
};

struct HostExports {
  ExportSlot register_addon, unregister_addon, get_imgui_table, register_event, unregister_event, register_overlay,
      log_message, get_config_value, set_config_value;
};

struct CoreState {
  std::atomic<host::module_handle> host_module{nullptr};  // the host library; null until found
  host::module_handle addon_module = nullptr;             // our own module, from attach
  const ui::imgui_table* imgui = nullptr;                 // the host's UI table (19250)
  HostExports exports;                                    // the host's exports, looked up lazily
  std::atomic<uint32_t> device_api{0x9000};               // API of the newest device; 0xc000 is D3D12
  std::atomic<uint32_t> back_buffer_width{0};             // current back buffer of the newest swap chain
  std::atomic<uint32_t> back_buffer_height{0};
  SpreadCounter draw_counter;                      // draws since the last present (threads apart)
  SpreadCounter dispatch_counter;                  // dispatches since the last present (threads apart)
  std::atomic<uint32_t> draws_last_frame{0};       // draw_counter at the last present
  std::atomic<uint32_t> dispatches_last_frame{0};  // dispatch_counter at the last present
  std::atomic<uint64_t> frames{0};                 // presents since load
  std::atomic<const char*> version_text{""};       // "0.2 beta" once the overlay ran
};

}  // namespace core
