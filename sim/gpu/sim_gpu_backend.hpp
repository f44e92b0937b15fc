// The GPU backend on the host's Vulkan layer: the class behind sim_gpu_device.hpp's interface,
// for the backend's own files (sim_gpu_device.cpp: objects and contents; sim_gpu_commands.cpp:
// execution). What each object becomes and the rules kept are in sim_gpu_device.hpp.
#pragma once

#include <vulkan/vulkan.h>

#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "platform/host_api.hpp"
#include "sim/gpu/sim_vulkan.hpp"
#include "sim/host/sim_gpu_device.hpp"

namespace sim {

// A texture's width or height at mip level `mip`.
inline uint32_t at_mip(uint32_t size, uint32_t mip) { return size >> mip != 0 ? size >> mip : 1; }

// A barrier of every subresource of `image` from layout `from` to `to`: every write before it
// reaches every access after.
inline VkImageMemoryBarrier whole_image_barrier(VkImage image, VkImageLayout from, VkImageLayout to) {
  VkImageMemoryBarrier b = gpu::make<VkImageMemoryBarrier>(VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER);
  b.srcAccessMask = VK_ACCESS_MEMORY_WRITE_BIT;
  b.dstAccessMask = VK_ACCESS_MEMORY_READ_BIT | VK_ACCESS_MEMORY_WRITE_BIT;
  b.oldLayout = from;
  b.newLayout = to;
  b.srcQueueFamilyIndex = b.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
  b.image = image;
  b.subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, VK_REMAINING_MIP_LEVELS, 0, VK_REMAINING_ARRAY_LAYERS};
  return b;
}

struct BoundState;
enum class CommandKind;

class VulkanGpuDevice final : public GpuDevice {
 public:
  explicit VulkanGpuDevice(gpu::Vulkan* vulkan);
  ~VulkanGpuDevice() override;
  VulkanGpuDevice(const VulkanGpuDevice&) = delete;
  VulkanGpuDevice& operator=(const VulkanGpuDevice&) = delete;

  bool create_resource(uint64_t handle, const host::resource_desc& desc, const host::subresource_data* initial,
                       uint32_t state) override;
  void destroy_resource(uint64_t handle) override;
  bool buffer_bytes(uint64_t handle, uint8_t** data, size_t* size) override;
  bool create_view(uint64_t handle, uint64_t resource, uint32_t usage, const host::resource_view_desc& desc) override;
  void destroy_view(uint64_t handle) override;
  bool create_layout(uint64_t handle, uint32_t count, const host::pipeline_layout_param* params) override;
  void destroy_layout(uint64_t handle) override;
  bool create_pipeline(uint64_t handle, uint64_t layout, uint32_t count,
                       const host::pipeline_subobject* subobjects) override;
  void destroy_pipeline(uint64_t handle) override;
  bool create_timestamp_heap(uint64_t handle, uint32_t count) override;
  void destroy_timestamp_heap(uint64_t handle) override;
  bool write_subresource(uint64_t resource, uint32_t subresource, const void* data, size_t bytes) override;
  std::vector<uint8_t> read_subresource(uint64_t resource, uint32_t subresource) override;
  void execute(const std::vector<Command>& commands) override;
  uint64_t timestamp_frequency() const override;
  std::vector<std::string> errors() const override;
  std::vector<std::string> validation_messages() const override;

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
    uint32_t binding = 0;                                 // in the one set
    VkDescriptorType type = VK_DESCRIPTOR_TYPE_MAX_ENUM;  // what it takes
  };
  struct LayoutParam {
    host::pipeline_layout_param_type type{};  // push descriptors (with ranges or static samplers) or push constants
    std::vector<Binding> descriptors;         // push descriptors: the bindings of its descriptors, in order (none
                                              // for static samplers)
    uint32_t constants_offset = 0;            // push constants: bytes into the push-constant block
    uint32_t constants_count = 0;             // push constants: 32-bit values
  };
  struct Layout {
    VkDescriptorSetLayout set = VK_NULL_HANDLE;  // the one push-descriptor set
    VkPipelineLayout layout = VK_NULL_HANDLE;    // the set and the push-constant ranges
    std::vector<LayoutParam> params;             // by parameter index
    std::vector<VkSampler> samplers;             // the set's immutable samplers (static samplers), owned
  };
  struct Variant {
    VkShaderModule module = VK_NULL_HANDLE;  // the module with its storage images retyped
    VkPipeline pipeline = VK_NULL_HANDLE;    // the compute pipeline of that module
  };
  struct Pipeline {
    uint64_t layout = 0;                                // the Device's layout handle
    std::vector<uint32_t> spirv;                        // as created
    std::string entry_point;                            // the module's compute entry point
    std::vector<uint32_t> declared_bindings;            // the bindings it reads or writes
    std::vector<uint32_t> storage_bindings;             // bindings of its storage images
    std::map<std::vector<uint32_t>, Variant> variants;  // by the storage images' SPIR-V formats
  };
  struct QueryHeap {
    VkQueryPool pool = VK_NULL_HANDLE;  // of timestamps
    std::vector<bool> written;          // by query: a timestamp was written into it
  };
  struct Execution;  // what one execution keeps (sim_gpu_commands.cpp)

  void error_backend_locked(std::string text);
  void fail_backend_locked(const Execution& x, CommandKind kind, const std::string& text);  // "command N (kind): text"
  // Moves the image into the layout of `state` (a barrier recorded into `commands`).
  void transition_backend_locked(VkCommandBuffer commands, Resource& r, uint32_t state);
  bool run_contents_backend_locked(Resource& r, uint32_t subresource, gpu::Buffer* staging, bool to_image);
  // The executor's steps (sim_gpu_commands.cpp).
  void run_command_backend_locked(Execution& x, const Command& c);
  void run_barrier_backend_locked(Execution& x, const Command& c);
  void run_dispatch_backend_locked(Execution& x, const Command& c);
  void run_copy_backend_locked(Execution& x, const Command& c);
  void run_copy_to_buffer_backend_locked(Execution& x, const Command& c);
  void run_query_backend_locked(Execution& x, const Command& c);
  bool usable_for_copy_backend_locked(Execution& x, const Command& c, Resource& r, bool source);
  bool write_descriptors_backend_locked(Execution& x, const Layout& layout, const BoundState& bound,
                                        std::vector<uint32_t>* storage_formats, const Pipeline& pipeline);
  const Variant* variant_backend_locked(Pipeline& p, const Layout& layout, const std::vector<uint32_t>& formats);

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
