// The simulated swap chain and effect runtime. The runtime keeps its techniques, uniforms and
// texture bindings as a host's does, and records everything the add-on gave it (uniform values,
// bindings, technique states), in order, for tests to read back.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "platform/host_api.hpp"
#include "sim/host/sim_defaults.hpp"
#include "sim/host/sim_objects.hpp"

namespace sim {

class Device;
class CommandQueue;

class Swapchain final : public SwapchainDefaults {
 public:
  Swapchain(Device* device, std::vector<host::resource> back_buffers)
      : device_(device), back_buffers_(std::move(back_buffers)) {}
  uint64_t get_native() const override { return 0; }
  SIM_PRIVATE_DATA_METHODS
  host::device* get_device() override;
  uint32_t get_back_buffer_count() const override { return static_cast<uint32_t>(back_buffers_.size()); }
  uint32_t get_current_back_buffer_index() const override { return current; }
  host::resource* get_back_buffer(host::resource* result, uint32_t index) override {
    *result = index < back_buffers_.size() ? back_buffers_[index] : host::resource{};
    return result;
  }
  uint32_t current = 0;

 protected:
  Device* device_;
  std::vector<host::resource> back_buffers_;
  PrivateData private_;
};

class EffectRuntime final : public EffectRuntimeDefaults {
 public:
  EffectRuntime(Device* device, CommandQueue* queue, std::vector<host::resource> back_buffers)
      : device_(device), queue_(queue), back_buffers_(std::move(back_buffers)) {}
  uint64_t get_native() const override { return 0; }
  SIM_PRIVATE_DATA_METHODS
  host::device* get_device() override;
  uint32_t get_back_buffer_count() const override { return static_cast<uint32_t>(back_buffers_.size()); }
  uint32_t get_current_back_buffer_index() const override { return 0; }
  host::resource* get_back_buffer(host::resource* result, uint32_t index) override {
    *result = index < back_buffers_.size() ? back_buffers_[index] : host::resource{};
    return result;
  }
  host::command_queue* get_command_queue() override;
  bool is_key_pressed(uint32_t keycode) const override;
  host::effect_technique* find_technique(host::effect_technique* result, const char* effect_name,
                                         const char* technique_name) override;
  bool get_technique_state(host::effect_technique technique) const override;
  void set_technique_state(host::effect_technique technique, bool enabled) override;
  host::effect_uniform_variable* find_uniform_variable(host::effect_uniform_variable* result, const char* effect_name,
                                                       const char* variable_name) const override;
  void set_uniform_value_float(host::effect_uniform_variable variable, const float* values, size_t count,
                               size_t array_index) override;
  void update_texture_bindings(const char* semantic, host::resource_view srv, host::resource_view srv_srgb) override;

  // What the add-on gave the runtime, one record a call, in order.
  struct UniformWrite {
    std::string variable;       // "effect/name"
    std::vector<float> values;  // as given
    size_t array_index = 0;     // the array index given
  };
  struct BindingWrite {
    std::string semantic;          // the texture semantic bound
    host::resource_view srv;       // the plain view
    host::resource_view srv_srgb;  // the sRGB view
  };
  struct TechniqueWrite {
    std::string technique;  // "effect/name"
    bool enabled = false;   // the state set
  };

  // ---- Test side ----
  // Keys pressed during the current frame (the host clears them after reshade_present).
  void press_key(uint32_t keycode);
  void end_frame_keys();
  void add_technique(const std::string& effect, const std::string& name, bool enabled);
  void add_uniform(const std::string& effect, const std::string& name);
  std::vector<float> uniform_values(const std::string& effect, const std::string& name) const;
  host::resource_view texture_binding(const std::string& semantic) const;       // the plain view bound; none
  host::resource_view texture_binding_srgb(const std::string& semantic) const;  // the sRGB view bound; none
  bool technique_enabled(const std::string& effect, const std::string& name) const;
  std::vector<UniformWrite> uniform_writes() const;
  std::vector<BindingWrite> binding_writes() const;
  std::vector<TechniqueWrite> technique_writes() const;
  void forget_writes();  // empties the three records above

 private:
  Device* device_;
  CommandQueue* queue_;
  std::vector<host::resource> back_buffers_;
  PrivateData private_;
  mutable std::mutex lock_;                                           // guards everything below
  std::set<uint32_t> pressed_;                                        // guarded by lock_
  std::vector<std::pair<std::string, bool>> techniques_;              // "effect/name", enabled; handle = index + 1
  std::vector<std::pair<std::string, std::vector<float>>> uniforms_;  // "effect/name", values; handle = index + 1
  std::map<std::string, std::pair<host::resource_view, host::resource_view>> textures_;  // semantic -> plain, sRGB
  std::vector<UniformWrite> uniform_writes_;      // every set_uniform_value_float, in order
  std::vector<BindingWrite> binding_writes_;      // every update_texture_bindings, in order
  std::vector<TechniqueWrite> technique_writes_;  // every set_technique_state, in order
};

}  // namespace sim
