/*
 * Brings up one Vulkan instance, one logical device and one compute queue, and offers the
 * synchronous submission and raw allocation that other code builds on. Vulkan::open works in
 * stages: it probes for the validation layer and debug labels, creates the instance, chooses a
 * physical device, then hands over to open_device for the queue, command pool and the light's
 * layout. Handles go into members as they are made, so an open that stops midway leaves its
 * partial result to the destructor. Submissions share the queue and pool under queue_lock_, while
 * the message callback has its own lock.
 */
#include "sim/gpu/sim_vulkan.hpp"

#include <cstring>

namespace gpu {
namespace {

// Vulkan's two-call pattern: the first call, with no array, answers the count, and the second
// fills an array of that length. A device with no extensions gives an empty list and so false.
bool has_device_extension(VkPhysicalDevice device, const char* name) {
  uint32_t count = 0;
  vkEnumerateDeviceExtensionProperties(device, nullptr, &count, nullptr);
  std::vector<VkExtensionProperties> list(count);
  vkEnumerateDeviceExtensionProperties(device, nullptr, &count, list.data());
  for (const auto& e : list)
    if (std::strcmp(e.extensionName, name) == 0) return true;
  return false;
}

// The null layer name asks for extensions of the Vulkan implementation and implicitly enabled
// layers. An extension that comes solely from an explicit layer is therefore not found here.
bool has_instance_extension(const char* name) {
  uint32_t count = 0;
  vkEnumerateInstanceExtensionProperties(nullptr, &count, nullptr);
  std::vector<VkExtensionProperties> list(count);
  vkEnumerateInstanceExtensionProperties(nullptr, &count, list.data());
  for (const auto& e : list)
    if (std::strcmp(e.extensionName, name) == 0) return true;
  return false;
}

bool has_layer(const char* name) {
  uint32_t count = 0;
  vkEnumerateInstanceLayerProperties(&count, nullptr);
  std::vector<VkLayerProperties> list(count);
  vkEnumerateInstanceLayerProperties(&count, list.data());
  for (const auto& l : list)
    if (std::strcmp(l.layerName, name) == 0) return true;
  return false;
}

}  // namespace

// The validation layer calls this on whichever thread made the offending Vulkan call, possibly
// inside run() with queue_lock_ held. It takes just messages_lock_, and validation_messages()
// takes no other lock either, so the two locks cannot deadlock.
VKAPI_ATTR VkBool32 VKAPI_CALL Vulkan::on_message(VkDebugUtilsMessageSeverityFlagBitsEXT,
                                                  VkDebugUtilsMessageTypeFlagsEXT,
                                                  const VkDebugUtilsMessengerCallbackDataEXT* data, void* self) {
  auto* vulkan = static_cast<Vulkan*>(self);
  std::lock_guard<std::mutex> g(vulkan->messages_lock_);
  vulkan->messages_.emplace_back(data->pMessage != nullptr ? data->pMessage : "");
  // VK_FALSE lets the Vulkan call that triggered the message go on; VK_TRUE would ask the layer to
  // abort it.
  return VK_FALSE;
}

std::vector<std::string> Vulkan::validation_messages() const {
  std::lock_guard<std::mutex> g(messages_lock_);
  return messages_;
}

// Meant to be called once per object, because it writes straight into the member handles without
// releasing earlier ones. On a result other than ok, `why` holds the reason, and whatever was
// created stays in the members until destruction.
Vulkan::Opened Vulkan::open(std::string* why, bool validate) {
  const char* validation = "VK_LAYER_KHRONOS_validation";
  // Naming an absent layer would make vkCreateInstance fail, so a request for validation without
  // the layer installed quietly becomes a run without it. validation_enabled() tells which of the
  // two happened.
  validate = validate && has_layer(validation);
  const bool labels = has_instance_extension(VK_EXT_DEBUG_UTILS_EXTENSION_NAME);
  VkApplicationInfo app = make<VkApplicationInfo>(VK_STRUCTURE_TYPE_APPLICATION_INFO);
  app.pApplicationName = "sunweft-sim";
  // VK_KHR_push_descriptor depends on the extended physical device queries, which are core from
  // Vulkan 1.1. Asking for 1.1 saves enabling a separate instance extension for them.
  app.apiVersion = VK_API_VERSION_1_1;
  VkInstanceCreateInfo info = make<VkInstanceCreateInfo>(VK_STRUCTURE_TYPE_INSTANCE_CREATE_INFO);
  info.pApplicationInfo = &app;
  const char* debug_utils = VK_EXT_DEBUG_UTILS_EXTENSION_NAME;
  if (validate) {
    info.enabledLayerCount = 1;
    info.ppEnabledLayerNames = &validation;
  }
  if (labels) {
    info.enabledExtensionCount = 1;
    info.ppEnabledExtensionNames = &debug_utils;
  }
  VkResult r = vkCreateInstance(&info, nullptr, &instance_);
  // These two results are taken as a machine without a usable driver, which a caller can tell
  // apart from a real failure. Other errors fall through to Opened::failed below.
  if (r == VK_ERROR_INCOMPATIBLE_DRIVER || r == VK_ERROR_INITIALIZATION_FAILED) {
    *why = "no Vulkan driver";
    return Opened::no_device;
  }
  if (r != VK_SUCCESS) {
    *why = "vkCreateInstance failed: " + std::to_string(r);
    return Opened::failed;
  }
  // The messenger needs both the layer, which produces the messages, and VK_EXT_debug_utils, which
  // delivers them. Its create function belongs to an extension, so it is looked up through the
  // instance and may come back null; messenger_ then stays null.
  if (validate && labels) {
    auto create = reinterpret_cast<PFN_vkCreateDebugUtilsMessengerEXT>(
        vkGetInstanceProcAddr(instance_, "vkCreateDebugUtilsMessengerEXT"));
    VkDebugUtilsMessengerCreateInfoEXT m =
        make<VkDebugUtilsMessengerCreateInfoEXT>(VK_STRUCTURE_TYPE_DEBUG_UTILS_MESSENGER_CREATE_INFO_EXT);
    m.messageSeverity = VK_DEBUG_UTILS_MESSAGE_SEVERITY_WARNING_BIT_EXT | VK_DEBUG_UTILS_MESSAGE_SEVERITY_ERROR_BIT_EXT;
    m.messageType = VK_DEBUG_UTILS_MESSAGE_TYPE_GENERAL_BIT_EXT | VK_DEBUG_UTILS_MESSAGE_TYPE_VALIDATION_BIT_EXT;
    m.pfnUserCallback = &Vulkan::on_message;
    m.pUserData = this;
    if (create != nullptr) create(instance_, &m, nullptr, &messenger_);
  }
  // Labels do not depend on validation: they are loaded whenever the extension is there, for tools
  // that show named regions of a command buffer. Without the extension both pointers stay null and
  // the label methods do nothing.
  if (labels) {
    begin_label_ = reinterpret_cast<PFN_vkCmdBeginDebugUtilsLabelEXT>(
        vkGetInstanceProcAddr(instance_, "vkCmdBeginDebugUtilsLabelEXT"));
    end_label_ = reinterpret_cast<PFN_vkCmdEndDebugUtilsLabelEXT>(
        vkGetInstanceProcAddr(instance_, "vkCmdEndDebugUtilsLabelEXT"));
  }

  uint32_t count = 0;
  vkEnumeratePhysicalDevices(instance_, &count, nullptr);
  if (count == 0) {
    *why = "no Vulkan device";
    return Opened::no_device;
  }
  std::vector<VkPhysicalDevice> devices(count);
  vkEnumeratePhysicalDevices(instance_, &count, devices.data());
  // Pass 0 considers CPU devices alone and pass 1 takes any type; both demand push descriptors.
  // With a GPU listed first and a CPU device second, pass 0 skips the GPU and takes the CPU
  // device, and the loop condition then prevents pass 1. Within a pass the driver's order decides.
  for (int pass = 0; pass < 2 && physical_ == VK_NULL_HANDLE; ++pass) {
    for (VkPhysicalDevice d : devices) {
      VkPhysicalDeviceProperties p;
      vkGetPhysicalDeviceProperties(d, &p);
      if (pass == 0 && p.deviceType != VK_PHYSICAL_DEVICE_TYPE_CPU) continue;
      if (!has_device_extension(d, VK_KHR_PUSH_DESCRIPTOR_EXTENSION_NAME)) continue;
      physical_ = d;
      // The properties are kept because their limits are needed later: the uniform buffer offset
      // alignment and the timestamp period.
      properties_ = p;
      device_name_ = p.deviceName;
      break;
    }
  }
  if (physical_ == VK_NULL_HANDLE) {
    *why = "no Vulkan device has VK_KHR_push_descriptor";
    return Opened::failed;
  }
  return open_device(why) ? Opened::ok : Opened::failed;
}

// Needs physical_, properties_ and device_name_ already set by open(). Its failure paths release
// nothing themselves, since the destructor cleans up from the members.
bool Vulkan::open_device(std::string* why) {
  VkPhysicalDeviceFeatures features{};
  vkGetPhysicalDeviceFeatures(physical_, &features);
  // Storage images in formats such as R16G16_SFLOAT, R16_SFLOAT and B10G11R11_UFLOAT need this
  // feature. It is checked first and then enabled below, as a supported feature has no effect
  // until it is requested at device creation.
  if (!features.shaderStorageImageExtendedFormats) {
    *why = device_name_ + " lacks shaderStorageImageExtendedFormats";
    return false;
  }
  vkGetPhysicalDeviceMemoryProperties(physical_, &memory_);

  uint32_t families = 0;
  vkGetPhysicalDeviceQueueFamilyProperties(physical_, &families, nullptr);
  std::vector<VkQueueFamilyProperties> fam(families);
  vkGetPhysicalDeviceQueueFamilyProperties(physical_, &families, fam.data());
  bool found = false;
  // Takes the first family that can compute, even if it does graphics too. Its timestampValidBits
  // is stored with it, because timestamp support is a property of the family; zero makes
  // dispatch_timed refuse.
  for (uint32_t i = 0; i < families && !found; ++i) {
    if (fam[i].queueFlags & VK_QUEUE_COMPUTE_BIT) {
      queue_family_ = i;
      timestamp_bits_ = fam[i].timestampValidBits;
      found = true;
    }
  }
  if (!found) {
    *why = device_name_ + " has no compute queue";
    return false;
  }

  float priority = 1.0f;
  VkDeviceQueueCreateInfo q = make<VkDeviceQueueCreateInfo>(VK_STRUCTURE_TYPE_DEVICE_QUEUE_CREATE_INFO);
  q.queueFamilyIndex = queue_family_;
  q.queueCount = 1;
  q.pQueuePriorities = &priority;
  VkPhysicalDeviceFeatures enabled{};
  enabled.shaderStorageImageExtendedFormats = VK_TRUE;
  enabled.imageCubeArray = features.imageCubeArray;  // the game's cube arrays, viewed as such
  const char* push = VK_KHR_PUSH_DESCRIPTOR_EXTENSION_NAME;
  VkDeviceCreateInfo d = make<VkDeviceCreateInfo>(VK_STRUCTURE_TYPE_DEVICE_CREATE_INFO);
  d.queueCreateInfoCount = 1;
  d.pQueueCreateInfos = &q;
  d.enabledExtensionCount = 1;
  d.ppEnabledExtensionNames = &push;
  d.pEnabledFeatures = &enabled;
  if (vkCreateDevice(physical_, &d, nullptr, &device_) != VK_SUCCESS) {
    *why = "vkCreateDevice failed";
    return false;
  }
  vkGetDeviceQueue(device_, queue_family_, 0, &queue_);
  // The command comes from an extension and is fetched for this device. A null result is caught
  // further down, together with a missing command pool, before the layouts are created.
  push_descriptors_ =
      reinterpret_cast<PFN_vkCmdPushDescriptorSetKHR>(vkGetDeviceProcAddr(device_, "vkCmdPushDescriptorSetKHR"));

  VkCommandPoolCreateInfo pool = make<VkCommandPoolCreateInfo>(VK_STRUCTURE_TYPE_COMMAND_POOL_CREATE_INFO);
  pool.flags = VK_COMMAND_POOL_CREATE_RESET_COMMAND_BUFFER_BIT;
  pool.queueFamilyIndex = queue_family_;
  vkCreateCommandPool(device_, &pool, nullptr, &pool_);

  // The light's seven parameters and its static sampler as one push-descriptor set, for the harness.
  VkSamplerCreateInfo sampler = make<VkSamplerCreateInfo>(VK_STRUCTURE_TYPE_SAMPLER_CREATE_INFO);
  sampler.magFilter = sampler.minFilter = VK_FILTER_NEAREST;
  sampler.mipmapMode = VK_SAMPLER_MIPMAP_MODE_NEAREST;
  sampler.addressModeU = sampler.addressModeV = sampler.addressModeW = VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE;
  // The sampler must exist before the bindings are listed, because the s0 binding points at
  // point_clamp_ and the set layout reads the handle through that pointer.
  if (vkCreateSampler(device_, &sampler, nullptr, &point_clamp_) != VK_SUCCESS) {
    *why = "the light's static sampler could not be made";
    return false;
  }
  std::vector<VkDescriptorSetLayoutBinding> bindings;
  auto add = [&](uint32_t binding, VkDescriptorType type) {
    bindings.push_back({binding, type, 1, VK_SHADER_STAGE_COMPUTE_BIT, nullptr});
  };
  // Registers turn into bindings by adding the base of their kind: b2 becomes 0 + 2 = 2, t7
  // becomes 16 + 7 = 23 and u3 becomes 32 + 3 = 35. The types here must match those run_dispatch
  // writes, so u2 is a storage buffer among storage images.
  for (uint32_t b = 0; b < 3; ++b) add(constant_binding_base + b, VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER);
  for (uint32_t t = 0; t < 8; ++t) add(texture_binding_base + t, VK_DESCRIPTOR_TYPE_SAMPLED_IMAGE);
  add(unordered_binding_base + 0, VK_DESCRIPTOR_TYPE_STORAGE_IMAGE);
  add(unordered_binding_base + 1, VK_DESCRIPTOR_TYPE_STORAGE_IMAGE);
  add(unordered_binding_base + 2, VK_DESCRIPTOR_TYPE_STORAGE_BUFFER);
  add(unordered_binding_base + 3, VK_DESCRIPTOR_TYPE_STORAGE_IMAGE);
  bindings.push_back({sampler_binding_base, VK_DESCRIPTOR_TYPE_SAMPLER, 1, VK_SHADER_STAGE_COMPUTE_BIT, &point_clamp_});
  VkDescriptorSetLayoutCreateInfo set =
      make<VkDescriptorSetLayoutCreateInfo>(VK_STRUCTURE_TYPE_DESCRIPTOR_SET_LAYOUT_CREATE_INFO);
  // With this flag the descriptors are recorded into the command buffer itself, so no descriptor
  // pool or allocated set is needed.
  set.flags = VK_DESCRIPTOR_SET_LAYOUT_CREATE_PUSH_DESCRIPTOR_BIT_KHR;
  set.bindingCount = static_cast<uint32_t>(bindings.size());
  set.pBindings = bindings.data();
  VkPipelineLayoutCreateInfo layout = make<VkPipelineLayoutCreateInfo>(VK_STRUCTURE_TYPE_PIPELINE_LAYOUT_CREATE_INFO);
  layout.setLayoutCount = 1;
  // This points at a member that is still null here. It is filled in time because the condition
  // below runs left to right and creates the set layout before the pipeline layout reads it.
  layout.pSetLayouts = &set_layout_;
  if (push_descriptors_ == nullptr || pool_ == VK_NULL_HANDLE ||
      vkCreateDescriptorSetLayout(device_, &set, nullptr, &set_layout_) != VK_SUCCESS ||
      vkCreatePipelineLayout(device_, &layout, nullptr, &layout_) != VK_SUCCESS) {
    *why = "the light's pipeline layout could not be made";
    return false;
  }
  return true;
}

// Takes things down in reverse order of dependence: the device's objects first, once the device is
// idle, then the device, the messenger and last the instance. The messenger outlives the device,
// so validation messages raised during this teardown are still received. Objects from
// allocate_buffer and allocate_image that a caller owns are unknown here and must be freed
// beforehand.
Vulkan::~Vulkan() {
  if (device_ != VK_NULL_HANDLE) {
    vkDeviceWaitIdle(device_);
    for (auto& p : pipelines_) {
      vkDestroyPipeline(device_, p->pipeline, nullptr);
      vkDestroyShaderModule(device_, p->module, nullptr);
    }
    for (auto& t : textures_) {
      vkDestroyImageView(device_, t->view, nullptr);
      free_image(t->image, t->memory);
    }
    for (auto& b : buffers_) free_buffer(b.get());
    if (timestamps_ != VK_NULL_HANDLE) vkDestroyQueryPool(device_, timestamps_, nullptr);
    vkDestroyPipelineLayout(device_, layout_, nullptr);
    vkDestroyDescriptorSetLayout(device_, set_layout_, nullptr);
    if (point_clamp_ != VK_NULL_HANDLE) vkDestroySampler(device_, point_clamp_, nullptr);
    vkDestroyCommandPool(device_, pool_, nullptr);
    vkDestroyDevice(device_, nullptr);
  }
  if (messenger_ != VK_NULL_HANDLE) {
    auto destroy = reinterpret_cast<PFN_vkDestroyDebugUtilsMessengerEXT>(
        vkGetInstanceProcAddr(instance_, "vkDestroyDebugUtilsMessengerEXT"));
    if (destroy != nullptr) destroy(instance_, messenger_, nullptr);
  }
  if (instance_ != VK_NULL_HANDLE) vkDestroyInstance(instance_, nullptr);
}

// A region opened here is closed by end_label on the same command buffer. Both may be called
// without debug utils, so callers need no check of their own.
void Vulkan::begin_label(VkCommandBuffer commands, const char* label) const {
  if (begin_label_ == nullptr) return;
  VkDebugUtilsLabelEXT l = make<VkDebugUtilsLabelEXT>(VK_STRUCTURE_TYPE_DEBUG_UTILS_LABEL_EXT);
  l.pLabelName = label;
  begin_label_(commands, &l);
}

void Vulkan::end_label(VkCommandBuffer commands) const {
  if (end_label_ != nullptr) end_label_(commands);
}

void Vulkan::push_descriptor_set(VkCommandBuffer commands, VkPipelineLayout layout, uint32_t count,
                                 const VkWriteDescriptorSet* writes) const {
  // Vulkan does not allow a push of zero descriptors, so an empty list is skipped. The writes go
  // to set 0, and their dstSet member is ignored for push descriptors.
  if (count > 0) push_descriptors_(commands, VK_PIPELINE_BIND_POINT_COMPUTE, layout, 0, count, writes);
}

// The lock is held from allocation until the device is idle, which is what makes callers take
// turns. `record` runs under it and must not call run() again, directly or through helpers such as
// upload: the mutex is not recursive.
bool Vulkan::run(const std::function<bool(VkCommandBuffer)>& record) {
  std::lock_guard<std::mutex> g(queue_lock_);
  VkCommandBufferAllocateInfo alloc = make<VkCommandBufferAllocateInfo>(VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO);
  alloc.commandPool = pool_;
  alloc.level = VK_COMMAND_BUFFER_LEVEL_PRIMARY;
  alloc.commandBufferCount = 1;
  VkCommandBuffer commands = VK_NULL_HANDLE;
  if (vkAllocateCommandBuffers(device_, &alloc, &commands) != VK_SUCCESS) return false;
  VkCommandBufferBeginInfo begin = make<VkCommandBufferBeginInfo>(VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO);
  begin.flags = VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT;
  bool ok = vkBeginCommandBuffer(commands, &begin) == VK_SUCCESS && record(commands);
  // vkEndCommandBuffer stands first in the expression so that a false from `record` does not
  // short-circuit past it. The false still wins, and nothing is submitted.
  ok = vkEndCommandBuffer(commands) == VK_SUCCESS && ok;
  if (ok) {
    VkSubmitInfo submit = make<VkSubmitInfo>(VK_STRUCTURE_TYPE_SUBMIT_INFO);
    submit.commandBufferCount = 1;
    submit.pCommandBuffers = &commands;
    // Waiting for the queue stands in for a fence. It lets the command buffer be freed right
    // after, and callers release staging memory as soon as run() returns.
    ok = vkQueueSubmit(queue_, 1, &submit, VK_NULL_HANDLE) == VK_SUCCESS && vkQueueWaitIdle(queue_) == VK_SUCCESS;
  }
  vkFreeCommandBuffers(device_, pool_, 1, &commands);
  return ok;
}

// `bits` has bit i set when memory type i suits the resource. The lowest such type having all
// wanted flags wins: with bits 0b110, where type 1 lacks a flag and type 2 has them all, the
// answer is 2. No match gives -1, which callers test before allocating.
int32_t Vulkan::memory_type(uint32_t bits, VkMemoryPropertyFlags wanted) const {
  for (uint32_t i = 0; i < memory_.memoryTypeCount; ++i)
    if ((bits & (1u << i)) && (memory_.memoryTypes[i].propertyFlags & wanted) == wanted) return static_cast<int32_t>(i);
  return -1;
}

bool Vulkan::allocate_buffer(VkDeviceSize size, Buffer* out) {
  *out = Buffer{};
  // Vulkan forbids buffers of size zero. `out` has already been reset by now, so a failed call
  // leaves it empty rather than stale.
  if (size == 0) return false;
  VkBufferCreateInfo info = make<VkBufferCreateInfo>(VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO);
  info.size = size;
  info.usage = VK_BUFFER_USAGE_UNIFORM_BUFFER_BIT | VK_BUFFER_USAGE_STORAGE_BUFFER_BIT |
               VK_BUFFER_USAGE_TRANSFER_SRC_BIT | VK_BUFFER_USAGE_TRANSFER_DST_BIT;
  VkBuffer buffer = VK_NULL_HANDLE;
  if (vkCreateBuffer(device_, &info, nullptr, &buffer) != VK_SUCCESS) return false;
  VkMemoryRequirements req;
  vkGetBufferMemoryRequirements(device_, buffer, &req);
  const int32_t type =
      memory_type(req.memoryTypeBits, VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT);
  VkMemoryAllocateInfo alloc = make<VkMemoryAllocateInfo>(VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO);
  // The allocation takes req.size, which can exceed the requested size through alignment;
  // Buffer::size keeps the requested one.
  alloc.allocationSize = req.size;
  alloc.memoryTypeIndex = static_cast<uint32_t>(type);
  VkDeviceMemory memory = VK_NULL_HANDLE;
  void* mapped = nullptr;
  // The -1 from memory_type was cast to unsigned above, so `type < 0` has to be tested first to
  // keep that index from reaching vkAllocateMemory.
  if (type < 0 || vkAllocateMemory(device_, &alloc, nullptr, &memory) != VK_SUCCESS) {
    vkDestroyBuffer(device_, buffer, nullptr);
    return false;
  }
  if (vkBindBufferMemory(device_, buffer, memory, 0) != VK_SUCCESS ||
      vkMapMemory(device_, memory, 0, VK_WHOLE_SIZE, 0, &mapped) != VK_SUCCESS) {
    vkDestroyBuffer(device_, buffer, nullptr);
    vkFreeMemory(device_, memory, nullptr);
    return false;
  }
  std::memset(mapped, 0, static_cast<size_t>(size));
  *out = Buffer{buffer, memory, mapped, size};
  return true;
}

// The device must have finished with the buffer. Resetting the struct makes a second call on it
// harmless.
void Vulkan::free_buffer(Buffer* buffer) {
  if (buffer->buffer != VK_NULL_HANDLE) vkDestroyBuffer(device_, buffer->buffer, nullptr);
  if (buffer->memory != VK_NULL_HANDLE) vkFreeMemory(device_, buffer->memory, nullptr);  // also unmaps
  *buffer = Buffer{};
}

bool Vulkan::allocate_image(const VkImageCreateInfo& info, VkImage* image, VkDeviceMemory* memory) {
  *image = VK_NULL_HANDLE;
  *memory = VK_NULL_HANDLE;
  if (vkCreateImage(device_, &info, nullptr, image) != VK_SUCCESS) {
    *image = VK_NULL_HANDLE;
    return false;
  }
  VkMemoryRequirements req;
  vkGetImageMemoryRequirements(device_, *image, &req);
  int32_t type = memory_type(req.memoryTypeBits, VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT);
  // Device-local memory is a preference. Wanting no flags matches the first type the image allows,
  // so an image can still be placed where no allowed type is device-local.
  if (type < 0) type = memory_type(req.memoryTypeBits, 0);
  VkMemoryAllocateInfo alloc = make<VkMemoryAllocateInfo>(VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO);
  alloc.allocationSize = req.size;
  alloc.memoryTypeIndex = static_cast<uint32_t>(type);
  if (type < 0 || vkAllocateMemory(device_, &alloc, nullptr, memory) != VK_SUCCESS) {
    *memory = VK_NULL_HANDLE;
  } else if (vkBindImageMemory(device_, *image, *memory, 0) == VK_SUCCESS) {
    return true;
  }
  // Reached when either the allocation or the binding failed. In the first case *memory is null
  // and free_image destroys just the image.
  free_image(*image, *memory);
  *image = VK_NULL_HANDLE;
  *memory = VK_NULL_HANDLE;
  return false;
}

// Takes handles by value, so the caller's copies keep their old values and must not be used again.
// Null handles are skipped.
void Vulkan::free_image(VkImage image, VkDeviceMemory memory) {
  if (image != VK_NULL_HANDLE) vkDestroyImage(device_, image, nullptr);
  if (memory != VK_NULL_HANDLE) vkFreeMemory(device_, memory, nullptr);
}

}  // namespace gpu
