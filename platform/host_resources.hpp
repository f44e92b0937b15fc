// The host's resource and view descriptions (add-on API 20), with its Windows x64 layout.
//
// Each structure is laid out field for field as the host's; the static_asserts below each one
// hold its size and every field's offset, so a change that moves a byte does not compile.
//
// Pitfalls:
// - resource_desc and resource_view_desc hold a union, as the host's do: fill the part that
//   matches `type` (buffer or texture). A default description is a texture one.
// - The host's view defaults are "all": levels and layers 0xFFFFFFFF, buffer size UINT64_MAX.
//   A view of one level or one layer says so explicitly.
// - subresource_box is unsigned; the host reads all six fields.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/host_types.hpp"

namespace host {

struct resource_desc {
  struct buffer_part {
    uint64_t size;    // bytes
    uint32_t stride;  // structured buffers: bytes per element; else 0
  };
  struct texture_part {
    uint32_t width;
    uint32_t height;
    uint16_t depth_or_layers;  // depth of a 3D texture, else array layers
    uint16_t levels;           // mip levels
    uint32_t format;           // DXGI format number (fmt::)
    uint16_t samples;          // samples per texel
  };

  resource_type type = resource_type::unknown;  // which part of the union holds
  union {
    buffer_part buffer;                                    // type buffer
    texture_part texture = {0, 0, 1, 1, fmt::unknown, 1};  // the texture types and surfaces
  };
  memory_heap heap = memory_heap::unknown;  // where the memory lives
  resource_usage usage = usage::undefined;  // every use the resource allows
  resource_flags flags = resource_flag::none;
};
static_assert(sizeof(resource_desc) == 48 && alignof(resource_desc) == 8);
static_assert(offsetof(resource_desc, type) == 0);
static_assert(offsetof(resource_desc, buffer.size) == 8 && offsetof(resource_desc, buffer.stride) == 16);
static_assert(offsetof(resource_desc, texture.width) == 8 && offsetof(resource_desc, texture.height) == 12);
static_assert(offsetof(resource_desc, texture.depth_or_layers) == 16 && offsetof(resource_desc, texture.levels) == 18);
static_assert(offsetof(resource_desc, texture.format) == 20 && offsetof(resource_desc, texture.samples) == 24);
static_assert(offsetof(resource_desc, heap) == 32 && offsetof(resource_desc, usage) == 36);
static_assert(offsetof(resource_desc, flags) == 40);

struct resource_view_desc {
  struct buffer_part {
    uint64_t offset;  // bytes from the start of the buffer
    uint64_t size;    // bytes; UINT64_MAX: to the end
  };
  struct texture_part {
    uint32_t first_level;
    uint32_t levels;  // 0xFFFFFFFF: every level from first_level on
    uint32_t first_layer;
    uint32_t layers;  // 0xFFFFFFFF: every layer from first_layer on
  };

  resource_view_type type = resource_view_type::unknown;  // which part of the union holds
  uint32_t format = fmt::unknown;                         // DXGI format number the view reads as
  union {
    buffer_part buffer;                                     // type buffer
    texture_part texture = {0, UINT32_MAX, 0, UINT32_MAX};  // every other type
  };
};
static_assert(sizeof(resource_view_desc) == 24 && alignof(resource_view_desc) == 8);
static_assert(offsetof(resource_view_desc, type) == 0 && offsetof(resource_view_desc, format) == 4);
static_assert(offsetof(resource_view_desc, buffer.offset) == 8 && offsetof(resource_view_desc, buffer.size) == 16);
static_assert(offsetof(resource_view_desc, texture.first_level) == 8 &&
              offsetof(resource_view_desc, texture.levels) == 12);
static_assert(offsetof(resource_view_desc, texture.first_layer) == 16 &&
              offsetof(resource_view_desc, texture.layers) == 20);

struct subresource_box {
  uint32_t left = 0, top = 0, front = 0;     // first texel, inclusive
  uint32_t right = 0, bottom = 0, back = 0;  // last texel, exclusive
};
static_assert(sizeof(subresource_box) == 24 && offsetof(subresource_box, right) == 12 &&
              offsetof(subresource_box, back) == 20);

struct subresource_data {
  const void* data = nullptr;  // the first texel or byte
  uint32_t row_pitch = 0;      // bytes from one row to the next
  uint32_t slice_pitch = 0;    // bytes from one depth slice or layer to the next
};
static_assert(sizeof(subresource_data) == 16 && offsetof(subresource_data, row_pitch) == 8 &&
              offsetof(subresource_data, slice_pitch) == 12);

struct sampler_desc {
  filter_mode filter = filter_mode::min_mag_mip_linear;
  texture_address_mode address_u = texture_address_mode::clamp;
  texture_address_mode address_v = texture_address_mode::clamp;
  texture_address_mode address_w = texture_address_mode::clamp;
  float mip_lod_bias = 0;
  float max_anisotropy = 1;
  compare_op compare = compare_op::always;  // for comparison filters
  float border_color[4] = {0, 0, 0, 0};
  float min_lod = -3.402823466e+38f;
  float max_lod = 3.402823466e+38f;
};
static_assert(sizeof(sampler_desc) == 52 && alignof(sampler_desc) == 4);
static_assert(offsetof(sampler_desc, mip_lod_bias) == 16 && offsetof(sampler_desc, compare) == 24);
static_assert(offsetof(sampler_desc, border_color) == 28 && offsetof(sampler_desc, min_lod) == 44 &&
              offsetof(sampler_desc, max_lod) == 48);

struct render_pass_render_target_desc {
  resource_view view;                                       // the render-target view
  render_pass_load_op load_op = render_pass_load_op::load;  // what the pass starts from
  render_pass_store_op store_op = render_pass_store_op::store;
  float clear_color[4] = {0, 0, 0, 0};  // with load_op clear
};
static_assert(sizeof(render_pass_render_target_desc) == 32 && offsetof(render_pass_render_target_desc, load_op) == 8 &&
              offsetof(render_pass_render_target_desc, store_op) == 12 &&
              offsetof(render_pass_render_target_desc, clear_color) == 16);

struct render_pass_depth_stencil_desc {
  resource_view view;  // the depth-stencil view
  render_pass_load_op depth_load_op = render_pass_load_op::load;
  render_pass_store_op depth_store_op = render_pass_store_op::store;
  render_pass_load_op stencil_load_op = render_pass_load_op::load;
  render_pass_store_op stencil_store_op = render_pass_store_op::store;
  float clear_depth = 0;      // with depth_load_op clear
  uint8_t clear_stencil = 0;  // with stencil_load_op clear
};
static_assert(sizeof(render_pass_depth_stencil_desc) == 32 &&
              offsetof(render_pass_depth_stencil_desc, depth_load_op) == 8 &&
              offsetof(render_pass_depth_stencil_desc, stencil_store_op) == 20 &&
              offsetof(render_pass_depth_stencil_desc, clear_depth) == 24 &&
              offsetof(render_pass_depth_stencil_desc, clear_stencil) == 28);

struct viewport {
  float x = 0, y = 0, width = 0, height = 0;  // in pixels
  float min_depth = 0, max_depth = 1;
};
static_assert(sizeof(viewport) == 24 && offsetof(viewport, width) == 8 && offsetof(viewport, max_depth) == 20);

struct rect {
  int32_t left = 0, top = 0, right = 0, bottom = 0;  // right and bottom exclusive
};
static_assert(sizeof(rect) == 16 && offsetof(rect, right) == 8);

// A constant or storage buffer as a descriptor.
struct buffer_range {
  resource buffer;             // the buffer
  uint64_t offset = 0;         // bytes from its start
  uint64_t size = UINT64_MAX;  // bytes; UINT64_MAX: to the end
};
static_assert(sizeof(buffer_range) == 24 && offsetof(buffer_range, offset) == 8 && offsetof(buffer_range, size) == 16);

struct sampler_with_resource_view {
  sampler sampler_handle;  // the sampler
  resource_view view;      // the view it samples
};
static_assert(sizeof(sampler_with_resource_view) == 16 && offsetof(sampler_with_resource_view, view) == 8);

// A swap chain as the host describes it to create_swapchain handlers.
struct swapchain_desc {
  resource_desc back_buffer;                                   // every back buffer's description
  uint32_t back_buffer_count = 0;                              // buffers in the chain
  uint32_t present_mode = 0;                                   // API-specific swap effect
  uint32_t present_flags = 0;                                  // API-specific flags
  bool fullscreen_state = false;                               // exclusive full screen
  float fullscreen_refresh_rate = 0;                           // Hz, in full screen
  uint32_t sync_interval = UINT32_MAX;                         // UINT32_MAX: the application's choice
  color_space back_buffer_color_space = color_space::unknown;  // new at API 20
};
static_assert(sizeof(swapchain_desc) == 80 && offsetof(swapchain_desc, back_buffer_count) == 48 &&
              offsetof(swapchain_desc, fullscreen_state) == 60 &&
              offsetof(swapchain_desc, fullscreen_refresh_rate) == 64 &&
              offsetof(swapchain_desc, sync_interval) == 68 && offsetof(swapchain_desc, back_buffer_color_space) == 72);

// One input of an acceleration-structure build. The add-on only passes these along; the
// triangles part is spelt out, the other kinds share its 80 bytes.
struct acceleration_structure_build_input {
  struct triangles_part {
    resource vertex_buffer;
    uint64_t vertex_offset;
    uint32_t vertex_count;
    uint64_t vertex_stride;
    uint32_t vertex_format;
    resource index_buffer;
    uint64_t index_offset;
    uint32_t index_count;
    uint32_t index_format;
    resource transform_buffer;
    uint64_t transform_offset;
  };

  uint32_t type = 0;  // which kind of input the union holds
  union {
    triangles_part triangles;
    uint64_t other[10] = {};  // aabbs and instances
  };
  uint32_t flags = 0;
};
static_assert(sizeof(acceleration_structure_build_input) == 96 &&
              offsetof(acceleration_structure_build_input, triangles.vertex_stride) == 32 &&
              offsetof(acceleration_structure_build_input, triangles.index_buffer) == 48 &&
              offsetof(acceleration_structure_build_input, triangles.transform_offset) == 80 &&
              offsetof(acceleration_structure_build_input, flags) == 88);

}  // namespace host
