// The host's events that the add-on registers for (add-on API 20): their numbers and the
// signature of each handler.
//
// Contract:
// - The numbers are the host's and never change; the host gives every new event a new number.
// - A handler is a plain function with the default calling convention. A handler of an event
//   that returns bool may ask the host to skip the game's call; the add-on's always answer false.
// - The host may pass trailing arguments a handler does not declare (begin_render_pass and
//   bind_descriptor_tables may carry more at API 20): the caller owns the argument area, so a
//   handler that ignores them is safe.
#pragma once

#include <cstdint>

#include "platform/host_command_list.hpp"
#include "platform/host_device.hpp"
#include "platform/host_effect_runtime.hpp"
#include "platform/host_queue_swapchain.hpp"
#include "platform/host_types.hpp"

namespace host {

enum class event : uint32_t {
  init_device = 0,
  destroy_device = 1,
  init_command_list = 2,
  destroy_command_list = 3,
  init_swapchain = 6,
  init_effect_runtime = 9,
  destroy_effect_runtime = 10,
  destroy_resource = 16,
  init_pipeline = 26,
  destroy_pipeline = 28,
  init_pipeline_layout = 29,
  destroy_pipeline_layout = 31,
  copy_descriptor_tables = 32,
  update_descriptor_tables = 33,
  barrier = 38,
  begin_render_pass = 39,
  bind_render_targets_and_depth_stencil = 41,
  bind_pipeline = 42,
  bind_viewports = 44,
  push_constants = 46,
  push_descriptors = 47,
  bind_descriptor_tables = 48,
  draw = 52,
  draw_indexed = 53,
  dispatch = 54,
  draw_or_dispatch_indirect = 55,
  copy_resource = 56,
  copy_texture_region = 59,
  clear_depth_stencil_view = 62,
  clear_render_target_view = 63,
  reset_command_list = 70,
  execute_command_list = 72,
  present = 74,
  reshade_present = 75,
  reshade_begin_effects = 76,
  reshade_reloaded_effects = 78,
  dispatch_rays = 90,
  build_acceleration_structure = 92,
  create_device = 96,
};

inline constexpr uint32_t event_kind_count = 39;

// Handler signature of each event, for registration through ReShadeRegisterEvent.
template <event E>
struct event_traits;

#define SUNWEFT_EVENT(name, ...)     \
  template <>                        \
  struct event_traits<event::name> { \
    using type = __VA_ARGS__;        \
  }

SUNWEFT_EVENT(init_device, void (*)(device*));
SUNWEFT_EVENT(destroy_device, void (*)(device*));
SUNWEFT_EVENT(init_command_list, void (*)(command_list*));
SUNWEFT_EVENT(destroy_command_list, void (*)(command_list*));
SUNWEFT_EVENT(init_swapchain, void (*)(swapchain*, bool resize));
SUNWEFT_EVENT(init_effect_runtime, void (*)(effect_runtime*));
SUNWEFT_EVENT(destroy_effect_runtime, void (*)(effect_runtime*));
SUNWEFT_EVENT(destroy_resource, void (*)(device*, resource));
SUNWEFT_EVENT(init_pipeline, void (*)(device*, pipeline_layout, uint32_t subobject_count,
                                      const pipeline_subobject* subobjects, pipeline));
SUNWEFT_EVENT(destroy_pipeline, void (*)(device*, pipeline));
SUNWEFT_EVENT(init_pipeline_layout,
              void (*)(device*, uint32_t param_count, const pipeline_layout_param* params, pipeline_layout));
SUNWEFT_EVENT(destroy_pipeline_layout, void (*)(device*, pipeline_layout));
SUNWEFT_EVENT(copy_descriptor_tables, bool (*)(device*, uint32_t count, const descriptor_table_copy*));
SUNWEFT_EVENT(update_descriptor_tables, bool (*)(device*, uint32_t count, const descriptor_table_update*));
SUNWEFT_EVENT(barrier, void (*)(command_list*, uint32_t count, const resource*, const resource_usage* old_states,
                                const resource_usage* new_states));
SUNWEFT_EVENT(begin_render_pass, void (*)(command_list*, uint32_t count, const render_pass_render_target_desc*,
                                          const render_pass_depth_stencil_desc*));
SUNWEFT_EVENT(bind_render_targets_and_depth_stencil,
              void (*)(command_list*, uint32_t count, const resource_view* rtvs, resource_view dsv));
SUNWEFT_EVENT(bind_pipeline, void (*)(command_list*, pipeline_stage_flags stages, pipeline));
SUNWEFT_EVENT(bind_viewports, void (*)(command_list*, uint32_t first, uint32_t count, const viewport*));
SUNWEFT_EVENT(push_constants, void (*)(command_list*, shader_stage stages, pipeline_layout, uint32_t param,
                                       uint32_t first, uint32_t count, const void* values));
SUNWEFT_EVENT(push_descriptors, void (*)(command_list*, shader_stage stages, pipeline_layout, uint32_t param,
                                         const descriptor_table_update& update));
SUNWEFT_EVENT(bind_descriptor_tables, void (*)(command_list*, shader_stage stages, pipeline_layout, uint32_t first,
                                               uint32_t count, const descriptor_table*));
SUNWEFT_EVENT(draw, bool (*)(command_list*, uint32_t vertex_count, uint32_t instance_count, uint32_t first_vertex,
                             uint32_t first_instance));
SUNWEFT_EVENT(draw_indexed, bool (*)(command_list*, uint32_t index_count, uint32_t instance_count, uint32_t first_index,
                                     int32_t vertex_offset, uint32_t first_instance));
SUNWEFT_EVENT(dispatch, bool (*)(command_list*, uint32_t x, uint32_t y, uint32_t z));
SUNWEFT_EVENT(draw_or_dispatch_indirect, bool (*)(command_list*, indirect_command type, resource buffer,
                                                  uint64_t offset, uint32_t draw_count, uint32_t stride));
SUNWEFT_EVENT(copy_resource, bool (*)(command_list*, resource source, resource dest));
SUNWEFT_EVENT(copy_texture_region,
              bool (*)(command_list*, resource source, uint32_t source_subresource, const subresource_box* source_box,
                       resource dest, uint32_t dest_subresource, const subresource_box* dest_box, filter_mode filter));
SUNWEFT_EVENT(clear_depth_stencil_view, bool (*)(command_list*, resource_view dsv, const float* depth,
                                                 const uint8_t* stencil, uint32_t rect_count, const rect* rects));
SUNWEFT_EVENT(clear_render_target_view,
              bool (*)(command_list*, resource_view rtv, const float color[4], uint32_t rect_count, const rect* rects));
SUNWEFT_EVENT(reset_command_list, void (*)(command_list*));
SUNWEFT_EVENT(execute_command_list, void (*)(command_queue*, command_list*));
SUNWEFT_EVENT(present, void (*)(command_queue*, swapchain*, const rect* source, const rect* dest,
                                uint32_t dirty_rect_count, const rect* dirty_rects));
SUNWEFT_EVENT(reshade_present, void (*)(effect_runtime*));
SUNWEFT_EVENT(reshade_begin_effects,
              void (*)(effect_runtime*, command_list*, resource_view rtv, resource_view rtv_srgb));
SUNWEFT_EVENT(reshade_reloaded_effects, void (*)(effect_runtime*));
SUNWEFT_EVENT(dispatch_rays,
              bool (*)(command_list*, resource raygen, uint64_t raygen_offset, uint64_t raygen_size, resource miss,
                       uint64_t miss_offset, uint64_t miss_size, uint64_t miss_stride, resource hit_group,
                       uint64_t hit_group_offset, uint64_t hit_group_size, uint64_t hit_group_stride, resource callable,
                       uint64_t callable_offset, uint64_t callable_size, uint64_t callable_stride, uint32_t width,
                       uint32_t height, uint32_t depth));
SUNWEFT_EVENT(build_acceleration_structure,
              bool (*)(command_list*, acceleration_structure_type type, acceleration_structure_build_flags flags,
                       uint32_t input_count, const acceleration_structure_build_input* inputs, resource scratch,
                       uint64_t scratch_offset, resource_view source, resource_view dest,
                       acceleration_structure_build_mode mode));
SUNWEFT_EVENT(create_device, bool (*)(device_api api, uint32_t& api_version));
#undef SUNWEFT_EVENT

template <event E>
using handler_t = typename event_traits<E>::type;

}  // namespace host
