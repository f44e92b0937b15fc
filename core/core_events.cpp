// The event table: every host event the add-on handles, the parts each calls in their order and
// their timing categories. The rows stand in the order in which the host first hears of each
// event; within a row the parts run top to bottom: the core's, the descriptor tracking's and the
// pipeline registry's, the capture's, the bound tables', the light's (frame/ with its toggle key
// and shadow-debug feed), the device removal's. RECORDER marks a capture part that runs only
// while a capture runs (or timing is on); ANSWER, first in a row, its inline answer
// (core_answers.hpp), asked before any part while timing is off and no capture runs.
#include "core/core_events.hpp"

#include "base/base_host.hpp"
#include "capture/capture_output.hpp"
#include "capture/capture_recorder.hpp"
#include "core/core_answers.hpp"
#include "core/core_handlers.hpp"
#include "diagnostics/diagnostics_dred.hpp"
#include "diagnostics/diagnostics_shadow_debug.hpp"
#include "frame/frame_bookkeeping.hpp"
#include "frame/frame_command_list.hpp"
#include "frame/frame_depth_copy.hpp"
#include "frame/frame_lighting.hpp"
#include "frame/frame_post.hpp"
#include "renderer/renderer_build.hpp"
#include "settings/settings_toggle.hpp"
#include "tracking/tracking_bound_tables.hpp"
#include "tracking/tracking_descriptors.hpp"
#include "tracking/tracking_pipelines.hpp"

namespace core {
namespace {

using base::Row;
using host::event;

#define PART(fn, category) base::Part<fn, base::Category::category, #fn>
#define RECORDER(fn) capture::Recorder<fn, #fn>
#define ANSWER(fn) base::Shortcut<fn>

using EventTable = base::Table<
    // The events the core handles first: the host hears of them before any other.
    Row<event::init_device, PART(core::on_init_device, other), PART(tracking::on_init_device, descriptors),
        PART(diagnostics::on_init_device, other)>,
    Row<event::init_swapchain, PART(core::on_init_swapchain, other)>,
    Row<event::draw, PART(core::on_draw, other), RECORDER(capture::on_draw), PART(frame::on_draw, light)>,
    Row<event::draw_indexed, ANSWER(core::quiet_draw_indexed), PART(core::on_draw_indexed, other),
        RECORDER(capture::on_draw_indexed), PART(frame::on_draw_indexed, light)>,
    Row<event::bind_descriptor_tables, ANSWER(core::tables_bound_in_place),
        RECORDER(capture::on_bind_descriptor_tables), PART(tracking::on_bind_descriptor_tables, bound_tables)>,
    Row<event::push_descriptors, ANSWER(core::push_held_already), RECORDER(capture::on_push_descriptors),
        PART(frame::on_push_descriptors, light)>,
    Row<event::dispatch, PART(core::on_dispatch, other), RECORDER(capture::on_dispatch),
        PART(frame::on_dispatch, light)>,
    // A present: the timing step, the frame's counts and the capture's step (the core's part),
    // the frame analysis's bookkeeping and shader build, the removal check.
    Row<event::present, PART(core::on_present, other), PART(frame::on_present, light),
        PART(diagnostics::on_present, other)>,
    // The descriptor tracking's and the pipeline registry's own events; at a device's end the
    // light waits for a shader build that makes its pipelines on that device.
    Row<event::destroy_device, PART(tracking::on_destroy_device, descriptors),
        PART(renderer::wait_for_build_on, light), PART(diagnostics::on_destroy_device, other)>,
    Row<event::copy_descriptor_tables, PART(tracking::on_copy_descriptor_tables, descriptors)>,
    Row<event::update_descriptor_tables, PART(tracking::on_update_descriptor_tables, descriptors)>,
    Row<event::init_pipeline, PART(tracking::on_init_pipeline, capture)>,
    Row<event::destroy_pipeline, PART(tracking::on_destroy_pipeline, capture)>,
    Row<event::init_pipeline_layout, PART(tracking::on_init_pipeline_layout, capture)>,
    Row<event::destroy_pipeline_layout, PART(tracking::on_destroy_pipeline_layout, capture)>,
    // The capture's events.
    Row<event::reset_command_list, RECORDER(capture::on_reset_command_list),
        PART(tracking::on_reset_command_list, bound_tables), PART(frame::on_reset_command_list, light)>,
    Row<event::destroy_command_list, PART(capture::on_destroy_command_list, capture),
        PART(tracking::on_destroy_command_list, bound_tables), PART(frame::on_destroy_command_list, light)>,
    Row<event::bind_pipeline, RECORDER(capture::on_bind_pipeline), PART(frame::on_bind_pipeline, light)>,
    Row<event::bind_render_targets_and_depth_stencil, RECORDER(capture::on_bind_render_targets_and_depth_stencil),
        PART(frame::on_bind_render_targets_and_depth_stencil, light)>,
    Row<event::begin_render_pass, RECORDER(capture::on_begin_render_pass), PART(frame::on_begin_render_pass, light)>,
    Row<event::draw_or_dispatch_indirect, RECORDER(capture::on_draw_or_dispatch_indirect)>,
    Row<event::dispatch_rays, RECORDER(capture::on_dispatch_rays)>,
    Row<event::build_acceleration_structure, RECORDER(capture::on_build_acceleration_structure)>,
    Row<event::clear_depth_stencil_view, RECORDER(capture::on_clear_depth_stencil_view)>,
    Row<event::clear_render_target_view, RECORDER(capture::on_clear_render_target_view)>,
    Row<event::copy_resource, RECORDER(capture::on_copy_resource), PART(frame::on_copy_resource, light)>,
    Row<event::copy_texture_region, RECORDER(capture::on_copy_texture_region),
        PART(frame::on_copy_texture_region, light)>,
    Row<event::execute_command_list, RECORDER(capture::on_execute_command_list),
        PART(frame::on_execute_command_list, light)>,
    // The bound tables' and the light's own events.
    Row<event::init_command_list, PART(tracking::on_init_command_list, bound_tables)>,
    Row<event::push_constants, PART(frame::on_push_constants, light)>,
    Row<event::bind_viewports, PART(frame::on_bind_viewports, light)>,
    Row<event::barrier, PART(frame::on_barrier, light)>,
    Row<event::destroy_resource, PART(frame::on_destroy_resource, light)>,
    Row<event::init_effect_runtime, PART(frame::on_init_effect_runtime, light)>,
    Row<event::destroy_effect_runtime, PART(frame::on_destroy_effect_runtime, light)>,
    Row<event::reshade_begin_effects, PART(diagnostics::on_reshade_begin_effects, light)>,
    Row<event::reshade_reloaded_effects, PART(diagnostics::on_reshade_reloaded_effects, light)>,
    Row<event::reshade_present, PART(settings::on_reshade_present, light)>,
    // The device removal's own event.
    Row<event::create_device, PART(diagnostics::on_create_device, other)>>;

#undef PART
#undef RECORDER
#undef ANSWER

bool holds_descriptor_tracking(const base::RowInfo& row) {
  for (size_t i = 0; i < row.part_count; ++i)
    if (row.parts[i].category == base::Category::descriptors) return true;
  return false;
}

}  // namespace

void register_events() { EventTable::register_all(); }

void unregister_descriptor_rows() {
  for (const base::RowInfo& row : EventTable::rows)
    if (holds_descriptor_tracking(row)) base::unregister_event_raw(row.event, row.handler());
}

std::span<const base::RowInfo> event_rows() { return EventTable::rows; }

std::vector<std::string> part_names(host::event e) {
  std::vector<std::string> names;
  for (const base::RowInfo& row : EventTable::rows)
    if (row.event == e)
      for (size_t i = 0; i < row.part_count; ++i) names.emplace_back(row.parts[i].name);
  return names;
}

}  // namespace core
