// The host's add-on interface, as this add-on uses it.
//
// These are the project's own declarations of what the add-on needs from ReShade: handles,
// descriptions, enumeration values, the 39 event kinds with their handler signatures, and the
// host objects with the operations the add-on calls. The numbers are the host's (add-on API
// version 20). The simulated host (sim/) implements the objects; in the game the host does.
//
// Pitfalls:
// - Virtual functions never return structs by value (GCC and MSVC disagree on how); descriptions
//   come back through out-parameters.
// - Handles are 64-bit values; 0 is "none". They compare by value.
#pragma once

#include <cstddef>
#include <cstdint>

namespace host {

inline constexpr uint32_t addon_api_version = 20;
inline constexpr uint32_t imgui_table_version = 19250;

// ---- Handles -------------------------------------------------------------------------------

#define SUNWEFT_HANDLE(name)                                                                       \
  struct name {                                                                                    \
    uint64_t handle = 0;                                                                           \
    friend bool operator==(name a, name b) { return a.handle == b.handle; }                       \
    friend bool operator!=(name a, name b) { return a.handle != b.handle; }                       \
  }

SUNWEFT_HANDLE(resource);
SUNWEFT_HANDLE(resource_view);
SUNWEFT_HANDLE(sampler);
SUNWEFT_HANDLE(pipeline);
SUNWEFT_HANDLE(pipeline_layout);
SUNWEFT_HANDLE(descriptor_table);
SUNWEFT_HANDLE(descriptor_heap);
SUNWEFT_HANDLE(query_heap);
SUNWEFT_HANDLE(effect_technique);
SUNWEFT_HANDLE(effect_uniform_variable);
SUNWEFT_HANDLE(effect_texture_variable);
#undef SUNWEFT_HANDLE

// ---- Enumerations (values as the host defines them) ----------------------------------------

enum class device_api : uint32_t { d3d9 = 0x9000, d3d10 = 0xa000, d3d11 = 0xb000, d3d12 = 0xc000, opengl = 0x10000, vulkan = 0x20000 };

// Resource usage (also the resource state of a barrier).
namespace usage {
inline constexpr uint32_t undefined = 0x0;
inline constexpr uint32_t index_buffer = 0x2;
inline constexpr uint32_t vertex_buffer = 0x1;
inline constexpr uint32_t constant_buffer = 0x8000;
inline constexpr uint32_t unordered_access = 0x8;
inline constexpr uint32_t depth_stencil = 0x30;
inline constexpr uint32_t depth_stencil_read = 0x20;
inline constexpr uint32_t depth_stencil_write = 0x10;
inline constexpr uint32_t render_target = 0x4;
inline constexpr uint32_t shader_resource = 0xC0;
inline constexpr uint32_t shader_resource_pixel = 0x80;
inline constexpr uint32_t shader_resource_non_pixel = 0x40;
inline constexpr uint32_t copy_dest = 0x400;
inline constexpr uint32_t copy_source = 0x800;
inline constexpr uint32_t resolve_dest = 0x1000;
inline constexpr uint32_t resolve_source = 0x2000;
inline constexpr uint32_t general = 0x80000000;
inline constexpr uint32_t present = 0x80000000 | render_target | copy_source;
inline constexpr uint32_t cpu_access = vertex_buffer | index_buffer | shader_resource | 0x200 | copy_source;
}  // namespace usage

enum class memory_heap : uint32_t { unknown = 0, gpu_only = 1, cpu_to_gpu = 2, gpu_to_cpu = 3, cpu_only = 4, custom = 5 };

enum class resource_type : uint32_t { unknown = 0, buffer = 1, texture_1d = 2, texture_2d = 3, texture_3d = 4, surface = 5 };

enum class resource_view_type : uint32_t {
  unknown = 0, buffer = 1, texture_1d = 2, texture_1d_array = 3, texture_2d = 4, texture_2d_array = 5,
  texture_2d_multisample = 6, texture_2d_multisample_array = 7, texture_3d = 8, texture_cube = 9,
  texture_cube_array = 10, acceleration_structure = 11
};

enum class descriptor_type : uint32_t {
  sampler = 0, sampler_with_resource_view = 1, shader_resource_view = 2, unordered_access_view = 3,
  buffer_shader_resource_view = 4, buffer_unordered_access_view = 5, constant_buffer = 6,
  shader_storage_buffer = 7, acceleration_structure = 10
};

enum class pipeline_layout_param_type : uint32_t {
  descriptor_table = 0, push_constants = 1, push_descriptors = 2, push_descriptors_with_ranges = 3,
  descriptor_table_with_static_samplers = 4, push_descriptors_with_static_samplers = 5
};

// Shader stages (push and binding masks).
namespace stage {
inline constexpr uint32_t vertex = 0x1;
inline constexpr uint32_t hull = 0x2;
inline constexpr uint32_t domain = 0x4;
inline constexpr uint32_t geometry = 0x8;
inline constexpr uint32_t pixel = 0x10;
inline constexpr uint32_t compute = 0x20;
inline constexpr uint32_t all_graphics = 0xDF;
inline constexpr uint32_t all = 0x7FFFFFFF;
}  // namespace stage

// Pipeline stages (bind_pipeline masks).
namespace pipeline_stage {
inline constexpr uint32_t vertex_shader = 0x8;
inline constexpr uint32_t hull_shader = 0x10;
inline constexpr uint32_t domain_shader = 0x20;
inline constexpr uint32_t geometry_shader = 0x40;
inline constexpr uint32_t pixel_shader = 0x80;
inline constexpr uint32_t compute_shader = 0x800;
inline constexpr uint32_t all = 0x7FFFFFFF;
}  // namespace pipeline_stage

enum class pipeline_subobject_type : uint32_t {
  unknown = 0, vertex_shader = 1, hull_shader = 2, domain_shader = 3, geometry_shader = 4,
  pixel_shader = 5, compute_shader = 6
};

enum class device_properties : uint32_t { api_version = 1, driver_version = 2, vendor_id = 3, device_id = 4, description = 5 };

enum class command_queue_type : uint32_t { graphics = 0x1, compute = 0x2, copy = 0x4 };

enum class indirect_command : uint32_t { unknown = 0, draw = 1, draw_indexed = 2, dispatch = 3, dispatch_mesh = 4, dispatch_rays = 5 };

enum class filter_mode : uint32_t { min_mag_mip_point = 0, min_mag_mip_linear = 0x15 };

enum class log_level : int32_t { error = 1, warning = 2, info = 3, debug = 4 };

// DXGI format numbers the add-on names.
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

// ---- Descriptions --------------------------------------------------------------------------

struct resource_desc {
  resource_type type = resource_type::unknown;
  // buffer: size, stride; textures: width, height, depth_or_layers, levels, format, samples
  uint64_t buffer_size = 0;
  uint32_t buffer_stride = 0;
  uint32_t width = 0;
  uint32_t height = 0;
  uint16_t depth_or_layers = 1;
  uint16_t levels = 1;
  uint32_t format = 0;
  uint16_t samples = 1;
  memory_heap heap = memory_heap::unknown;
  uint32_t usage = 0;
  uint32_t flags = 0;
};

struct resource_view_desc {
  resource_view_type type = resource_view_type::unknown;
  uint32_t format = 0;
  // textures
  uint32_t first_level = 0;
  uint32_t level_count = 1;
  uint32_t first_layer = 0;
  uint32_t layer_count = 1;
  // buffers
  uint64_t buffer_offset = 0;
  uint64_t buffer_size = 0;
};

struct subresource_box {
  int32_t left = 0, top = 0, front = 0, right = 0, bottom = 0, back = 0;
};

struct subresource_data {
  const void* data = nullptr;
  uint32_t row_pitch = 0;
  uint32_t slice_pitch = 0;
};

struct viewport {
  float x = 0, y = 0, width = 0, height = 0, min_depth = 0, max_depth = 1;
};

struct rect {
  int32_t left = 0, top = 0, right = 0, bottom = 0;
};

struct buffer_range {
  resource buffer;
  uint64_t offset = 0;
  uint64_t size = UINT64_MAX;
};

struct sampler_with_resource_view {
  sampler sampler_handle;
  resource_view view;
};

struct descriptor_range {
  uint32_t binding = 0;            // first descriptor of the range within its table
  uint32_t dx_register_index = 0;  // first shader register
  uint32_t dx_register_space = 0;
  uint32_t count = 0;              // registers covered
  uint32_t visibility = 0;         // shader stage mask
  uint32_t array_size = 1;
  descriptor_type type = descriptor_type::sampler;
};

// A range that also carries a static sampler; its first seven fields are a descriptor_range.
struct descriptor_range_with_static_samplers {
  descriptor_range range;
  const void* static_samplers = nullptr;
};

struct constant_range {
  uint32_t offset = 0;
  uint32_t dx_register_index = 0;
  uint32_t dx_register_space = 0;
  uint32_t count = 0;
  uint32_t visibility = 0;
};

struct descriptor_table_layout {
  uint32_t count = 0;
  const descriptor_range* ranges = nullptr;
};

struct descriptor_table_with_static_samplers_layout {
  uint32_t count = 0;
  const descriptor_range_with_static_samplers* ranges = nullptr;
};

struct pipeline_layout_param {
  pipeline_layout_param_type type = pipeline_layout_param_type::push_constants;
  // Which member is valid depends on type: descriptor_table and push_descriptors_with_ranges use
  // descriptor_table; push_descriptors uses push_descriptors; 4 and 5 use
  // descriptor_table_with_static_samplers; push_constants uses push_constants.
  constant_range push_constants;
  descriptor_range push_descriptors;
  descriptor_table_layout descriptor_table;
  descriptor_table_with_static_samplers_layout descriptor_table_with_static_samplers;
};

struct shader_desc {
  const void* code = nullptr;
  size_t code_size = 0;
  const char* entry_point = nullptr;
};

struct pipeline_subobject {
  pipeline_subobject_type type = pipeline_subobject_type::unknown;
  uint32_t count = 0;
  void* data = nullptr;  // for shader stages: shader_desc[count]
};

// One update of descriptors: `descriptors` points to `count` elements of the type's kind
// (sampler, sampler_with_resource_view, resource_view or buffer_range).
struct descriptor_table_update {
  descriptor_table table;
  uint32_t binding = 0;
  uint32_t array_offset = 0;
  uint32_t count = 0;
  descriptor_type type = descriptor_type::sampler;
  const void* descriptors = nullptr;
};

struct descriptor_table_copy {
  descriptor_table source_table;
  uint32_t source_binding = 0;
  uint32_t source_array_offset = 0;
  descriptor_table dest_table;
  uint32_t dest_binding = 0;
  uint32_t dest_array_offset = 0;
  uint32_t count = 0;
};

struct render_pass_render_target_desc {
  resource_view view;
  uint32_t load_op = 0;
  uint32_t store_op = 0;
  float clear_color[4] = {0, 0, 0, 0};
};

struct render_pass_depth_stencil_desc {
  resource_view view;
  uint32_t depth_load_op = 0, depth_store_op = 0, stencil_load_op = 0, stencil_store_op = 0;
  float clear_depth = 0;
  uint8_t clear_stencil = 0;
};

struct acceleration_structure_build_input {
  uint32_t type = 0;
  uint32_t flags = 0;
};

// Effect-runtime texture bindings need nothing more than a view; query heaps nothing more than a
// type and count.
enum class query_type : uint32_t { occlusion = 0, binary_occlusion = 1, timestamp = 2 };

// A 128-bit identifier for private data, as {data1, data2, data3, data4[8]}.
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

// ---- Host objects --------------------------------------------------------------------------

// Objects that carry private data under 128-bit identifiers, and a native handle.
class api_object {
 public:
  virtual uint64_t get_native() const = 0;
  virtual void get_private_data(const guid& id, uint64_t* data) const = 0;
  virtual void set_private_data(const guid& id, uint64_t data) = 0;

  template <typename T>
  T* get_private(const guid& id) const {
    uint64_t v = 0;
    get_private_data(id, &v);
    return reinterpret_cast<T*>(static_cast<uintptr_t>(v));
  }

 protected:
  ~api_object() = default;
};

class device : public api_object {
 public:
  virtual device_api get_api() const = 0;
  virtual bool get_property(device_properties property, void* data) const = 0;

  virtual bool create_resource(const resource_desc& desc, const subresource_data* initial_data,
                               uint32_t initial_state, resource* out) = 0;
  virtual void destroy_resource(resource res) = 0;
  virtual void get_resource_desc(resource res, resource_desc* out) const = 0;

  virtual bool create_resource_view(resource res, uint32_t usage_type, const resource_view_desc& desc,
                                    resource_view* out) = 0;
  virtual void destroy_resource_view(resource_view view) = 0;
  virtual void get_resource_from_view(resource_view view, resource* out) const = 0;
  virtual void get_resource_view_desc(resource_view view, resource_view_desc* out) const = 0;

  virtual bool map_buffer_region(resource res, uint64_t offset, uint64_t size, uint32_t access,
                                 void** data) = 0;
  virtual void unmap_buffer_region(resource res) = 0;

  virtual bool create_pipeline(pipeline_layout layout, uint32_t subobject_count,
                               const pipeline_subobject* subobjects, pipeline* out) = 0;
  virtual void destroy_pipeline(pipeline p) = 0;
  virtual bool create_pipeline_layout(uint32_t param_count, const pipeline_layout_param* params,
                                      pipeline_layout* out) = 0;
  virtual void destroy_pipeline_layout(pipeline_layout layout) = 0;

  virtual void get_descriptor_heap_offset(descriptor_table table, uint32_t binding, uint32_t array_offset,
                                          descriptor_heap* heap, uint32_t* offset) const = 0;

 protected:
  ~device() = default;
};

// Memory access for map_buffer_region.
namespace map_access {
inline constexpr uint32_t read_only = 0;
inline constexpr uint32_t write_only = 1;
inline constexpr uint32_t read_write = 2;
inline constexpr uint32_t write_discard = 3;
}  // namespace map_access

class device_object : public api_object {
 public:
  virtual device* get_device() = 0;

 protected:
  ~device_object() = default;
};

class command_list : public device_object {
 public:
  virtual void barrier(uint32_t count, const resource* resources, const uint32_t* old_states,
                       const uint32_t* new_states) = 0;
  virtual void bind_pipeline(uint32_t stages, pipeline p) = 0;
  virtual void push_constants(uint32_t stages, pipeline_layout layout, uint32_t param, uint32_t first,
                              uint32_t count, const void* values) = 0;
  virtual void push_descriptors(uint32_t stages, pipeline_layout layout, uint32_t param,
                                const descriptor_table_update& update) = 0;
  virtual void bind_descriptor_tables(uint32_t stages, pipeline_layout layout, uint32_t first,
                                      uint32_t count, const descriptor_table* tables) = 0;
  virtual void dispatch(uint32_t x, uint32_t y, uint32_t z) = 0;
  virtual void copy_resource(resource source, resource dest) = 0;
  virtual void copy_buffer_region(resource source, uint64_t source_offset, resource dest,
                                  uint64_t dest_offset, uint64_t size) = 0;
  virtual void copy_texture_region(resource source, uint32_t source_subresource,
                                   const subresource_box* source_box, resource dest,
                                   uint32_t dest_subresource, const subresource_box* dest_box,
                                   filter_mode filter) = 0;
  virtual void begin_debug_event(const char* label, const float color[4]) = 0;
  virtual void end_debug_event() = 0;

 protected:
  ~command_list() = default;
};

class command_queue : public device_object {
 public:
  virtual command_queue_type get_type() const = 0;
  virtual uint64_t get_timestamp_frequency() const = 0;

 protected:
  ~command_queue() = default;
};

class swapchain : public device_object {
 public:
  virtual uint32_t get_back_buffer_count() const = 0;
  virtual uint32_t get_current_back_buffer_index() const = 0;
  virtual void get_back_buffer(uint32_t index, resource* out) const = 0;

 protected:
  ~swapchain() = default;
};

class effect_runtime : public swapchain {
 public:
  virtual command_queue* get_command_queue() = 0;
  virtual bool is_key_pressed(uint32_t keycode) const = 0;
  virtual effect_technique find_technique(const char* effect_name, const char* technique_name) = 0;
  virtual bool get_technique_state(effect_technique technique) const = 0;
  virtual void set_technique_state(effect_technique technique, bool enabled) = 0;
  virtual effect_uniform_variable find_uniform_variable(const char* effect_name, const char* variable_name) = 0;
  virtual void set_uniform_value_float(effect_uniform_variable variable, const float* values, size_t count,
                                       size_t array_index) = 0;
  virtual void update_texture_bindings(const char* semantic, resource_view srv, resource_view srv_srgb) = 0;

 protected:
  ~effect_runtime() = default;
};

// ---- Events (number, name) and handler signatures ------------------------------------------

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

#define SUNWEFT_EVENT(name, ...)                                                                   \
  template <>                                                                                      \
  struct event_traits<event::name> {                                                               \
    using type = __VA_ARGS__;                                                                      \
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
SUNWEFT_EVENT(init_pipeline_layout, void (*)(device*, uint32_t param_count,
                                             const pipeline_layout_param* params, pipeline_layout));
SUNWEFT_EVENT(destroy_pipeline_layout, void (*)(device*, pipeline_layout));
SUNWEFT_EVENT(copy_descriptor_tables, bool (*)(device*, uint32_t count, const descriptor_table_copy*));
SUNWEFT_EVENT(update_descriptor_tables, bool (*)(device*, uint32_t count, const descriptor_table_update*));
SUNWEFT_EVENT(barrier, void (*)(command_list*, uint32_t count, const resource*, const uint32_t* old_states,
                                const uint32_t* new_states));
SUNWEFT_EVENT(begin_render_pass, void (*)(command_list*, uint32_t count, const render_pass_render_target_desc*,
                                          const render_pass_depth_stencil_desc*));
SUNWEFT_EVENT(bind_render_targets_and_depth_stencil, void (*)(command_list*, uint32_t count,
                                                              const resource_view* rtvs, resource_view dsv));
SUNWEFT_EVENT(bind_pipeline, void (*)(command_list*, uint32_t stages, pipeline));
SUNWEFT_EVENT(bind_viewports, void (*)(command_list*, uint32_t first, uint32_t count, const viewport*));
SUNWEFT_EVENT(push_constants, void (*)(command_list*, uint32_t stages, pipeline_layout, uint32_t param,
                                       uint32_t first, uint32_t count, const void* values));
SUNWEFT_EVENT(push_descriptors, void (*)(command_list*, uint32_t stages, pipeline_layout, uint32_t param,
                                         const descriptor_table_update& update));
SUNWEFT_EVENT(bind_descriptor_tables, void (*)(command_list*, uint32_t stages, pipeline_layout,
                                               uint32_t first, uint32_t count, const descriptor_table*));
SUNWEFT_EVENT(draw, bool (*)(command_list*, uint32_t vertex_count, uint32_t instance_count,
                             uint32_t first_vertex, uint32_t first_instance));
SUNWEFT_EVENT(draw_indexed, bool (*)(command_list*, uint32_t index_count, uint32_t instance_count,
                                     uint32_t first_index, int32_t vertex_offset, uint32_t first_instance));
SUNWEFT_EVENT(dispatch, bool (*)(command_list*, uint32_t x, uint32_t y, uint32_t z));
SUNWEFT_EVENT(draw_or_dispatch_indirect, bool (*)(command_list*, indirect_command type, resource buffer,
                                                  uint64_t offset, uint32_t draw_count, uint32_t stride));
SUNWEFT_EVENT(copy_resource, bool (*)(command_list*, resource source, resource dest));
SUNWEFT_EVENT(copy_texture_region, bool (*)(command_list*, resource source, uint32_t source_subresource,
                                            const subresource_box* source_box, resource dest,
                                            uint32_t dest_subresource, const subresource_box* dest_box,
                                            filter_mode filter));
SUNWEFT_EVENT(clear_depth_stencil_view, bool (*)(command_list*, resource_view dsv, const float* depth,
                                                 const uint8_t* stencil, uint32_t rect_count, const rect* rects));
SUNWEFT_EVENT(clear_render_target_view, bool (*)(command_list*, resource_view rtv, const float color[4],
                                                 uint32_t rect_count, const rect* rects));
SUNWEFT_EVENT(reset_command_list, void (*)(command_list*));
SUNWEFT_EVENT(execute_command_list, void (*)(command_queue*, command_list*));
SUNWEFT_EVENT(present, void (*)(command_queue*, swapchain*, const rect* source, const rect* dest,
                                uint32_t dirty_rect_count, const rect* dirty_rects));
SUNWEFT_EVENT(reshade_present, void (*)(effect_runtime*));
SUNWEFT_EVENT(reshade_begin_effects, void (*)(effect_runtime*, command_list*, resource_view rtv,
                                              resource_view rtv_srgb));
SUNWEFT_EVENT(reshade_reloaded_effects, void (*)(effect_runtime*));
SUNWEFT_EVENT(dispatch_rays, bool (*)(command_list*, resource raygen, uint64_t raygen_offset, uint64_t raygen_size,
                                      resource miss, uint64_t miss_offset, uint64_t miss_size, uint64_t miss_stride,
                                      resource hit_group, uint64_t hit_group_offset, uint64_t hit_group_size,
                                      uint64_t hit_group_stride, resource callable, uint64_t callable_offset,
                                      uint64_t callable_size, uint64_t callable_stride, uint32_t width,
                                      uint32_t height, uint32_t depth));
SUNWEFT_EVENT(build_acceleration_structure, bool (*)(command_list*, uint32_t type, uint32_t flags,
                                                     uint32_t input_count,
                                                     const acceleration_structure_build_input* inputs,
                                                     resource scratch, uint64_t scratch_offset,
                                                     resource_view source, resource_view dest, uint32_t mode));
SUNWEFT_EVENT(create_device, bool (*)(device_api api, uint32_t& api_version));
#undef SUNWEFT_EVENT

template <event E>
using handler_t = typename event_traits<E>::type;

// ---- Host exports (looked up by name in the host module) -----------------------------------

using module_handle = void*;
using overlay_callback = void (*)(effect_runtime* runtime);

using RegisterAddonFn = bool (*)(module_handle addon_module, uint32_t api_version);
using UnregisterAddonFn = void (*)(module_handle addon_module);
using GetImGuiFunctionTableFn = const void* (*)(uint32_t version);
using RegisterEventFn = void (*)(event ev, void* handler);
using UnregisterEventFn = void (*)(event ev, void* handler);
using RegisterOverlayFn = void (*)(const char* title, overlay_callback callback);
using LogMessageFn = void (*)(module_handle addon_module, int32_t level, const char* message);
using GetConfigValueFn = bool (*)(module_handle addon_module, effect_runtime* runtime, const char* section,
                                  const char* key, char* value, size_t* size);
using SetConfigValueFn = void (*)(module_handle addon_module, effect_runtime* runtime, const char* section,
                                  const char* key, const char* value);

}  // namespace host
