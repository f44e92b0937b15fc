#include "frame/frame_bookkeeping.hpp"

namespace frame {

void on_execute_command_list(host::command_queue*, host::command_list*) {}
void on_present(host::command_queue*, host::swapchain*, const host::rect*, const host::rect*, uint32_t,
                const host::rect*) {}
void on_destroy_resource(host::device*, host::resource) {}

}  // namespace frame
