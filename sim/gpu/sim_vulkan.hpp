// The simulated host's Vulkan layer: one Vulkan device (Mesa's lavapipe on these machines) used by
// the GPU-backed simulated device and by the GPU tests, which run the light's compute programs on
// it directly.
//
// The light's pipeline layout of seven push-descriptor parameters and its static sampler becomes
// one push-descriptor set whose bindings are the registers as the Linux compiler maps them: b0..b2
// at 0..2, t0..t7 at 16..23, u0..u3 at 32..35 (u2, the raw buffer, a storage buffer; the others
// storage images), s0 at 48 (an immutable sampler: the nearest texel, clamped to the edges).
//
// Contract:
// - open() picks the CPU device with VK_KHR_push_descriptor (any such device when there is no
//   CPU one). It reports no_device only when the system has no Vulkan device at all; a device
//   that lacks what the program needs is a failure.
// - With the Khronos validation layer installed (and `validate`), it is enabled and every message
//   it reports at warning or error level is kept; tests expect none. Messages may come from any
//   thread; validation_messages() answers a copy.
// - run() is the one way onto the queue: it records a command buffer, submits it and waits for
//   the device, so results are there when it returns. Any thread may call it; calls take turns.
// - The harness part (make_*, upload, download, dispatch) is for the GPU tests: its buffers live
//   in host-visible, coherent memory (write and read them through `mapped`); its textures rest in
//   the general layout; its objects live as long as the Vulkan object.
// - The device part (allocate_*, free_*) hands out objects that the caller owns and frees before
//   the Vulkan object goes.
#pragma once

#include <vulkan/vulkan.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace gpu {

// A Vulkan structure of the given type, everything else zero.
template <typename T>
T make(VkStructureType type) {
  T value{};
  value.sType = type;
  return value;
}

// Bindings of the one push-descriptor set, by register kind: register n of a kind is binding
// base + n. The Linux shader compiler maps registers the same way.
inline constexpr uint32_t constant_binding_base = 0;    // b: uniform buffers
inline constexpr uint32_t texture_binding_base = 16;    // t: sampled images (raw buffers: storage buffers)
inline constexpr uint32_t unordered_binding_base = 32;  // u: storage images and storage buffers
inline constexpr uint32_t sampler_binding_base = 48;    // s: samplers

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

  Opened open(std::string* why, bool validate = true);
  std::string device_name() const { return device_name_; }
  bool validation_enabled() const { return messenger_ != VK_NULL_HANDLE; }
  std::vector<std::string> validation_messages() const;
  VkDeviceSize uniform_offset_alignment() const { return properties_.limits.minUniformBufferOffsetAlignment; }

  // ---- The GPU tests' harness ----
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

  // ---- The simulated device's part ----
  VkDevice device() const { return device_; }
  VkPhysicalDevice physical() const { return physical_; }
  const VkPhysicalDeviceProperties& properties() const { return properties_; }
  // Bits of a timestamp the queue writes; 0: the queue has no timestamps.
  uint32_t timestamp_valid_bits() const { return timestamp_bits_; }
  bool has_debug_labels() const { return begin_label_ != nullptr && end_label_ != nullptr; }
  void begin_label(VkCommandBuffer commands, const char* label) const;
  void end_label(VkCommandBuffer commands) const;
  void push_descriptor_set(VkCommandBuffer commands, VkPipelineLayout layout, uint32_t count,
                           const VkWriteDescriptorSet* writes) const;
  // Records with `record` (false: nothing is submitted), submits and waits for the device.
  bool run(const std::function<bool(VkCommandBuffer)>& record);
  // A buffer of every buffer usage in host-visible, coherent memory, zeroed and mapped for its life.
  bool allocate_buffer(VkDeviceSize size, Buffer* out);
  void free_buffer(Buffer* buffer);
  // An image of `info` bound to memory of its own; false leaves nothing behind.
  bool allocate_image(const VkImageCreateInfo& info, VkImage* image, VkDeviceMemory* memory);
  void free_image(VkImage image, VkDeviceMemory memory);

 private:
  static VKAPI_ATTR VkBool32 VKAPI_CALL on_message(VkDebugUtilsMessageSeverityFlagBitsEXT severity,
                                                   VkDebugUtilsMessageTypeFlagsEXT types,
                                                   const VkDebugUtilsMessengerCallbackDataEXT* data, void* self);
  bool open_device(std::string* why);
  int32_t memory_type(uint32_t bits, VkMemoryPropertyFlags wanted) const;
  bool copy_texture(const Texture* texture, const Buffer* staging, bool to_texture);
  // The harness's dispatch, with timestamps 0 and 1 of `timestamps` around it when one is given.
  bool run_dispatch(const Pipeline* pipeline, const LightBindings& bindings, uint32_t groups_x, uint32_t groups_y,
                    uint32_t groups_z, VkQueryPool timestamps);

  VkInstance instance_ = VK_NULL_HANDLE;                      // with the validation layer when asked and installed
  VkDebugUtilsMessengerEXT messenger_ = VK_NULL_HANDLE;       // keeps the validation layer's messages
  VkPhysicalDevice physical_ = VK_NULL_HANDLE;                // the CPU device, or the first with push descriptors
  VkPhysicalDeviceProperties properties_{};                   // its limits and timestamp period
  VkDevice device_ = VK_NULL_HANDLE;                          // with push descriptors
  VkQueue queue_ = VK_NULL_HANDLE;                            // the one compute queue; guarded by queue_lock_
  uint32_t queue_family_ = 0;                                 // its family
  uint32_t timestamp_bits_ = 0;                               // its timestamps' valid bits
  VkCommandPool pool_ = VK_NULL_HANDLE;                       // guarded by queue_lock_
  VkDescriptorSetLayout set_layout_ = VK_NULL_HANDLE;         // the light's set, for the harness
  VkPipelineLayout layout_ = VK_NULL_HANDLE;                  // the light's layout, for the harness
  VkSampler point_clamp_ = VK_NULL_HANDLE;                    // its immutable sampler s0
  PFN_vkCmdPushDescriptorSetKHR push_descriptors_ = nullptr;  // VK_KHR_push_descriptor's command
  PFN_vkCmdBeginDebugUtilsLabelEXT begin_label_ = nullptr;    // VK_EXT_debug_utils's, or null
  PFN_vkCmdEndDebugUtilsLabelEXT end_label_ = nullptr;        // VK_EXT_debug_utils's, or null
  VkPhysicalDeviceMemoryProperties memory_{};                 // the device's memory types
  std::string device_name_;                                   // as the driver names it
  std::mutex queue_lock_;                         // guards queue_ and pool_ (and the buffers recorded from it)
  mutable std::mutex messages_lock_;              // guards messages_
  std::vector<std::string> messages_;             // validation messages, as they came; guarded by messages_lock_
  std::vector<std::unique_ptr<Buffer>> buffers_;  // the harness's; made and read by the test's thread
  std::vector<std::unique_ptr<Texture>> textures_;
  std::vector<std::unique_ptr<Pipeline>> pipelines_;
  VkQueryPool timestamps_ = VK_NULL_HANDLE;  // the harness's two timestamps, made by the first timed dispatch
};

}  // namespace gpu
