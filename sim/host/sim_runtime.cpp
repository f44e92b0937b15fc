/*
 * Keeps the effect runtime's state in two forms: the current techniques, uniforms and texture
 * bindings, and a log of the writes it accepted. Tests declare techniques and uniforms first; the
 * add-on then finds them by effect and name and writes through the handle it got. Nothing here
 * removes a declared entry, so handles stay valid while more are added. One lock covers each
 * access to this state, and the readers return copies that later writes cannot change.
 */
#include "sim/host/sim_runtime.hpp"

#include "sim/host/sim_command_list.hpp"
#include "sim/host/sim_device.hpp"

namespace sim {

// These three are defined here because converting to the host's interface needs the complete
// class, which the header only declares.
host::device* Swapchain::get_device() { return device_; }
host::device* EffectRuntime::get_device() { return device_; }
host::command_queue* EffectRuntime::get_command_queue() { return queue_; }

// Asking does not use up the press: the key answers true to every caller until end_frame_keys.
bool EffectRuntime::is_key_pressed(uint32_t keycode) const {
  std::lock_guard<std::mutex> g(lock_);
  return pressed_.count(keycode) != 0;
}

void EffectRuntime::press_key(uint32_t keycode) {
  std::lock_guard<std::mutex> g(lock_);
  pressed_.insert(keycode);
}

void EffectRuntime::end_frame_keys() {
  std::lock_guard<std::mutex> g(lock_);
  pressed_.clear();
}

host::effect_technique* EffectRuntime::find_technique(host::effect_technique* result, const char* effect_name,
                                                      const char* technique_name) {
  std::lock_guard<std::mutex> g(lock_);
  std::string key = std::string(effect_name) + "/" + technique_name;
  *result = {};
  // A match at index 2 gives handle 3. No match leaves the zero handle, which the state and value
  // setters ignore; of two entries with the same name, the first is found.
  for (size_t i = 0; i < techniques_.size(); ++i)
    if (techniques_[i].first == key) {
      *result = {i + 1};
      break;
    }
  return result;
}

bool EffectRuntime::get_technique_state(host::effect_technique technique) const {
  std::lock_guard<std::mutex> g(lock_);
  // Zero is ruled out before the subtraction, which would otherwise wrap round to a huge index.
  return technique.handle != 0 && technique.handle <= techniques_.size() && techniques_[technique.handle - 1].second;
}

void EffectRuntime::set_technique_state(host::effect_technique technique, bool enabled) {
  std::lock_guard<std::mutex> g(lock_);
  if (technique.handle == 0 || technique.handle > techniques_.size()) return;
  techniques_[technique.handle - 1].second = enabled;
  // Logged even when the state was already the one asked for, so a test can count redundant
  // writes; an unknown handle has returned above and leaves no record.
  technique_writes_.push_back({techniques_[technique.handle - 1].first, enabled});
}

host::effect_uniform_variable* EffectRuntime::find_uniform_variable(host::effect_uniform_variable* result,
                                                                    const char* effect_name,
                                                                    const char* variable_name) const {
  std::lock_guard<std::mutex> g(lock_);
  std::string key = std::string(effect_name) + "/" + variable_name;
  *result = {};
  for (size_t i = 0; i < uniforms_.size(); ++i)
    if (uniforms_[i].first == key) {
      *result = {i + 1};
      break;
    }
  return result;
}

void EffectRuntime::set_uniform_value_float(host::effect_uniform_variable variable, const float* values, size_t count,
                                            size_t array_index) {
  std::lock_guard<std::mutex> g(lock_);
  if (variable.handle == 0 || variable.handle > uniforms_.size()) return;
  auto& [name, kept] = uniforms_[variable.handle - 1];
  // The new values replace the old ones whole; array_index is logged but not applied as an offset.
  // The log gets its own copy, so a later write does not alter an earlier record.
  kept.assign(values, values + count);
  uniform_writes_.push_back({name, kept, array_index});
}

void EffectRuntime::update_texture_bindings(const char* semantic, host::resource_view srv,
                                            host::resource_view srv_srgb) {
  std::lock_guard<std::mutex> g(lock_);
  // A semantic needs no declaration: its first binding creates the entry and a later one replaces
  // both views, while the log keeps every pair.
  textures_[semantic] = {srv, srv_srgb};
  binding_writes_.push_back({semantic, srv, srv_srgb});
}

void EffectRuntime::add_technique(const std::string& effect, const std::string& name, bool enabled) {
  std::lock_guard<std::mutex> g(lock_);
  techniques_.emplace_back(effect + "/" + name, enabled);
}

void EffectRuntime::add_uniform(const std::string& effect, const std::string& name) {
  std::lock_guard<std::mutex> g(lock_);
  uniforms_.emplace_back(effect + "/" + name, std::vector<float>{});
}

std::vector<float> EffectRuntime::uniform_values(const std::string& effect, const std::string& name) const {
  std::lock_guard<std::mutex> g(lock_);
  for (const auto& [k, v] : uniforms_)
    if (k == effect + "/" + name) return v;
  // A uniform never declared and one declared but never written both answer an empty list.
  return {};
}

host::resource_view EffectRuntime::texture_binding(const std::string& semantic) const {
  std::lock_guard<std::mutex> g(lock_);
  auto it = textures_.find(semantic);
  return it == textures_.end() ? host::resource_view{} : it->second.first;
}

host::resource_view EffectRuntime::texture_binding_srgb(const std::string& semantic) const {
  std::lock_guard<std::mutex> g(lock_);
  auto it = textures_.find(semantic);
  return it == textures_.end() ? host::resource_view{} : it->second.second;
}

bool EffectRuntime::technique_enabled(const std::string& effect, const std::string& name) const {
  std::lock_guard<std::mutex> g(lock_);
  for (const auto& [k, enabled] : techniques_)
    if (k == effect + "/" + name) return enabled;
  return false;
}

std::vector<EffectRuntime::UniformWrite> EffectRuntime::uniform_writes() const {
  std::lock_guard<std::mutex> g(lock_);
  return uniform_writes_;
}

std::vector<EffectRuntime::BindingWrite> EffectRuntime::binding_writes() const {
  std::lock_guard<std::mutex> g(lock_);
  return binding_writes_;
}

std::vector<EffectRuntime::TechniqueWrite> EffectRuntime::technique_writes() const {
  std::lock_guard<std::mutex> g(lock_);
  return technique_writes_;
}

// Only the logs are emptied. Current values, bindings and handles stay, so a test can look at the
// writes of its next step alone.
void EffectRuntime::forget_writes() {
  std::lock_guard<std::mutex> g(lock_);
  uniform_writes_.clear();
  binding_writes_.clear();
  technique_writes_.clear();
}

}  // namespace sim
