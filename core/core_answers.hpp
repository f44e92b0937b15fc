// The inline answers of the recording threads' three hottest rows (core_events.cpp): what the
// row's parts would do in their commonest case, done before any call (base_event_rows.hpp,
// Shortcut).
//
// Contract: each answers true exactly when it has done everything the row's parts would do for
// the call (and none would ask to skip the game's call); otherwise it changes nothing and the
// row runs its parts. None throws, takes a lock or allocates.
// - An indexed draw that the light's part would find quiet again (frame_memory.hpp) needs only
//   the core's draw count: added through the thread's counter slot that the quiet draw's memory
//   names, else through the counter (its first add on this thread, out of line).
// - A table binding the bound tables store in place (tracking_bind_in_place.hpp).
// - A push of the constant buffer the list holds already (frame_memory.hpp).
// Pitfall: an answer stands for every part of its row but the gated ones; a part added to one of
// these rows must be done here too, or the answer must say false when it has work.
#pragma once

#include <cstdint>

#include "core/core_addon.hpp"
#include "frame/frame_memory.hpp"
#include "platform/host_api.hpp"
#include "tracking/tracking_bind_in_place.hpp"

namespace core {

// The draw count of a quiet draw whose memory names no counter slot. Out of line: once per thread.
[[gnu::noinline]] inline void count_quiet_draw() noexcept { addon().core.draw_counter.add(1); }

inline bool quiet_draw_indexed(host::command_list* list, uint32_t, uint32_t, uint32_t, int32_t, uint32_t) noexcept {
  if (!frame::still_quiet(list)) return false;
  if (base::CounterSlot* slot = frame::t_quiet_draw.draw_slot)
    base::SpreadCounter::add_to(slot, 1);
  else
    count_quiet_draw();
  return true;
}

inline bool tables_bound_in_place(host::command_list* list, uint32_t stages, host::pipeline_layout layout,
                                  uint32_t first, uint32_t count, const host::descriptor_table* tables) noexcept {
  return tracking::bind_in_place(list, stages, layout, first, count, tables);
}

inline bool push_held_already(host::command_list* list, uint32_t stages, host::pipeline_layout layout, uint32_t param,
                              const host::descriptor_table_update& update) noexcept {
  return frame::push_repeated(list, stages, layout, param, update);
}

}  // namespace core
