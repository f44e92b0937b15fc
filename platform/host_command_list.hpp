// The host's command list (add-on API 20): 48 slots, 0-3 inherited from device_object. The rules
// every host object follows are at the top of host_device.hpp.
//
// Pitfalls:
// - Pass every parameter the host's headers default: the depth-stencil description of
//   begin_render_pass (null), the debug-event colour (null), the copy filter (point), the rect
//   counts of the clears (0).
// - bind_descriptor_tables (14) takes no dynamic offsets; those go through slot 47.
#pragma once

#include <cstdint>

#include "platform/host_device.hpp"
#include "platform/host_pipelines.hpp"
#include "platform/host_resources.hpp"
#include "platform/host_types.hpp"

namespace host {

class command_list : public device_object {
 public:
  virtual void barrier(uint32_t count, const resource* resources, const resource_usage* old_states,  // 4
                       const resource_usage* new_states) = 0;
  virtual void begin_render_pass(uint32_t count, const render_pass_render_target_desc* render_targets,  // 5
                                 const render_pass_depth_stencil_desc* depth_stencil) = 0;
  virtual void end_render_pass() = 0;                                                            // 6
  virtual void bind_render_targets_and_depth_stencil(uint32_t count, const resource_view* rtvs,  // 7
                                                     resource_view dsv) = 0;
  virtual void bind_pipeline(pipeline_stage_flags stages, pipeline handle) = 0;                                // 8
  virtual void bind_pipeline_states(uint32_t count, const dynamic_state* states, const uint32_t* values) = 0;  // 9
  virtual void bind_viewports(uint32_t first, uint32_t count, const viewport* viewports) = 0;                  // 10
  virtual void bind_scissor_rects(uint32_t first, uint32_t count, const rect* rects) = 0;                      // 11
  virtual void push_constants(shader_stage stages, pipeline_layout layout, uint32_t layout_param,              // 12
                              uint32_t first, uint32_t count, const void* values) = 0;
  virtual void push_descriptors(shader_stage stages, pipeline_layout layout, uint32_t layout_param,  // 13
                                const descriptor_table_update& update) = 0;
  virtual void bind_descriptor_tables(shader_stage stages, pipeline_layout layout, uint32_t first,  // 14
                                      uint32_t count, const descriptor_table* tables) = 0;
  virtual void bind_index_buffer(resource buffer, uint64_t offset, uint32_t index_size) = 0;  // 15
  virtual void bind_vertex_buffers(uint32_t first, uint32_t count, const resource* buffers,   // 16
                                   const uint64_t* offsets, const uint32_t* strides) = 0;
  virtual void bind_stream_output_buffers(uint32_t first, uint32_t count, const resource* buffers,  // 17
                                          const uint64_t* offsets, const uint64_t* max_sizes,
                                          const resource* counter_buffers, const uint64_t* counter_offsets) = 0;
  virtual void draw(uint32_t vertex_count, uint32_t instance_count, uint32_t first_vertex,  // 18
                    uint32_t first_instance) = 0;
  virtual void draw_indexed(uint32_t index_count, uint32_t instance_count, uint32_t first_index,  // 19
                            int32_t vertex_offset, uint32_t first_instance) = 0;
  virtual void dispatch(uint32_t group_count_x, uint32_t group_count_y, uint32_t group_count_z) = 0;  // 20
  virtual void draw_or_dispatch_indirect(indirect_command type, resource buffer, uint64_t offset,     // 21
                                         uint32_t draw_count, uint32_t stride) = 0;
  virtual void copy_resource(resource source, resource dest) = 0;                          // 22
  virtual void copy_buffer_region(resource source, uint64_t source_offset, resource dest,  // 23
                                  uint64_t dest_offset, uint64_t size) = 0;
  virtual void copy_buffer_to_texture(resource source, uint64_t source_offset, uint32_t row_length,  // 24
                                      uint32_t slice_height, resource dest, uint32_t dest_subresource,
                                      const subresource_box* dest_box) = 0;
  virtual void copy_texture_region(resource source, uint32_t source_subresource,  // 25
                                   const subresource_box* source_box, resource dest, uint32_t dest_subresource,
                                   const subresource_box* dest_box, filter_mode filter) = 0;
  virtual void copy_texture_to_buffer(resource source, uint32_t source_subresource,  // 26
                                      const subresource_box* source_box, resource dest, uint64_t dest_offset,
                                      uint32_t row_length, uint32_t slice_height) = 0;
  virtual void resolve_texture_region(resource source, uint32_t source_subresource,  // 27
                                      const subresource_box* source_box, resource dest, uint32_t dest_subresource,
                                      uint32_t dest_x, uint32_t dest_y, uint32_t dest_z, uint32_t format) = 0;
  virtual void clear_depth_stencil_view(resource_view dsv, const float* depth, const uint8_t* stencil,  // 28
                                        uint32_t rect_count, const rect* rects) = 0;
  virtual void clear_render_target_view(resource_view rtv, const float color[4], uint32_t rect_count,  // 29
                                        const rect* rects) = 0;
  virtual void clear_unordered_access_view_uint(resource_view uav, const uint32_t values[4],  // 30
                                                uint32_t rect_count, const rect* rects) = 0;
  virtual void clear_unordered_access_view_float(resource_view uav, const float values[4],  // 31
                                                 uint32_t rect_count, const rect* rects) = 0;
  virtual void generate_mipmaps(resource_view srv) = 0;                                                   // 32
  virtual void begin_query(query_heap heap, query_type type, uint32_t index) = 0;                         // 33
  virtual void end_query(query_heap heap, query_type type, uint32_t index) = 0;                           // 34
  virtual void copy_query_heap_results(query_heap heap, query_type type, uint32_t first, uint32_t count,  // 35
                                       resource dest, uint64_t dest_offset, uint32_t stride) = 0;
  virtual void begin_debug_event(const char* label, const float color[4]) = 0;                             // 36
  virtual void end_debug_event() = 0;                                                                      // 37
  virtual void insert_debug_marker(const char* label, const float color[4]) = 0;                           // 38
  virtual void dispatch_mesh(uint32_t group_count_x, uint32_t group_count_y, uint32_t group_count_z) = 0;  // 39
  virtual void dispatch_rays(resource raygen, uint64_t raygen_offset, uint64_t raygen_size,                // 40
                             resource miss, uint64_t miss_offset, uint64_t miss_size, uint64_t miss_stride,
                             resource hit_group, uint64_t hit_group_offset, uint64_t hit_group_size,
                             uint64_t hit_group_stride, resource callable, uint64_t callable_offset,
                             uint64_t callable_size, uint64_t callable_stride, uint32_t width, uint32_t height,
                             uint32_t depth) = 0;
  virtual void copy_acceleration_structure(resource_view source, resource_view dest,  // 41
                                           acceleration_structure_copy_mode mode) = 0;
  virtual void build_acceleration_structure(acceleration_structure_type type,  // 42
                                            acceleration_structure_build_flags flags, uint32_t input_count,
                                            const acceleration_structure_build_input* inputs, resource scratch,
                                            uint64_t scratch_offset, resource_view source, resource_view dest,
                                            acceleration_structure_build_mode mode) = 0;
  virtual void query_acceleration_structures(uint32_t count, const resource_view* structures,  // 43
                                             query_heap heap, query_type type, uint32_t first) = 0;
  virtual void update_buffer_region(const void* data, resource dest, uint64_t dest_offset, uint64_t size) = 0;  // 44
  virtual void update_texture_region(const subresource_data& data, resource dest, uint32_t dest_subresource,    // 45
                                     const subresource_box* dest_box) = 0;
  virtual void begin_render_pass2(uint32_t count, const render_pass_render_target_desc* render_targets,  // 46
                                  const render_pass_depth_stencil_desc* depth_stencil, render_pass_flags flags) = 0;
  virtual void bind_descriptor_tables2(shader_stage stages, pipeline_layout layout, uint32_t first,  // 47
                                       uint32_t count, const descriptor_table* tables, uint32_t dynamic_offset_count,
                                       const uint32_t* dynamic_offsets) = 0;

 protected:
  ~command_list() = default;
};

}  // namespace host
