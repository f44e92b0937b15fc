#include "frame/frame_depth_copy.hpp"

namespace frame {

bool on_copy_resource(host::command_list*, host::resource, host::resource) { return false; }
bool on_copy_texture_region(host::command_list*, host::resource, uint32_t, const host::subresource_box*,
                            host::resource, uint32_t, const host::subresource_box*, host::filter_mode) {
  return false;
}
void ReleaseCopies(host::device*) {}

}  // namespace frame
