// Every host object's methods answered as a host answers when it cannot: false, null handles
// and pointers, zero, nothing written but the results a caller is promised. The simulated
// objects (and the benchmarks' stand-ins) derive from these and override what they implement,
// so every slot of the host's interfaces exists and a call the simulation does not model is
// harmless.
//
// What an object must say about itself (its API, its device, its queue type) stays for the
// object to answer.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/host_api.hpp"

namespace sim {

// The three methods every host object has.
#define SIM_API_OBJECT_DEFAULTS                                         \
  uint64_t get_native() const override { return 0; }                    \
  void get_private_data(const host::guid&, uint64_t*) const override {} \
  void set_private_data(const host::guid&, uint64_t) override {}

// Creations null the handle they were asked for and return false, lookups hand back a
// value-initialised result, and many other calls have an empty body, so a derived device overrides
// just what it models. The override marks tie the methods to host::device: if a signature there
// changes, the build stops here instead of leaving a method that no call reaches.
class DeviceDefaults : public host::device {
 public:
  // Supplies get_native, get_private_data and set_private_data. The getter leaves the caller's
  // number as it was and the setter stores nothing, so a value set through one cannot be read back
  // through the other, and a caller has to initialise its variable first.
  SIM_API_OBJECT_DEFAULTS
  bool check_capability(host::device_caps) const override { return false; }
  bool check_format_support(uint32_t, host::resource_usage) const override { return false; }
  // The out pointer is written without a null check, so the caller must pass a valid address.
  // Clearing it means that a caller that ignores the false holds handle 0 and not an uninitialised
  // one.
  bool create_sampler(const host::sampler_desc&, host::sampler* out_sampler) override {
    *out_sampler = {};
    return false;
  }
  void destroy_sampler(host::sampler) override {}
  // The initial data is not read, and the last pointer, unnamed here, stays as the caller set it:
  // out_resource alone is cleared.
  bool create_resource(const host::resource_desc&, const host::subresource_data*, host::resource_usage,
                       host::resource* out_resource, void**) override {
    *out_resource = {};
    return false;
  }
  void destroy_resource(host::resource) override {}
  // Returns the pointer it was given, so the call can be used directly in an expression. The
  // description is value-initialised whatever the resource, with no separate sign that the
  // resource is unknown.
  host::resource_desc* get_resource_desc(host::resource_desc* result, host::resource) const override {
    *result = {};
    return result;
  }
  // The resource is not checked: a view of a valid one is refused just like a view of handle 0.
  bool create_resource_view(host::resource, host::resource_usage, const host::resource_view_desc&,
                            host::resource_view* out_view) override {
    *out_view = {};
    return false;
  }
  void destroy_resource_view(host::resource_view) override {}
  // Null is the answer for any view, so code that walks from a view to its resource has to stop at
  // handle 0.
  host::resource* get_resource_from_view(host::resource* result, host::resource_view) const override {
    *result = {};
    return result;
  }
  // Overwrites the caller's struct with defaults, so nothing it held before the call survives.
  host::resource_view_desc* get_resource_view_desc(host::resource_view_desc* result,
                                                   host::resource_view) const override {
    *result = {};
    return result;
  }
  // The pointer is nulled and false returned, so a caller that tests either one sees the refusal.
  // A refused map holds nothing, which is why unmapping has nothing to undo.
  bool map_buffer_region(host::resource, uint64_t, uint64_t, host::map_access, void** out_data) override {
    *out_data = nullptr;
    return false;
  }
  void unmap_buffer_region(host::resource) override {}
  // Resets the whole struct and not just a pointer in it, so no value from an earlier map is left
  // for the caller to read.
  bool map_texture_region(host::resource, uint32_t, const host::subresource_box*, host::map_access,
                          host::subresource_data* out_data) override {
    *out_data = {};
    return false;
  }
  void unmap_texture_region(host::resource, uint32_t) override {}
  // Has no result, so a caller cannot tell that its bytes were dropped; a device whose contents
  // are read back must override this along with the map methods.
  void update_buffer_region(const void*, host::resource, uint64_t, uint64_t) override {}
  void update_texture_region(const host::subresource_data&, host::resource, uint32_t,
                             const host::subresource_box*) override {}
  // The subobjects are not looked at: a malformed list gets the same answer as a good one.
  bool create_pipeline(host::pipeline_layout, uint32_t, const host::pipeline_subobject*,
                       host::pipeline* out_pipeline) override {
    *out_pipeline = {};
    return false;
  }
  void destroy_pipeline(host::pipeline) override {}
  bool create_pipeline_layout(uint32_t, const host::pipeline_layout_param*,
                              host::pipeline_layout* out_layout) override {
    *out_layout = {};
    return false;
  }
  void destroy_pipeline_layout(host::pipeline_layout) override {}
  // The caller promises room for count handles in out_tables, as the results form an array here
  // and not a single handle.
  bool allocate_descriptor_tables(uint32_t count, host::pipeline_layout, uint32_t,
                                  host::descriptor_table* out_tables) override {
    // Clears the whole array: a count of 3 nulls entries 0, 1 and 2, while a count of 0 leaves the
    // pointer untouched.
    for (uint32_t i = 0; i < count; ++i) out_tables[i] = {};
    return false;
  }
  void free_descriptor_tables(uint32_t, const host::descriptor_table*) override {}
  // Both results are written. The null heap is what tells a caller that there is no answer, since
  // offset 0 is also the place of a heap's first descriptor.
  void get_descriptor_heap_offset(host::descriptor_table, uint32_t, uint32_t, host::descriptor_heap* out_heap,
                                  uint32_t* out_offset) const override {
    *out_heap = {};
    *out_offset = {};
  }
  void copy_descriptor_tables(uint32_t, const host::descriptor_table_copy*) override {}
  void update_descriptor_tables(uint32_t, const host::descriptor_table_update*) override {}
  bool create_query_heap(host::query_type, uint32_t, host::query_heap* out_heap) override {
    *out_heap = {};
    return false;
  }
  void destroy_query_heap(host::query_heap) override {}
  // The result buffer is not written, so a caller that ignores the false reads whatever its buffer
  // held before.
  bool get_query_heap_results(host::query_heap, uint32_t, uint32_t, void*, uint32_t) override { return false; }
  void set_resource_name(host::resource, const char*) override {}
  void set_resource_view_name(host::resource_view, const char*) override {}
  // Nulls the fence but leaves the last pointer as it was, in the way create_resource does.
  bool create_fence(uint64_t, host::fence_flags, host::fence* out_fence, void**) override {
    *out_fence = {};
    return false;
  }
  void destroy_fence(host::fence) override {}
  // A caller that polls until a value above 0 is reached would poll without end, so an object used
  // with fences needs its own answer here.
  uint64_t get_completed_fence_value(host::fence) const override { return 0; }
  // Returns at once whatever the arguments, so no thread is ever held up here; false tells the
  // caller that the wait did not succeed.
  bool wait(host::fence, uint64_t, uint64_t) override { return false; }
  bool signal(host::fence, uint64_t) override { return false; }
  // Leaves data unwritten, which is why callers must look at the result before they read the
  // property.
  bool get_property(host::device_properties, void*) const override { return false; }
  uint64_t get_resource_view_gpu_address(host::resource_view) const override { return 0; }
  // The three size pointers are not written, and there is no result to say so: a caller that has
  // not initialised its sizes reads garbage.
  void get_acceleration_structure_size(host::acceleration_structure_type, host::acceleration_structure_build_flags,
                                       uint32_t, const host::acceleration_structure_build_input*, uint64_t*, uint64_t*,
                                       uint64_t*) const override {}
  bool get_pipeline_shader_group_handles(host::pipeline, uint32_t, uint32_t, void*) override { return false; }

 protected:
  // Protected, so an object cannot be deleted through a DeviceDefaults pointer, nor can this class
  // be used as an object by itself; destruction goes through the derived class.
  ~DeviceDefaults() = default;
};

// The methods that record commands return nothing and have empty bodies, so a dropped command
// leaves no trace for the caller. A derived recorder sees just the calls it overrides: a command
// missing from its record may mean that it was not called or that it was not overridden.
class CommandListDefaults : public host::command_list {
 public:
  SIM_API_OBJECT_DEFAULTS
  void barrier(uint32_t, const host::resource*, const host::resource_usage*, const host::resource_usage*) override {}
  // Beginning and ending a pass are two unrelated empty bodies: nothing here notices an end
  // without a begin.
  void begin_render_pass(uint32_t, const host::render_pass_render_target_desc*,
                         const host::render_pass_depth_stencil_desc*) override {}
  void end_render_pass() override {}
  void bind_render_targets_and_depth_stencil(uint32_t, const host::resource_view*, host::resource_view) override {}
  void bind_pipeline(host::pipeline_stage_flags, host::pipeline) override {}
  void bind_pipeline_states(uint32_t, const host::dynamic_state*, const uint32_t*) override {}
  void bind_viewports(uint32_t, uint32_t, const host::viewport*) override {}
  void bind_scissor_rects(uint32_t, uint32_t, const host::rect*) override {}
  // The values are not read or copied, so a derived list that wants them later has to copy them
  // during the call, while the caller's pointer is valid.
  void push_constants(host::shader_stage, host::pipeline_layout, uint32_t, uint32_t, uint32_t, const void*) override {}
  // The update comes by reference and is not kept. An override that records it must also copy the
  // descriptors it points to, as the reference lasts no longer than the call.
  void push_descriptors(host::shader_stage, host::pipeline_layout, uint32_t,
                        const host::descriptor_table_update&) override {}
  void bind_descriptor_tables(host::shader_stage, host::pipeline_layout, uint32_t, uint32_t,
                              const host::descriptor_table*) override {}
  void bind_index_buffer(host::resource, uint64_t, uint32_t) override {}
  void bind_vertex_buffers(uint32_t, uint32_t, const host::resource*, const uint64_t*, const uint32_t*) override {}
  void bind_stream_output_buffers(uint32_t, uint32_t, const host::resource*, const uint64_t*, const uint64_t*,
                                  const host::resource*, const uint64_t*) override {}
  void draw(uint32_t, uint32_t, uint32_t, uint32_t) override {}
  void draw_indexed(uint32_t, uint32_t, uint32_t, int32_t, uint32_t) override {}
  void dispatch(uint32_t, uint32_t, uint32_t) override {}
  // Does not pass on to draw or dispatch: an override of those two does not see indirect work.
  void draw_or_dispatch_indirect(host::indirect_command, host::resource, uint64_t, uint32_t, uint32_t) override {}
  void copy_resource(host::resource, host::resource) override {}
  // The copy methods are separate slots: a whole-resource copy does not arrive here as a region,
  // so a derived list has to override each form it wants to observe.
  void copy_buffer_region(host::resource, uint64_t, host::resource, uint64_t, uint64_t) override {}
  void copy_buffer_to_texture(host::resource, uint64_t, uint32_t, uint32_t, host::resource, uint32_t,
                              const host::subresource_box*) override {}
  void copy_texture_region(host::resource, uint32_t, const host::subresource_box*, host::resource, uint32_t,
                           const host::subresource_box*, host::filter_mode) override {}
  void copy_texture_to_buffer(host::resource, uint32_t, const host::subresource_box*, host::resource, uint64_t,
                              uint32_t, uint32_t) override {}
  void resolve_texture_region(host::resource, uint32_t, const host::subresource_box*, host::resource, uint32_t,
                              uint32_t, uint32_t, uint32_t, uint32_t) override {}
  void clear_depth_stencil_view(host::resource_view, const float*, const uint8_t*, uint32_t,
                                const host::rect*) override {}
  void clear_render_target_view(host::resource_view, const float*, uint32_t, const host::rect*) override {}
  void clear_unordered_access_view_uint(host::resource_view, const uint32_t*, uint32_t, const host::rect*) override {}
  void clear_unordered_access_view_float(host::resource_view, const float*, uint32_t, const host::rect*) override {}
  void generate_mipmaps(host::resource_view) override {}
  void begin_query(host::query_heap, host::query_type, uint32_t) override {}
  void end_query(host::query_heap, host::query_type, uint32_t) override {}
  // Nothing is written to the destination buffer, so a reader of it finds its earlier contents and
  // not zeros.
  void copy_query_heap_results(host::query_heap, host::query_type, uint32_t, uint32_t, host::resource, uint64_t,
                               uint32_t) override {}
  // Nesting is not counted, and the label may be a temporary: an override that keeps it must copy
  // the text.
  void begin_debug_event(const char*, const float*) override {}
  void end_debug_event() override {}
  void insert_debug_marker(const char*, const float*) override {}
  // Stands apart from dispatch, so counting dispatches through an override of that method leaves
  // mesh work out.
  void dispatch_mesh(uint32_t, uint32_t, uint32_t) override {}
  void dispatch_rays(host::resource, uint64_t, uint64_t, host::resource, uint64_t, uint64_t, uint64_t, host::resource,
                     uint64_t, uint64_t, uint64_t, host::resource, uint64_t, uint64_t, uint64_t, uint32_t, uint32_t,
                     uint32_t) override {}
  void copy_acceleration_structure(host::resource_view, host::resource_view,
                                   host::acceleration_structure_copy_mode) override {}
  void build_acceleration_structure(host::acceleration_structure_type, host::acceleration_structure_build_flags,
                                    uint32_t, const host::acceleration_structure_build_input*, host::resource, uint64_t,
                                    host::resource_view, host::resource_view,
                                    host::acceleration_structure_build_mode) override {}
  void query_acceleration_structures(uint32_t, const host::resource_view*, host::query_heap, host::query_type,
                                     uint32_t) override {}
  // The list has its own update methods beside the device's of the same name; overriding one
  // class's does nothing for the other's.
  void update_buffer_region(const void*, host::resource, uint64_t, uint64_t) override {}
  void update_texture_region(const host::subresource_data&, host::resource, uint32_t,
                             const host::subresource_box*) override {}
  // Does not forward to begin_render_pass. A derived list that overrides the older form alone
  // misses passes begun through this one, so the two belong together in an override.
  void begin_render_pass2(uint32_t, const host::render_pass_render_target_desc*,
                          const host::render_pass_depth_stencil_desc*, host::render_pass_flags) override {}
  // Like begin_render_pass2, it does not call the form without the number: tables bound here, with
  // the additional array at the end, do not reach an override of bind_descriptor_tables.
  void bind_descriptor_tables2(host::shader_stage, host::pipeline_layout, uint32_t, uint32_t,
                               const host::descriptor_table*, uint32_t, const uint32_t*) override {}

 protected:
  ~CommandListDefaults() = default;
};

// Queue calls return at once: waiting and flushing do nothing, as the defaults hold no submitted
// work. A derived queue that models timing or an immediate list must supply those answers itself.
class CommandQueueDefaults : public host::command_queue {
 public:
  SIM_API_OBJECT_DEFAULTS
  void wait_idle() const override {}
  void flush_immediate_command_list() const override {}
  // A caller has to test for null before it records anything on the immediate list.
  host::command_list* get_immediate_command_list() override { return nullptr; }
  void begin_debug_event(const char*, const float*) override {}
  void end_debug_event() override {}
  void insert_debug_marker(const char*, const float*) override {}
  // False for any fence and value, without blocking; the signal below is not remembered either, so
  // a signal followed by a wait still fails.
  bool wait(host::fence, uint64_t) override { return false; }
  bool signal(host::fence, uint64_t) override { return false; }
  // Zero cannot be used as a divisor: a caller that turns ticks into seconds must test it first,
  // or the derived queue must override it.
  uint64_t get_timestamp_frequency() const override { return 0; }

 protected:
  ~CommandQueueDefaults() = default;
};

// A swap chain without buffers: the count is 0, any buffer asked for is null and the colour space
// is unknown. A derived class that overrides one of the buffer methods should override the others
// too, so that count, index and handles agree.
class SwapchainDefaults : public host::swapchain {
 public:
  SIM_API_OBJECT_DEFAULTS
  void* get_hwnd() const override { return nullptr; }
  // The index is ignored, so there is no out-of-range case; the result pointer comes back for use
  // in an expression.
  host::resource* get_back_buffer(host::resource* result, uint32_t) override {
    *result = {};
    return result;
  }
  uint32_t get_back_buffer_count() const override { return 0; }
  // Index 0 goes with a count of 0, so it names no buffer; a caller must look at the count before
  // it uses the index.
  uint32_t get_current_back_buffer_index() const override { return 0; }
  bool check_color_space_support(host::color_space) const override { return false; }
  host::color_space get_color_space() const override { return host::color_space::unknown; }

 protected:
  ~SwapchainDefaults() = default;
};

// Answers as a runtime with no effects loaded: enumerations call nobody, searches find null
// handles, and state that is set is forgotten. Getters that report through pointers leave them
// alone apart from the searches and the back buffer, so callers keep the values they put there.
class EffectRuntimeDefaults : public host::effect_runtime {
 public:
  SIM_API_OBJECT_DEFAULTS
  void* get_hwnd() const override { return nullptr; }
  host::resource* get_back_buffer(host::resource* result, uint32_t) override {
    *result = {};
    return result;
  }
  uint32_t get_back_buffer_count() const override { return 0; }
  uint32_t get_current_back_buffer_index() const override { return 0; }
  // Null, as with the queue's immediate list: the caller must test it before use.
  host::command_queue* get_command_queue() override { return nullptr; }
  void render_effects(host::command_list*, host::resource_view, host::resource_view) override {}
  bool capture_screenshot(void*) override { return false; }
  // Neither number is written, so both have to be initialised by the caller.
  void get_screenshot_width_and_height(uint32_t*, uint32_t*) const override {}
  // The keyboard and mouse queries report nothing held, pressed or released, so code driven by
  // shortcuts stays idle until a derived runtime answers for a key.
  bool is_key_down(uint32_t) const override { return false; }
  bool is_key_pressed(uint32_t) const override { return false; }
  bool is_key_released(uint32_t) const override { return false; }
  bool is_mouse_button_down(uint32_t) const override { return false; }
  bool is_mouse_button_pressed(uint32_t) const override { return false; }
  bool is_mouse_button_released(uint32_t) const override { return false; }
  // Leaves the position and wheel pointers alone, and so also accepts null ones.
  void get_mouse_cursor_position(uint32_t*, uint32_t*, int16_t*) const override {}
  // The callback is not called even once, which a caller sees as an empty list; its user data is
  // not touched.
  void enumerate_uniform_variables(const char*, host::effect_runtime::uniform_variable_callback, void*) override {}
  // A null handle means not found. The other uniform methods accept that handle, so a caller that
  // skips the test meets no failure, just unchanged outputs.
  host::effect_uniform_variable* find_uniform_variable(host::effect_uniform_variable* result, const char*,
                                                       const char*) const override {
    *result = {};
    return result;
  }
  void get_uniform_variable_type(host::effect_uniform_variable, uint32_t*, uint32_t*, uint32_t*,
                                 uint32_t*) const override {}
  // The size is not updated: a caller that first asks for the needed length gets back the number
  // it passed in.
  void get_uniform_variable_name(host::effect_uniform_variable, char*, size_t*) const override {}
  // Returns false without writing the value, so a default the caller stored beforehand stays in
  // force. The typed annotation getters below, for variables and techniques alike, keep to this.
  bool get_annotation_bool_from_uniform_variable(host::effect_uniform_variable, const char*, bool*, size_t,
                                                 size_t) const override {
    return false;
  }
  bool get_annotation_float_from_uniform_variable(host::effect_uniform_variable, const char*, float*, size_t,
                                                  size_t) const override {
    return false;
  }
  bool get_annotation_int_from_uniform_variable(host::effect_uniform_variable, const char*, int32_t*, size_t,
                                                size_t) const override {
    return false;
  }
  bool get_annotation_uint_from_uniform_variable(host::effect_uniform_variable, const char*, uint32_t*, size_t,
                                                 size_t) const override {
    return false;
  }
  // Neither text nor size is written; a buffer that was not terminated before the call is not
  // terminated after it.
  bool get_annotation_string_from_uniform_variable(host::effect_uniform_variable, const char*, char*,
                                                   size_t*) const override {
    return false;
  }
  // There is no result to test here, unlike the annotation getters: a caller that left its array
  // uninitialised cannot tell that nothing was written.
  void get_uniform_value_bool(host::effect_uniform_variable, bool*, size_t, size_t) const override {}
  void get_uniform_value_float(host::effect_uniform_variable, float*, size_t, size_t) const override {}
  void get_uniform_value_int(host::effect_uniform_variable, int32_t*, size_t, size_t) const override {}
  void get_uniform_value_uint(host::effect_uniform_variable, uint32_t*, size_t, size_t) const override {}
  // The value is dropped, so setting and then getting a uniform does not give the new value back.
  void set_uniform_value_bool(host::effect_uniform_variable, const bool*, size_t, size_t) override {}
  void set_uniform_value_float(host::effect_uniform_variable, const float*, size_t, size_t) override {}
  void set_uniform_value_int(host::effect_uniform_variable, const int32_t*, size_t, size_t) override {}
  void set_uniform_value_uint(host::effect_uniform_variable, const uint32_t*, size_t, size_t) override {}
  void enumerate_texture_variables(const char*, host::effect_runtime::texture_variable_callback, void*) override {}
  host::effect_texture_variable* find_texture_variable(host::effect_texture_variable* result, const char*,
                                                       const char*) const override {
    *result = {};
    return result;
  }
  void get_texture_variable_name(host::effect_texture_variable, char*, size_t*) const override {}
  bool get_annotation_bool_from_texture_variable(host::effect_texture_variable, const char*, bool*, size_t,
                                                 size_t) const override {
    return false;
  }
  bool get_annotation_float_from_texture_variable(host::effect_texture_variable, const char*, float*, size_t,
                                                  size_t) const override {
    return false;
  }
  bool get_annotation_int_from_texture_variable(host::effect_texture_variable, const char*, int32_t*, size_t,
                                                size_t) const override {
    return false;
  }
  bool get_annotation_uint_from_texture_variable(host::effect_texture_variable, const char*, uint32_t*, size_t,
                                                 size_t) const override {
    return false;
  }
  bool get_annotation_string_from_texture_variable(host::effect_texture_variable, const char*, char*,
                                                   size_t*) const override {
    return false;
  }
  void update_texture(host::effect_texture_variable, uint32_t, uint32_t, const void*) override {}
  // Both view pointers are left as they were and not nulled, in contrast to the searches that
  // return a handle.
  void get_texture_binding(host::effect_texture_variable, host::resource_view*, host::resource_view*) const override {}
  void update_texture_bindings(const char*, host::resource_view, host::resource_view) override {}
  void enumerate_techniques(const char*, host::effect_runtime::technique_callback, void*) override {}
  // Not const, unlike the searches for uniforms and textures; an override must match that or it
  // will not compile.
  host::effect_technique* find_technique(host::effect_technique* result, const char*, const char*) override {
    *result = {};
    return result;
  }
  void get_technique_name(host::effect_technique, char*, size_t*) const override {}
  bool get_annotation_bool_from_technique(host::effect_technique, const char*, bool*, size_t, size_t) const override {
    return false;
  }
  bool get_annotation_float_from_technique(host::effect_technique, const char*, float*, size_t, size_t) const override {
    return false;
  }
  bool get_annotation_int_from_technique(host::effect_technique, const char*, int32_t*, size_t, size_t) const override {
    return false;
  }
  bool get_annotation_uint_from_technique(host::effect_technique, const char*, uint32_t*, size_t,
                                          size_t) const override {
    return false;
  }
  bool get_annotation_string_from_technique(host::effect_technique, const char*, char*, size_t*) const override {
    return false;
  }
  // Stays false even after set_technique_state was called with true, because the setter below
  // keeps nothing.
  bool get_technique_state(host::effect_technique) const override { return false; }
  void set_technique_state(host::effect_technique, bool) override {}
  bool get_preprocessor_definition(const char*, char*, size_t*) const override { return false; }
  void set_preprocessor_definition(const char*, const char*) override {}
  void render_technique(host::effect_technique, host::command_list*, host::resource_view,
                        host::resource_view) override {}
  // Independent of set_effects_state: a test that switches effects on and expects to read that
  // back needs both overridden.
  bool get_effects_state() const override { return false; }
  void set_effects_state(bool) override {}
  // Writes neither path nor size, so the buffer is not made an empty string.
  void get_current_preset_path(char*, size_t*) const override {}
  void set_current_preset_path(const char*) override {}
  void reorder_techniques(size_t, const host::effect_technique*) override {}
  void block_input_next_frame() override {}
  uint32_t last_key_pressed() const override { return 0; }
  uint32_t last_key_released() const override { return 0; }
  void get_uniform_variable_effect_name(host::effect_uniform_variable, char*, size_t*) const override {}
  void get_texture_variable_effect_name(host::effect_texture_variable, char*, size_t*) const override {}
  void get_technique_effect_name(host::effect_technique, char*, size_t*) const override {}
  void save_current_preset() const override {}
  // The variant with an effect name does not fall back to get_preprocessor_definition; the two are
  // overridden separately.
  bool get_preprocessor_definition_for_effect(const char*, const char*, char*, size_t*) const override { return false; }
  void set_preprocessor_definition_for_effect(const char*, const char*, const char*) override {}
  bool open_overlay(bool, host::input_source) override { return false; }
  void set_color_space(host::color_space) override {}
  void reset_uniform_value(host::effect_uniform_variable) override {}
  void reload_effect_next_frame(const char*) override {}
  void export_current_preset(const char*) const override {}
  void save_screenshot(const char*) override {}

 protected:
  // Protected for the same reason as in the other classes here: the derived object is the one to
  // be destroyed.
  ~EffectRuntimeDefaults() = default;
};

#undef SIM_API_OBJECT_DEFAULTS

}  // namespace sim
