#include "core/core_hot_events.hpp"

#include "capture/capture_recorder.hpp"
#include "core/core_addon.hpp"
#include "core/core_host.hpp"
#include "frame/frame_command_list.hpp"
#include "frame/frame_memory.hpp"
#include "frame/frame_post.hpp"
#include "tracking/tracking_bind_in_place.hpp"
#include "tracking/tracking_bound_tables.hpp"

namespace core {
namespace {

// The core's part of a draw: the frame's draw count (the Details' draws per frame).
void count_draw() { addon().core.draw_counter.add(1); }

// The count of a quiet draw whose thread has no counter slot cached. Out of line: once per thread.
[[gnu::noinline]] void count_quiet_draw() noexcept { count_draw(); }

// While timing is on or a capture runs, every part goes through its module's wrappers, timed in
// the module's category; otherwise (the usual case) the handlers below skip them.
// Timing on or a capture (maybe) running: one byte that both keep (core_timing.hpp, g_watch).
inline bool every_part_wrapped() { return g_watch.load(std::memory_order_relaxed) != 0; }

// The parts one by one, each in its timer and error boundary. Out of line: the usual case keeps
// no registers for them.
[[gnu::noinline]] bool draw_indexed_wrapped(host::command_list* list, uint32_t indices, uint32_t instances,
                                            uint32_t first_index, int32_t vertex_offset,
                                            uint32_t first_instance) noexcept {
  Timed<count_draw, Category::other>::call();
  capture::WhileCapturing<capture::on_draw_indexed>::call(list, indices, instances, first_index, vertex_offset,
                                                          first_instance);
  return Timed<frame::on_draw_indexed, Category::light>::call(list, indices, instances, first_index, vertex_offset,
                                                              first_instance);
}

[[gnu::noinline]] void bind_descriptor_tables_wrapped(host::command_list* list, uint32_t stages,
                                                      host::pipeline_layout layout, uint32_t first, uint32_t count,
                                                      const host::descriptor_table* tables) noexcept {
  capture::WhileCapturing<capture::on_bind_descriptor_tables>::call(list, stages, layout, first, count, tables);
  Timed<tracking::on_bind_descriptor_tables, Category::bound_tables>::call(list, stages, layout, first, count, tables);
}

[[gnu::noinline]] void push_descriptors_wrapped(host::command_list* list, uint32_t stages, host::pipeline_layout layout,
                                                uint32_t param, const host::descriptor_table_update& update) noexcept {
  capture::WhileCapturing<capture::on_push_descriptors>::call(list, stages, layout, param, update);
  Timed<frame::on_push_descriptors, Category::light>::call(list, stages, layout, param, update);
}

// Each module's part in its error boundary, when the inline answers above did not do. Out of
// line and reached by a jump: a handler's path to an inline answer then makes no call, and needs
// no frame of its own.
[[gnu::noinline]] bool draw_indexed_light(host::command_list* list, uint32_t indices, uint32_t instances,
                                          uint32_t first_index, int32_t vertex_offset,
                                          uint32_t first_instance) noexcept {
  count_draw();
  try {
    return frame::on_draw_indexed(list, indices, instances, first_index, vertex_offset, first_instance);
  } catch (...) {
    return false;
  }
}

[[gnu::noinline]] void bind_descriptor_tables_tracked(host::command_list* list, uint32_t stages,
                                                      host::pipeline_layout layout, uint32_t first, uint32_t count,
                                                      const host::descriptor_table* tables) noexcept {
  try {
    tracking::on_bind_descriptor_tables(list, stages, layout, first, count, tables);
  } catch (...) {
  }
}

[[gnu::noinline]] void push_descriptors_light(host::command_list* list, uint32_t stages, host::pipeline_layout layout,
                                              uint32_t param, const host::descriptor_table_update& update) noexcept {
  try {
    frame::on_push_descriptors(list, stages, layout, param, update);
  } catch (...) {
  }
}

}  // namespace

bool on_draw_indexed(host::command_list* list, uint32_t indices, uint32_t instances, uint32_t first_index,
                     int32_t vertex_offset, uint32_t first_instance) noexcept {
  if (every_part_wrapped())
    return draw_indexed_wrapped(list, indices, instances, first_index, vertex_offset, first_instance);
  // A quiet draw again (the light's answer, inline, which changes nothing) needs only the count;
  // any other draw is counted, then goes to the light.
  if (!frame::still_quiet(list))
    return draw_indexed_light(list, indices, instances, first_index, vertex_offset, first_instance);
  if (core::CounterSlot* slot = frame::t_quiet_draw.draw_slot)
    SpreadCounter::add_to(slot, 1);  // the thread's slot, remembered with the quiet draw
  else
    count_quiet_draw();
  return false;
}

void on_bind_descriptor_tables(host::command_list* list, uint32_t stages, host::pipeline_layout layout, uint32_t first,
                               uint32_t count, const host::descriptor_table* tables) noexcept {
  if (every_part_wrapped()) return bind_descriptor_tables_wrapped(list, stages, layout, first, count, tables);
  if (tracking::bind_in_place(list, stages, layout, first, count, tables)) return;  // the common binding, inline
  bind_descriptor_tables_tracked(list, stages, layout, first, count, tables);
}

void on_push_descriptors(host::command_list* list, uint32_t stages, host::pipeline_layout layout, uint32_t param,
                         const host::descriptor_table_update& update) noexcept {
  if (every_part_wrapped()) return push_descriptors_wrapped(list, stages, layout, param, update);
  if (frame::push_repeated(list, stages, layout, param, update)) return;  // a push the list holds, inline
  push_descriptors_light(list, stages, layout, param, update);
}

void register_hot_events() {
  using host::event;
  host::handler_t<event::draw_indexed> draw = &on_draw_indexed;
  host::handler_t<event::bind_descriptor_tables> bind = &on_bind_descriptor_tables;
  host::handler_t<event::push_descriptors> push = &on_push_descriptors;
  register_event_raw(event::draw_indexed, reinterpret_cast<void*>(draw));
  register_event_raw(event::bind_descriptor_tables, reinterpret_cast<void*>(bind));
  register_event_raw(event::push_descriptors, reinterpret_cast<void*>(push));
}

}  // namespace core
