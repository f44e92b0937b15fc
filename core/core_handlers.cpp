#include "core/core_handlers.hpp"

#include <cstdio>

#include "base/base_host.hpp"
#include "base/base_timing.hpp"
#include "capture/capture_module.hpp"

namespace core {

void on_init_device(host::device* device) {
  auto api = static_cast<uint32_t>(device->get_api());
  addon().core.device_api.store(api, std::memory_order_relaxed);
  char line[128];
  std::snprintf(line, sizeof(line), "Sunweft: device created, API 0x%x (0xc000 = D3D12)", api);
  base::log_info(line);
}

void on_init_swapchain(host::swapchain* swapchain, bool) {
  if (swapchain->get_back_buffer_count() == 0) return;
  const host::resource back = swapchain->back_buffer(swapchain->get_current_back_buffer_index());
  if (back.handle == 0) return;
  const host::resource_desc desc = swapchain->get_device()->resource_desc_of(back);
  addon().core.back_buffer_width.store(desc.texture.width, std::memory_order_relaxed);
  addon().core.back_buffer_height.store(desc.texture.height, std::memory_order_relaxed);
}

void on_present(host::command_queue*, host::swapchain*, const host::rect*, const host::rect*, uint32_t,
                const host::rect*) {
  base::timing_frame_step();
  CoreState& c = addon().core;
  c.draws_last_frame.store(c.draw_counter.take(), std::memory_order_relaxed);
  c.dispatches_last_frame.store(c.dispatch_counter.take(), std::memory_order_relaxed);
  capture::capture_present_step();
}

}  // namespace core
