// The host's device and the bases of every host object (add-on API 20).
//
// Contract (the same for every host object, see also host_command_list.hpp,
// host_queue_swapchain.hpp, host_effect_runtime.hpp):
// - Every virtual method sits at the host's vtable slot: the methods are declared in the host's
//   order, each with its slot number beside it, including the ones the add-on never calls (they
//   hold the slots). The host only ever appends; new methods go after the last slot.
// - No virtual destructor (it would add slots) and no overloaded virtual names (MSVC orders
//   overloads its own way).
// - A method that the host declares returning a structure by value is declared in the form its
//   compiler (MSVC) actually calls: an explicit result pointer right after `this`, returned
//   again. The add-on calls the non-virtual helper beside it, which returns the value:
//     host::resource_desc desc = device->resource_desc_of(res);
// - Default arguments are not part of the binary interface: every parameter is passed.
// - Parameter types are the host's (32-bit enumerations, 8-byte handles, pointers); `const guid&`
//   is passed as the pointer to 16 bytes the host takes.
//
// Pitfalls:
// - Slot 32 (get_query_heap_results) is private: its parameter list at API 20 is not certain.
// - resource_view_desc's defaults are the host's "all levels, all layers".
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/host_pipelines.hpp"
#include "platform/host_resources.hpp"
#include "platform/host_types.hpp"

namespace host {

// Objects that carry private data under 128-bit identifiers, and a native handle.
class api_object {
 public:
  virtual uint64_t get_native() const = 0;                                  // 0
  virtual void get_private_data(const guid& id, uint64_t* data) const = 0;  // 1
  virtual void set_private_data(const guid& id, uint64_t data) = 0;         // 2

  // The pointer kept under `id` (0 when none).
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
  virtual device_api get_api() const = 0;                                                        // 3
  virtual bool check_capability(device_caps capability) const = 0;                               // 4
  virtual bool check_format_support(uint32_t format, resource_usage usage) const = 0;            // 5
  virtual bool create_sampler(const sampler_desc& desc, sampler* out_sampler) = 0;               // 6
  virtual void destroy_sampler(sampler handle) = 0;                                              // 7
  virtual bool create_resource(const resource_desc& desc, const subresource_data* initial_data,  // 8
                               resource_usage initial_state, resource* out_resource, void** shared_handle) = 0;
  virtual void destroy_resource(resource handle) = 0;                                          // 9
  virtual resource_desc* get_resource_desc(resource_desc* result, resource handle) const = 0;  // 10
  virtual bool create_resource_view(resource handle, resource_usage usage_type,                // 11
                                    const resource_view_desc& desc, resource_view* out_view) = 0;
  virtual void destroy_resource_view(resource_view handle) = 0;                              // 12
  virtual resource* get_resource_from_view(resource* result, resource_view view) const = 0;  // 13
  virtual resource_view_desc* get_resource_view_desc(resource_view_desc* result,             // 14
                                                     resource_view view) const = 0;
  virtual bool map_buffer_region(resource handle, uint64_t offset, uint64_t size, map_access access,  // 15
                                 void** out_data) = 0;
  virtual void unmap_buffer_region(resource handle) = 0;                                              // 16
  virtual bool map_texture_region(resource handle, uint32_t subresource, const subresource_box* box,  // 17
                                  map_access access, subresource_data* out_data) = 0;
  virtual void unmap_texture_region(resource handle, uint32_t subresource) = 0;                              // 18
  virtual void update_buffer_region(const void* data, resource handle, uint64_t offset, uint64_t size) = 0;  // 19
  virtual void update_texture_region(const subresource_data& data, resource handle, uint32_t subresource,    // 20
                                     const subresource_box* box) = 0;
  virtual bool create_pipeline(pipeline_layout layout, uint32_t subobject_count,  // 21
                               const pipeline_subobject* subobjects, pipeline* out_pipeline) = 0;
  virtual void destroy_pipeline(pipeline handle) = 0;                                             // 22
  virtual bool create_pipeline_layout(uint32_t param_count, const pipeline_layout_param* params,  // 23
                                      pipeline_layout* out_layout) = 0;
  virtual void destroy_pipeline_layout(pipeline_layout handle) = 0;                                       // 24
  virtual bool allocate_descriptor_tables(uint32_t count, pipeline_layout layout, uint32_t layout_param,  // 25
                                          descriptor_table* out_tables) = 0;
  virtual void free_descriptor_tables(uint32_t count, const descriptor_table* tables) = 0;                  // 26
  virtual void get_descriptor_heap_offset(descriptor_table table, uint32_t binding, uint32_t array_offset,  // 27
                                          descriptor_heap* out_heap, uint32_t* out_offset) const = 0;
  virtual void copy_descriptor_tables(uint32_t count, const descriptor_table_copy* copies) = 0;       // 28
  virtual void update_descriptor_tables(uint32_t count, const descriptor_table_update* updates) = 0;  // 29
  virtual bool create_query_heap(query_type type, uint32_t size, query_heap* out_heap) = 0;           // 30
  virtual void destroy_query_heap(query_heap handle) = 0;                                             // 31

 private:
  // Holds slot 32. API 18 declares these parameters; the API-20 headers seen insert a query type
  // after the heap. Until that is settled nothing may call it.
  virtual bool get_query_heap_results(query_heap heap, uint32_t first, uint32_t count, void* results,  // 32
                                      uint32_t stride) = 0;

 public:
  virtual void set_resource_name(resource handle, const char* name) = 0;                  // 33
  virtual void set_resource_view_name(resource_view handle, const char* name) = 0;        // 34
  virtual bool create_fence(uint64_t initial_value, fence_flags flags, fence* out_fence,  // 35
                            void** shared_handle) = 0;
  virtual void destroy_fence(fence handle) = 0;                                    // 36
  virtual uint64_t get_completed_fence_value(fence handle) const = 0;              // 37
  virtual bool wait(fence handle, uint64_t value, uint64_t timeout) = 0;           // 38
  virtual bool signal(fence handle, uint64_t value) = 0;                           // 39
  virtual bool get_property(device_properties property, void* data) const = 0;     // 40
  virtual uint64_t get_resource_view_gpu_address(resource_view handle) const = 0;  // 41
  virtual void get_acceleration_structure_size(acceleration_structure_type type,   // 42
                                               acceleration_structure_build_flags flags, uint32_t input_count,
                                               const acceleration_structure_build_input* inputs, uint64_t* out_size,
                                               uint64_t* out_build_scratch_size,
                                               uint64_t* out_update_scratch_size) const = 0;
  virtual bool get_pipeline_shader_group_handles(pipeline handle, uint32_t first, uint32_t count,  // 43
                                                 void* out_handles) = 0;

  // ---- The by-value slots, as values ----
  resource_desc resource_desc_of(resource handle) const {
    resource_desc desc;
    get_resource_desc(&desc, handle);
    return desc;
  }
  resource resource_of(resource_view view) const {
    resource res;
    get_resource_from_view(&res, view);
    return res;
  }
  resource_view_desc view_desc_of(resource_view view) const {
    resource_view_desc desc;
    get_resource_view_desc(&desc, view);
    return desc;
  }

 protected:
  ~device() = default;
};

// Objects that belong to a device.
class device_object : public api_object {
 public:
  virtual device* get_device() = 0;  // 3

 protected:
  ~device_object() = default;
};

}  // namespace host
