// The simulated ReShade host: the exports' behaviour (registration, UI table, events, overlays,
// log, configuration), the objects it lends the add-on, and loading the add-on as a shared
// object the way the Windows loader loads a DLL.
//
// Pitfalls:
// - Exactly one Host is current at a time (the exports forward to it).
// - Handlers are registered while the add-on loads and fired concurrently afterwards: the
//   handler lists are not changed while events fire.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <type_traits>
#include <vector>

#include "platform/host_api.hpp"
#include "platform/os.hpp"
#include "sim/host/sim_callback_times.hpp"
#include "sim/host/sim_command_list.hpp"
#include "sim/host/sim_companion.hpp"
#include "sim/host/sim_device.hpp"
#include "sim/host/sim_failures.hpp"
#include "sim/host/sim_runtime.hpp"
#include "sim/host/sim_ui.hpp"

namespace gpu {
class Vulkan;
}

namespace sim {

// Which exports the host module offers.
enum class HostVariant {
  full,              // every export
  no_imgui_table,    // ReShadeGetImGuiFunctionTable missing
  no_optional,       // only register/unregister add-on and the UI table
  no_register_pair,  // ReShadeUnregisterAddon missing: not found as the host
  none,              // no host module loaded at all
};

// How opening the GPU backend went.
enum class GpuOpened {
  ok,         // Direct3D 12 devices made from now on run on the Vulkan device
  no_device,  // the system has no Vulkan device: every device stays on the CPU
  failed,     // a Vulkan device exists but cannot run the add-on's work
};

struct LogLine {
  int level;
  std::string text;
};

class Host {
 public:
  explicit Host(HostVariant variant = HostVariant::full);
  ~Host();
  Host(const Host&) = delete;
  Host& operator=(const Host&) = delete;

  static Host* current();

  // ---- Loading the add-on ----
  // dlopens the host module of the variant (so that the add-on finds it among the process's
  // modules). True for the variant without a host module.
  bool open_host_module();
  // dlopens the host module of the variant, then the add-on, and runs its attach. False when the
  // add-on refused to load (its attach answered 0) or could not be opened.
  bool load_addon(const std::string& path = default_addon_path());
  void unload_addon();  // detach, then dlclose
  bool addon_loaded() const { return addon_handle_ != nullptr; }
  // An exported symbol of the loaded add-on (tools reach it this way), or null.
  void* addon_symbol(const char* name) const;
  static std::string default_addon_path();
  // The loading members above and close_host_module are the platform's part
  // (sim_loading_posix.cpp; a Windows host has its own).

  // ---- What the exports do ----
  bool register_addon(void* module, uint32_t version);
  void unregister_addon(void* module);
  const void* imgui_table(uint32_t version);
  void register_event(host::event ev, void* handler);
  void unregister_event(host::event ev, void* handler);
  void register_overlay(const char* title, host::overlay_callback callback);
  void log_message(void* module, int32_t level, const char* message);
  bool get_config_value(const char* section, const char* key, char* value, size_t* size);
  void set_config_value(const char* section, const char* key, const char* value);

  // ---- Test controls ----
  bool register_addon_answer = true;        // what ReShadeRegisterAddon answers
  bool provide_imgui_table = true;          // whether the table comes back non-null
  std::vector<uint32_t> register_versions;  // API versions asked for
  bool addon_registered = false;
  int unregister_addon_calls = 0;  // ReShadeUnregisterAddon calls
  int unregister_event_calls = 0;  // ReShadeUnregisterEvent calls
  std::vector<uint32_t> imgui_versions;

  void set_config(const std::string& section, const std::string& key, const std::string& value);
  bool config(const std::string& section, const std::string& key, std::string* value) const;
  void erase_config(const std::string& section, const std::string& key);
  std::vector<std::pair<std::string, std::string>> config_writes() const;  // "section/key", value, in order
  void clear_config_writes();

  std::vector<LogLine> log() const;
  bool log_has(const std::string& text) const;       // a line equal to text
  bool log_contains(const std::string& part) const;  // a line containing part
  void clear_log();

  size_t handler_count(host::event ev) const;
  size_t handler_count_total() const;
  std::vector<std::pair<host::event, void*>> registrations() const;              // in order
  std::vector<std::pair<std::string, host::overlay_callback>> overlays() const;  // titles ("" none)

  // Calls every handler of the event in registration order; true when one asked to skip. While
  // the calls are watched (timed, or counted for callgrind), through fire_watched.
  template <host::event E, typename... A>
  bool fire(A... args) {
    if (watched_.load(std::memory_order_relaxed)) return fire_watched<E>(args...);
    bool skip = false;
    for (void* h : handlers_[static_cast<uint32_t>(E)]) {
      auto fn = reinterpret_cast<host::handler_t<E>>(h);
      if constexpr (std::is_same_v<decltype(fn(args...)), bool>) {
        skip = fn(args...) || skip;
      } else {
        fn(args...);
      }
    }
    return skip;
  }

  // ---- Watching the calls into the add-on ----
  // The real time spent inside the add-on's handlers (off until time_callbacks turns it on).
  CallbackTimes callback_times;
  // Times every call into the add-on from now on, reading its own counters beside through
  // `counters`: the loaded add-on's SunweftThreadTimingCounters export (addon_symbol), null for
  // none (every call then counts as untimed). Again after each load. Off: stops.
  void time_callbacks(bool on, ThreadCountersFn counters = nullptr);
  // The events whose handler calls go through call_handler, a function of its own that is never
  // inlined, so that valgrind's callgrind with --toggle-collect='*sim::Host::call_handler*' counts
  // exactly the instructions of those calls: the add-on's handlers and the host calls they make.
  // Empty (the default): none. Between events only.
  void count_calls_of(const std::vector<host::event>& events);

  template <host::event E, typename... A>
  [[gnu::noinline]] static auto call_handler(host::handler_t<E> fn, A... args) {
    return fn(args...);
  }

  // ---- The GPU backend ----
  // Opens the host's Vulkan layer (sim/gpu/sim_vulkan.hpp); the Direct3D 12 devices made from then
  // on are GPU-backed (sim/host/sim_gpu_device.hpp), those made before stay as they are. `validate`
  // turns the Vulkan validation layer on when it is installed. `why` says what is missing when
  // the answer is not ok; a call after an ok answers ok again.
  // open_gpu is the GPU backend's part (sim/gpu/sim_gpu_host.cpp; without Vulkan, sim_gpu_none.cpp).
  GpuOpened open_gpu(std::string* why, bool validate = true);
  gpu::Vulkan* vulkan() const { return vulkan_.get(); }

  // ---- Objects ----
  // Addresses and handles: a destroyed command list's or effect runtime's address, and a
  // destroyed resource's, view's, pipeline's or layout's handle, goes to the next object of its
  // kind made after it (the one freed last first), as a real host's allocator may hand it out
  // again. So anything the add-on keeps of an object past its end meets the object that takes
  // its place. fresh_addresses(true) gives every object made from then on an address and a
  // handle of its own, for a test that needs two objects told apart by them.
  void fresh_addresses(bool fresh) { fresh_addresses_.store(fresh, std::memory_order_relaxed); }
  bool fresh_addresses() const { return fresh_addresses_.load(std::memory_order_relaxed); }
  // The add-on's dispatches that a command list of any of the host's devices refused for a
  // parameter not set since its layout was bound (Device::dispatch_faults), also of devices
  // destroyed since; at most Device::dispatch_faults_kept. The test fixtures expect none.
  std::vector<std::string> dispatch_faults() const;
  void report_dispatch_fault(const std::string& text);
  Device* create_device(host::device_api api = host::device_api::d3d12);
  void destroy_device(Device* device);
  CommandList* create_command_list(Device* device);
  void destroy_command_list(CommandList* list);
  CommandQueue* create_queue(Device* device);
  Swapchain* create_swapchain(Device* device, uint32_t width, uint32_t height, uint32_t buffers = 2);
  EffectRuntime* create_effect_runtime(Device* device, CommandQueue* queue, uint32_t width, uint32_t height);
  void destroy_effect_runtime(EffectRuntime* runtime);
  // A present: present, then (with a runtime) reshade_begin_effects and reshade_present; keys
  // pressed this frame are forgotten after it.
  void present(CommandQueue* queue, Swapchain* swapchain, EffectRuntime* runtime = nullptr,
               CommandList* effects_list = nullptr);
  // Run on the presenting thread right after each present event's handlers (empty: nothing): a
  // test that wants what the add-on started at the present finished waits there for it.
  std::function<void()> after_present;
  // Draws every overlay registered with the given title ("" for the untitled one).
  void draw_overlay(EffectRuntime* runtime, const std::string& title = "Sunweft");

  ScriptedUi ui;
  // The UI table the add-on is handed: the scripted UI's, or for one drawing another table copied
  // into the same place (null puts the scripted one back). Only between overlay frames.
  void serve_ui(const ui::imgui_table* table);
  os::test_clock clock;  // the clock the loaded add-on sees (SunweftSimClock)
  // While set, advance_ms leaves `clock` where it is: a recorded frame played again at the time it
  // was recorded, so that what follows the clock (the fires' flicker, the dust) stays as it was.
  bool clock_held = false;
  // The add-on's creations, maps and heap size queries refused at random (sim/host/sim_failures.hpp);
  // off until started.
  RandomFailures failures;
  void advance_ms(uint64_t ms);
  // The add-on's timing clocks (its performance counter and time stamp) from the system, so that
  // its handler timing measures real time, while the tick count stays the driven one (every
  // once-a-second and deadline rule keeps following advance_ms). Off by default: the tests drive
  // all four.
  void use_system_timing_clocks(bool on) { clock.system_timing.store(on); }

  // ---- The system around the game, as the loaded add-on sees it ----
  // The game's executable the add-on is told of (SunweftSimExecutablePath): the host's log lies
  // beside it. Empty: the process's own. Set it before the add-on looks.
  std::string executable_path;
  // The clipboard the add-on's OS layer uses while this host exists (SunweftSimSetClipboard, on
  // both systems): what was last put there, and how often something was. While
  // `refuse_clipboard` is set it takes nothing, as a clipboard another program holds open.
  bool set_clipboard(const std::string& text);
  std::atomic<bool> refuse_clipboard{false};
  std::string clipboard() const;
  int clipboard_writes() const;

  // ---- DRED (sim/host/sim_device_removal.cpp) ----
  DredSettings dred;  // the settings the simulated "d3d12.dll" hands out
  // Loads the simulated "d3d12.dll", as a game loads the system's before it makes a device. POSIX
  // only (sim/host/sim_loading_posix.cpp): Windows tests load the system's with LoadLibraryW. False
  // when it cannot be loaded.
  bool load_d3d12_module();
  // What that module's D3D12GetDebugInterface answers (an HRESULT).
  int32_t get_debug_interface(const host::guid* iid, void** out);

  // ---- The companion module ----
  CompanionAnswers companion;  // what the simulated "Sunweft.asi" answers the add-on
  // Loads the simulated "Sunweft.asi" into the process, as the game's plug-in loader loads the
  // real one; it stays loaded for the process. The platform's part (sim_loading_posix.cpp; the
  // Windows test host's own). False when it cannot be loaded.
  bool load_companion_module();

#ifdef _WIN32
  // ---- A real Direct3D 12 device (Windows only, sim/host/sim_real_d3d12_win32.cpp) ----
  // Opens the system's Direct3D 12 and gives it to the Direct3D 12 devices made from now on (what
  // becomes real: sim/host/sim_native_win32.hpp). False, with the reason in words, when there is none.
  bool use_real_d3d12(std::string* why);
  std::shared_ptr<RealD3D12> real_d3d12() const { return real_d3d12_; }
#endif

 private:
  HostVariant variant_;
  ui::imgui_table served_ui_{};  // what ReShadeGetImGuiFunctionTable hands out
  void* host_module_handle_ = nullptr;
  void* addon_handle_ = nullptr;
  void close_host_module();                       // closes the variant's host module, if one was opened
  std::array<std::vector<void*>, 128> handlers_;  // by event number; changed only while loading
  std::atomic<bool> watched_{false};              // callback_times is on or some event's calls are counted
  std::array<std::atomic<bool>, 128> counted_{};  // by event number: its calls go through call_handler

  template <host::event E, typename... A>
  bool fire_watched(A... args) {
    bool skip = false;
    const bool timed = callback_times.on();
    const bool counted = counted_[static_cast<uint32_t>(E)].load(std::memory_order_relaxed);
    for (void* h : handlers_[static_cast<uint32_t>(E)]) {
      auto fn = reinterpret_cast<host::handler_t<E>>(h);
      // A timed call is not also sent through call_handler: timing and counting are for runs of
      // their own.
      if constexpr (std::is_same_v<decltype(fn(args...)), bool>) {
        if (timed)
          skip = callback_times.time_call(static_cast<uint32_t>(E), fn, args...) || skip;
        else
          skip = (counted ? call_handler<E>(fn, args...) : fn(args...)) || skip;
      } else if (timed) {
        callback_times.time_call(static_cast<uint32_t>(E), fn, args...);
      } else if (counted) {
        call_handler<E>(fn, args...);
      } else {
        fn(args...);
      }
    }
    return skip;
  }
  void update_watched();
  std::vector<std::pair<host::event, void*>> registration_order_;
  std::vector<std::pair<std::string, host::overlay_callback>> overlays_;
  mutable std::mutex lock_;  // guards config_, writes_, log_, clipboard_, clipboard_writes_, dispatch_faults_
  std::vector<std::string> dispatch_faults_;
  std::string clipboard_;
  int clipboard_writes_ = 0;
  std::map<std::string, std::map<std::string, std::string>> config_;
  std::vector<std::pair<std::string, std::string>> writes_;
  std::vector<LogLine> log_;
  struct VulkanDeleter {
    void operator()(gpu::Vulkan* vulkan) const;  // where open_gpu is
  };
  std::unique_ptr<gpu::Vulkan, VulkanDeleter>
      vulkan_;                                // the GPU backend's Vulkan layer, once opened; outlives the devices
  std::atomic<bool> fresh_addresses_{false};  // objects take addresses and handles never used before
  std::vector<std::unique_ptr<Device>> devices_;
  Recycler<CommandList> list_memory_;       // where lists are made; outlives lists_
  Recycler<EffectRuntime> runtime_memory_;  // where effect runtimes are made; outlives runtimes_
  std::vector<CommandList*> lists_;         // the live lists (null where one was destroyed), in list_memory_
  std::vector<std::unique_ptr<CommandQueue>> queues_;
  std::vector<std::unique_ptr<Swapchain>> swapchains_;
  std::vector<EffectRuntime*> runtimes_;  // the live effect runtimes (null where one was destroyed), in runtime_memory_
#ifdef _WIN32
  std::shared_ptr<RealD3D12> real_d3d12_;  // given to the Direct3D 12 devices made once it is set
#endif
};

}  // namespace sim
