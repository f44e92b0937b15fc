// The core's own parts of the event rows: device API, back-buffer size, per-frame draw and
// dispatch counts and the frame's end. Timed under "other".
//
// Contract:
// - The draw and dispatch parts do one add to a counter spread over the threads and nothing
//   else; they are inline, so that the rows of the recording threads' hottest events call no
//   function for them.
// - on_present runs first in the present row, on the presenting thread: the timing step, the
//   two counts taken for the last frame, then the capture's present step. The frame itself is
//   counted once, by the light's part that follows (frame::on_present): the one frame counter.
#pragma once

#include <cstdint>

#include "core/core_addon.hpp"
#include "platform/host_api.hpp"

namespace core {

void on_init_device(host::device* device);
void on_init_swapchain(host::swapchain* swapchain, bool resize);

// Draws and indexed draws add to the same counter; indirect draws and ray dispatches are not
// counted.
inline bool on_draw(host::command_list*, uint32_t, uint32_t, uint32_t, uint32_t) {
  addon().core.draw_counter.add(1);
  return false;
}
inline bool on_draw_indexed(host::command_list*, uint32_t, uint32_t, uint32_t, int32_t, uint32_t) {
  addon().core.draw_counter.add(1);
  return false;
}
inline bool on_dispatch(host::command_list*, uint32_t, uint32_t, uint32_t) {
  addon().core.dispatch_counter.add(1);
  return false;
}

void on_present(host::command_queue* queue, host::swapchain* swapchain, const host::rect* source,
                const host::rect* dest, uint32_t dirty_rect_count, const host::rect* dirty_rects);

}  // namespace core
