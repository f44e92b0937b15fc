// The GPU tests' harness on the Vulkan layer: buffers, textures and pipelines kept for the test's
// life, uploads and downloads through staging buffers, and one dispatch with the light's bindings.
#include <cstring>

#include "sim/gpu/sim_vulkan.hpp"

namespace gpu {
namespace {

// Vulkan names packed formats from the highest bits down, so B10G11R11 has red in the lowest bits,
// the same layout as R11G11B10_FLOAT. The return after the switch covers a value outside the enum.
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

// Views, barriers and copies must name the aspect the format really has; a d32 texture has depth
// and no colour.
VkImageAspectFlags aspect_of(Format f) {
  return f == Format::d32 ? VK_IMAGE_ASPECT_DEPTH_BIT : VK_IMAGE_ASPECT_COLOR_BIT;
}

// Everything before reaches everything after, for the harness's one-step submissions.
void full_barrier(VkCommandBuffer commands) {
  // The host stage is named beside the device stages so that writes by a copy or dispatch become
  // visible to the CPU through mapped memory. Coherent memory alone does not replace this
  // dependency.
  VkMemoryBarrier barrier = make<VkMemoryBarrier>(VK_STRUCTURE_TYPE_MEMORY_BARRIER);
  barrier.srcAccessMask = VK_ACCESS_MEMORY_WRITE_BIT;
  barrier.dstAccessMask = VK_ACCESS_MEMORY_READ_BIT | VK_ACCESS_MEMORY_WRITE_BIT;
  vkCmdPipelineBarrier(commands, VK_PIPELINE_STAGE_ALL_COMMANDS_BIT | VK_PIPELINE_STAGE_HOST_BIT,
                       VK_PIPELINE_STAGE_ALL_COMMANDS_BIT | VK_PIPELINE_STAGE_HOST_BIT, 0, 1, &barrier, 0, nullptr, 0,
                       nullptr);
}

}  // namespace

// Must agree with vk_format, as upload and download size their staging buffers from it. The
// default covers rg16f, r11g11b10f, d32 and r32f, at 4 bytes; a new format of another size needs
// its own case.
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

// The pointer stays valid when buffers_ grows, because the vector moves the unique_ptrs and not
// the Buffers. Size zero or a failed allocation gives null.
Buffer* Vulkan::make_buffer(VkDeviceSize size) {
  auto b = std::make_unique<Buffer>();
  if (!allocate_buffer(size, b.get())) return nullptr;
  buffers_.push_back(std::move(b));
  return buffers_.back().get();
}

// Creates the image with its memory, then a view, then moves it into the general layout with a
// submission of its own. It therefore goes through run() and cannot be called from inside a record
// callback. The texels are undefined until something is uploaded or written.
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
  if (!allocate_image(info, &t->image, &t->memory)) return nullptr;
  VkImageViewCreateInfo view = make<VkImageViewCreateInfo>(VK_STRUCTURE_TYPE_IMAGE_VIEW_CREATE_INFO);
  view.image = t->image;
  // The view type has to match how the program declares the texture. `array_view` serves a program
  // that declares an array while the texture has a single layer.
  view.viewType = (layers > 1 || array_view) ? VK_IMAGE_VIEW_TYPE_2D_ARRAY : VK_IMAGE_VIEW_TYPE_2D;
  view.format = info.format;
  view.subresourceRange = {aspect_of(format), 0, 1, 0, layers};
  if (vkCreateImageView(device_, &view, nullptr, &t->view) != VK_SUCCESS) {
    // The texture is not yet in textures_, so the image and memory must be released by hand here.
    free_image(t->image, t->memory);
    return nullptr;
  }
  // The plain pointer is taken before the move below empties `t`; the lambda and the return value
  // use it.
  Texture* made = t.get();
  textures_.push_back(std::move(t));  // the Vulkan object frees it from here on

  // Into the general layout, where it stays.
  const bool ok = run([&](VkCommandBuffer commands) {
    VkImageMemoryBarrier barrier = make<VkImageMemoryBarrier>(VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER);
    barrier.dstAccessMask = VK_ACCESS_SHADER_READ_BIT | VK_ACCESS_SHADER_WRITE_BIT | VK_ACCESS_TRANSFER_READ_BIT |
                            VK_ACCESS_TRANSFER_WRITE_BIT;
    // An undefined old layout lets the driver discard the contents, which is fine for a new image
    // and means no earlier access has to be waited for. Later barriers in this harness are plain
    // memory barriers, as the layout does not change again.
    barrier.oldLayout = VK_IMAGE_LAYOUT_UNDEFINED;
    barrier.newLayout = VK_IMAGE_LAYOUT_GENERAL;
    barrier.srcQueueFamilyIndex = barrier.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
    barrier.image = made->image;
    barrier.subresourceRange = view.subresourceRange;
    vkCmdPipelineBarrier(commands, VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT,
                         VK_PIPELINE_STAGE_TRANSFER_BIT | VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT, 0, 0, nullptr, 0,
                         nullptr, 1, &barrier);
    return true;
  });
  // If the transition fails the caller gets null, while the texture remains in textures_ and is
  // freed with the Vulkan object.
  return ok ? made : nullptr;
}

// Copies the single mip level of all layers in one region, in the direction `to_texture` picks.
// The staging buffer must hold the whole texture.
bool Vulkan::copy_texture(const Texture* texture, const Buffer* staging, bool to_texture) {
  return run([&](VkCommandBuffer commands) {
    // Zero bufferRowLength and bufferImageHeight mean tightly packed rows and layers, which is the
    // layout upload and download promise.
    VkBufferImageCopy region{};
    region.imageSubresource = {aspect_of(texture->format), 0, 0, texture->layers};
    region.imageExtent = {texture->width, texture->height, 1};
    // The barrier before the copy waits for earlier dispatches or copies that wrote the texture;
    // the one after it exposes the result to later work and to the CPU.
    full_barrier(commands);
    if (to_texture) {
      vkCmdCopyBufferToImage(commands, staging->buffer, texture->image, VK_IMAGE_LAYOUT_GENERAL, 1, &region);
    } else {
      vkCmdCopyImageToBuffer(commands, texture->image, VK_IMAGE_LAYOUT_GENERAL, staging->buffer, 1, &region);
    }
    full_barrier(commands);
    return true;
  });
}

bool Vulkan::upload(const Texture* texture, const void* texels, size_t bytes) {
  // Widening the width to size_t first makes the whole product 64-bit on 64-bit hosts; in 32 bits,
  // 65536 x 65536 would wrap to 0. A 4 x 2 rg16f texture with 3 layers needs 4 * 2 * 3 * 4 = 96
  // bytes, and any other `bytes` is refused before anything is allocated.
  size_t expected = size_t{texture->width} * texture->height * texture->layers * texel_size(texture->format);
  if (bytes != expected) return false;
  Buffer staging;
  if (!allocate_buffer(bytes, &staging)) return false;
  std::memcpy(staging.mapped, texels, bytes);
  const bool ok = copy_texture(texture, &staging, true);
  // copy_texture has waited for the device by now, so the staging buffer is no longer in use.
  free_buffer(&staging);
  return ok;
}

// An empty vector stands for failure, whether of the staging allocation or of the copy. The bytes
// are copied out of mapped memory before the staging buffer is freed.
std::vector<uint8_t> Vulkan::download(const Texture* texture) {
  size_t bytes = size_t{texture->width} * texture->height * texture->layers * texel_size(texture->format);
  Buffer staging;
  if (!allocate_buffer(bytes, &staging)) return {};
  std::vector<uint8_t> out;
  if (copy_texture(texture, &staging, false)) {
    const auto* p = static_cast<const uint8_t*>(staging.mapped);
    out.assign(p, p + bytes);
  }
  free_buffer(&staging);
  return out;
}

Pipeline* Vulkan::make_pipeline(const std::vector<uint32_t>& spirv, const char* entry_point, std::string* error) {
  auto p = std::make_unique<Pipeline>();
  VkShaderModuleCreateInfo module = make<VkShaderModuleCreateInfo>(VK_STRUCTURE_TYPE_SHADER_MODULE_CREATE_INFO);
  // codeSize counts bytes, not words: a module of 300 words gives 1200.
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
  // The pipeline is built with the same layout_ that run_dispatch pushes descriptors against, so
  // the program's bindings and types must fit that set.
  info.layout = layout_;
  VkResult r = vkCreateComputePipelines(device_, VK_NULL_HANDLE, 1, &info, nullptr, &p->pipeline);
  if (r != VK_SUCCESS) {
    vkDestroyShaderModule(device_, p->module, nullptr);
    *error = "vkCreateComputePipelines failed: " + std::to_string(r);
    return nullptr;
  }
  // The module is kept beside its pipeline, and the destructor destroys both. As with buffers, the
  // returned pointer survives growth of the vector.
  pipelines_.push_back(std::move(p));
  return pipelines_.back().get();
}

bool Vulkan::run_dispatch(const Pipeline* pipeline, const LightBindings& b, uint32_t groups_x, uint32_t groups_y,
                          uint32_t groups_z, VkQueryPool timestamps) {
  // Room for every binding of the set, so the pointers below stay put.
  VkDescriptorBufferInfo buffers[4];
  // The counts follow from LightBindings: 8 textures plus output, accum_out and glow_out make 11
  // images, and with the 4 buffer ranges that is 15 writes. A new parameter has to enlarge these
  // arrays, as the lambdas below do not check bounds.
  VkDescriptorImageInfo images[11];
  VkWriteDescriptorSet writes[15];
  uint32_t n = 0, nb = 0, ni = 0;
  auto buffer = [&](uint32_t binding, VkDescriptorType type, const BufferRange& range) {
    // An unset range adds no write, so that binding stays undefined for this dispatch and the
    // program must not use it. The same goes for a null texture below.
    if (range.buffer == nullptr) return;
    buffers[nb] = {range.buffer->buffer, range.offset, range.size};
    writes[n] = make<VkWriteDescriptorSet>(VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET);
    writes[n].dstBinding = binding;
    writes[n].descriptorCount = 1;
    writes[n].descriptorType = type;
    // The write stores the address of the entry just filled, and the increment then moves on to
    // the next free one. `n` counts writes of both kinds, while nb and ni index their own arrays.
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
  buffer(constant_binding_base + 0, VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER, b.constants);
  for (uint32_t t = 0; t < 8; ++t) image(texture_binding_base + t, VK_DESCRIPTOR_TYPE_SAMPLED_IMAGE, b.textures[t]);
  image(unordered_binding_base + 0, VK_DESCRIPTOR_TYPE_STORAGE_IMAGE, b.output);
  image(unordered_binding_base + 1, VK_DESCRIPTOR_TYPE_STORAGE_IMAGE, b.accum_out);
  buffer(constant_binding_base + 1, VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER, b.game_globals);
  buffer(unordered_binding_base + 2, VK_DESCRIPTOR_TYPE_STORAGE_BUFFER, b.globals_out);
  image(unordered_binding_base + 3, VK_DESCRIPTOR_TYPE_STORAGE_IMAGE, b.glow_out);
  buffer(constant_binding_base + 2, VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER, b.terrain_rows);

  // Capturing the local arrays by reference works because run() calls the lambda and finishes
  // before this function returns.
  return run([&](VkCommandBuffer commands) {
    full_barrier(commands);
    vkCmdBindPipeline(commands, VK_PIPELINE_BIND_POINT_COMPUTE, pipeline->pipeline);
    push_descriptor_set(commands, layout_, n, writes);
    if (timestamps != VK_NULL_HANDLE) {
      // Queries must be reset before they are written again, and timestamps_ is reused by
      // successive timed dispatches.
      vkCmdResetQueryPool(commands, timestamps, 0, 2);
      vkCmdWriteTimestamp(commands, VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT, timestamps, 0);
    }
    vkCmdDispatch(commands, groups_x, groups_y, groups_z);
    // Written once the dispatch has completed. Both timestamps lie between the two full barriers,
    // so the leading wait for earlier work comes before the first one.
    if (timestamps != VK_NULL_HANDLE) vkCmdWriteTimestamp(commands, VK_PIPELINE_STAGE_BOTTOM_OF_PIPE_BIT, timestamps, 1);
    full_barrier(commands);
    return true;
  });
}

// Success means the device finished the work, so outputs can be downloaded or read through
// `mapped` at once.
bool Vulkan::dispatch(const Pipeline* pipeline, const LightBindings& b, uint32_t groups_x, uint32_t groups_y,
                      uint32_t groups_z, std::string* error) {
  const bool ok = run_dispatch(pipeline, b, groups_x, groups_y, groups_z, VK_NULL_HANDLE);
  if (!ok) *error = "the dispatch did not complete";
  return ok;
}

bool Vulkan::dispatch_timed(const Pipeline* pipeline, const LightBindings& b, uint32_t groups_x, uint32_t groups_y,
                            uint32_t groups_z, double* milliseconds, std::string* error) {
  // Checked before anything is recorded: a queue with zero valid bits must not be given timestamp
  // commands, and a period of zero could not be turned into time.
  if (timestamp_bits_ == 0 || properties_.limits.timestampPeriod <= 0.0f) {
    *error = device_name_ + " has no timestamps on its compute queue";
    return false;
  }
  // The pool is made on first use and kept for later calls, then destroyed with the Vulkan object.
  // Its two queries are shared, so timed dispatches should come from one thread at a time.
  if (timestamps_ == VK_NULL_HANDLE) {
    VkQueryPoolCreateInfo info = make<VkQueryPoolCreateInfo>(VK_STRUCTURE_TYPE_QUERY_POOL_CREATE_INFO);
    info.queryType = VK_QUERY_TYPE_TIMESTAMP;
    info.queryCount = 2;
    if (vkCreateQueryPool(device_, &info, nullptr, &timestamps_) != VK_SUCCESS) {
      *error = "the timestamp query pool could not be made";
      return false;
    }
  }
  // Ticks become milliseconds through timestampPeriod, the nanoseconds per tick. With a period of
  // 10, ticks of 1,000 and 251,000 give 250,000 * 10 * 1e-6 = 2.5 ms.
  uint64_t ticks[2] = {0, 0};
  // The results are read after run_dispatch has succeeded; if it fails, the || skips the read,
  // which would otherwise wait on queries that may not have been written.
  if (!run_dispatch(pipeline, b, groups_x, groups_y, groups_z, timestamps_) ||
      vkGetQueryPoolResults(device_, timestamps_, 0, 2, sizeof(ticks), ticks, sizeof(uint64_t),
                            VK_QUERY_RESULT_64_BIT | VK_QUERY_RESULT_WAIT_BIT) != VK_SUCCESS) {
    *error = "the timed dispatch did not complete";
    return false;
  }
  *milliseconds =
      static_cast<double>(ticks[1] - ticks[0]) * static_cast<double>(properties_.limits.timestampPeriod) * 1e-6;
  return true;
}

}  // namespace gpu
