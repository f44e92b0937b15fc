#include "capture/capture_module.hpp"

#include "base/base_host.hpp"
#include "capture/capture_output.hpp"
#include "capture/capture_recorder.hpp"
#include "capture/capture_state.hpp"
#include "platform/os.hpp"
#include "tracking/tracking_descriptors.hpp"
#include "tracking/tracking_pipelines.hpp"

namespace capture {

void register_capture_module(host::module_handle addon_module) {
  capture_state().file_path = os::folder_of(os::module_file_name(addon_module)) + "GLMV_frame.txt";
  tracking::register_descriptor_tracking();
  tracking::register_pipeline_registry();

  using host::event;
  constexpr base::Category cat = base::Category::capture;
  register_while_capturing<event::reset_command_list, on_reset_command_list>();
  base::register_event<event::destroy_command_list, on_destroy_command_list, cat>();
  register_while_capturing<event::bind_pipeline, on_bind_pipeline>();
  register_while_capturing<event::bind_render_targets_and_depth_stencil, on_bind_render_targets_and_depth_stencil>();
  register_while_capturing<event::begin_render_pass, on_begin_render_pass>();
  register_while_capturing<event::draw, on_draw>();
  register_while_capturing<event::dispatch, on_dispatch>();
  register_while_capturing<event::draw_or_dispatch_indirect, on_draw_or_dispatch_indirect>();
  register_while_capturing<event::dispatch_rays, on_dispatch_rays>();
  register_while_capturing<event::build_acceleration_structure, on_build_acceleration_structure>();
  register_while_capturing<event::clear_depth_stencil_view, on_clear_depth_stencil_view>();
  register_while_capturing<event::clear_render_target_view, on_clear_render_target_view>();
  register_while_capturing<event::copy_resource, on_copy_resource>();
  register_while_capturing<event::copy_texture_region, on_copy_texture_region>();
  register_while_capturing<event::execute_command_list, on_execute_command_list>();
  // Table bindings, pushes and indexed draws reach the recorder through the core's one handler
  // for each (core/core_hot_events.hpp).
}

}  // namespace capture
