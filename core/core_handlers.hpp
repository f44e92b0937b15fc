// The core's own handlers: device API, back-buffer size, per-frame draw and dispatch counts and
// the frame count. Timed under "other". Indexed draws are counted in core_hot_events.cpp.
#pragma once

#include "platform/host_api.hpp"

namespace core {

void on_init_device(host::device* device);
void on_init_swapchain(host::swapchain* swapchain, bool resize);
bool on_draw(host::command_list* list, uint32_t vertices, uint32_t instances, uint32_t first_vertex,
             uint32_t first_instance);
bool on_dispatch(host::command_list* list, uint32_t x, uint32_t y, uint32_t z);
void on_present(host::command_queue* queue, host::swapchain* swapchain, const host::rect* source,
                const host::rect* dest, uint32_t dirty_rect_count, const host::rect* dirty_rects);

}  // namespace core
