// A small Vulkan harness that runs the light's compute programs on a CPU device (Mesa's
// lavapipe), for the GPU tests.
//
// The light's pipeline layout of seven push-descriptor parameters becomes one push-descriptor
// set whose bindings are the registers as the Linux compiler maps them: b0..b2 at 0..2, t0..t7
// at 16..23, u0..u3 at 32..35 (u2, the raw buffer, a storage buffer; the others storage images).
//
// Contract:
// - open() picks the CPU device with VK_KHR_push_descriptor (any such device when there is no
//   CPU one). It reports no_device only when the system has no Vulkan device at all; a device
//   that lacks what the program needs is a failure.
// - With the Khronos validation layer installed, it is enabled and every message it reports at
//   warning or error level is kept; tests expect none.
// - Buffers live in host-visible, coherent memory: write and read them through `mapped`.
//   Textures rest in the general layout; upload and download copy through a staging buffer.
// - Every call waits for the device: results are there when it returns. Objects live as long as
//   the Vulkan object.
#pragma once

#include <vulkan/vulkan.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace gpu {

// The texture formats the program reads and writes.
enum class Format { rgba16f, rg16f, r11g11b10f, d32, r32f, r16f, r16_unorm };

uint32_t texel_size(Format format);

struct Buffer {
  VkBuffer buffer = VK_NULL_HANDLE;
  VkDeviceMemory memory = VK_NULL_HANDLE;
  void* mapped = nullptr;  // the whole buffer, mapped for the buffer's life
  VkDeviceSize size = 0;
};

struct Texture {
  VkImage image = VK_NULL_HANDLE;
  VkDeviceMemory memory = VK_NULL_HANDLE;
  VkImageView view = VK_NULL_HANDLE;  // 2D, or 2D array when made with layers (all of them)
  Format format = Format::rgba16f;
  uint32_t width = 0, height = 0, layers = 1;
};

struct BufferRange {
  const Buffer* buffer = nullptr;  // none: not bound
  VkDeviceSize offset = 0;
  VkDeviceSize size = VK_WHOLE_SIZE;
};

// What one dispatch binds, by the light's parameters.
struct LightBindings {
  BufferRange constants;               // parameter 0, b0
  const Texture* textures[8] = {};     // parameter 1, t0..t7
  const Texture* output = nullptr;     // parameter 2, u0
  const Texture* accum_out = nullptr;  // parameter 2, u1
  BufferRange game_globals;            // parameter 3, b1
  BufferRange globals_out;             // parameter 4, u2
  const Texture* glow_out = nullptr;   // parameter 5, u3
  BufferRange terrain_rows;            // parameter 6, b2
};

struct Pipeline {
  VkShaderModule module = VK_NULL_HANDLE;
  VkPipeline pipeline = VK_NULL_HANDLE;
};

class Vulkan {
 public:
  enum class Opened { ok, no_device, failed };

  Vulkan() = default;
  ~Vulkan();
  Vulkan(const Vulkan&) = delete;
  Vulkan& operator=(const Vulkan&) = delete;

  Opened open(std::string* why);
  std::string device_name() const { return device_name_; }
  bool validation_enabled() const { return messenger_ != VK_NULL_HANDLE; }
  const std::vector<std::string>& validation_messages() const { return messages_; }
  VkDeviceSize uniform_offset_alignment() const { return uniform_alignment_; }

  // A buffer usable as constant buffer, raw buffer and copy source and destination.
  Buffer* make_buffer(VkDeviceSize size);
  // A texture; `storage` also makes it writable by the program (not for d32).
  Texture* make_texture(Format format, uint32_t width, uint32_t height, uint32_t layers, bool storage,
                        bool array_view = false);
  // Texels row by row, layer after layer, tightly packed.
  bool upload(const Texture* texture, const void* texels, size_t bytes);
  std::vector<uint8_t> download(const Texture* texture);

  // A compute pipeline of one entry point, with the light's layout.
  Pipeline* make_pipeline(const std::vector<uint32_t>& spirv, const char* entry_point, std::string* error);
  bool dispatch(const Pipeline* pipeline, const LightBindings& bindings, uint32_t groups_x, uint32_t groups_y,
                uint32_t groups_z, std::string* error);
  // As dispatch, and the device's own time for the dispatch alone (timestamps written just
  // before and after it), in milliseconds. False, with the reason, also when the queue has no
  // timestamps.
  bool dispatch_timed(const Pipeline* pipeline, const LightBindings& bindings, uint32_t groups_x, uint32_t groups_y,
                      uint32_t groups_z, double* milliseconds, std::string* error);

 private:
  static VKAPI_ATTR VkBool32 VKAPI_CALL on_message(VkDebugUtilsMessageSeverityFlagBitsEXT severity,
                                                   VkDebugUtilsMessageTypeFlagsEXT types,
                                                   const VkDebugUtilsMessengerCallbackDataEXT* data, void* self);
  int32_t memory_type(uint32_t bits, VkMemoryPropertyFlags wanted) const;
  VkCommandBuffer begin_commands();
  bool submit_and_wait(VkCommandBuffer commands);
  bool copy_texture(const Texture* texture, const Buffer* staging, bool to_texture);
  // Records the pushes and the dispatch between barriers; timestamps 0 and 1 of `timestamps`
  // around the dispatch when it is given.
  void record_dispatch(VkCommandBuffer commands, const Pipeline* pipeline, const LightBindings& bindings,
                       uint32_t groups_x, uint32_t groups_y, uint32_t groups_z, VkQueryPool timestamps);

  VkInstance instance_ = VK_NULL_HANDLE;
  VkDebugUtilsMessengerEXT messenger_ = VK_NULL_HANDLE;
  VkPhysicalDevice physical_ = VK_NULL_HANDLE;
  VkDevice device_ = VK_NULL_HANDLE;
  VkQueue queue_ = VK_NULL_HANDLE;
  uint32_t queue_family_ = 0;
  VkCommandPool pool_ = VK_NULL_HANDLE;
  VkDescriptorSetLayout set_layout_ = VK_NULL_HANDLE;
  VkPipelineLayout layout_ = VK_NULL_HANDLE;
  PFN_vkCmdPushDescriptorSetKHR push_descriptors_ = nullptr;
  VkPhysicalDeviceMemoryProperties memory_{};
  VkDeviceSize uniform_alignment_ = 256;
  float timestamp_period_ = 0.0f;            // nanoseconds a tick; 0: the queue has no timestamps
  VkQueryPool timestamps_ = VK_NULL_HANDLE;  // two timestamps, made at the first timed dispatch
  std::string device_name_;
  std::vector<std::string> messages_;  // validation messages, as they came
  std::vector<std::unique_ptr<Buffer>> buffers_;
  std::vector<std::unique_ptr<Texture>> textures_;
  std::vector<std::unique_ptr<Pipeline>> pipelines_;
};

}  // namespace gpu
