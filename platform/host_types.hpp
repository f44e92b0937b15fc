// The host's handles and enumerations (add-on API 20), in this project's own words.
//
// Every value is the host's: these numbers cross the boundary in both directions, so none may be
// renumbered. The host's flag enumerations (resource usage, resource flags, shader and pipeline
// stages) are declared as 32-bit types with their values as constants in a namespace of their own
// (`usage::`, `resource_flag::`, `stage::`, `pipeline_stage::`), so that masks combine with plain
// operators; a 32-bit value is passed and returned exactly as the host's 32-bit enumeration.
//
// Pitfalls:
// - Handles are 8-byte structs holding one 64-bit value; 0 is "none". They compare by value.
// - `map_access` starts at 1: 0 is no access kind at all, and a host refuses it.
// - Format numbers are DXGI's (`fmt::`); the host's own four-character formats are not listed.
#pragma once

#include <cstddef>
#include <cstdint>

namespace host {

// ---- Handles -------------------------------------------------------------------------------

#define SUNWEFT_HANDLE(name)                                                \
  struct name {                                                             \
    uint64_t handle = 0;                                                    \
    friend bool operator==(name a, name b) { return a.handle == b.handle; } \
    friend bool operator!=(name a, name b) { return a.handle != b.handle; } \
  };                                                                        \
  static_assert(sizeof(name) == 8 && alignof(name) == 8)

SUNWEFT_HANDLE(resource);
SUNWEFT_HANDLE(resource_view);
SUNWEFT_HANDLE(sampler);
SUNWEFT_HANDLE(pipeline);
SUNWEFT_HANDLE(pipeline_layout);
SUNWEFT_HANDLE(descriptor_table);
SUNWEFT_HANDLE(descriptor_heap);
SUNWEFT_HANDLE(query_heap);
SUNWEFT_HANDLE(fence);
SUNWEFT_HANDLE(effect_technique);
SUNWEFT_HANDLE(effect_uniform_variable);
SUNWEFT_HANDLE(effect_texture_variable);
#undef SUNWEFT_HANDLE

// A 128-bit identifier for private data, {data1, data2, data3, data4[8]}: the host reads the 16
// bytes it points to.
struct guid {
  uint32_t data1;
  uint16_t data2;
  uint16_t data3;
  uint8_t data4[8];
  friend bool operator==(const guid& a, const guid& b) {
    if (a.data1 != b.data1 || a.data2 != b.data2 || a.data3 != b.data3) return false;
    for (int i = 0; i < 8; ++i)
      if (a.data4[i] != b.data4[i]) return false;
    return true;
  }
};
static_assert(sizeof(guid) == 16);

// ---- Devices and queues --------------------------------------------------------------------

enum class device_api : uint32_t {
  d3d9 = 0x9000,
  d3d10 = 0xa000,
  d3d11 = 0xb000,
  d3d12 = 0xc000,
  opengl = 0x10000,
  vulkan = 0x20000
};

enum class device_caps : uint32_t {
  compute_shader = 1,
  geometry_shader = 2,
  hull_and_domain_shader = 3,
  logic_op = 4,
  dual_source_blend = 5,
  independent_blend = 6,
  fill_mode_non_solid = 7,
  conservative_rasterization = 8,
  bind_render_targets_and_depth_stencil = 9,
  multi_viewport = 10,
  partial_push_constant_updates = 11,
  partial_push_descriptor_updates = 12,
  draw_instanced = 13,
  draw_or_dispatch_indirect = 14,
  copy_buffer_region = 15,
  copy_buffer_to_texture = 16,
  blit = 17,
  resolve_region = 18,
  copy_query_heap_results = 19,
  sampler_compare = 20,
  sampler_anisotropic = 21,
  sampler_with_resource_view = 22,
  shared_resource = 23,
  shared_resource_nt_handle = 24,
  resolve_depth_stencil = 25,
  shared_fence = 26,
  shared_fence_nt_handle = 27,
  amplification_and_mesh_shader = 28,
  ray_tracing = 29,
  update_buffer_region_command = 30,
  update_texture_region_command = 31,
  gpu_upload_heap = 32
};

// What device::get_property writes: 32-bit values, but `description` (256 characters) and
// `adapter_luid` (64 bits).
enum class device_properties : uint32_t {
  api_version = 1,
  driver_version = 2,
  vendor_id = 3,
  device_id = 4,
  description = 5,
  shader_group_handle_size = 6,
  shader_group_alignment = 7,
  shader_group_handle_alignment = 8,
  adapter_luid = 9
};

enum class command_queue_type : uint32_t { graphics = 0x1, compute = 0x2, copy = 0x4 };

enum class indirect_command : uint32_t {
  unknown = 0,
  draw = 1,
  draw_indexed = 2,
  dispatch = 3,
  dispatch_mesh = 4,
  dispatch_rays = 5
};

enum class input_source : uint32_t { none = 0, mouse = 1, keyboard = 2, gamepad = 3, clipboard = 4 };

enum class color_space : uint32_t { unknown = 0, srgb = 1, scrgb = 2, hdr10_pq = 3, hdr10_hlg = 4 };

// Fence creation flags and dynamic pipeline states: the add-on names no value of either.
using fence_flags = uint32_t;
using dynamic_state = uint32_t;

enum class log_level : int32_t { error = 1, warning = 2, info = 3, debug = 4 };

// ---- Resources -----------------------------------------------------------------------------

// Memory heaps. The host renamed the first four at API 20; the older names stay as aliases.
enum class memory_heap : uint32_t {
  unknown = 0,
  default_ = 1,
  upload = 2,
  readback = 3,
  scratch = 4,
  custom = 5,
  gpu_upload = 6,  // Direct3D 12's GPU upload heap: CPU-visible, written by the CPU like upload memory
  gpu_only = default_,
  cpu_to_gpu = upload,
  gpu_to_cpu = readback,
  cpu_only = scratch
};

enum class map_access : uint32_t { read_only = 1, write_only = 2, read_write = 3, write_discard = 4 };

enum class resource_type : uint32_t {
  unknown = 0,
  buffer = 1,
  texture_1d = 2,
  texture_2d = 3,
  texture_3d = 4,
  surface = 5
};

// Resource flags (the host's resource_flags).
using resource_flags = uint32_t;
namespace resource_flag {
inline constexpr uint32_t none = 0x0;
inline constexpr uint32_t generate_mipmaps = 0x1;
inline constexpr uint32_t shared = 0x2;
inline constexpr uint32_t cube_compatible = 0x4;
inline constexpr uint32_t dynamic = 0x8;
inline constexpr uint32_t immutable = 0x10;
inline constexpr uint32_t shared_nt_handle = 0x800;
inline constexpr uint32_t sparse_binding = 0x40000;
}  // namespace resource_flag

// Resource usage (the host's resource_usage), also the resource state of a barrier.
using resource_usage = uint32_t;
namespace usage {
inline constexpr uint32_t undefined = 0x0;
inline constexpr uint32_t vertex_buffer = 0x1;
inline constexpr uint32_t index_buffer = 0x2;
inline constexpr uint32_t render_target = 0x4;
inline constexpr uint32_t unordered_access = 0x8;
inline constexpr uint32_t depth_stencil_write = 0x10;
inline constexpr uint32_t depth_stencil_read = 0x20;
inline constexpr uint32_t depth_stencil = 0x30;
inline constexpr uint32_t shader_resource_non_pixel = 0x40;
inline constexpr uint32_t shader_resource_pixel = 0x80;
inline constexpr uint32_t shader_resource = 0xC0;
inline constexpr uint32_t stream_output = 0x100;
inline constexpr uint32_t indirect_argument = 0x200;
inline constexpr uint32_t copy_dest = 0x400;
inline constexpr uint32_t copy_source = 0x800;
inline constexpr uint32_t resolve_dest = 0x1000;
inline constexpr uint32_t resolve_source = 0x2000;
inline constexpr uint32_t constant_buffer = 0x8000;
inline constexpr uint32_t acceleration_structure = 0x400000;
inline constexpr uint32_t general = 0x80000000;
inline constexpr uint32_t present = general | render_target | copy_source;
inline constexpr uint32_t cpu_access = vertex_buffer | index_buffer | shader_resource | indirect_argument | copy_source;
}  // namespace usage

enum class resource_view_type : uint32_t {
  unknown = 0,
  buffer = 1,
  texture_1d = 2,
  texture_1d_array = 3,
  texture_2d = 4,
  texture_2d_array = 5,
  texture_2d_multisample = 6,
  texture_2d_multisample_array = 7,
  texture_3d = 8,
  texture_cube = 9,
  texture_cube_array = 10,
  acceleration_structure = 11
};

// Sampler filters; each comparison filter is its plain filter plus 0x80.
enum class filter_mode : uint32_t {
  min_mag_mip_point = 0x0,
  min_mag_point_mip_linear = 0x1,
  min_point_mag_linear_mip_point = 0x4,
  min_point_mag_mip_linear = 0x5,
  min_linear_mag_mip_point = 0x10,
  min_linear_mag_point_mip_linear = 0x11,
  min_mag_linear_mip_point = 0x14,
  min_mag_mip_linear = 0x15,
  min_mag_anisotropic_mip_point = 0x54,
  anisotropic = 0x55,
  compare_min_mag_mip_point = 0x80,
  compare_min_mag_mip_linear = 0x95,
  compare_anisotropic = 0xD5
};

enum class texture_address_mode : uint32_t { wrap = 1, mirror = 2, clamp = 3, border = 4, mirror_once = 5 };

enum class compare_op : uint32_t {
  never = 0,
  less = 1,
  equal = 2,
  less_equal = 3,
  greater = 4,
  not_equal = 5,
  greater_equal = 6,
  always = 7
};

enum class render_pass_load_op : uint32_t { load = 0, clear = 1, discard = 2, no_access = 3 };
enum class render_pass_store_op : uint32_t { store = 0, discard = 1, no_access = 2 };
enum class render_pass_flags : uint32_t { none = 0x0, suspend = 0x2, resume = 0x4 };

// ---- Acceleration structures ---------------------------------------------------------------

enum class acceleration_structure_type : uint32_t { top_level = 0, bottom_level = 1, generic = 2 };
enum class acceleration_structure_copy_mode : uint32_t { clone = 0, compact = 1, serialize = 2, deserialize = 3 };
enum class acceleration_structure_build_mode : uint32_t { build = 0, update = 1 };
using acceleration_structure_build_flags = uint32_t;  // allow_update 0x1, allow_compaction 0x2, ...

// ---- Pipelines and descriptors -------------------------------------------------------------

// The two dynamic-offset kinds the host added at API 20 are left out: their numbers are not known.
enum class descriptor_type : uint32_t {
  sampler = 0,
  sampler_with_resource_view = 1,
  shader_resource_view = 2,   // the host also calls it texture_shader_resource_view
  unordered_access_view = 3,  // texture_unordered_access_view
  buffer_shader_resource_view = 4,
  buffer_unordered_access_view = 5,
  constant_buffer = 6,
  shader_storage_buffer = 7,
  acceleration_structure = 8
};

enum class pipeline_layout_param_type : uint32_t {
  descriptor_table = 0,
  push_constants = 1,
  push_descriptors = 2,
  push_descriptors_with_ranges = 3,
  descriptor_table_with_static_samplers = 4,
  push_descriptors_with_static_samplers = 5
};

// Shader stages (the host's shader_stage): push and binding masks.
using shader_stage = uint32_t;
namespace stage {
inline constexpr uint32_t vertex = 0x1;
inline constexpr uint32_t hull = 0x2;
inline constexpr uint32_t domain = 0x4;
inline constexpr uint32_t geometry = 0x8;
inline constexpr uint32_t pixel = 0x10;
inline constexpr uint32_t compute = 0x20;
inline constexpr uint32_t amplification = 0x40;
inline constexpr uint32_t mesh = 0x80;
inline constexpr uint32_t all_graphics = 0xDF;
inline constexpr uint32_t all_ray_tracing = 0x3F00;
inline constexpr uint32_t all = 0x7FFFFFFF;
}  // namespace stage

// Pipeline stages (the host's pipeline_stage): bind_pipeline masks. The type has its own name here
// because `pipeline_stage` names the values.
using pipeline_stage_flags = uint32_t;
namespace pipeline_stage {
inline constexpr uint32_t input_assembler = 0x2;
inline constexpr uint32_t vertex_shader = 0x8;
inline constexpr uint32_t hull_shader = 0x10;
inline constexpr uint32_t domain_shader = 0x20;
inline constexpr uint32_t geometry_shader = 0x40;
inline constexpr uint32_t pixel_shader = 0x80;
inline constexpr uint32_t output_merger = 0x400;
inline constexpr uint32_t compute_shader = 0x800;
inline constexpr uint32_t all_graphics = 0x7FE;
inline constexpr uint32_t all = 0x7FFFFFFF;
}  // namespace pipeline_stage

enum class pipeline_subobject_type : uint32_t {
  unknown = 0,
  vertex_shader = 1,
  hull_shader = 2,
  domain_shader = 3,
  geometry_shader = 4,
  pixel_shader = 5,
  compute_shader = 6,
  input_layout = 7,
  stream_output_state = 8,
  blend_state = 9,
  rasterizer_state = 10,
  depth_stencil_state = 11,
  primitive_topology = 12,
  depth_stencil_format = 13,
  render_target_formats = 14,
  sample_mask = 15,
  sample_count = 16,
  viewport_count = 17,
  dynamic_pipeline_states = 18,
  max_vertex_count = 19,
  amplification_shader = 20,
  mesh_shader = 21,
  raygen_shader = 22,
  any_hit_shader = 23,
  closest_hit_shader = 24,
  miss_shader = 25,
  intersection_shader = 26,
  callable_shader = 27,
  libraries = 28,
  shader_groups = 29,
  max_payload_size = 30,
  max_attribute_size = 31,
  max_recursion_depth = 32,
  flags = 33
};

enum class query_type : uint32_t {
  occlusion = 0,
  binary_occlusion = 1,
  timestamp = 2,
  pipeline_statistics = 3,
  stream_output_statistics_0 = 4,
  stream_output_statistics_1 = 5,
  stream_output_statistics_2 = 6,
  stream_output_statistics_3 = 7,
  acceleration_structure_size = 100,
  acceleration_structure_compacted_size = 101,
  acceleration_structure_serialization_size = 102,
  acceleration_structure_bottom_level_acceleration_structure_pointers = 103
};

// ---- Formats (DXGI numbers) ----------------------------------------------------------------

namespace fmt {
inline constexpr uint32_t unknown = 0;
inline constexpr uint32_t r32g32b32a32_float = 2;
inline constexpr uint32_t r16g16b16a16_typeless = 9;
inline constexpr uint32_t r16g16b16a16_float = 10;
inline constexpr uint32_t r32g8x24_typeless = 19;
inline constexpr uint32_t d32_float_s8x24_uint = 20;
inline constexpr uint32_t r32_float_x8x24_typeless = 21;
inline constexpr uint32_t r11g11b10_float = 26;
inline constexpr uint32_t r8g8b8a8_typeless = 27;
inline constexpr uint32_t r8g8b8a8_unorm = 28;
inline constexpr uint32_t r16g16_float = 34;
inline constexpr uint32_t r32_typeless = 39;
inline constexpr uint32_t d32_float = 40;
inline constexpr uint32_t r32_float = 41;
inline constexpr uint32_t r24g8_typeless = 44;
inline constexpr uint32_t d24_unorm_s8_uint = 45;
inline constexpr uint32_t r24_unorm_x8_typeless = 46;
inline constexpr uint32_t r16_typeless = 53;
inline constexpr uint32_t r16_float = 54;
inline constexpr uint32_t d16_unorm = 55;
inline constexpr uint32_t r16_unorm = 56;
}  // namespace fmt

}  // namespace host
