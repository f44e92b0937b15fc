#include "core/core_hot_events.hpp"

#include "base/base_host.hpp"
#include "capture/capture_recorder.hpp"
#include "core/core_addon.hpp"
#include "frame/frame_command_list.hpp"
#include "frame/frame_post.hpp"
#include "tracking/tracking_bound_tables.hpp"

namespace core {
namespace {

// The core's part of a draw: the frame's draw count (the Details' draws per frame).
void count_draw() { addon().core.draw_counter.add(1); }

// While timing is on or a capture runs, every part goes through its module's wrappers, timed in
// the module's category; otherwise (the usual case) the handlers below skip them.
inline bool every_part_wrapped() { return base::timing_on() || capture::capturing(addon().capture); }

// The parts one by one, each in its timer and error boundary. Out of line: the usual case keeps
// no registers for them.
[[gnu::noinline]] bool draw_indexed_wrapped(host::command_list* list, uint32_t indices, uint32_t instances,
                                            uint32_t first_index, int32_t vertex_offset,
                                            uint32_t first_instance) noexcept {
  base::Timed<count_draw, base::Category::other>::call();
  capture::WhileCapturing<capture::on_draw_indexed>::call(list, indices, instances, first_index, vertex_offset,
                                                          first_instance);
  return base::Timed<frame::on_draw_indexed, base::Category::light>::call(list, indices, instances, first_index,
                                                                          vertex_offset, first_instance);
}

[[gnu::noinline]] void bind_descriptor_tables_wrapped(host::command_list* list, uint32_t stages,
                                                      host::pipeline_layout layout, uint32_t first, uint32_t count,
                                                      const host::descriptor_table* tables) noexcept {
  capture::WhileCapturing<capture::on_bind_descriptor_tables>::call(list, stages, layout, first, count, tables);
  base::Timed<tracking::on_bind_descriptor_tables, base::Category::bound_tables>::call(list, stages, layout, first,
                                                                                       count, tables);
}

[[gnu::noinline]] void push_descriptors_wrapped(host::command_list* list, uint32_t stages, host::pipeline_layout layout,
                                                uint32_t param, const host::descriptor_table_update& update) noexcept {
  capture::WhileCapturing<capture::on_push_descriptors>::call(list, stages, layout, param, update);
  base::Timed<frame::on_push_descriptors, base::Category::light>::call(list, stages, layout, param, update);
}

}  // namespace

bool on_draw_indexed(host::command_list* list, uint32_t indices, uint32_t instances, uint32_t first_index,
                     int32_t vertex_offset, uint32_t first_instance) noexcept {
  if (every_part_wrapped())
    return draw_indexed_wrapped(list, indices, instances, first_index, vertex_offset, first_instance);
  count_draw();
  try {
    return frame::on_draw_indexed(list, indices, instances, first_index, vertex_offset, first_instance);
  } catch (...) {
    return false;
  }
}

void on_bind_descriptor_tables(host::command_list* list, uint32_t stages, host::pipeline_layout layout, uint32_t first,
                               uint32_t count, const host::descriptor_table* tables) noexcept {
  if (every_part_wrapped()) return bind_descriptor_tables_wrapped(list, stages, layout, first, count, tables);
  try {
    tracking::on_bind_descriptor_tables(list, stages, layout, first, count, tables);
  } catch (...) {
  }
}

void on_push_descriptors(host::command_list* list, uint32_t stages, host::pipeline_layout layout, uint32_t param,
                         const host::descriptor_table_update& update) noexcept {
  if (every_part_wrapped()) return push_descriptors_wrapped(list, stages, layout, param, update);
  try {
    frame::on_push_descriptors(list, stages, layout, param, update);
  } catch (...) {
  }
}

void register_hot_events() {
  using host::event;
  host::handler_t<event::draw_indexed> draw = &on_draw_indexed;
  host::handler_t<event::bind_descriptor_tables> bind = &on_bind_descriptor_tables;
  host::handler_t<event::push_descriptors> push = &on_push_descriptors;
  base::register_event_raw(event::draw_indexed, reinterpret_cast<void*>(draw));
  base::register_event_raw(event::bind_descriptor_tables, reinterpret_cast<void*>(bind));
  base::register_event_raw(event::push_descriptors, reinterpret_cast<void*>(push));
}

}  // namespace core
