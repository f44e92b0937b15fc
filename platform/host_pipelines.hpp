// The host's pipeline, layout and descriptor descriptions (add-on API 20), with its Windows x64
// layout. Each structure's size and field offsets are held by the static_asserts below it.
//
// Pitfalls:
// - pipeline_layout_param holds a union, as the host's does: the member that `type` names is the
//   one that counts (push_constants; push_descriptors; descriptor_table for a table and for
//   pushed ranges; descriptor_table_with_static_samplers for both kinds with static samplers).
//   A new parameter starts as zeroed push descriptors; the union's other members are plain
//   structs without defaults (a union allows only one member with them).
// - The host hands arrays of these to the init_* events: they are read with the host's stride,
//   so a field added or moved here misreads every element after the first.
// - descriptor_table_update::descriptors points to `count` elements of the kind `type` names:
//   sampler, sampler_with_resource_view, resource_view or buffer_range.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/host_resources.hpp"
#include "platform/host_types.hpp"

namespace host {

struct descriptor_range {
  uint32_t binding = 0;            // first descriptor of the range within its table
  uint32_t dx_register_index = 0;  // first shader register
  uint32_t dx_register_space = 0;
  uint32_t count = 0;           // registers covered; UINT32_MAX: unbounded
  shader_stage visibility = 0;  // stages that see the range
  uint32_t array_size = 1;      // descriptors per register (Vulkan arrays)
  descriptor_type type = descriptor_type::sampler;
};
static_assert(sizeof(descriptor_range) == 28 && alignof(descriptor_range) == 4);
static_assert(offsetof(descriptor_range, count) == 12 && offsetof(descriptor_range, visibility) == 16 &&
              offsetof(descriptor_range, array_size) == 20 && offsetof(descriptor_range, type) == 24);

// A range that also carries static samplers; its first 28 bytes are a descriptor_range.
struct descriptor_range_with_static_samplers {
  descriptor_range range;                         // the range itself
  const sampler_desc* static_samplers = nullptr;  // one per descriptor of a sampler range, or null
};
static_assert(sizeof(descriptor_range_with_static_samplers) == 40 &&
              offsetof(descriptor_range_with_static_samplers, static_samplers) == 32);

struct constant_range {
  uint32_t binding;            // OpenGL buffer binding (Direct3D ignores it)
  uint32_t dx_register_index;  // the constant buffer's register
  uint32_t dx_register_space;
  uint32_t count;           // 32-bit values
  shader_stage visibility;  // stages that see the constants
};
static_assert(sizeof(constant_range) == 20 && offsetof(constant_range, visibility) == 16);

struct descriptor_table_layout {
  uint32_t count;                  // ranges
  const descriptor_range* ranges;  // the table's ranges
};

struct descriptor_table_with_static_samplers_layout {
  uint32_t count;                                       // ranges
  const descriptor_range_with_static_samplers* ranges;  // the table's ranges
};

struct pipeline_layout_param {
  pipeline_layout_param_type type = pipeline_layout_param_type::push_constants;  // which member counts
  union {
    constant_range push_constants;
    descriptor_range push_descriptors = {};
    descriptor_table_layout descriptor_table;
    descriptor_table_with_static_samplers_layout descriptor_table_with_static_samplers;
  };
};
static_assert(sizeof(pipeline_layout_param) == 40 && alignof(pipeline_layout_param) == 8);
static_assert(offsetof(pipeline_layout_param, push_constants) == 8 &&
              offsetof(pipeline_layout_param, push_descriptors) == 8);
static_assert(offsetof(pipeline_layout_param, descriptor_table.count) == 8 &&
              offsetof(pipeline_layout_param, descriptor_table.ranges) == 16);
static_assert(offsetof(pipeline_layout_param, descriptor_table_with_static_samplers.ranges) == 16);

struct shader_desc {
  const void* code = nullptr;                                // the bytecode
  size_t code_size = 0;                                      // its bytes
  const char* entry_point = nullptr;                         // the entry point's name, or null
  uint32_t specialization_constants = 0;                     // specialization constants (Vulkan)
  const uint32_t* specialization_constant_ids = nullptr;     // that many constant IDs
  const uint32_t* specialization_constant_values = nullptr;  // and their values
};
static_assert(sizeof(shader_desc) == 48 && offsetof(shader_desc, entry_point) == 16 &&
              offsetof(shader_desc, specialization_constants) == 24 &&
              offsetof(shader_desc, specialization_constant_ids) == 32 &&
              offsetof(shader_desc, specialization_constant_values) == 40);

struct pipeline_subobject {
  pipeline_subobject_type type = pipeline_subobject_type::unknown;
  uint32_t count = 0;    // elements behind data
  void* data = nullptr;  // for shader stages: shader_desc[count]
};
static_assert(sizeof(pipeline_subobject) == 16 && offsetof(pipeline_subobject, data) == 8);

struct descriptor_table_update {
  descriptor_table table;     // the table written (ignored when pushed)
  uint32_t binding = 0;       // first descriptor within the table
  uint32_t array_offset = 0;  // element within an array binding
  uint32_t count = 0;         // descriptors written
  descriptor_type type = descriptor_type::sampler;
  const void* descriptors = nullptr;  // count elements of the kind type names
};
static_assert(sizeof(descriptor_table_update) == 32 && offsetof(descriptor_table_update, binding) == 8 &&
              offsetof(descriptor_table_update, count) == 16 && offsetof(descriptor_table_update, type) == 20 &&
              offsetof(descriptor_table_update, descriptors) == 24);

struct descriptor_table_copy {
  descriptor_table source_table;
  uint32_t source_binding = 0;
  uint32_t source_array_offset = 0;
  descriptor_table dest_table;
  uint32_t dest_binding = 0;
  uint32_t dest_array_offset = 0;
  uint32_t count = 0;  // descriptors copied
};
static_assert(sizeof(descriptor_table_copy) == 40 && offsetof(descriptor_table_copy, source_binding) == 8 &&
              offsetof(descriptor_table_copy, dest_table) == 16 &&
              offsetof(descriptor_table_copy, dest_binding) == 24 && offsetof(descriptor_table_copy, count) == 32);

}  // namespace host
