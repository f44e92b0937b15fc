#include "frame/frame_registration.hpp"

#include "base/base_host.hpp"
#include "diagnostics/diagnostics_shadow_debug.hpp"
#include "frame/frame_bookkeeping.hpp"
#include "frame/frame_command_list.hpp"
#include "frame/frame_depth_copy.hpp"
#include "frame/frame_lighting.hpp"
#include "frame/frame_post.hpp"
#include "renderer/renderer_build.hpp"
#include "settings/settings_model.hpp"
#include "settings/settings_toggle.hpp"
#include "tracking/tracking_bound_tables.hpp"

namespace frame {

void register_light_module() {
  renderer::FormShaderSourcePath();
  settings::LoadSettings();
  tracking::register_bound_tables();

  using host::event;
  constexpr base::Category light = base::Category::light;
  // Pushes and indexed draws come through the core's one handler for each (core/core_hot_events.hpp).
  base::register_event<event::bind_pipeline, on_bind_pipeline, light>();    // 1
  base::register_event<event::push_constants, on_push_constants, light>();  // 2
  base::register_event<event::bind_render_targets_and_depth_stencil, on_bind_render_targets_and_depth_stencil,
                       light>();                                                                       // 3
  base::register_event<event::begin_render_pass, on_begin_render_pass, light>();                       // 4
  base::register_event<event::bind_viewports, on_bind_viewports, light>();                             // 5
  base::register_event<event::draw, on_draw, light>();                                                 // 6
  base::register_event<event::dispatch, on_dispatch, light>();                                         // 7
  base::register_event<event::barrier, on_barrier, light>();                                           // 8
  base::register_event<event::copy_resource, on_copy_resource, light>();                               // 9
  base::register_event<event::copy_texture_region, on_copy_texture_region, light>();                   // 10
  base::register_event<event::execute_command_list, on_execute_command_list, light>();                 // 11
  base::register_event<event::reset_command_list, on_reset_command_list, light>();                     // 12
  base::register_event<event::destroy_command_list, on_destroy_command_list, light>();                 // 13
  base::register_event<event::present, on_present, light>();                                           // 14
  base::register_event<event::destroy_resource, on_destroy_resource, light>();                         // 15
  base::register_event<event::init_effect_runtime, on_init_effect_runtime, light>();                   // 16
  base::register_event<event::destroy_effect_runtime, on_destroy_effect_runtime, light>();             // 17
  base::register_event<event::reshade_begin_effects, diagnostics::on_reshade_begin_effects, light>();  // 18
  base::register_event<event::reshade_reloaded_effects, diagnostics::on_reshade_reloaded_effects,
                       light>();                                                        // 19
  base::register_event<event::reshade_present, settings::on_reshade_present, light>();  // 20
}

}  // namespace frame
