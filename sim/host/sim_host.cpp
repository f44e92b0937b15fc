#include "sim/host/sim_host.hpp"

#include <algorithm>
#include <cstring>

#include "sim/host/sim_gpu_device.hpp"

namespace sim {
namespace {
std::atomic<Host*> g_current{nullptr};  // the Host the exports forward to
}  // namespace

Host* Host::current() { return g_current.load(std::memory_order_acquire); }

Host::Host(HostVariant variant) : variant_(variant) {
  clock.tick_ms = 1000000;  // a system that has been up a while
  clock.perf_frequency = 1000000;
  clock.perf_counter = 1000000000;
  served_ui_ = *ui.table();
  g_current.store(this, std::memory_order_release);
}

Host::~Host() {
  unload_addon();
  for (EffectRuntime* r : runtimes_) runtime_memory_.destroy(r);
  runtimes_.clear();
  swapchains_.clear();
  queues_.clear();
  for (CommandList* l : lists_) list_memory_.destroy(l);
  lists_.clear();
  devices_.clear();
  vulkan_.reset();
  close_host_module();
  Host* self = this;
  g_current.compare_exchange_strong(self, nullptr);
}

bool Host::register_addon(void*, uint32_t version) {
  register_versions.push_back(version);
  addon_registered = register_addon_answer;
  return register_addon_answer;
}

void Host::unregister_addon(void*) {
  unregister_addon_calls++;
  addon_registered = false;
  for (auto& list : handlers_) list.clear();
  overlays_.clear();
}

const void* Host::imgui_table(uint32_t version) {
  imgui_versions.push_back(version);
  return provide_imgui_table ? &served_ui_ : nullptr;
}

void Host::serve_ui(const ui::imgui_table* table) { served_ui_ = table != nullptr ? *table : *ui.table(); }

void Host::register_event(host::event ev, void* handler) {
  handlers_[static_cast<uint32_t>(ev)].push_back(handler);
  registration_order_.emplace_back(ev, handler);
}

void Host::unregister_event(host::event ev, void* handler) {
  unregister_event_calls++;
  auto& list = handlers_[static_cast<uint32_t>(ev)];
  auto it = std::find(list.begin(), list.end(), handler);
  if (it != list.end()) list.erase(it);
}

void Host::register_overlay(const char* title, host::overlay_callback callback) {
  overlays_.emplace_back(title == nullptr ? "" : title, callback);
}

void Host::log_message(void*, int32_t level, const char* message) {
  std::lock_guard<std::mutex> g(lock_);
  log_.push_back({level, message == nullptr ? "" : message});
}

bool Host::get_config_value(const char* section, const char* key, char* value, size_t* size) {
  std::lock_guard<std::mutex> g(lock_);
  auto s = config_.find(section);
  if (s == config_.end()) return false;
  auto k = s->second.find(key);
  if (k == s->second.end()) return false;
  const std::string& text = k->second;
  if (value == nullptr) {
    *size = text.size() + 1;
    return true;
  }
  if (*size == 0) return true;
  size_t n = std::min(*size - 1, text.size());
  std::memcpy(value, text.data(), n);
  value[n] = '\0';
  *size = n;
  return true;
}

void Host::set_config_value(const char* section, const char* key, const char* value) {
  std::lock_guard<std::mutex> g(lock_);
  config_[section][key] = value == nullptr ? "" : value;
  writes_.emplace_back(std::string(section) + "/" + key, value == nullptr ? "" : value);
}

void Host::set_config(const std::string& section, const std::string& key, const std::string& value) {
  std::lock_guard<std::mutex> g(lock_);
  config_[section][key] = value;
}

bool Host::config(const std::string& section, const std::string& key, std::string* value) const {
  std::lock_guard<std::mutex> g(lock_);
  auto s = config_.find(section);
  if (s == config_.end()) return false;
  auto k = s->second.find(key);
  if (k == s->second.end()) return false;
  *value = k->second;
  return true;
}

void Host::erase_config(const std::string& section, const std::string& key) {
  std::lock_guard<std::mutex> g(lock_);
  auto s = config_.find(section);
  if (s != config_.end()) s->second.erase(key);
}

std::vector<std::pair<std::string, std::string>> Host::config_writes() const {
  std::lock_guard<std::mutex> g(lock_);
  return writes_;
}

void Host::clear_config_writes() {
  std::lock_guard<std::mutex> g(lock_);
  writes_.clear();
}

std::vector<LogLine> Host::log() const {
  std::lock_guard<std::mutex> g(lock_);
  return log_;
}

bool Host::log_has(const std::string& text) const {
  std::lock_guard<std::mutex> g(lock_);
  return std::any_of(log_.begin(), log_.end(), [&](const LogLine& l) { return l.text == text; });
}

bool Host::log_contains(const std::string& part) const {
  std::lock_guard<std::mutex> g(lock_);
  return std::any_of(log_.begin(), log_.end(),
                     [&](const LogLine& l) { return l.text.find(part) != std::string::npos; });
}

void Host::clear_log() {
  std::lock_guard<std::mutex> g(lock_);
  log_.clear();
}

size_t Host::handler_count(host::event ev) const { return handlers_[static_cast<uint32_t>(ev)].size(); }

size_t Host::handler_count_total() const {
  size_t n = 0;
  for (const auto& l : handlers_) n += l.size();
  return n;
}

std::vector<std::pair<host::event, void*>> Host::registrations() const { return registration_order_; }

std::vector<std::pair<std::string, host::overlay_callback>> Host::overlays() const { return overlays_; }

Device* Host::create_device(host::device_api api) {
  uint32_t version = 0xb000;
  fire<host::event::create_device>(api, version);
  devices_.push_back(std::make_unique<Device>(this, api, api == host::device_api::d3d12 ? vulkan_.get() : nullptr));
  Device* d = devices_.back().get();
  fire<host::event::init_device>(static_cast<host::device*>(d));
  return d;
}

void Host::destroy_device(Device* device) {
  fire<host::event::destroy_device>(static_cast<host::device*>(device));
  for (auto& d : devices_)
    if (d.get() == device) d.reset();
}

std::vector<std::string> Host::dispatch_faults() const {
  std::lock_guard<std::mutex> g(lock_);
  return dispatch_faults_;
}

void Host::report_dispatch_fault(const std::string& text) {
  std::lock_guard<std::mutex> g(lock_);
  if (dispatch_faults_.size() < Device::dispatch_faults_kept) dispatch_faults_.push_back(text);
}

CommandList* Host::create_command_list(Device* device) {
  CommandList* l = list_memory_.make(!fresh_addresses(), this, device);
  lists_.push_back(l);
  fire<host::event::init_command_list>(static_cast<host::command_list*>(l));
  return l;
}

void Host::destroy_command_list(CommandList* list) {
  fire<host::event::destroy_command_list>(static_cast<host::command_list*>(list));
  for (CommandList*& l : lists_)
    if (l == list) {
      list_memory_.destroy(l);
      l = nullptr;
    }
}

CommandQueue* Host::create_queue(Device* device) {
  queues_.push_back(std::make_unique<CommandQueue>(this, device));
  CommandQueue* q = queues_.back().get();
  if (device->gpu() != nullptr) q->timestamp_frequency = device->gpu()->timestamp_frequency();
  return q;
}

Swapchain* Host::create_swapchain(Device* device, uint32_t width, uint32_t height, uint32_t buffers) {
  std::vector<host::resource> back;
  for (uint32_t i = 0; i < buffers; ++i)
    back.push_back(device->make_texture(width, height, 1, host::fmt::r8g8b8a8_unorm, host::usage::render_target));
  swapchains_.push_back(std::make_unique<Swapchain>(device, back));
  Swapchain* s = swapchains_.back().get();
  fire<host::event::init_swapchain>(static_cast<host::swapchain*>(s), false);
  return s;
}

EffectRuntime* Host::create_effect_runtime(Device* device, CommandQueue* queue, uint32_t width, uint32_t height) {
  std::vector<host::resource> back{
      device->make_texture(width, height, 1, host::fmt::r8g8b8a8_unorm, host::usage::render_target)};
  EffectRuntime* r = runtime_memory_.make(!fresh_addresses(), device, queue, back);
  runtimes_.push_back(r);
  fire<host::event::init_effect_runtime>(static_cast<host::effect_runtime*>(r));
  return r;
}

void Host::destroy_effect_runtime(EffectRuntime* runtime) {
  fire<host::event::destroy_effect_runtime>(static_cast<host::effect_runtime*>(runtime));
  for (EffectRuntime*& r : runtimes_)
    if (r == runtime) {
      runtime_memory_.destroy(r);
      r = nullptr;
    }
}

void Host::present(CommandQueue* queue, Swapchain* swapchain, EffectRuntime* runtime, CommandList* effects_list) {
  fire<host::event::present>(static_cast<host::command_queue*>(queue), static_cast<host::swapchain*>(swapchain),
                             static_cast<const host::rect*>(nullptr), static_cast<const host::rect*>(nullptr), 0u,
                             static_cast<const host::rect*>(nullptr));
  if (after_present) after_present();
  if (runtime != nullptr) {
    fire<host::event::reshade_begin_effects>(static_cast<host::effect_runtime*>(runtime),
                                             static_cast<host::command_list*>(effects_list), host::resource_view{},
                                             host::resource_view{});
    fire<host::event::reshade_present>(static_cast<host::effect_runtime*>(runtime));
    runtime->end_frame_keys();
  }
}

void Host::draw_overlay(EffectRuntime* runtime, const std::string& title) {
  ui.begin_frame();
  for (const auto& [t, cb] : overlays_)
    if (t == title) cb(runtime);
}

bool Host::set_clipboard(const std::string& text) {
  if (refuse_clipboard) return false;
  std::lock_guard<std::mutex> guard(lock_);
  clipboard_ = text;
  ++clipboard_writes_;
  return true;
}

std::string Host::clipboard() const {
  std::lock_guard<std::mutex> guard(lock_);
  return clipboard_;
}

int Host::clipboard_writes() const {
  std::lock_guard<std::mutex> guard(lock_);
  return clipboard_writes_;
}

void Host::time_callbacks(bool on, ThreadCountersFn counters) {
  if (on) {
    callback_times.start(counters);
  } else {
    callback_times.stop();
  }
  update_watched();
}

void Host::count_calls_of(const std::vector<host::event>& events) {
  for (auto& c : counted_) c.store(false, std::memory_order_relaxed);
  for (host::event e : events) counted_[static_cast<uint32_t>(e)].store(true, std::memory_order_relaxed);
  update_watched();
}

void Host::update_watched() {
  bool any = callback_times.on();
  for (const auto& c : counted_) any = any || c.load(std::memory_order_relaxed);
  watched_.store(any, std::memory_order_relaxed);
}

void Host::advance_ms(uint64_t ms) {
  if (clock_held) return;
  clock.tick_ms += ms;
  clock.perf_counter += ms * clock.perf_frequency / 1000;
}

}  // namespace sim
