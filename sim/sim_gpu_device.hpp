// The simulated device's GPU backend: the device's resources, views, pipelines, layouts and
// timestamp heaps as Vulkan objects on the host's Vulkan layer (sim/sim_vulkan.hpp), and command
// lists executed on it (sim_gpu_commands.cpp). The Device keeps its own records as ever and calls
// in here by handle.
//
// What each thing becomes:
// - A buffer: a Vulkan buffer of every usage in host-visible memory, mapped for its life (so
//   map_buffer_region works for every buffer, as on the CPU device). Zeroed, or the initial data.
// - A texture (2D, one sample): a Vulkan image of the format sim_gpu_translate.cpp
//   gives, zeroed. Typeless and depth formats make mutable-format images, so views may read them
//   in any format of the same size (R16_TYPELESS as R16_FLOAT or R16_UNORM). Depth formats are
//   colour images (D32_FLOAT is R32_SFLOAT): the game's draws are not rasterised, its depth is
//   written with write_texture and read through R32_FLOAT views. 24-bit depth has no such form
//   and is refused. A square texture of six layers or more can also be viewed as cubes.
// - A view for shaders (usage shader resource or unordered access): an image view, or for a
//   buffer (raw R32_TYPELESS or structured) a storage-buffer range. Render-target and
//   depth-stencil views have no Vulkan object: nothing is rasterised.
// - A layout of push parameters only (push descriptors, pushed ranges, push constants) visible
//   to the compute stage: one push-descriptor set, register n of a kind at binding base + n
//   (b at 0, t at 16, u at 32, as the Linux compiler maps them), and push-constant ranges in
//   parameter order. Any other layout (the game's tables) has no Vulkan form and runs nothing.
// - A compute pipeline of SPIR-V with such a layout: its module, and Vulkan pipelines made at
//   the first dispatch of each set of storage-image formats bound (the module's storage images
//   retyped to the views' formats). Other pipelines (the game's, of made-up bytecode) run nothing.
// - A timestamp heap: a Vulkan query pool of timestamps; ticks are the device's, and
//   timestamp_frequency() says how many make a second.
//
// Contract:
// - Every member function may be called from any thread; one lock guards the records, and an
//   execution holds it from the first command to the device's completion.
// - Failures are answered as the host answers them (false, nothing made); what went wrong while
//   executing goes to errors(), never to the caller.
// - Pitfall: states are per resource, not per subresource, as the host's barriers are.
#pragma once

#include <vulkan/vulkan.h>

#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "platform/host_api.hpp"
#include "sim/sim_vulkan.hpp"

namespace sim {

struct Command;
struct BoundState;
enum class CommandKind;

class GpuDevice {
 public:
  explicit GpuDevice(gpu::Vulkan* vulkan);
  ~GpuDevice();
  GpuDevice(const GpuDevice&) = delete;
  GpuDevice& operator=(const GpuDevice&) = delete;

  // ---- Objects, by the Device's handles ----
  bool create_resource(uint64_t handle, const host::resource_desc& desc, const host::subresource_data* initial,
                       uint32_t state);
  void destroy_resource(uint64_t handle);
  // A buffer's mapped bytes and their count; false for a texture or an unknown handle.
  bool buffer_bytes(uint64_t handle, uint8_t** data, size_t* size);
  bool create_view(uint64_t handle, uint64_t resource, uint32_t usage, const host::resource_view_desc& desc);
  void destroy_view(uint64_t handle);
  bool create_layout(uint64_t handle, uint32_t count, const host::pipeline_layout_param* params);
  void destroy_layout(uint64_t handle);
  bool create_pipeline(uint64_t handle, uint64_t layout, uint32_t count, const host::pipeline_subobject* subobjects);
  void destroy_pipeline(uint64_t handle);
  bool create_timestamp_heap(uint64_t handle, uint32_t count);
  void destroy_timestamp_heap(uint64_t handle);

  // ---- Texture contents (the Device has checked the subresource and the size) ----
  bool write_subresource(uint64_t resource, uint32_t subresource, const void* data, size_t bytes);
  std::vector<uint8_t> read_subresource(uint64_t resource, uint32_t subresource);

  // ---- Execution ----
  // Runs what a list recorded, in order, and waits for the device: barriers (with the layouts
  // their states imply), the add-on's binds, pushes and dispatches, every copy, timestamps and
  // their resolve, debug events as labels. The game's draws and dispatches are not run (its
  // images' contents are written directly); its binds and pushes count for the bound state.
  void execute(const std::vector<Command>& commands);
  // Ticks of the timestamps per second.
  uint64_t timestamp_frequency() const;
  // What went wrong, in order: Vulkan failures, commands that could not run and why, states that
  // did not fit (a barrier's old state, a view read or written, a copy's ends).
  std::vector<std::string> errors() const;

 private:
  struct Resource {
    host::resource_desc desc;                // as created
    gpu::Buffer buffer;                      // buffers
    VkImage image = VK_NULL_HANDLE;          // textures
    VkDeviceMemory memory = VK_NULL_HANDLE;  // textures
    VkFormat format = VK_FORMAT_UNDEFINED;   // textures: the image's format
    bool mutable_format = false;             // textures: views may take other formats of its size
    VkImageUsageFlags usage = 0;             // textures
    uint32_t state = 0;                      // textures: the Direct3D 12 state it is in now
  };
  struct View {
    uint64_t resource = 0;                  // the resource it views (0 once that is destroyed)
    bool storage = false;                   // unordered access, else shader resource
    bool buffer = false;                    // a storage-buffer range, else an image view
    VkImageView view = VK_NULL_HANDLE;      // image views
    VkFormat format = VK_FORMAT_UNDEFINED;  // image views
    VkDeviceSize offset = 0, size = 0;      // buffer ranges, in bytes
  };
  struct Binding {
    uint32_t binding = 0;  // in the one set
    VkDescriptorType type = VK_DESCRIPTOR_TYPE_MAX_ENUM;
  };
  struct LayoutParam {
    host::pipeline_layout_param_type type{};  // push descriptors (with ranges) or push constants
    std::vector<Binding> descriptors;         // push descriptors: the bindings of its descriptors, in order
    uint32_t constants_offset = 0;            // push constants: bytes into the push-constant block
    uint32_t constants_count = 0;             // push constants: 32-bit values
  };
  struct Layout {
    VkDescriptorSetLayout set = VK_NULL_HANDLE;
    VkPipelineLayout layout = VK_NULL_HANDLE;
    std::vector<LayoutParam> params;  // by parameter index
  };
  struct Variant {
    VkShaderModule module = VK_NULL_HANDLE;  // the module with its storage images retyped
    VkPipeline pipeline = VK_NULL_HANDLE;
  };
  struct Pipeline {
    uint64_t layout = 0;                                // the Device's layout handle
    std::vector<uint32_t> spirv;                        // as created
    std::string entry_point;                            // the module's compute entry point
    std::vector<uint32_t> storage_bindings;             // bindings of its storage images
    std::map<std::vector<uint32_t>, Variant> variants;  // by the storage images' SPIR-V formats
  };
  struct QueryHeap {
    VkQueryPool pool = VK_NULL_HANDLE;
    std::vector<bool> written;  // by query: a timestamp was written into it
  };
  struct Execution;  // what one execution keeps (sim_gpu_commands.cpp)

  void error_locked(std::string text);
  void fail_locked(const Execution& x, CommandKind kind, const std::string& text);  // "command N (kind): text"
  // Moves the image into the layout of `state` (a barrier recorded into `commands`).
  void transition_locked(VkCommandBuffer commands, Resource& r, uint32_t state);
  bool run_contents_locked(Resource& r, uint32_t subresource, gpu::Buffer* staging, bool to_image);
  // The executor's steps (sim_gpu_commands.cpp).
  void run_command_locked(Execution& x, const Command& c);
  void run_barrier_locked(Execution& x, const Command& c);
  void run_dispatch_locked(Execution& x, const Command& c);
  void run_copy_locked(Execution& x, const Command& c);
  void run_query_locked(Execution& x, const Command& c);
  bool usable_for_copy_locked(Execution& x, const Command& c, Resource& r, bool source);
  bool write_descriptors_locked(Execution& x, const Layout& layout, const BoundState& bound,
                                std::vector<uint32_t>* storage_formats, const Pipeline& pipeline);
  const Variant* variant_locked(Pipeline& p, const Layout& layout, const std::vector<uint32_t>& formats);

  gpu::Vulkan* vulkan_;
  mutable std::mutex lock_;                    // guards every field below
  std::map<uint64_t, Resource> resources_;     // guarded by lock_
  std::map<uint64_t, View> views_;             // guarded by lock_
  std::map<uint64_t, Layout> layouts_;         // guarded by lock_
  std::map<uint64_t, Pipeline> pipelines_;     // guarded by lock_
  std::map<uint64_t, QueryHeap> query_heaps_;  // guarded by lock_
  std::vector<std::string> errors_;            // guarded by lock_
};

}  // namespace sim
