// Execute and present bookkeeping: the handover at execute, the frame count and the per-second
// texts at present, and forgetting destroyed resources.
#pragma once

#include "platform/host_api.hpp"

namespace frame {

struct BookkeepingState {};

void on_execute_command_list(host::command_queue* queue, host::command_list* list);
void on_present(host::command_queue* queue, host::swapchain* swapchain, const host::rect* source,
                const host::rect* dest, uint32_t dirty_rect_count, const host::rect* dirty_rects);
void on_destroy_resource(host::device* device, host::resource resource);

}  // namespace frame
