// The core's own counters: what the overlay's "Developer tools" show of the device, the swap
// chain and the frame's draws and dispatches.
#pragma once

#include <atomic>
#include <cstdint>

#include "base/base_counter.hpp"

namespace core {

struct CoreState {
  std::atomic<uint32_t> device_api{0x9000};        // API of the newest device; 0xc000 is D3D12
  std::atomic<uint32_t> back_buffer_width{0};      // current back buffer of the newest swap chain
  std::atomic<uint32_t> back_buffer_height{0};     //   and its height
  base::SpreadCounter draw_counter;                // draws since the last present (threads apart)
  base::SpreadCounter dispatch_counter;            // dispatches since the last present (threads apart)
  std::atomic<uint32_t> draws_last_frame{0};       // draw_counter at the last present
  std::atomic<uint32_t> dispatches_last_frame{0};  // dispatch_counter at the last present
};

}  // namespace core
