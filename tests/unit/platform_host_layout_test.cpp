// The host's structures and values as platform/ declares them (Windows x64 layouts of add-on
// API 20): each structure's size, alignment and field offsets, and every value the add-on passes
// to the host or compares with what it gets back, event numbers included.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <set>

#include "platform/host_api.hpp"

namespace {

// ---- Structure layouts ------------------------------------------------------------------------------

struct Layout {
  const char* label;
  size_t actual, expected;
};

#define SIZE_OF(type, size, align) \
  Layout{#type " size", sizeof(host::type), size}, Layout { #type " alignment", alignof(host::type), align }
#define FIELD(type, field, offset) \
  Layout { #type "." #field, offsetof(host::type, field), offset }

TEST(HostAbiLayouts, EveryStructureHasTheHostsSizeAndOffsets) {
  const Layout cases[] = {
      SIZE_OF(resource, 8, 8),
      SIZE_OF(guid, 16, 4),
      SIZE_OF(resource_desc, 48, 8),
      FIELD(resource_desc, type, 0),
      FIELD(resource_desc, buffer.size, 8),
      FIELD(resource_desc, buffer.stride, 16),
      FIELD(resource_desc, texture.width, 8),
      FIELD(resource_desc, texture.height, 12),
      FIELD(resource_desc, texture.depth_or_layers, 16),
      FIELD(resource_desc, texture.levels, 18),
      FIELD(resource_desc, texture.format, 20),
      FIELD(resource_desc, texture.samples, 24),
      FIELD(resource_desc, heap, 32),
      FIELD(resource_desc, usage, 36),
      FIELD(resource_desc, flags, 40),
      SIZE_OF(resource_view_desc, 24, 8),
      FIELD(resource_view_desc, type, 0),
      FIELD(resource_view_desc, format, 4),
      FIELD(resource_view_desc, buffer.offset, 8),
      FIELD(resource_view_desc, buffer.size, 16),
      FIELD(resource_view_desc, texture.first_level, 8),
      FIELD(resource_view_desc, texture.levels, 12),
      FIELD(resource_view_desc, texture.first_layer, 16),
      FIELD(resource_view_desc, texture.layers, 20),
      SIZE_OF(subresource_box, 24, 4),
      FIELD(subresource_box, right, 12),
      FIELD(subresource_box, back, 20),
      SIZE_OF(subresource_data, 16, 8),
      FIELD(subresource_data, row_pitch, 8),
      FIELD(subresource_data, slice_pitch, 12),
      SIZE_OF(render_pass_render_target_desc, 32, 8),
      FIELD(render_pass_render_target_desc, load_op, 8),
      FIELD(render_pass_render_target_desc, clear_color, 16),
      SIZE_OF(render_pass_depth_stencil_desc, 32, 8),
      FIELD(render_pass_depth_stencil_desc, depth_load_op, 8),
      FIELD(render_pass_depth_stencil_desc, stencil_store_op, 20),
      FIELD(render_pass_depth_stencil_desc, clear_depth, 24),
      FIELD(render_pass_depth_stencil_desc, clear_stencil, 28),
      SIZE_OF(sampler_desc, 52, 4),
      FIELD(sampler_desc, mip_lod_bias, 16),
      FIELD(sampler_desc, compare, 24),
      FIELD(sampler_desc, border_color, 28),
      FIELD(sampler_desc, max_lod, 48),
      SIZE_OF(swapchain_desc, 80, 8),
      FIELD(swapchain_desc, back_buffer_count, 48),
      FIELD(swapchain_desc, fullscreen_state, 60),
      FIELD(swapchain_desc, fullscreen_refresh_rate, 64),
      FIELD(swapchain_desc, sync_interval, 68),
      FIELD(swapchain_desc, back_buffer_color_space, 72),
      SIZE_OF(acceleration_structure_build_input, 96, 8),
      FIELD(acceleration_structure_build_input, triangles.vertex_buffer, 8),
      FIELD(acceleration_structure_build_input, triangles.vertex_stride, 32),
      FIELD(acceleration_structure_build_input, triangles.index_count, 64),
      FIELD(acceleration_structure_build_input, triangles.transform_offset, 80),
      FIELD(acceleration_structure_build_input, flags, 88),
      SIZE_OF(buffer_range, 24, 8),
      FIELD(buffer_range, offset, 8),
      FIELD(buffer_range, size, 16),
      SIZE_OF(sampler_with_resource_view, 16, 8),
      FIELD(sampler_with_resource_view, view, 8),
      SIZE_OF(descriptor_table_update, 32, 8),
      FIELD(descriptor_table_update, binding, 8),
      FIELD(descriptor_table_update, array_offset, 12),
      FIELD(descriptor_table_update, count, 16),
      FIELD(descriptor_table_update, type, 20),
      FIELD(descriptor_table_update, descriptors, 24),
      SIZE_OF(descriptor_table_copy, 40, 8),
      FIELD(descriptor_table_copy, source_binding, 8),
      FIELD(descriptor_table_copy, dest_table, 16),
      FIELD(descriptor_table_copy, dest_binding, 24),
      FIELD(descriptor_table_copy, count, 32),
      SIZE_OF(constant_range, 20, 4),
      FIELD(constant_range, dx_register_index, 4),
      FIELD(constant_range, visibility, 16),
      SIZE_OF(descriptor_range, 28, 4),
      FIELD(descriptor_range, dx_register_space, 8),
      FIELD(descriptor_range, count, 12),
      FIELD(descriptor_range, visibility, 16),
      FIELD(descriptor_range, array_size, 20),
      FIELD(descriptor_range, type, 24),
      SIZE_OF(descriptor_range_with_static_samplers, 40, 8),
      FIELD(descriptor_range_with_static_samplers, static_samplers, 32),
      SIZE_OF(pipeline_layout_param, 40, 8),
      FIELD(pipeline_layout_param, push_constants, 8),
      FIELD(pipeline_layout_param, push_descriptors, 8),
      FIELD(pipeline_layout_param, descriptor_table.count, 8),
      FIELD(pipeline_layout_param, descriptor_table.ranges, 16),
      FIELD(pipeline_layout_param, descriptor_table_with_static_samplers.ranges, 16),
      SIZE_OF(pipeline_subobject, 16, 8),
      FIELD(pipeline_subobject, count, 4),
      FIELD(pipeline_subobject, data, 8),
      SIZE_OF(shader_desc, 48, 8),
      FIELD(shader_desc, code_size, 8),
      FIELD(shader_desc, entry_point, 16),
      FIELD(shader_desc, specialization_constants, 24),
      FIELD(shader_desc, specialization_constant_ids, 32),
      FIELD(shader_desc, specialization_constant_values, 40),
      SIZE_OF(viewport, 24, 4),
      FIELD(viewport, max_depth, 20),
      SIZE_OF(rect, 16, 4),
      FIELD(rect, bottom, 12),
  };
  for (const Layout& c : cases) EXPECT_EQ(c.actual, c.expected) << c.label;
}

// ---- Values ---------------------------------------------------------------------------------------

struct Value {
  const char* label;
  uint64_t actual, expected;
};

#define VALUE(name, number) \
  Value { #name, static_cast < uint64_t>(host::name), number }

TEST(HostAbiValues, EveryValueTheAddOnPassesOrComparesIsTheHosts) {
  const Value cases[] = {
      VALUE(map_access::read_only, 1),
      VALUE(map_access::write_only, 2),
      VALUE(map_access::read_write, 3),
      VALUE(map_access::write_discard, 4),
      VALUE(memory_heap::default_, 1),
      VALUE(memory_heap::upload, 2),
      VALUE(memory_heap::readback, 3),
      VALUE(memory_heap::gpu_upload, 6),
      VALUE(memory_heap::gpu_only, 1),
      VALUE(memory_heap::cpu_to_gpu, 2),
      VALUE(memory_heap::gpu_to_cpu, 3),
      VALUE(descriptor_type::sampler, 0),
      VALUE(descriptor_type::sampler_with_resource_view, 1),
      VALUE(descriptor_type::shader_resource_view, 2),
      VALUE(descriptor_type::unordered_access_view, 3),
      VALUE(descriptor_type::buffer_shader_resource_view, 4),
      VALUE(descriptor_type::buffer_unordered_access_view, 5),
      VALUE(descriptor_type::constant_buffer, 6),
      VALUE(descriptor_type::shader_storage_buffer, 7),
      VALUE(descriptor_type::acceleration_structure, 8),
      VALUE(device_api::d3d9, 0x9000),
      VALUE(device_api::d3d12, 0xc000),
      VALUE(device_api::vulkan, 0x20000),
      VALUE(device_properties::vendor_id, 3),
      VALUE(device_properties::description, 5),
      VALUE(resource_type::buffer, 1),
      VALUE(resource_type::texture_2d, 3),
      VALUE(resource_view_type::texture_2d, 4),
      VALUE(resource_view_type::texture_2d_array, 5),
      VALUE(pipeline_layout_param_type::descriptor_table, 0),
      VALUE(pipeline_layout_param_type::push_constants, 1),
      VALUE(pipeline_layout_param_type::push_descriptors, 2),
      VALUE(pipeline_layout_param_type::push_descriptors_with_ranges, 3),
      VALUE(pipeline_layout_param_type::descriptor_table_with_static_samplers, 4),
      VALUE(pipeline_layout_param_type::push_descriptors_with_static_samplers, 5),
      VALUE(pipeline_subobject_type::vertex_shader, 1),
      VALUE(pipeline_subobject_type::pixel_shader, 5),
      VALUE(pipeline_subobject_type::compute_shader, 6),
      VALUE(usage::render_target, 0x4),
      VALUE(usage::unordered_access, 0x8),
      VALUE(usage::depth_stencil, 0x30),
      VALUE(usage::shader_resource_pixel, 0x80),
      VALUE(usage::shader_resource, 0xC0),
      VALUE(usage::copy_dest, 0x400),
      VALUE(usage::copy_source, 0x800),
      VALUE(usage::constant_buffer, 0x8000),
      VALUE(usage::present, 0x80000804),
      VALUE(usage::cpu_access, 0xAC3),
      VALUE(stage::pixel, 0x10),
      VALUE(stage::compute, 0x20),
      VALUE(stage::all_graphics, 0xDF),
      VALUE(stage::all, 0x7FFFFFFF),
      VALUE(pipeline_stage::pixel_shader, 0x80),
      VALUE(pipeline_stage::compute_shader, 0x800),
      VALUE(pipeline_stage::all_graphics, 0x7FE),
      VALUE(filter_mode::min_mag_mip_point, 0),
      VALUE(filter_mode::min_mag_mip_linear, 0x15),
      VALUE(query_type::timestamp, 2),
      VALUE(command_queue_type::graphics, 1),
      VALUE(indirect_command::dispatch, 3),
      VALUE(log_level::error, 1),
      VALUE(log_level::warning, 2),
      VALUE(log_level::info, 3),
      VALUE(fmt::r16g16b16a16_float, 10),
      VALUE(fmt::d32_float, 40),
      VALUE(fmt::r24_unorm_x8_typeless, 46),
      VALUE(fmt::d16_unorm, 55),
  };
  for (const Value& c : cases) EXPECT_EQ(c.actual, c.expected) << c.label;
}

TEST(HostAbiValues, EveryEventTheAddOnRegistersForHasTheHostsNumber) {
  const Value cases[] = {
      VALUE(event::init_device, 0),
      VALUE(event::destroy_device, 1),
      VALUE(event::init_command_list, 2),
      VALUE(event::destroy_command_list, 3),
      VALUE(event::init_swapchain, 6),
      VALUE(event::init_effect_runtime, 9),
      VALUE(event::destroy_effect_runtime, 10),
      VALUE(event::destroy_resource, 16),
      VALUE(event::init_pipeline, 26),
      VALUE(event::destroy_pipeline, 28),
      VALUE(event::init_pipeline_layout, 29),
      VALUE(event::destroy_pipeline_layout, 31),
      VALUE(event::copy_descriptor_tables, 32),
      VALUE(event::update_descriptor_tables, 33),
      VALUE(event::barrier, 38),
      VALUE(event::begin_render_pass, 39),
      VALUE(event::bind_render_targets_and_depth_stencil, 41),
      VALUE(event::bind_pipeline, 42),
      VALUE(event::bind_viewports, 44),
      VALUE(event::push_constants, 46),
      VALUE(event::push_descriptors, 47),
      VALUE(event::bind_descriptor_tables, 48),
      VALUE(event::draw, 52),
      VALUE(event::draw_indexed, 53),
      VALUE(event::dispatch, 54),
      VALUE(event::draw_or_dispatch_indirect, 55),
      VALUE(event::copy_resource, 56),
      VALUE(event::copy_texture_region, 59),
      VALUE(event::clear_depth_stencil_view, 62),
      VALUE(event::clear_render_target_view, 63),
      VALUE(event::reset_command_list, 70),
      VALUE(event::execute_command_list, 72),
      VALUE(event::present, 74),
      VALUE(event::reshade_present, 75),
      VALUE(event::reshade_begin_effects, 76),
      VALUE(event::reshade_reloaded_effects, 78),
      VALUE(event::dispatch_rays, 90),
      VALUE(event::build_acceleration_structure, 92),
      VALUE(event::create_device, 96),
  };
  EXPECT_EQ(std::size(cases), host::event_kind_count);
  std::set<uint64_t> numbers;
  for (const Value& c : cases) {
    EXPECT_EQ(c.actual, c.expected) << c.label;
    numbers.insert(c.actual);
  }
  EXPECT_EQ(numbers.size(), std::size(cases)) << "two events share a number";
  EXPECT_EQ(host::addon_api_version, 20u);
  EXPECT_EQ(host::imgui_table_version, 19250u);
}

}  // namespace
