// The recording threads' hottest events: the game's indexed draws, table bindings and pushes,
// tens of thousands a frame. Each reaches the add-on through one handler that calls every
// module's part in turn, in the order the modules load: the core's count, the capture, then the
// light (its bookkeeping in frame/ and the bound tables in tracking/). One registered handler
// instead of one per module saves the host's call and the wrapper per part: at this rate those
// calls alone cost about as much as the parts' own work (docs/performance.md).
//
// Contract:
// - Each part behaves as its module's handler did when it was registered on its own: the capture's
//   runs only while a capture runs (or timing is on); while timing is on every part is timed in
//   its module's category; each part that can throw has an error boundary of its own, so one that
//   throws does not keep the next from running.
// - The draw asks the host to skip the game's call only when the light's part asks (it never
//   does); the capture's part never asks, and its answer is not consulted.
// Pitfall: a module that adds a handler for one of these events adds a part here, not a
// registration of its own (the host would then call the add-on twice per event).
#pragma once

#include <cstdint>

#include "platform/host_api.hpp"

namespace core {

bool on_draw_indexed(host::command_list* list, uint32_t indices, uint32_t instances, uint32_t first_index,
                     int32_t vertex_offset, uint32_t first_instance) noexcept;
void on_bind_descriptor_tables(host::command_list* list, uint32_t stages, host::pipeline_layout layout, uint32_t first,
                               uint32_t count, const host::descriptor_table* tables) noexcept;
void on_push_descriptors(host::command_list* list, uint32_t stages, host::pipeline_layout layout, uint32_t param,
                         const host::descriptor_table_update& update) noexcept;

// Registers the three, in the order above (part of the core's registrations).
void register_hot_events();

}  // namespace core
