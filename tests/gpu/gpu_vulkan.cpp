#include "gpu/gpu_vulkan.hpp"

#include <cstring>

namespace gpu {
namespace {

// A Vulkan structure of the given type, everything else zero.
template <typename T>
T make(VkStructureType type) {
  T value{};
  value.sType = type;
  return value;
}

constexpr uint32_t constant_bindings[3] = {0, 1, 2};  // b0, b1, b2
constexpr uint32_t texture_binding_base = 16;         // t0..t7
constexpr uint32_t output_binding = 32;               // u0
constexpr uint32_t accum_out_binding = 33;            // u1
constexpr uint32_t globals_out_binding = 34;          // u2
constexpr uint32_t glow_out_binding = 35;             // u3

VkFormat vk_format(Format f) {
  switch (f) {
    case Format::rgba16f:
      return VK_FORMAT_R16G16B16A16_SFLOAT;
    case Format::rg16f:
      return VK_FORMAT_R16G16_SFLOAT;
    case Format::r11g11b10f:
      return VK_FORMAT_B10G11R11_UFLOAT_PACK32;
    case Format::d32:
      return VK_FORMAT_D32_SFLOAT;
    case Format::r32f:
      return VK_FORMAT_R32_SFLOAT;
    case Format::r16f:
      return VK_FORMAT_R16_SFLOAT;
    case Format::r16_unorm:
      return VK_FORMAT_R16_UNORM;
  }
  return VK_FORMAT_UNDEFINED;
}

VkImageAspectFlags aspect_of(Format f) {
  return f == Format::d32 ? VK_IMAGE_ASPECT_DEPTH_BIT : VK_IMAGE_ASPECT_COLOR_BIT;
}

bool has_extension(VkPhysicalDevice device, const char* name) {
  uint32_t count = 0;
  vkEnumerateDeviceExtensionProperties(device, nullptr, &count, nullptr);
  std::vector<VkExtensionProperties> list(count);
  vkEnumerateDeviceExtensionProperties(device, nullptr, &count, list.data());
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

uint32_t texel_size(Format format) {
  switch (format) {
    case Format::rgba16f:
      return 8;
    case Format::r16f:
    case Format::r16_unorm:
      return 2;
    default:
      return 4;
  }
}

VKAPI_ATTR VkBool32 VKAPI_CALL Vulkan::on_message(VkDebugUtilsMessageSeverityFlagBitsEXT,
                                                  VkDebugUtilsMessageTypeFlagsEXT,
                                                  const VkDebugUtilsMessengerCallbackDataEXT* data, void* self) {
  static_cast<Vulkan*>(self)->messages_.emplace_back(data->pMessage != nullptr ? data->pMessage : "");
  return VK_FALSE;
}

Vulkan::Opened Vulkan::open(std::string* why) {
  const char* validation = "VK_LAYER_KHRONOS_validation";
  bool validate = has_layer(validation);
  VkApplicationInfo app = make<VkApplicationInfo>(VK_STRUCTURE_TYPE_APPLICATION_INFO);
  app.pApplicationName = "sunweft-gpu-tests";
  app.apiVersion = VK_API_VERSION_1_1;
  VkInstanceCreateInfo info = make<VkInstanceCreateInfo>(VK_STRUCTURE_TYPE_INSTANCE_CREATE_INFO);
  info.pApplicationInfo = &app;
  const char* debug_utils = VK_EXT_DEBUG_UTILS_EXTENSION_NAME;
  if (validate) {
    info.enabledLayerCount = 1;
    info.ppEnabledLayerNames = &validation;
    info.enabledExtensionCount = 1;
    info.ppEnabledExtensionNames = &debug_utils;
  }
  VkResult r = vkCreateInstance(&info, nullptr, &instance_);
  if (r == VK_ERROR_INCOMPATIBLE_DRIVER || r == VK_ERROR_INITIALIZATION_FAILED) {
    *why = "no Vulkan driver";
    return Opened::no_device;
  }
  if (r != VK_SUCCESS) {
    *why = "vkCreateInstance failed: " + std::to_string(r);
    return Opened::failed;
  }
  if (validate) {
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

  uint32_t count = 0;
  vkEnumeratePhysicalDevices(instance_, &count, nullptr);
  if (count == 0) {
    *why = "no Vulkan device";
    return Opened::no_device;
  }
  std::vector<VkPhysicalDevice> devices(count);
  vkEnumeratePhysicalDevices(instance_, &count, devices.data());
  for (int pass = 0; pass < 2 && physical_ == VK_NULL_HANDLE; ++pass) {
    for (VkPhysicalDevice d : devices) {
      VkPhysicalDeviceProperties p;
      vkGetPhysicalDeviceProperties(d, &p);
      if (pass == 0 && p.deviceType != VK_PHYSICAL_DEVICE_TYPE_CPU) continue;
      if (!has_extension(d, VK_KHR_PUSH_DESCRIPTOR_EXTENSION_NAME)) continue;
      physical_ = d;
      device_name_ = p.deviceName;
      uniform_alignment_ = p.limits.minUniformBufferOffsetAlignment;
      break;
    }
  }
  if (physical_ == VK_NULL_HANDLE) {
    *why = "no Vulkan device has VK_KHR_push_descriptor";
    return Opened::failed;
  }
  VkPhysicalDeviceFeatures features{};
  vkGetPhysicalDeviceFeatures(physical_, &features);
  if (!features.shaderStorageImageExtendedFormats) {
    *why = device_name_ + " lacks shaderStorageImageExtendedFormats";
    return Opened::failed;
  }
  vkGetPhysicalDeviceMemoryProperties(physical_, &memory_);

  uint32_t families = 0;
  vkGetPhysicalDeviceQueueFamilyProperties(physical_, &families, nullptr);
  std::vector<VkQueueFamilyProperties> fam(families);
  vkGetPhysicalDeviceQueueFamilyProperties(physical_, &families, fam.data());
  bool found = false;
  for (uint32_t i = 0; i < families && !found; ++i)
    if (fam[i].queueFlags & VK_QUEUE_COMPUTE_BIT) queue_family_ = i, found = true;
  if (found && fam[queue_family_].timestampValidBits != 0) {
    VkPhysicalDeviceProperties p;
    vkGetPhysicalDeviceProperties(physical_, &p);
    timestamp_period_ = p.limits.timestampPeriod;
  }
  if (!found) {
    *why = device_name_ + " has no compute queue";
    return Opened::failed;
  }

  float priority = 1.0f;
  VkDeviceQueueCreateInfo q = make<VkDeviceQueueCreateInfo>(VK_STRUCTURE_TYPE_DEVICE_QUEUE_CREATE_INFO);
  q.queueFamilyIndex = queue_family_;
  q.queueCount = 1;
  q.pQueuePriorities = &priority;
  VkPhysicalDeviceFeatures enabled{};
  enabled.shaderStorageImageExtendedFormats = VK_TRUE;
  const char* push = VK_KHR_PUSH_DESCRIPTOR_EXTENSION_NAME;
  VkDeviceCreateInfo d = make<VkDeviceCreateInfo>(VK_STRUCTURE_TYPE_DEVICE_CREATE_INFO);
  d.queueCreateInfoCount = 1;
  d.pQueueCreateInfos = &q;
  d.enabledExtensionCount = 1;
  d.ppEnabledExtensionNames = &push;
  d.pEnabledFeatures = &enabled;
  if (vkCreateDevice(physical_, &d, nullptr, &device_) != VK_SUCCESS) {
    *why = "vkCreateDevice failed";
    return Opened::failed;
  }
  vkGetDeviceQueue(device_, queue_family_, 0, &queue_);
  push_descriptors_ =
      reinterpret_cast<PFN_vkCmdPushDescriptorSetKHR>(vkGetDeviceProcAddr(device_, "vkCmdPushDescriptorSetKHR"));

  VkCommandPoolCreateInfo pool = make<VkCommandPoolCreateInfo>(VK_STRUCTURE_TYPE_COMMAND_POOL_CREATE_INFO);
  pool.flags = VK_COMMAND_POOL_CREATE_RESET_COMMAND_BUFFER_BIT;
  pool.queueFamilyIndex = queue_family_;
  vkCreateCommandPool(device_, &pool, nullptr, &pool_);

  // The light's seven parameters as one push-descriptor set.
  std::vector<VkDescriptorSetLayoutBinding> bindings;
  auto add = [&](uint32_t binding, VkDescriptorType type) {
    bindings.push_back({binding, type, 1, VK_SHADER_STAGE_COMPUTE_BIT, nullptr});
  };
  for (uint32_t b : constant_bindings) add(b, VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER);
  for (uint32_t t = 0; t < 8; ++t) add(texture_binding_base + t, VK_DESCRIPTOR_TYPE_SAMPLED_IMAGE);
  add(output_binding, VK_DESCRIPTOR_TYPE_STORAGE_IMAGE);
  add(accum_out_binding, VK_DESCRIPTOR_TYPE_STORAGE_IMAGE);
  add(globals_out_binding, VK_DESCRIPTOR_TYPE_STORAGE_BUFFER);
  add(glow_out_binding, VK_DESCRIPTOR_TYPE_STORAGE_IMAGE);
  VkDescriptorSetLayoutCreateInfo set =
      make<VkDescriptorSetLayoutCreateInfo>(VK_STRUCTURE_TYPE_DESCRIPTOR_SET_LAYOUT_CREATE_INFO);
  set.flags = VK_DESCRIPTOR_SET_LAYOUT_CREATE_PUSH_DESCRIPTOR_BIT_KHR;
  set.bindingCount = static_cast<uint32_t>(bindings.size());
  set.pBindings = bindings.data();
  VkPipelineLayoutCreateInfo layout = make<VkPipelineLayoutCreateInfo>(VK_STRUCTURE_TYPE_PIPELINE_LAYOUT_CREATE_INFO);
  layout.setLayoutCount = 1;
  layout.pSetLayouts = &set_layout_;
  if (push_descriptors_ == nullptr || pool_ == VK_NULL_HANDLE ||
      vkCreateDescriptorSetLayout(device_, &set, nullptr, &set_layout_) != VK_SUCCESS ||
      vkCreatePipelineLayout(device_, &layout, nullptr, &layout_) != VK_SUCCESS) {
    *why = "the light's pipeline layout could not be made";
    return Opened::failed;
  }
  return Opened::ok;
}

Vulkan::~Vulkan() {
  if (device_ != VK_NULL_HANDLE) {
    vkDeviceWaitIdle(device_);
    for (auto& p : pipelines_) {
      vkDestroyPipeline(device_, p->pipeline, nullptr);
      vkDestroyShaderModule(device_, p->module, nullptr);
    }
    for (auto& t : textures_) {
      vkDestroyImageView(device_, t->view, nullptr);
      vkDestroyImage(device_, t->image, nullptr);
      vkFreeMemory(device_, t->memory, nullptr);
    }
    for (auto& b : buffers_) {
      vkDestroyBuffer(device_, b->buffer, nullptr);
      vkFreeMemory(device_, b->memory, nullptr);  // also unmaps
    }
    if (timestamps_ != VK_NULL_HANDLE) vkDestroyQueryPool(device_, timestamps_, nullptr);
    vkDestroyPipelineLayout(device_, layout_, nullptr);
    vkDestroyDescriptorSetLayout(device_, set_layout_, nullptr);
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

int32_t Vulkan::memory_type(uint32_t bits, VkMemoryPropertyFlags wanted) const {
  for (uint32_t i = 0; i < memory_.memoryTypeCount; ++i)
    if ((bits & (1u << i)) && (memory_.memoryTypes[i].propertyFlags & wanted) == wanted) return static_cast<int32_t>(i);
  return -1;
}

Buffer* Vulkan::make_buffer(VkDeviceSize size) {
  auto b = std::make_unique<Buffer>();
  b->size = size;
  VkBufferCreateInfo info = make<VkBufferCreateInfo>(VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO);
  info.size = size;
  info.usage = VK_BUFFER_USAGE_UNIFORM_BUFFER_BIT | VK_BUFFER_USAGE_STORAGE_BUFFER_BIT |
               VK_BUFFER_USAGE_TRANSFER_SRC_BIT | VK_BUFFER_USAGE_TRANSFER_DST_BIT;
  if (vkCreateBuffer(device_, &info, nullptr, &b->buffer) != VK_SUCCESS) return nullptr;
  VkMemoryRequirements req;
  vkGetBufferMemoryRequirements(device_, b->buffer, &req);
  int32_t type =
      memory_type(req.memoryTypeBits, VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT);
  VkMemoryAllocateInfo alloc = make<VkMemoryAllocateInfo>(VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO);
  alloc.allocationSize = req.size;
  alloc.memoryTypeIndex = static_cast<uint32_t>(type);
  if (type < 0 || vkAllocateMemory(device_, &alloc, nullptr, &b->memory) != VK_SUCCESS) {
    vkDestroyBuffer(device_, b->buffer, nullptr);
    return nullptr;
  }
  vkBindBufferMemory(device_, b->buffer, b->memory, 0);
  vkMapMemory(device_, b->memory, 0, VK_WHOLE_SIZE, 0, &b->mapped);
  std::memset(b->mapped, 0, static_cast<size_t>(size));
  buffers_.push_back(std::move(b));
  return buffers_.back().get();
}

Texture* Vulkan::make_texture(Format format, uint32_t width, uint32_t height, uint32_t layers, bool storage,
                              bool array_view) {
  auto t = std::make_unique<Texture>();
  t->format = format;
  t->width = width;
  t->height = height;
  t->layers = layers;
  VkImageCreateInfo info = make<VkImageCreateInfo>(VK_STRUCTURE_TYPE_IMAGE_CREATE_INFO);
  info.imageType = VK_IMAGE_TYPE_2D;
  info.format = vk_format(format);
  info.extent = {width, height, 1};
  info.mipLevels = 1;
  info.arrayLayers = layers;
  info.samples = VK_SAMPLE_COUNT_1_BIT;
  info.tiling = VK_IMAGE_TILING_OPTIMAL;
  info.usage = VK_IMAGE_USAGE_SAMPLED_BIT | VK_IMAGE_USAGE_TRANSFER_SRC_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT |
               (storage ? VkImageUsageFlags{VK_IMAGE_USAGE_STORAGE_BIT} : VkImageUsageFlags{0});
  info.initialLayout = VK_IMAGE_LAYOUT_UNDEFINED;
  if (vkCreateImage(device_, &info, nullptr, &t->image) != VK_SUCCESS) return nullptr;
  VkMemoryRequirements req;
  vkGetImageMemoryRequirements(device_, t->image, &req);
  int32_t type = memory_type(req.memoryTypeBits, VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT);
  if (type < 0) type = memory_type(req.memoryTypeBits, 0);
  VkMemoryAllocateInfo alloc = make<VkMemoryAllocateInfo>(VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO);
  alloc.allocationSize = req.size;
  alloc.memoryTypeIndex = static_cast<uint32_t>(type);
  if (type < 0 || vkAllocateMemory(device_, &alloc, nullptr, &t->memory) != VK_SUCCESS) {
    vkDestroyImage(device_, t->image, nullptr);
    return nullptr;
  }
  vkBindImageMemory(device_, t->image, t->memory, 0);
  VkImageViewCreateInfo view = make<VkImageViewCreateInfo>(VK_STRUCTURE_TYPE_IMAGE_VIEW_CREATE_INFO);
  view.image = t->image;
  view.viewType = (layers > 1 || array_view) ? VK_IMAGE_VIEW_TYPE_2D_ARRAY : VK_IMAGE_VIEW_TYPE_2D;
  view.format = info.format;
  view.subresourceRange = {aspect_of(format), 0, 1, 0, layers};
  vkCreateImageView(device_, &view, nullptr, &t->view);

  // Into the general layout, where it stays.
  VkCommandBuffer commands = begin_commands();
  VkImageMemoryBarrier barrier = make<VkImageMemoryBarrier>(VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER);
  barrier.dstAccessMask = VK_ACCESS_SHADER_READ_BIT | VK_ACCESS_SHADER_WRITE_BIT | VK_ACCESS_TRANSFER_READ_BIT |
                          VK_ACCESS_TRANSFER_WRITE_BIT;
  barrier.oldLayout = VK_IMAGE_LAYOUT_UNDEFINED;
  barrier.newLayout = VK_IMAGE_LAYOUT_GENERAL;
  barrier.srcQueueFamilyIndex = barrier.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
  barrier.image = t->image;
  barrier.subresourceRange = view.subresourceRange;
  vkCmdPipelineBarrier(commands, VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT,
                       VK_PIPELINE_STAGE_TRANSFER_BIT | VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT, 0, 0, nullptr, 0, nullptr,
                       1, &barrier);
  if (!submit_and_wait(commands)) return nullptr;
  textures_.push_back(std::move(t));
  return textures_.back().get();
}

VkCommandBuffer Vulkan::begin_commands() {
  VkCommandBufferAllocateInfo alloc = make<VkCommandBufferAllocateInfo>(VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO);
  alloc.commandPool = pool_;
  alloc.level = VK_COMMAND_BUFFER_LEVEL_PRIMARY;
  alloc.commandBufferCount = 1;
  VkCommandBuffer commands = VK_NULL_HANDLE;
  vkAllocateCommandBuffers(device_, &alloc, &commands);
  VkCommandBufferBeginInfo begin = make<VkCommandBufferBeginInfo>(VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO);
  begin.flags = VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT;
  vkBeginCommandBuffer(commands, &begin);
  return commands;
}

bool Vulkan::submit_and_wait(VkCommandBuffer commands) {
  vkEndCommandBuffer(commands);
  VkSubmitInfo submit = make<VkSubmitInfo>(VK_STRUCTURE_TYPE_SUBMIT_INFO);
  submit.commandBufferCount = 1;
  submit.pCommandBuffers = &commands;
  bool ok = vkQueueSubmit(queue_, 1, &submit, VK_NULL_HANDLE) == VK_SUCCESS && vkQueueWaitIdle(queue_) == VK_SUCCESS;
  vkFreeCommandBuffers(device_, pool_, 1, &commands);
  return ok;
}

bool Vulkan::copy_texture(const Texture* texture, const Buffer* staging, bool to_texture) {
  VkCommandBuffer commands = begin_commands();
  VkBufferImageCopy region{};
  region.imageSubresource = {aspect_of(texture->format), 0, 0, texture->layers};
  region.imageExtent = {texture->width, texture->height, 1};
  VkMemoryBarrier barrier = make<VkMemoryBarrier>(VK_STRUCTURE_TYPE_MEMORY_BARRIER);
  barrier.srcAccessMask = VK_ACCESS_SHADER_WRITE_BIT | VK_ACCESS_TRANSFER_WRITE_BIT | VK_ACCESS_HOST_WRITE_BIT;
  barrier.dstAccessMask = VK_ACCESS_TRANSFER_READ_BIT | VK_ACCESS_TRANSFER_WRITE_BIT;
  vkCmdPipelineBarrier(commands, VK_PIPELINE_STAGE_ALL_COMMANDS_BIT | VK_PIPELINE_STAGE_HOST_BIT,
                       VK_PIPELINE_STAGE_TRANSFER_BIT, 0, 1, &barrier, 0, nullptr, 0, nullptr);
  if (to_texture) {
    vkCmdCopyBufferToImage(commands, staging->buffer, texture->image, VK_IMAGE_LAYOUT_GENERAL, 1, &region);
  } else {
    vkCmdCopyImageToBuffer(commands, texture->image, VK_IMAGE_LAYOUT_GENERAL, staging->buffer, 1, &region);
  }
  barrier.srcAccessMask = VK_ACCESS_TRANSFER_WRITE_BIT;
  barrier.dstAccessMask = VK_ACCESS_SHADER_READ_BIT | VK_ACCESS_SHADER_WRITE_BIT | VK_ACCESS_HOST_READ_BIT;
  vkCmdPipelineBarrier(commands, VK_PIPELINE_STAGE_TRANSFER_BIT,
                       VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT | VK_PIPELINE_STAGE_HOST_BIT, 0, 1, &barrier, 0, nullptr, 0,
                       nullptr);
  return submit_and_wait(commands);
}

bool Vulkan::upload(const Texture* texture, const void* texels, size_t bytes) {
  size_t expected = size_t{texture->width} * texture->height * texture->layers * texel_size(texture->format);
  if (bytes != expected) return false;
  Buffer* staging = make_buffer(bytes);
  if (staging == nullptr) return false;
  std::memcpy(staging->mapped, texels, bytes);
  return copy_texture(texture, staging, true);
}

std::vector<uint8_t> Vulkan::download(const Texture* texture) {
  size_t bytes = size_t{texture->width} * texture->height * texture->layers * texel_size(texture->format);
  Buffer* staging = make_buffer(bytes);
  if (staging == nullptr || !copy_texture(texture, staging, false)) return {};
  const auto* p = static_cast<const uint8_t*>(staging->mapped);
  return std::vector<uint8_t>(p, p + bytes);
}

Pipeline* Vulkan::make_pipeline(const std::vector<uint32_t>& spirv, const char* entry_point, std::string* error) {
  auto p = std::make_unique<Pipeline>();
  VkShaderModuleCreateInfo module = make<VkShaderModuleCreateInfo>(VK_STRUCTURE_TYPE_SHADER_MODULE_CREATE_INFO);
  module.codeSize = spirv.size() * sizeof(uint32_t);
  module.pCode = spirv.data();
  if (vkCreateShaderModule(device_, &module, nullptr, &p->module) != VK_SUCCESS) {
    *error = "vkCreateShaderModule failed";
    return nullptr;
  }
  VkComputePipelineCreateInfo info = make<VkComputePipelineCreateInfo>(VK_STRUCTURE_TYPE_COMPUTE_PIPELINE_CREATE_INFO);
  info.stage = make<VkPipelineShaderStageCreateInfo>(VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO);
  info.stage.stage = VK_SHADER_STAGE_COMPUTE_BIT;
  info.stage.module = p->module;
  info.stage.pName = entry_point;
  info.layout = layout_;
  VkResult r = vkCreateComputePipelines(device_, VK_NULL_HANDLE, 1, &info, nullptr, &p->pipeline);
  if (r != VK_SUCCESS) {
    vkDestroyShaderModule(device_, p->module, nullptr);
    *error = "vkCreateComputePipelines failed: " + std::to_string(r);
    return nullptr;
  }
  pipelines_.push_back(std::move(p));
  return pipelines_.back().get();
}

void Vulkan::record_dispatch(VkCommandBuffer commands, const Pipeline* pipeline, const LightBindings& b,
                             uint32_t groups_x, uint32_t groups_y, uint32_t groups_z, VkQueryPool timestamps) {
  // Room for every binding of the set, so the pointers below stay put.
  VkDescriptorBufferInfo buffers[4];
  VkDescriptorImageInfo images[11];
  VkWriteDescriptorSet writes[15];
  uint32_t n = 0, nb = 0, ni = 0;
  auto buffer = [&](uint32_t binding, VkDescriptorType type, const BufferRange& range) {
    if (range.buffer == nullptr) return;
    buffers[nb] = {range.buffer->buffer, range.offset, range.size};
    writes[n] = make<VkWriteDescriptorSet>(VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET);
    writes[n].dstBinding = binding;
    writes[n].descriptorCount = 1;
    writes[n].descriptorType = type;
    writes[n].pBufferInfo = &buffers[nb++];
    ++n;
  };
  auto image = [&](uint32_t binding, VkDescriptorType type, const Texture* texture) {
    if (texture == nullptr) return;
    images[ni] = {VK_NULL_HANDLE, texture->view, VK_IMAGE_LAYOUT_GENERAL};
    writes[n] = make<VkWriteDescriptorSet>(VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET);
    writes[n].dstBinding = binding;
    writes[n].descriptorCount = 1;
    writes[n].descriptorType = type;
    writes[n].pImageInfo = &images[ni++];
    ++n;
  };
  buffer(constant_bindings[0], VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER, b.constants);
  for (uint32_t t = 0; t < 8; ++t) image(texture_binding_base + t, VK_DESCRIPTOR_TYPE_SAMPLED_IMAGE, b.textures[t]);
  image(output_binding, VK_DESCRIPTOR_TYPE_STORAGE_IMAGE, b.output);
  image(accum_out_binding, VK_DESCRIPTOR_TYPE_STORAGE_IMAGE, b.accum_out);
  buffer(constant_bindings[1], VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER, b.game_globals);
  buffer(globals_out_binding, VK_DESCRIPTOR_TYPE_STORAGE_BUFFER, b.globals_out);
  image(glow_out_binding, VK_DESCRIPTOR_TYPE_STORAGE_IMAGE, b.glow_out);
  buffer(constant_bindings[2], VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER, b.terrain_rows);

  VkMemoryBarrier before = make<VkMemoryBarrier>(VK_STRUCTURE_TYPE_MEMORY_BARRIER);
  before.srcAccessMask = VK_ACCESS_HOST_WRITE_BIT | VK_ACCESS_TRANSFER_WRITE_BIT;
  before.dstAccessMask = VK_ACCESS_SHADER_READ_BIT | VK_ACCESS_UNIFORM_READ_BIT | VK_ACCESS_SHADER_WRITE_BIT;
  vkCmdPipelineBarrier(commands, VK_PIPELINE_STAGE_HOST_BIT | VK_PIPELINE_STAGE_TRANSFER_BIT,
                       VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT, 0, 1, &before, 0, nullptr, 0, nullptr);
  vkCmdBindPipeline(commands, VK_PIPELINE_BIND_POINT_COMPUTE, pipeline->pipeline);
  if (n > 0) push_descriptors_(commands, VK_PIPELINE_BIND_POINT_COMPUTE, layout_, 0, n, writes);
  if (timestamps != VK_NULL_HANDLE) {
    vkCmdResetQueryPool(commands, timestamps, 0, 2);
    vkCmdWriteTimestamp(commands, VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT, timestamps, 0);
  }
  vkCmdDispatch(commands, groups_x, groups_y, groups_z);
  if (timestamps != VK_NULL_HANDLE) vkCmdWriteTimestamp(commands, VK_PIPELINE_STAGE_BOTTOM_OF_PIPE_BIT, timestamps, 1);
  VkMemoryBarrier after = make<VkMemoryBarrier>(VK_STRUCTURE_TYPE_MEMORY_BARRIER);
  after.srcAccessMask = VK_ACCESS_SHADER_WRITE_BIT;
  after.dstAccessMask = VK_ACCESS_HOST_READ_BIT | VK_ACCESS_TRANSFER_READ_BIT;
  vkCmdPipelineBarrier(commands, VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT,
                       VK_PIPELINE_STAGE_HOST_BIT | VK_PIPELINE_STAGE_TRANSFER_BIT, 0, 1, &after, 0, nullptr, 0,
                       nullptr);
}

bool Vulkan::dispatch(const Pipeline* pipeline, const LightBindings& b, uint32_t groups_x, uint32_t groups_y,
                      uint32_t groups_z, std::string* error) {
  VkCommandBuffer commands = begin_commands();
  record_dispatch(commands, pipeline, b, groups_x, groups_y, groups_z, VK_NULL_HANDLE);
  if (!submit_and_wait(commands)) {
    *error = "the dispatch did not complete";
    return false;
  }
  return true;
}

bool Vulkan::dispatch_timed(const Pipeline* pipeline, const LightBindings& b, uint32_t groups_x, uint32_t groups_y,
                            uint32_t groups_z, double* milliseconds, std::string* error) {
  if (timestamp_period_ <= 0.0f) {
    *error = device_name_ + " has no timestamps on its compute queue";
    return false;
  }
  if (timestamps_ == VK_NULL_HANDLE) {
    VkQueryPoolCreateInfo info = make<VkQueryPoolCreateInfo>(VK_STRUCTURE_TYPE_QUERY_POOL_CREATE_INFO);
    info.queryType = VK_QUERY_TYPE_TIMESTAMP;
    info.queryCount = 2;
    if (vkCreateQueryPool(device_, &info, nullptr, &timestamps_) != VK_SUCCESS) {
      *error = "the timestamp query pool could not be made";
      return false;
    }
  }
  VkCommandBuffer commands = begin_commands();
  record_dispatch(commands, pipeline, b, groups_x, groups_y, groups_z, timestamps_);
  uint64_t ticks[2] = {0, 0};
  if (!submit_and_wait(commands) ||
      vkGetQueryPoolResults(device_, timestamps_, 0, 2, sizeof(ticks), ticks, sizeof(uint64_t),
                            VK_QUERY_RESULT_64_BIT | VK_QUERY_RESULT_WAIT_BIT) != VK_SUCCESS) {
    *error = "the timed dispatch did not complete";
    return false;
  }
  *milliseconds = static_cast<double>(ticks[1] - ticks[0]) * static_cast<double>(timestamp_period_) * 1e-6;
  return true;
}

}  // namespace gpu
