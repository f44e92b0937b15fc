// The simulated device: resources with descriptions (and real memory behind buffers), views,
// descriptor heaps and their tables, pipelines and layouts, private data, and the little native
// Direct3D 12 the add-on asks of it. Game-side calls (game_*) fire the host's events first.
//
// Two backends: by default the device keeps what it is given and runs nothing (the CPU device);
// made with the host's Vulkan layer, its objects are also Vulkan objects and executed lists run
// on the Vulkan device (sim_gpu_device.hpp says what each thing becomes there).
//
// Thread safety: every member function may be called from any thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <vector>

#include "platform/d3d12_native.hpp"
#include "platform/host_api.hpp"
#include "sim/host/sim_defaults.hpp"
#include "sim/host/sim_device_removal.hpp"
#include "sim/host/sim_objects.hpp"
#ifdef _WIN32
#include "sim/host/sim_native_win32.hpp"
#endif

namespace gpu {
class Vulkan;
}

namespace sim {

class GpuDevice;
class Host;

struct SimResource {
  host::resource_desc desc;
  bool recycled_handle = true;  // its handle goes to the next resource once it is destroyed (not a native address)
  uint32_t initial_state = 0;   // the state it was created in
  std::vector<uint8_t> memory;  // CPU device: a buffer's bytes, a texture's contents once written (write_texture)
  std::string name;
};

struct SimView {
  host::resource resource;
  uint32_t usage = 0;
  host::resource_view_desc desc;
};

struct SimPipeline {
  host::pipeline_layout layout;
  std::vector<std::pair<host::pipeline_subobject_type, std::vector<uint8_t>>> shaders;  // stage, code
};

struct SimLayout {
  std::vector<host::pipeline_layout_param> params;
  std::vector<std::vector<host::descriptor_range>> ranges;  // kept alive for params' pointers
  // The ranges of parameters with static samplers, and each range's samplers (for its pointer).
  std::vector<std::vector<host::descriptor_range_with_static_samplers>> sampler_ranges;
  std::vector<std::vector<host::sampler_desc>> static_samplers;
};

class Device final : public DeviceDefaults, public d3d12_native::sim_native_device {
 public:
  // With `vulkan`, on the GPU backend.
  Device(Host* host, host::device_api api, gpu::Vulkan* vulkan = nullptr);
  ~Device();

  // host::device (what the simulation models; every other method answers as DeviceDefaults)
  uint64_t get_native() const override;
  SIM_PRIVATE_DATA_METHODS
  host::device_api get_api() const override { return api_; }
  bool get_property(host::device_properties property, void* data) const override;
  bool create_resource(const host::resource_desc& desc, const host::subresource_data* initial,
                       host::resource_usage state, host::resource* out, void** shared_handle) override;
  void destroy_resource(host::resource res) override;
  host::resource_desc* get_resource_desc(host::resource_desc* result, host::resource res) const override;
  bool create_resource_view(host::resource res, host::resource_usage usage, const host::resource_view_desc& desc,
                            host::resource_view* out) override;
  void destroy_resource_view(host::resource_view view) override;
  host::resource* get_resource_from_view(host::resource* result, host::resource_view view) const override;
  host::resource_view_desc* get_resource_view_desc(host::resource_view_desc* result,
                                                   host::resource_view view) const override;
  bool map_buffer_region(host::resource res, uint64_t offset, uint64_t size, host::map_access access,
                         void** data) override;
  void unmap_buffer_region(host::resource res) override;
  bool create_pipeline(host::pipeline_layout layout, uint32_t count, const host::pipeline_subobject* subobjects,
                       host::pipeline* out) override;
  void destroy_pipeline(host::pipeline p) override;
  bool create_pipeline_layout(uint32_t count, const host::pipeline_layout_param* params,
                              host::pipeline_layout* out) override;
  void destroy_pipeline_layout(host::pipeline_layout layout) override;
  void get_descriptor_heap_offset(host::descriptor_table table, uint32_t binding, uint32_t array_offset,
                                  host::descriptor_heap* heap, uint32_t* offset) const override;

  // d3d12_native::sim_native_device
  uint32_t descriptor_heap_size(uint64_t heap) const override;
  bool create_timestamp_heap(uint32_t count, uint64_t* heap) override;
  void destroy_timestamp_heap(uint64_t heap) override;
  int32_t removed_reason() const override { return removed_reason_.load(); }
  bool typed_uav_load_additional_formats(bool* supported) const override {
    *supported = typed_uav_loads.load();
    return true;
  }
  // DRED and fences (sim/host/sim_device_removal.cpp)
  bool read_dred(d3d12_native::dred_output* out) const override;
  bool create_fence(uint64_t* fence) override;
  bool set_fence_event(uint64_t fence, uint64_t value, void (*on_reached)(void*), void* event) override;
  void destroy_fence(uint64_t fence) override;

  // ---- Test and game side ----
  Host* sim_host() const { return host_; }
  // A resource as the game makes it (no event; the host has none for creation the add-on uses).
  host::resource make_resource(const host::resource_desc& desc, const std::string& name = {});
  host::resource_view make_view(host::resource res, uint32_t usage, const host::resource_view_desc& desc);
  host::resource make_texture(uint32_t width, uint32_t height, uint32_t layers, uint32_t format, uint32_t usage,
                              const std::string& name = {});
  host::resource make_buffer(uint64_t size, host::memory_heap heap, uint32_t usage, const std::string& name = {});
  // Writes into a buffer's memory (as the game's CPU writes into upload memory).
  bool write_buffer(host::resource res, uint64_t offset, const void* data, size_t size);
  bool read_buffer(host::resource res, uint64_t offset, void* data, size_t size) const;

  // Texture contents, as the game's own rendering leaves them (the simulated host draws nothing).
  // Contract:
  // - A subresource is mip + layer x levels (Direct3D 12's numbering); its bytes are tightly packed
  //   rows, top row first; a texture keeps its subresources layer after layer, each layer's mips in
  //   order.
  // - write_texture takes exactly the subresource's size in bytes (width x height x texel size at
  //   that mip) and answers false for anything else: a buffer, an unknown resource, a subresource
  //   past the last, a format whose texel size is not known (texel_bytes 0), a size that differs.
  // - read_texture answers the subresource's bytes, zeros where nothing was written yet, and an
  //   empty vector where write_texture would refuse.
  // - Pitfall: on the CPU device the contents are what the game placed; commands recorded into
  //   lists (copies, dispatches) change them only on the GPU backend, where they are the images'.
  bool write_texture(host::resource res, uint32_t subresource, const void* data, size_t bytes);
  std::vector<uint8_t> read_texture(host::resource res, uint32_t subresource) const;
  // Bytes of one texel of a format the contents support, 0 for any other.
  static uint32_t texel_bytes(uint32_t format);
  // Whether executing a command list runs what it recorded, so that contents change (copies,
  // the light's passes): on the GPU backend only.
  bool runs_commands() const { return gpu_ != nullptr; }
  // The GPU backend (null on the CPU device).
  GpuDevice* gpu() const { return gpu_.get(); }
  // What went wrong: the add-on's dispatches refused for a parameter not set (dispatch_faults,
  // on either backend), then on the GPU backend the backend's errors and the Vulkan validation
  // layer's messages ("validation: ..."). Tests expect none.
  std::vector<std::string> gpu_errors() const;
  // The add-on's dispatches that any of the device's command lists refused because a parameter of
  // the pipeline's layout was not set since the layout was bound (Direct3D 12 leaves such a
  // parameter stale or undefined), one line each, oldest first (at most `dispatch_faults_kept`).
  std::vector<std::string> dispatch_faults() const;
  void report_dispatch_fault(const std::string& text);
  static constexpr size_t dispatch_faults_kept = 1000;
  // The layout of a pipeline made by create_pipeline or game_create_pipeline and its number of
  // parameters (0 and 0 for a pipeline made without a layout); false for no such pipeline. With
  // `fixed_params`, also the parameters the layout sets itself (static samplers alone), a bit each.
  bool pipeline_layout_of(host::pipeline p, uint64_t* layout, uint32_t* param_count,
                          uint64_t* fixed_params = nullptr) const;
  host::descriptor_heap make_descriptor_heap(uint32_t descriptors);
  host::descriptor_table table_at(host::descriptor_heap heap, uint32_t offset) const;
  // The game creates a pipeline or layout: the object is made, then init_* fires.
  host::pipeline game_create_pipeline(host::pipeline_layout layout, uint32_t count,
                                      const host::pipeline_subobject* subobjects);
  host::pipeline game_create_shader_pipeline(host::pipeline_subobject_type stage, const std::vector<uint8_t>& code,
                                             host::pipeline_layout layout = {});
  void game_destroy_pipeline(host::pipeline p);
  host::pipeline_layout game_create_pipeline_layout(uint32_t count, const host::pipeline_layout_param* params);
  void game_destroy_pipeline_layout(host::pipeline_layout layout);
  void game_update_descriptors(uint32_t count, const host::descriptor_table_update* updates);
  void game_copy_descriptors(uint32_t count, const host::descriptor_table_copy* copies);
  void game_destroy_resource(host::resource res);

  bool resource_exists(host::resource res) const;
  uint32_t initial_state_of(host::resource res) const;  // the state create_resource was given (0 unknown)
  bool view_exists(host::resource_view view) const;
  bool pipeline_exists(host::pipeline p) const;
  bool layout_exists(host::pipeline_layout l) const;
  // The code of one stage of a pipeline made by create_pipeline or game_create_pipeline.
  std::vector<uint8_t> pipeline_code(host::pipeline p, host::pipeline_subobject_type stage) const;
  // The parameters of a layout made by create_pipeline_layout (empty when there is none).
  std::vector<host::pipeline_layout_param> layout_params(host::pipeline_layout l) const;
  size_t live_resources() const;
  size_t live_views() const;
  size_t live_pipelines() const;
  size_t live_layouts() const;
  size_t live_timestamp_heaps() const;
  uint64_t maps() const { return maps_.load(); }
  host::map_access last_map_access() const { return last_map_access_.load(); }

  // The simulated GPU's timestamps, taken as a query is recorded: the simulated clock's
  // milliseconds times `timestamp_ticks_per_ms` (nanoseconds, the queue's frequency), plus
  // `gpu_ticks_per_query` more for each query taken so far, so that two queries differ by a chosen
  // time. A resolve writes them, 8 bytes each, into the destination buffer's memory.
  void write_timestamp(uint64_t heap, uint32_t index);
  void resolve_timestamps(uint64_t heap, uint32_t first, uint32_t count, host::resource dest, uint64_t dest_offset);
  static constexpr uint64_t timestamp_ticks_per_ms = 1000000;
  std::atomic<uint64_t> gpu_ticks_per_query{0};

  // Failure injection for tests.
  std::atomic<int> fail_resource_creations{0};            // the next N create_resource calls fail
  std::atomic<int> resource_creations_before_failing{0};  // successes before those failures begin
  std::atomic<int> fail_view_creations{0};
  std::atomic<int> view_creations_before_failing{0};  // successes before those failures begin
  std::atomic<int> fail_timestamp_heaps{0};           // the next N timestamp heaps fail
  std::atomic<int> fail_pipeline_creations{0};
  std::atomic<int> pipeline_creations_before_failing{0};  // successes before those failures begin
  std::atomic<int> fail_layout_creations{0};
  std::atomic<int> layout_creations_before_failing{0};  // successes before those failures begin
  std::atomic<bool> fail_maps{false};                   // every map_buffer_region fails
  std::atomic<int> fail_map_calls{0};                   // the next N map_buffer_region calls fail
  std::atomic<int> maps_before_failing{0};              // successes before those failures begin
  std::atomic<uint32_t> failing_map_access{0};          // fail_map_calls counts only maps of this access (0 any)
  std::atomic<int> timestamp_heaps_before_failing{0};   // successes before fail_timestamp_heaps begin
  mutable std::atomic<int> fail_heap_size_queries{0};   // the next N descriptor heap sizes answer 0 (unknown)
  mutable std::atomic<int> heap_size_queries_before_failing{0};  // answers before those failures begin
  std::atomic<int32_t> removed_reason_{0};
  // TypedUAVLoadAdditionalFormats as the device answers it (a test turns it off).
  std::atomic<bool> typed_uav_loads{true};
  std::atomic<uint64_t> native_override{0};  // when set, get_native answers it (a stand-in native device)
  std::string description = "Simulated GPU";
  uint32_t vendor_id = 0x10de;

  // ---- Removal (sim/host/sim_device_removal.cpp) ----
  // Removes the device: GetDeviceRemovedReason answers `reason` from now on, every fence jumps to
  // the largest value (signalling the events set on it), and DRED answers with `dred` as far as
  // its features were forced on when the device was created.
  void remove(int32_t reason, const d3d12_native::dred_output& dred = {});
  size_t live_fences() const;
  std::atomic<bool> fail_fences{false};  // create_fence fails

 private:
  // The kinds of object whose destroyed handles go to the next of the kind (Host::fresh_addresses).
  enum class Kind : uint8_t { resource, view, pipeline, layout };
  static constexpr size_t kind_count = 4;
  // A handle for a new object of the kind: the one freed last, else one never handed out. A
  // creation that fails after taking it gives it back (free_handle).
  uint64_t next_handle(Kind kind);
  // A destroyed object's handle, for the next of its kind. Call it once the object is gone from
  // every record (the GPU backend's too), so that a creation on another thread never finds the
  // handle still in use.
  void free_handle(Kind kind, uint64_t handle);
  uint64_t new_handle();
  // A buffer's bytes: its own memory on the CPU device, the mapped Vulkan buffer on the GPU
  // backend. False for a texture or an unknown handle.
  bool buffer_bytes_device_locked(uint64_t handle, const SimResource& r, uint8_t** data, size_t* size) const;
  Host* host_;
  host::device_api api_;
  PrivateData private_;
  mutable std::shared_mutex lock_;             // guards the maps below (readers share it)
  std::map<uint64_t, SimResource> resources_;  // guarded by lock_
  std::map<uint64_t, SimView> views_;          // guarded by lock_
  std::map<uint64_t, SimPipeline> pipelines_;  // guarded by lock_
  std::map<uint64_t, SimLayout> layouts_;      // guarded by lock_
  // The descriptor heaps, read without the lock: the host turns a table into its heap from the
  // handle alone, and the game works its handles out itself, so neither should meet the others
  // at a device lock. Appended under lock_; a heap's entry is written before the count that
  // makes it seen.
  struct DescriptorHeapEntry {
    uint64_t handle = 0;       // the heap's handle
    uint32_t descriptors = 0;  // its size
  };
  static constexpr size_t heap_chunk = 256, heap_chunk_count = 64;        // at most 16384 heaps per device
  std::unique_ptr<DescriptorHeapEntry[]> heap_chunks_[heap_chunk_count];  // filled in order; written under lock_
  std::atomic<size_t> heap_count_{0};                                     // heaps that can be read
  const DescriptorHeapEntry& heap_entry(size_t i) const { return heap_chunks_[i / heap_chunk][i % heap_chunk]; }
  std::map<uint64_t, std::vector<uint64_t>> timestamp_heaps_;  // heap -> its timestamps; guarded by lock_
  std::atomic<uint64_t> gpu_elapsed_{0};                       // gpu_ticks_per_query summed over the queries taken
  // Destroyed objects' handles by kind, the one freed last at the back; guarded by lock_.
  std::vector<uint64_t> free_handles_[kind_count];
  std::atomic<uint64_t> handle_counter_{0};  // handles handed out so far (new_handle)
  std::atomic<uint64_t> maps_{0};
  std::atomic<host::map_access> last_map_access_{};  // the access of the newest map_buffer_region
  std::unique_ptr<GpuDevice> gpu_;                   // the GPU backend; null on the CPU device

  struct FenceEvent {
    uint64_t value;         // signalled when the fence reaches this
    void (*signal)(void*);  // what to call then
    void* event;            // with this
  };
  struct SimFence {
    uint64_t value = 0;               // the fence's current value
    std::vector<FenceEvent> pending;  // events not signalled yet
  };
  const DredAtCreation dred_at_creation_ = dred_for_new_device(host_);  // DRED as it was set when made

  mutable std::mutex faults_lock_;            // guards dispatch_faults_
  std::vector<std::string> dispatch_faults_;  // guarded by faults_lock_

  mutable std::mutex removal_lock_;      // guards fences_ and dred_
  std::map<uint64_t, SimFence> fences_;  // guarded by removal_lock_
  d3d12_native::dred_output dred_;       // what remove() was given; guarded by removal_lock_
#ifdef _WIN32
  NativeComDevice native_com_{this};  // the native side the Win32 native layer calls through

 public:
  // Windows only (sim/host/sim_native_win32.cpp): the device's native side; a timestamp heap's handle
  // moved to the address of the native object that stands for it.
  NativeComDevice& native_com() { return native_com_; }
  void rekey_timestamp_heap(uint64_t from, uint64_t to);
#endif
};

}  // namespace sim
