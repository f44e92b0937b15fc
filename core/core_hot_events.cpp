#include "core/core_hot_events.hpp"

#include "capture/capture_recorder.hpp"
#include "core/core_addon.hpp"
#include "core/core_host.hpp"
#include "frame/frame_command_list.hpp"
#include "frame/frame_post.hpp"
#include "tracking/tracking_bound_tables.hpp"

namespace core {
namespace {

// The core's part of a draw: the frame's draw count (the Details' draws per frame).
void count_draw() { addon().core.draw_counter.add(1); }

}  // namespace

bool on_draw_indexed(host::command_list* list, uint32_t indices, uint32_t instances, uint32_t first_index,
                     int32_t vertex_offset, uint32_t first_instance) noexcept {
  Timed<count_draw, Category::other>::call();
  capture::WhileCapturing<capture::on_draw_indexed>::call(list, indices, instances, first_index, vertex_offset,
                                                          first_instance);
  return Timed<frame::on_draw_indexed, Category::light>::call(list, indices, instances, first_index, vertex_offset,
                                                              first_instance);
}

void on_bind_descriptor_tables(host::command_list* list, uint32_t stages, host::pipeline_layout layout, uint32_t first,
                               uint32_t count, const host::descriptor_table* tables) noexcept {
  capture::WhileCapturing<capture::on_bind_descriptor_tables>::call(list, stages, layout, first, count, tables);
  Timed<tracking::on_bind_descriptor_tables, Category::bound_tables>::call(list, stages, layout, first, count, tables);
}

void on_push_descriptors(host::command_list* list, uint32_t stages, host::pipeline_layout layout, uint32_t param,
                         const host::descriptor_table_update& update) noexcept {
  capture::WhileCapturing<capture::on_push_descriptors>::call(list, stages, layout, param, update);
  Timed<frame::on_push_descriptors, Category::light>::call(list, stages, layout, param, update);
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
