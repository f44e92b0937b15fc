// The add-on's copy of the game's main depth (and of the sun's cascades), made when the game copies
// its depth.
#pragma once

#include <mutex>

#include "platform/host_api.hpp"

namespace frame {

struct DepthCopyState {
  std::mutex lock;  // the depth-copy lock
};

// copy_resource and copy_texture_region (one handler for both events).
bool on_copy_resource(host::command_list* list, host::resource source, host::resource dest);
bool on_copy_texture_region(host::command_list* list, host::resource source, uint32_t source_subresource,
                            const host::subresource_box* source_box, host::resource dest, uint32_t dest_subresource,
                            const host::subresource_box* dest_box, host::filter_mode filter);
// Releases every copy at once (the kept effect runtime is going away).
void ReleaseCopies(host::device* device);

}  // namespace frame
