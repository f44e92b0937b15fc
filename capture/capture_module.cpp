#include "capture/capture_module.hpp"

#include "capture/capture_output.hpp"
#include "capture/capture_recorder.hpp"
#include "core/core_addon.hpp"
#include "core/core_host.hpp"
#include "tracking/tracking_descriptors.hpp"
#include "tracking/tracking_pipelines.hpp"

namespace capture {

void register_capture_module(host::module_handle addon_module) {
  addon().capture.addon_module = addon_module;
  tracking::register_descriptor_tracking();
  tracking::register_pipeline_registry();

  using host::event;
  constexpr core::Category cat = core::Category::capture;
  core::register_event<event::reset_command_list, on_reset_command_list, cat>();
  core::register_event<event::destroy_command_list, on_destroy_command_list, cat>();
  core::register_event<event::bind_pipeline, on_bind_pipeline, cat>();
  core::register_event<event::bind_descriptor_tables, on_bind_descriptor_tables, cat>();
  core::register_event<event::push_descriptors, on_push_descriptors, cat>();
  core::register_event<event::bind_render_targets_and_depth_stencil, on_bind_render_targets_and_depth_stencil, cat>();
  core::register_event<event::begin_render_pass, on_begin_render_pass, cat>();
  core::register_event<event::draw, on_draw, cat>();
  core::register_event<event::draw_indexed, on_draw_indexed, cat>();
  core::register_event<event::dispatch, on_dispatch, cat>();
  core::register_event<event::draw_or_dispatch_indirect, on_draw_or_dispatch_indirect, cat>();
  core::register_event<event::dispatch_rays, on_dispatch_rays, cat>();
  core::register_event<event::build_acceleration_structure, on_build_acceleration_structure, cat>();
  core::register_event<event::clear_depth_stencil_view, on_clear_depth_stencil_view, cat>();
  core::register_event<event::clear_render_target_view, on_clear_render_target_view, cat>();
  core::register_event<event::copy_resource, on_copy_resource, cat>();
  core::register_event<event::copy_texture_region, on_copy_texture_region, cat>();
  core::register_event<event::execute_command_list, on_execute_command_list, cat>();
}

}  // namespace capture
