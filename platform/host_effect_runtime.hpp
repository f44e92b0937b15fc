// The host's effect runtime (add-on API 20): 80 slots, 0-3 inherited from device_object. The
// rules every host object follows are at the top of host_device.hpp.
//
// Pitfalls:
// - The runtime derives from device_object, not from swapchain: its slots 4-7 are its own and
//   only repeat four swap-chain getters.
// - find_uniform_variable, find_texture_variable, find_technique and get_back_buffer return
//   handles by value: call uniform_variable_named, texture_variable_named, technique_named and
//   back_buffer. A handle of 0 means "not found".
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/host_command_list.hpp"
#include "platform/host_device.hpp"
#include "platform/host_queue_swapchain.hpp"
#include "platform/host_types.hpp"

namespace host {

class effect_runtime : public device_object {
 public:
  using uniform_variable_callback = void (*)(effect_runtime* runtime, effect_uniform_variable variable, void* user);
  using texture_variable_callback = void (*)(effect_runtime* runtime, effect_texture_variable variable, void* user);
  using technique_callback = void (*)(effect_runtime* runtime, effect_technique technique, void* user);

  virtual void* get_hwnd() const = 0;                                                                    // 4
  virtual resource* get_back_buffer(resource* result, uint32_t index) = 0;                               // 5
  virtual uint32_t get_back_buffer_count() const = 0;                                                    // 6
  virtual uint32_t get_current_back_buffer_index() const = 0;                                            // 7
  virtual command_queue* get_command_queue() = 0;                                                        // 8
  virtual void render_effects(command_list* list, resource_view rtv, resource_view rtv_srgb) = 0;        // 9
  virtual bool capture_screenshot(void* pixels) = 0;                                                     // 10
  virtual void get_screenshot_width_and_height(uint32_t* width, uint32_t* height) const = 0;             // 11
  virtual bool is_key_down(uint32_t keycode) const = 0;                                                  // 12
  virtual bool is_key_pressed(uint32_t keycode) const = 0;                                               // 13
  virtual bool is_key_released(uint32_t keycode) const = 0;                                              // 14
  virtual bool is_mouse_button_down(uint32_t button) const = 0;                                          // 15
  virtual bool is_mouse_button_pressed(uint32_t button) const = 0;                                       // 16
  virtual bool is_mouse_button_released(uint32_t button) const = 0;                                      // 17
  virtual void get_mouse_cursor_position(uint32_t* x, uint32_t* y, int16_t* wheel_delta) const = 0;      // 18
  virtual void enumerate_uniform_variables(const char* effect_name, uniform_variable_callback callback,  // 19
                                           void* user) = 0;
  virtual effect_uniform_variable* find_uniform_variable(effect_uniform_variable* result,  // 20
                                                         const char* effect_name, const char* variable_name) const = 0;
  virtual void get_uniform_variable_type(effect_uniform_variable variable, uint32_t* out_base_type,  // 21
                                         uint32_t* out_rows, uint32_t* out_columns,
                                         uint32_t* out_array_length) const = 0;
  virtual void get_uniform_variable_name(effect_uniform_variable variable, char* name, size_t* size) const = 0;  // 22
  virtual bool get_annotation_bool_from_uniform_variable(effect_uniform_variable variable, const char* name,     // 23
                                                         bool* values, size_t count, size_t array_index) const = 0;
  virtual bool get_annotation_float_from_uniform_variable(effect_uniform_variable variable, const char* name,  // 24
                                                          float* values, size_t count, size_t array_index) const = 0;
  virtual bool get_annotation_int_from_uniform_variable(effect_uniform_variable variable, const char* name,  // 25
                                                        int32_t* values, size_t count, size_t array_index) const = 0;
  virtual bool get_annotation_uint_from_uniform_variable(effect_uniform_variable variable, const char* name,  // 26
                                                         uint32_t* values, size_t count, size_t array_index) const = 0;
  virtual bool get_annotation_string_from_uniform_variable(effect_uniform_variable variable, const char* name,  // 27
                                                           char* value, size_t* size) const = 0;
  virtual void get_uniform_value_bool(effect_uniform_variable variable, bool* values, size_t count,  // 28
                                      size_t array_index) const = 0;
  virtual void get_uniform_value_float(effect_uniform_variable variable, float* values, size_t count,  // 29
                                       size_t array_index) const = 0;
  virtual void get_uniform_value_int(effect_uniform_variable variable, int32_t* values, size_t count,  // 30
                                     size_t array_index) const = 0;
  virtual void get_uniform_value_uint(effect_uniform_variable variable, uint32_t* values, size_t count,  // 31
                                      size_t array_index) const = 0;
  virtual void set_uniform_value_bool(effect_uniform_variable variable, const bool* values, size_t count,  // 32
                                      size_t array_index) = 0;
  virtual void set_uniform_value_float(effect_uniform_variable variable, const float* values, size_t count,  // 33
                                       size_t array_index) = 0;
  virtual void set_uniform_value_int(effect_uniform_variable variable, const int32_t* values, size_t count,  // 34
                                     size_t array_index) = 0;
  virtual void set_uniform_value_uint(effect_uniform_variable variable, const uint32_t* values, size_t count,  // 35
                                      size_t array_index) = 0;
  virtual void enumerate_texture_variables(const char* effect_name, texture_variable_callback callback,  // 36
                                           void* user) = 0;
  virtual effect_texture_variable* find_texture_variable(effect_texture_variable* result,  // 37
                                                         const char* effect_name, const char* variable_name) const = 0;
  virtual void get_texture_variable_name(effect_texture_variable variable, char* name, size_t* size) const = 0;  // 38
  virtual bool get_annotation_bool_from_texture_variable(effect_texture_variable variable, const char* name,     // 39
                                                         bool* values, size_t count, size_t array_index) const = 0;
  virtual bool get_annotation_float_from_texture_variable(effect_texture_variable variable, const char* name,  // 40
                                                          float* values, size_t count, size_t array_index) const = 0;
  virtual bool get_annotation_int_from_texture_variable(effect_texture_variable variable, const char* name,  // 41
                                                        int32_t* values, size_t count, size_t array_index) const = 0;
  virtual bool get_annotation_uint_from_texture_variable(effect_texture_variable variable, const char* name,  // 42
                                                         uint32_t* values, size_t count, size_t array_index) const = 0;
  virtual bool get_annotation_string_from_texture_variable(effect_texture_variable variable, const char* name,  // 43
                                                           char* value, size_t* size) const = 0;
  virtual void update_texture(effect_texture_variable variable, uint32_t width, uint32_t height,  // 44
                              const void* pixels) = 0;
  virtual void get_texture_binding(effect_texture_variable variable, resource_view* out_srv,  // 45
                                   resource_view* out_srv_srgb) const = 0;
  virtual void update_texture_bindings(const char* semantic, resource_view srv, resource_view srv_srgb) = 0;  // 46
  virtual void enumerate_techniques(const char* effect_name, technique_callback callback, void* user) = 0;    // 47
  virtual effect_technique* find_technique(effect_technique* result, const char* effect_name,                 // 48
                                           const char* technique_name) = 0;
  virtual void get_technique_name(effect_technique technique, char* name, size_t* size) const = 0;             // 49
  virtual bool get_annotation_bool_from_technique(effect_technique technique, const char* name, bool* values,  // 50
                                                  size_t count, size_t array_index) const = 0;
  virtual bool get_annotation_float_from_technique(effect_technique technique, const char* name, float* values,  // 51
                                                   size_t count, size_t array_index) const = 0;
  virtual bool get_annotation_int_from_technique(effect_technique technique, const char* name, int32_t* values,  // 52
                                                 size_t count, size_t array_index) const = 0;
  virtual bool get_annotation_uint_from_technique(effect_technique technique, const char* name,  // 53
                                                  uint32_t* values, size_t count, size_t array_index) const = 0;
  virtual bool get_annotation_string_from_technique(effect_technique technique, const char* name, char* value,  // 54
                                                    size_t* size) const = 0;
  virtual bool get_technique_state(effect_technique technique) const = 0;                           // 55
  virtual void set_technique_state(effect_technique technique, bool enabled) = 0;                   // 56
  virtual bool get_preprocessor_definition(const char* name, char* value, size_t* size) const = 0;  // 57
  virtual void set_preprocessor_definition(const char* name, const char* value) = 0;                // 58
  virtual void render_technique(effect_technique technique, command_list* list, resource_view rtv,  // 59
                                resource_view rtv_srgb) = 0;
  virtual bool get_effects_state() const = 0;                                                  // 60
  virtual void set_effects_state(bool enabled) = 0;                                            // 61
  virtual void get_current_preset_path(char* path, size_t* size) const = 0;                    // 62
  virtual void set_current_preset_path(const char* path) = 0;                                  // 63
  virtual void reorder_techniques(size_t count, const effect_technique* techniques) = 0;       // 64
  virtual void block_input_next_frame() = 0;                                                   // 65
  virtual uint32_t last_key_pressed() const = 0;                                               // 66
  virtual uint32_t last_key_released() const = 0;                                              // 67
  virtual void get_uniform_variable_effect_name(effect_uniform_variable variable, char* name,  // 68
                                                size_t* size) const = 0;
  virtual void get_texture_variable_effect_name(effect_texture_variable variable, char* name,  // 69
                                                size_t* size) const = 0;
  virtual void get_technique_effect_name(effect_technique technique, char* name, size_t* size) const = 0;      // 70
  virtual void save_current_preset() const = 0;                                                                // 71
  virtual bool get_preprocessor_definition_for_effect(const char* effect_name, const char* name, char* value,  // 72
                                                      size_t* size) const = 0;
  virtual void set_preprocessor_definition_for_effect(const char* effect_name, const char* name,  // 73
                                                      const char* value) = 0;
  virtual bool open_overlay(bool open, input_source source) = 0;           // 74
  virtual void set_color_space(color_space space) = 0;                     // 75
  virtual void reset_uniform_value(effect_uniform_variable variable) = 0;  // 76
  virtual void reload_effect_next_frame(const char* effect_name) = 0;      // 77
  virtual void export_current_preset(const char* path) const = 0;          // 78
  virtual void save_screenshot(const char* postfix) = 0;                   // 79

  // ---- The by-value slots, as values ----
  resource back_buffer(uint32_t index) {
    resource res;
    get_back_buffer(&res, index);
    return res;
  }
  effect_uniform_variable uniform_variable_named(const char* effect_name, const char* variable_name) const {
    effect_uniform_variable variable;
    find_uniform_variable(&variable, effect_name, variable_name);
    return variable;
  }
  effect_texture_variable texture_variable_named(const char* effect_name, const char* variable_name) const {
    effect_texture_variable variable;
    find_texture_variable(&variable, effect_name, variable_name);
    return variable;
  }
  effect_technique technique_named(const char* effect_name, const char* technique_name) {
    effect_technique technique;
    find_technique(&technique, effect_name, technique_name);
    return technique;
  }

 protected:
  ~effect_runtime() = default;
};

}  // namespace host
