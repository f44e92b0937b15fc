// The GPU backend's objects: resources, views, layouts, pipelines and timestamp heaps as Vulkan
// objects, and texture contents through staging buffers.
#include "sim/gpu/sim_gpu_backend.hpp"

#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "sim/gpu/sim_gpu_translate.hpp"
#include "sim/gpu/sim_spirv.hpp"

namespace sim {
namespace {

namespace tr = gpu_translate;
using gpu::make;

// Counts of 0 in a description mean one: a texture given with levels 0 has a single mip level.
// Read the counts through these two helpers rather than from the description, since
// run_contents_backend_locked takes a remainder and a quotient by levels_of and would divide by
// zero.
uint32_t levels_of(const host::resource_desc& d) { return d.texture.levels == 0 ? 1 : d.texture.levels; }
uint32_t layers_of(const host::resource_desc& d) {
  return d.texture.depth_or_layers == 0 ? 1 : d.texture.depth_or_layers;
}

// A cube needs square faces and six layers for them. create_resource sets the image's cube flag
// from this test and create_view repeats it, so a cube view is never asked of an image created
// without the flag.
bool cube_compatible(const host::resource_desc& d) { return d.texture.width == d.texture.height && layers_of(d) >= 6; }

}  // namespace

// A null vulkan gives a null device, so the caller has to check the result. The pointer must still
// be valid when the device is destroyed, because the destructor waits and frees through it.
std::unique_ptr<GpuDevice> make_gpu_device(gpu::Vulkan* vulkan) {
  return vulkan != nullptr ? std::make_unique<VulkanGpuDevice>(vulkan) : nullptr;
}

VulkanGpuDevice::VulkanGpuDevice(gpu::Vulkan* vulkan) : vulkan_(vulkan) {}

VulkanGpuDevice::~VulkanGpuDevice() {
  std::lock_guard<std::mutex> g(lock_);
  VkDevice d = vulkan_->device();
  // Work still running on the GPU may use the objects below, and Vulkan forbids destroying an
  // object in use, so the wait comes before the first destroy call.
  vkDeviceWaitIdle(d);
  for (auto& [h, p] : pipelines_)
    for (auto& [key, v] : p.variants) {
      vkDestroyPipeline(d, v.pipeline, nullptr);
      vkDestroyShaderModule(d, v.module, nullptr);
    }
  for (auto& [h, l] : layouts_) {
    vkDestroyPipelineLayout(d, l.layout, nullptr);
    vkDestroyDescriptorSetLayout(d, l.set, nullptr);
  }
  for (auto& [h, v] : views_)
    if (v.view != VK_NULL_HANDLE) vkDestroyImageView(d, v.view, nullptr);
  // Views were destroyed just above, before the images they refer to. Both free calls are made
  // whatever the resource's type, so each has to accept the untouched members of a resource of the
  // other kind.
  for (auto& [h, r] : resources_) {
    vulkan_->free_buffer(&r.buffer);
    vulkan_->free_image(r.image, r.memory);
  }
  for (auto& [h, q] : query_heaps_) vkDestroyQueryPool(d, q.pool, nullptr);
}

// The caller must already hold lock_. It is a plain std::mutex, so taking it again here, or
// calling errors() from a locked method, would deadlock.
void VulkanGpuDevice::error_backend_locked(std::string text) { errors_.push_back(std::move(text)); }

// Returns a copy made under the lock, so the caller can read it while other threads append. The
// list is not cleared by reading.
std::vector<std::string> VulkanGpuDevice::errors() const {
  std::lock_guard<std::mutex> g(lock_);
  return errors_;
}

std::vector<std::string> VulkanGpuDevice::validation_messages() const { return vulkan_->validation_messages(); }

uint64_t VulkanGpuDevice::timestamp_frequency() const {
  const double period = vulkan_->properties().limits.timestampPeriod;  // nanoseconds per tick
  // Turns nanoseconds per tick into ticks per second: a period of 10 gives 1e9 / 10 = 100000000. A
  // period of 0 gives 0 instead of a division by zero, so callers should expect a frequency of 0.
  return period > 0 ? static_cast<uint64_t>(std::llround(1e9 / period)) : 0;
}

// ---- Resources ----------------------------------------------------------------------------

bool VulkanGpuDevice::create_resource(uint64_t handle, const host::resource_desc& desc,
                                      const host::subresource_data* initial, uint32_t state) {
  // The resource is built in a local and put in the map as the last step, under the lock. A
  // failure on the way returns false and leaves no record for the handle. Initial data is taken
  // for buffers; textures start as zeros.
  Resource r;
  r.desc = desc;
  r.state = state;
  if (desc.type == host::resource_type::buffer) {
    if (!vulkan_->allocate_buffer(desc.buffer.size, &r.buffer)) return false;
    // The buffer stays mapped, so initial data is a plain copy without a staging buffer. The
    // source must hold the full desc.buffer.size bytes.
    if (initial != nullptr && initial->data != nullptr)
      std::memcpy(r.buffer.mapped, initial->data, static_cast<size_t>(desc.buffer.size));
    std::lock_guard<std::mutex> g(lock_);
    resources_[handle] = r;
    return true;
  }
  r.format = tr::image_format(desc.texture.format);
  // What passes is a single-sampled 2D texture of non-zero size in a format the translation knows.
  // A sample count of 0 passes too and is treated as one.
  if (desc.type != host::resource_type::texture_2d || r.format == VK_FORMAT_UNDEFINED || desc.texture.width == 0 ||
      desc.texture.height == 0 || desc.texture.samples > 1)
    return false;
  r.mutable_format = tr::mutable_format(desc.texture.format);
  // The transfer bits are needed whatever the game asked for: the clear below and
  // write_subresource write to the image as a transfer destination, and read_subresource reads it
  // as a source.
  r.usage = VK_IMAGE_USAGE_SAMPLED_BIT | VK_IMAGE_USAGE_TRANSFER_SRC_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT;
  if (desc.usage & host::usage::unordered_access) r.usage |= VK_IMAGE_USAGE_STORAGE_BIT;
  VkImageCreateInfo info = make<VkImageCreateInfo>(VK_STRUCTURE_TYPE_IMAGE_CREATE_INFO);
  // Mutable lets create_view choose another format of the same texel size. Extended usage lets the
  // image carry a usage, such as storage, that its own format lacks but a view's format supports;
  // create_view then checks each view's format against its use.
  if (r.mutable_format) info.flags |= VK_IMAGE_CREATE_MUTABLE_FORMAT_BIT | VK_IMAGE_CREATE_EXTENDED_USAGE_BIT;
  if (cube_compatible(desc)) info.flags |= VK_IMAGE_CREATE_CUBE_COMPATIBLE_BIT;
  info.imageType = VK_IMAGE_TYPE_2D;
  info.format = r.format;
  info.extent = {desc.texture.width, desc.texture.height, 1};
  info.mipLevels = levels_of(desc);
  info.arrayLayers = layers_of(desc);
  info.samples = VK_SAMPLE_COUNT_1_BIT;
  info.tiling = VK_IMAGE_TILING_OPTIMAL;
  info.usage = r.usage;
  info.initialLayout = VK_IMAGE_LAYOUT_UNDEFINED;
  VkImageFormatProperties supported;
  // Asks the driver about this exact mix of format, usage and flags first, since creating an image
  // with an unsupported mix is invalid in Vulkan rather than a reliable error. Just the result
  // code is used, not the limits returned.
  if (vkGetPhysicalDeviceImageFormatProperties(vulkan_->physical(), info.format, info.imageType, info.tiling,
                                               info.usage, info.flags, &supported) != VK_SUCCESS ||
      !vulkan_->allocate_image(info, &r.image, &r.memory))
    return false;

  // Zeroed, as a committed resource is, then into the layout of its initial state.
  const bool cleared = vulkan_->run([&](VkCommandBuffer commands) {
    // Coming from the undefined layout discards the old contents, which is fine for memory about
    // to be cleared. The clear needs the image in the transfer destination layout, so this barrier
    // has to precede it.
    VkImageMemoryBarrier b =
        whole_image_barrier(r.image, VK_IMAGE_LAYOUT_UNDEFINED, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL);
    vkCmdPipelineBarrier(commands, VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT, VK_PIPELINE_STAGE_TRANSFER_BIT, 0, 0, nullptr, 0,
                         nullptr, 1, &b);
    const VkClearColorValue zero{};
    vkCmdClearColorImage(commands, r.image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, &zero, 1, &b.subresourceRange);
    // The layout reached here must be the one for r.state, because transition_backend_locked
    // derives the old layout of its next barrier from that field and not from the image.
    b = whole_image_barrier(r.image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, tr::layout_of(state));
    vkCmdPipelineBarrier(commands, VK_PIPELINE_STAGE_TRANSFER_BIT, VK_PIPELINE_STAGE_ALL_COMMANDS_BIT, 0, 0, nullptr, 0,
                         nullptr, 1, &b);
    return true;
  });
  // The image is not in the map yet, so neither destroy_resource nor the destructor would find it;
  // it has to be freed here.
  if (!cleared) {
    vulkan_->free_image(r.image, r.memory);
    return false;
  }
  std::lock_guard<std::mutex> g(lock_);
  resources_[handle] = r;
  return true;
}

void VulkanGpuDevice::destroy_resource(uint64_t handle) {
  std::lock_guard<std::mutex> g(lock_);
  auto it = resources_.find(handle);
  if (it == resources_.end()) return;
  // Its views go with it; their records stay, so that a later use says what happened.
  for (auto& [h, v] : views_) {
    // Clearing both fields keeps destroy_view and the destructor from destroying the view a second
    // time, and keeps a later resource from being matched by the old handle. Views are destroyed
    // before the image below them.
    if (v.resource != handle) continue;
    if (v.view != VK_NULL_HANDLE) vkDestroyImageView(vulkan_->device(), v.view, nullptr);
    v.view = VK_NULL_HANDLE;
    v.resource = 0;
  }
  vulkan_->free_buffer(&it->second.buffer);
  vulkan_->free_image(it->second.image, it->second.memory);
  resources_.erase(it);
}

// Gives direct access to a buffer's mapped memory; a texture or an unknown handle gives false and
// leaves the outputs untouched. The lock covers the lookup, not the use of the pointer, which ends
// with destroy_resource.
bool VulkanGpuDevice::buffer_bytes(uint64_t handle, uint8_t** data, size_t* size) {
  std::lock_guard<std::mutex> g(lock_);
  auto it = resources_.find(handle);
  if (it == resources_.end() || it->second.buffer.mapped == nullptr) return false;
  *data = static_cast<uint8_t*>(it->second.buffer.mapped);
  *size = static_cast<size_t>(it->second.buffer.size);
  return true;
}

// ---- Views --------------------------------------------------------------------------------

bool VulkanGpuDevice::create_view(uint64_t handle, uint64_t resource, uint32_t usage,
                                  const host::resource_view_desc& desc) {
  // Checks the description against the resource and records the view in views_ when it passes. A
  // rejected view leaves no record. The lock is held from the lookup to the insertion, so the
  // resource cannot be destroyed in between.
  View v;
  v.resource = resource;
  v.storage = (usage & host::usage::unordered_access) != 0;
  const bool for_shaders = v.storage || (usage & host::usage::shader_resource) != 0;
  std::lock_guard<std::mutex> g(lock_);
  auto it = resources_.find(resource);
  if (it == resources_.end()) return false;
  const Resource& r = it->second;
  // Such a view is accepted and recorded with its resource but gets no Vulkan object, so code that
  // finds it in views_ must expect a null view.
  if (!for_shaders) {  // render targets and depth-stencil views: nothing to run them with
    views_[handle] = v;
    return true;
  }

  if (r.desc.type == host::resource_type::buffer) {
    // Raw (R32_TYPELESS) and structured views are storage-buffer ranges; typed views are not run.
    if (desc.type != host::resource_view_type::buffer ||
        (desc.format != host::fmt::r32_typeless && desc.format != host::fmt::unknown))
      return false;
    // UINT64_MAX means the rest of the buffer: in a buffer of 256 bytes, offset 64 gives 192. The
    // min keeps an offset past the end from wrapping round; it gives size 0, which is rejected
    // below.
    const uint64_t size = desc.buffer.size == UINT64_MAX
                              ? r.desc.buffer.size - std::min(desc.buffer.offset, r.desc.buffer.size)
                              : desc.buffer.size;
    // The offset is compared first so that the subtraction after it cannot wrap. Writing the test
    // as offset + size > total could overflow for large sizes. The alignment is the device's own
    // limit, so an offset accepted on one GPU may fail on another.
    if (desc.buffer.offset > r.desc.buffer.size || size > r.desc.buffer.size - desc.buffer.offset || size == 0 ||
        desc.buffer.offset % vulkan_->properties().limits.minStorageBufferOffsetAlignment != 0)
      return false;
    // A buffer view is just a range; no Vulkan object is made and v.view stays null. The flag
    // tells it apart from the other records without one.
    v.buffer = true;
    v.offset = desc.buffer.offset;
    v.size = size;
    views_[handle] = v;
    return true;
  }

  using VT = host::resource_view_type;
  VkImageViewType type;
  switch (desc.type) {
    case VT::texture_2d:
      type = VK_IMAGE_VIEW_TYPE_2D;
      break;
    case VT::texture_2d_array:
      type = VK_IMAGE_VIEW_TYPE_2D_ARRAY;
      break;
    case VT::texture_cube:
      type = VK_IMAGE_VIEW_TYPE_CUBE;
      break;
    case VT::texture_cube_array:
      type = VK_IMAGE_VIEW_TYPE_CUBE_ARRAY;
      break;
    default:
      return false;
  }
  // The view's format: the resource's own when none is named; another of the same size only on a
  // mutable image; and one that supports the use.
  v.format = desc.format == host::fmt::unknown ? r.format : tr::view_format(desc.format);
  if (v.format == VK_FORMAT_UNDEFINED ||
      (v.format != r.format && (!r.mutable_format || tr::texel_bytes(v.format) != tr::texel_bytes(r.format))))
    return false;
  VkFormatProperties features;
  vkGetPhysicalDeviceFormatProperties(vulkan_->physical(), v.format, &features);
  const VkImageUsageFlags view_usage = v.storage ? VK_IMAGE_USAGE_STORAGE_BIT : VK_IMAGE_USAGE_SAMPLED_BIT;
  const VkFormatFeatureFlags needed =
      v.storage ? VK_FORMAT_FEATURE_STORAGE_IMAGE_BIT : VK_FORMAT_FEATURE_SAMPLED_IMAGE_BIT;
  // Two separate conditions: the image must have been created with the usage, and the view's
  // format must support it with optimal tiling, which is the tiling create_resource uses. The
  // second matters because an extended-usage image can carry a usage its formats do not all
  // support.
  if ((r.usage & view_usage) == 0 || (features.optimalTilingFeatures & needed) == 0) return false;

  const uint32_t levels = levels_of(r.desc), layers = layers_of(r.desc);
  const host::resource_view_desc::texture_part& t = desc.texture;
  // UINT32_MAX means the rest: with 10 levels and first_level 3 the count is 7. A first_level of
  // 12 is held to 10 by the min, giving 0, and the range test below rejects it.
  const uint32_t level_count = t.levels == UINT32_MAX ? levels - std::min(t.first_level, levels) : t.levels;
  const uint32_t layer_count = t.layers == UINT32_MAX ? layers - std::min(t.first_layer, layers) : t.layers;
  const bool cube = type == VK_IMAGE_VIEW_TYPE_CUBE || type == VK_IMAGE_VIEW_TYPE_CUBE_ARRAY;
  // Each first index is checked before it is subtracted, so the differences cannot wrap. A plain
  // 2D view takes exactly one layer, a cube exactly six, and a cube array a multiple of six: 12
  // layers are two cubes.
  if (t.first_level >= levels || level_count == 0 || level_count > levels - t.first_level || t.first_layer >= layers ||
      layer_count == 0 || layer_count > layers - t.first_layer || (type == VK_IMAGE_VIEW_TYPE_2D && layer_count != 1) ||
      (cube && (!cube_compatible(r.desc) || layer_count % 6 != 0)) ||
      (type == VK_IMAGE_VIEW_TYPE_CUBE && layer_count != 6))
    return false;
  VkImageViewUsageCreateInfo restricted =
      make<VkImageViewUsageCreateInfo>(VK_STRUCTURE_TYPE_IMAGE_VIEW_USAGE_CREATE_INFO);
  // Without this the view would inherit the image's whole usage, including storage, which the
  // view's format may not support. Narrowing it to the one use checked above keeps views such as
  // sampled ones valid on extended-usage images.
  restricted.usage = view_usage;
  VkImageViewCreateInfo info = make<VkImageViewCreateInfo>(VK_STRUCTURE_TYPE_IMAGE_VIEW_CREATE_INFO);
  info.pNext = &restricted;
  info.image = r.image;
  info.viewType = type;
  info.format = v.format;
  info.subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, t.first_level, level_count, t.first_layer, layer_count};
  if (vkCreateImageView(vulkan_->device(), &info, nullptr, &v.view) != VK_SUCCESS) return false;
  views_[handle] = v;
  return true;
}

void VulkanGpuDevice::destroy_view(uint64_t handle) {
  std::lock_guard<std::mutex> g(lock_);
  auto it = views_.find(handle);
  if (it == views_.end()) return;
  // The view is null for buffer ranges, for render-target and depth-stencil records, and for views
  // whose resource was destroyed first.
  if (it->second.view != VK_NULL_HANDLE) vkDestroyImageView(vulkan_->device(), it->second.view, nullptr);
  views_.erase(it);
}

// ---- Layouts and pipelines ----------------------------------------------------------------

bool VulkanGpuDevice::create_layout(uint64_t handle, uint32_t count, const host::pipeline_layout_param* params) {
  using T = host::pipeline_layout_param_type;
  // Three outcomes: true with an entry in layouts_, false for a conflict or a Vulkan failure, and
  // true without an entry for a layout this backend does not run. In the last case create_pipeline
  // finds no layout and likewise accepts the pipeline without recording it.
  VkDevice d = vulkan_->device();
  Layout l;
  // The static samplers made so far go again with the layout that is not made.
  struct Samplers {
    // This guard points at l.samplers and is declared after l, so it is destroyed first, while the
    // vector still exists. It covers the early returns that answer true as well as the failures.
    VkDevice device;
    std::vector<VkSampler>* made;
    bool kept = false;
    ~Samplers() {
      if (!kept)
        for (VkSampler s : *made) vkDestroySampler(device, s, nullptr);
    }
  } samplers{d, &l.samplers};
  std::vector<VkDescriptorSetLayoutBinding> bindings;
  // Indices rather than pointers, because both vectors can still grow and move their elements
  // while parameters are being read.
  std::vector<std::pair<size_t, size_t>> immutable;  // a binding and its static sampler in l.samplers
  std::vector<VkPushConstantRange> constants;
  uint32_t constants_bytes = 0;
  auto bind = [&](uint32_t binding, VkDescriptorType type) {
    for (const auto& b : bindings)
      if (b.binding == binding) return false;  // two parameters on one register
    // Each register becomes its own binding with one descriptor. A range is therefore spread over
    // consecutive bindings instead of being one binding with an array.
    bindings.push_back({binding, type, 1, VK_SHADER_STAGE_COMPUTE_BIT, nullptr});
    return true;
  };
  for (uint32_t i = 0; i < count; ++i) {
    const host::pipeline_layout_param& p = params[i];
    LayoutParam lp;
    lp.type = p.type;
    if (p.type == T::push_constants) {
      if ((p.push_constants.visibility & host::stage::compute) == 0) return true;  // not one to run
      // Constant blocks are packed one after another in a single push-constant space, offsets in
      // bytes and counts in 32-bit values. Blocks of 4 and 2 values get offsets 0 and 16, sizes 16
      // and 8, and leave constants_bytes at 24.
      lp.constants_offset = constants_bytes;
      lp.constants_count = p.push_constants.count;
      constants.push_back({VK_SHADER_STAGE_COMPUTE_BIT, constants_bytes, p.push_constants.count * 4});
      constants_bytes += p.push_constants.count * 4;
      l.params.push_back(lp);
      continue;
    }
    if (p.type == T::push_descriptors_with_static_samplers) {
      // Its sampler ranges become immutable samplers of the set, which nothing pushes; a range of
      // another type, or samplers that are not static, the backend does not run.
      const auto& with = p.descriptor_table_with_static_samplers;
      for (uint32_t k = 0; k < with.count; ++k) {
        const host::descriptor_range_with_static_samplers& r = with.ranges[k];
        // A range with no fixed count cannot be spread over single bindings, so UINT32_MAX is
        // turned away with the other unsupported forms. Returning here answers true without
        // recording the layout.
        if (r.range.type != host::descriptor_type::sampler || r.static_samplers == nullptr ||
            (r.range.visibility & host::stage::compute) == 0 || r.range.count == UINT32_MAX || r.range.array_size > 1)
          return true;
        for (uint32_t n = 0; n < r.range.count; ++n) {
          VkSamplerCreateInfo info;
          VkSampler sampler = VK_NULL_HANDLE;
          if (!gpu_translate::sampler_of(r.static_samplers[n], &info) ||
              vkCreateSampler(d, &info, nullptr, &sampler) != VK_SUCCESS)
            return false;
          // The sampler is handed to the vector before bind can fail, so that the guard destroys
          // it on a register conflict.
          l.samplers.push_back(sampler);
          if (!bind(gpu::sampler_binding_base + r.range.dx_register_index + n, VK_DESCRIPTOR_TYPE_SAMPLER))
            return false;
          immutable.push_back({bindings.size() - 1, l.samplers.size() - 1});
        }
      }
      // The entry carries no descriptors but is still added, so that an index into l.params stays
      // the index of the parameter in the layout description.
      l.params.push_back(lp);
      continue;
    }
    const host::descriptor_range* ranges = nullptr;
    uint32_t range_count = 0;
    if (p.type == T::push_descriptors) {
      ranges = &p.push_descriptors;
      range_count = 1;
    } else if (p.type == T::push_descriptors_with_ranges) {
      ranges = p.descriptor_table.ranges;
      range_count = p.descriptor_table.count;
    } else {
      return true;  // tables: the game's layouts, which run nothing here
    }
    for (uint32_t k = 0; k < range_count; ++k) {
      const host::descriptor_range& range = ranges[k];
      VkDescriptorType type;
      uint32_t base = 0;
      if ((range.visibility & host::stage::compute) == 0 || range.count == UINT32_MAX || range.array_size > 1 ||
          !gpu_translate::descriptor_of(range.type, &type, &base))
        return true;
      for (uint32_t n = 0; n < range.count; ++n) {
        // The base for the descriptor type keeps registers of different types apart in one set. A
        // range of 3 starting at register 2 takes bindings base + 2, base + 3 and base + 4.
        const uint32_t binding = base + range.dx_register_index + n;
        if (!bind(binding, type)) return false;
        lp.descriptors.push_back({binding, type});
      }
    }
    l.params.push_back(lp);
  }
  // Done once both vectors have their final size, as adding another sampler could move the storage
  // and leave earlier pointers dangling. The pointers are read by the set layout's creation below.
  for (const auto& [binding, sampler] : immutable) bindings[binding].pImmutableSamplers = &l.samplers[sampler];

  VkDescriptorSetLayoutCreateInfo set =
      make<VkDescriptorSetLayoutCreateInfo>(VK_STRUCTURE_TYPE_DESCRIPTOR_SET_LAYOUT_CREATE_INFO);
  // Descriptors for this set are pushed straight into a command buffer, so no descriptor pool or
  // allocated set is involved.
  set.flags = VK_DESCRIPTOR_SET_LAYOUT_CREATE_PUSH_DESCRIPTOR_BIT_KHR;
  set.bindingCount = static_cast<uint32_t>(bindings.size());
  set.pBindings = bindings.data();
  if (vkCreateDescriptorSetLayout(d, &set, nullptr, &l.set) != VK_SUCCESS) return false;
  VkPipelineLayoutCreateInfo info = make<VkPipelineLayoutCreateInfo>(VK_STRUCTURE_TYPE_PIPELINE_LAYOUT_CREATE_INFO);
  info.setLayoutCount = 1;
  info.pSetLayouts = &l.set;
  info.pushConstantRangeCount = static_cast<uint32_t>(constants.size());
  info.pPushConstantRanges = constants.data();
  if (vkCreatePipelineLayout(d, &info, nullptr, &l.layout) != VK_SUCCESS) {
    // The guard looks after the samplers alone, so the set layout has to be destroyed here by
    // hand.
    vkDestroyDescriptorSetLayout(d, l.set, nullptr);
    return false;
  }
  // From here on the samplers belong to the stored layout and destroy_layout releases them.
  // Without this the guard would destroy them on return and the stored handles would be stale.
  samplers.kept = true;
  std::lock_guard<std::mutex> g(lock_);
  layouts_[handle] = l;
  return true;
}

void VulkanGpuDevice::destroy_layout(uint64_t handle) {
  std::lock_guard<std::mutex> g(lock_);
  auto it = layouts_.find(handle);
  if (it == layouts_.end()) return;
  vkDestroyPipelineLayout(vulkan_->device(), it->second.layout, nullptr);
  vkDestroyDescriptorSetLayout(vulkan_->device(), it->second.set, nullptr);
  for (VkSampler s : it->second.samplers) vkDestroySampler(vulkan_->device(), s, nullptr);
  layouts_.erase(it);
}

bool VulkanGpuDevice::create_pipeline(uint64_t handle, uint64_t layout, uint32_t count,
                                      const host::pipeline_subobject* subobjects) {
  // If several compute shader subobjects are given, the last usable one wins. Having none is not
  // an error: the call answers true and records nothing.
  const host::shader_desc* shader = nullptr;
  for (uint32_t i = 0; i < count; ++i)
    if (subobjects[i].type == host::pipeline_subobject_type::compute_shader && subobjects[i].count > 0 &&
        subobjects[i].data != nullptr)
      shader = static_cast<const host::shader_desc*>(subobjects[i].data);
  uint32_t magic = 0;
  // SPIR-V is a stream of 32-bit words with a five-word header, hence at least 20 bytes and a size
  // divisible by 4. The magic number is read after this test, when four bytes are known to be
  // there.
  if (shader == nullptr || shader->code == nullptr || shader->code_size < 20 || shader->code_size % 4 != 0) return true;
  std::memcpy(&magic, shader->code, 4);
  std::lock_guard<std::mutex> g(lock_);
  if (magic != 0x07230203u || layouts_.count(layout) == 0) return true;  // not SPIR-V, or a layout that runs nothing

  Pipeline p;
  p.layout = layout;
  // The code is copied, so the caller's memory is not needed after the call;
  // variant_backend_locked starts from this copy each time it builds a variant.
  p.spirv.resize(shader->code_size / 4);
  std::memcpy(p.spirv.data(), shader->code, shader->code_size);
  // Without a given name the entry point is looked up in the module. An empty name, from either
  // source, makes the call fail below.
  p.entry_point = shader->entry_point != nullptr ? shader->entry_point : gpu::compute_entry_point(p.spirv);
  p.declared_bindings = gpu::declared_bindings(p.spirv);
  p.storage_bindings = gpu::storage_image_bindings(p.spirv);
  // The module as given must be one Vulkan takes; the pipelines follow at the first dispatches.
  VkShaderModuleCreateInfo module = make<VkShaderModuleCreateInfo>(VK_STRUCTURE_TYPE_SHADER_MODULE_CREATE_INFO);
  module.codeSize = shader->code_size;
  module.pCode = p.spirv.data();
  VkShaderModule checked = VK_NULL_HANDLE;
  if (p.entry_point.empty() || vkCreateShaderModule(vulkan_->device(), &module, nullptr, &checked) != VK_SUCCESS)
    return false;
  vkDestroyShaderModule(vulkan_->device(), checked, nullptr);
  pipelines_[handle] = std::move(p);
  return true;
}

void VulkanGpuDevice::destroy_pipeline(uint64_t handle) {
  std::lock_guard<std::mutex> g(lock_);
  auto it = pipelines_.find(handle);
  if (it == pipelines_.end()) return;
  // A variant owns both its pipeline and the shader module it was built from, so the two are
  // released together.
  for (auto& [key, v] : it->second.variants) {
    vkDestroyPipeline(vulkan_->device(), v.pipeline, nullptr);
    vkDestroyShaderModule(vulkan_->device(), v.module, nullptr);
  }
  pipelines_.erase(it);
}

// Returns the pipeline built for one combination of storage image formats, building it on first
// use. The caller holds lock_, and formats must have an entry for each of p.storage_bindings, in
// the same order. Failures return null with an error recorded and are not cached, so the next call
// tries again.
const VulkanGpuDevice::Variant* VulkanGpuDevice::variant_backend_locked(Pipeline& p, const Layout& layout,
                                                                        const std::vector<uint32_t>& formats) {
  auto found = p.variants.find(formats);
  if (found != p.variants.end()) return &found->second;
  std::vector<uint32_t> code = p.spirv;
  std::map<uint32_t, uint32_t> retype;
  // A format of 0 leaves that binding as the shader declares it. With storage_bindings {3, 5} and
  // formats {0, f}, binding 5 alone is retyped to f.
  for (size_t i = 0; i < p.storage_bindings.size(); ++i)
    if (formats[i] != 0) retype[p.storage_bindings[i]] = formats[i];
  std::string why;
  // The patch is applied to the copy, so p.spirv stays as given and the next variant does not
  // inherit this one's formats.
  if (!gpu::set_storage_image_formats(&code, retype, &why)) {
    error_backend_locked("the pipeline's storage images could not be given their formats: " + why);
    return nullptr;
  }
  Variant v;
  VkShaderModuleCreateInfo module = make<VkShaderModuleCreateInfo>(VK_STRUCTURE_TYPE_SHADER_MODULE_CREATE_INFO);
  module.codeSize = code.size() * 4;
  module.pCode = code.data();
  VkDevice d = vulkan_->device();
  if (vkCreateShaderModule(d, &module, nullptr, &v.module) != VK_SUCCESS) {
    error_backend_locked("vkCreateShaderModule failed for a dispatch");
    return nullptr;
  }
  VkComputePipelineCreateInfo info = make<VkComputePipelineCreateInfo>(VK_STRUCTURE_TYPE_COMPUTE_PIPELINE_CREATE_INFO);
  info.stage = make<VkPipelineShaderStageCreateInfo>(VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO);
  info.stage.stage = VK_SHADER_STAGE_COMPUTE_BIT;
  info.stage.module = v.module;
  info.stage.pName = p.entry_point.c_str();
  info.layout = layout.layout;
  const VkResult r = vkCreateComputePipelines(d, VK_NULL_HANDLE, 1, &info, nullptr, &v.pipeline);
  if (r != VK_SUCCESS) {
    // The variant is not in the map yet, so its module would otherwise be lost.
    vkDestroyShaderModule(d, v.module, nullptr);
    error_backend_locked("vkCreateComputePipelines failed for " + p.entry_point + ": " + std::to_string(r));
    return nullptr;
  }
  return &(p.variants[formats] = v);
}

// ---- Timestamp heaps ----------------------------------------------------------------------

bool VulkanGpuDevice::create_timestamp_heap(uint64_t handle, uint32_t count) {
  // Zero valid bits means the queue cannot write timestamps at all. A query pool must also hold at
  // least one query.
  if (count == 0 || vulkan_->timestamp_valid_bits() == 0) return false;
  QueryHeap q;
  VkQueryPoolCreateInfo info = make<VkQueryPoolCreateInfo>(VK_STRUCTURE_TYPE_QUERY_POOL_CREATE_INFO);
  info.queryType = VK_QUERY_TYPE_TIMESTAMP;
  info.queryCount = count;
  if (vkCreateQueryPool(vulkan_->device(), &info, nullptr, &q.pool) != VK_SUCCESS) return false;
  // One flag per query, false at first, because a new pool holds no results that could be read.
  q.written.assign(count, false);
  std::lock_guard<std::mutex> g(lock_);
  query_heaps_[handle] = q;
  return true;
}

void VulkanGpuDevice::destroy_timestamp_heap(uint64_t handle) {
  std::lock_guard<std::mutex> g(lock_);
  auto it = query_heaps_.find(handle);
  if (it == query_heaps_.end()) return;
  vkDestroyQueryPool(vulkan_->device(), it->second.pool, nullptr);
  query_heaps_.erase(it);
}

// ---- Texture contents ---------------------------------------------------------------------

void VulkanGpuDevice::transition_backend_locked(VkCommandBuffer commands, Resource& r, uint32_t state) {
  // Records the barrier and updates r.state at once, while the commands have yet to run. Later
  // transitions must therefore be recorded in the order they will execute. The caller holds lock_.
  const VkImageMemoryBarrier b = whole_image_barrier(r.image, tr::layout_of(r.state), tr::layout_of(state));
  vkCmdPipelineBarrier(commands, VK_PIPELINE_STAGE_ALL_COMMANDS_BIT, VK_PIPELINE_STAGE_ALL_COMMANDS_BIT, 0, 0, nullptr,
                       0, nullptr, 1, &b);
  r.state = state;
}

bool VulkanGpuDevice::run_contents_backend_locked(Resource& r, uint32_t subresource, gpu::Buffer* staging,
                                                  bool to_image) {
  // Subresources are numbered mip first, then layer: with 3 levels, subresource 7 is mip 1 of
  // layer 2.
  const uint32_t levels = levels_of(r.desc), mip = subresource % levels, layer = subresource / levels;
  // Saved before recording, because the first transition overwrites r.state and the second needs
  // the original value.
  const uint32_t state = r.state;
  return vulkan_->run([&](VkCommandBuffer commands) {
    transition_backend_locked(commands, r, to_image ? host::usage::copy_dest : host::usage::copy_source);
    // The row length and image height left at 0 mean tightly packed rows, so the staging bytes
    // carry no row padding in either direction.
    VkBufferImageCopy region{};
    region.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, mip, layer, 1};
    region.imageExtent = {at_mip(r.desc.texture.width, mip), at_mip(r.desc.texture.height, mip), 1};
    // The layouts named in the copies must be the ones layout_of gives for copy_dest and
    // copy_source, as the transition above has just put the image there.
    if (to_image) {
      vkCmdCopyBufferToImage(commands, staging->buffer, r.image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 1, &region);
    } else {
      vkCmdCopyImageToBuffer(commands, r.image, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, staging->buffer, 1, &region);
    }
    transition_backend_locked(commands, r, state);  // back where the game's barriers left it
    VkMemoryBarrier host_read = make<VkMemoryBarrier>(VK_STRUCTURE_TYPE_MEMORY_BARRIER);
    // Makes the copy's writes available to the CPU, which read_subresource depends on when it
    // reads the mapped staging memory.
    host_read.srcAccessMask = VK_ACCESS_TRANSFER_WRITE_BIT;
    host_read.dstAccessMask = VK_ACCESS_HOST_READ_BIT;
    vkCmdPipelineBarrier(commands, VK_PIPELINE_STAGE_TRANSFER_BIT, VK_PIPELINE_STAGE_HOST_BIT, 0, 1, &host_read, 0,
                         nullptr, 0, nullptr);
    return true;
  });
}

// The rows in data must be tightly packed. The staging buffer is filled before the lock is taken,
// so the copy from the caller's memory does not hold up other threads. An unknown handle or a
// buffer resource gives false.
bool VulkanGpuDevice::write_subresource(uint64_t resource, uint32_t subresource, const void* data, size_t bytes) {
  gpu::Buffer staging;
  if (!vulkan_->allocate_buffer(bytes, &staging)) return false;
  std::memcpy(staging.mapped, data, bytes);
  std::lock_guard<std::mutex> g(lock_);
  auto it = resources_.find(resource);
  const bool ok = it != resources_.end() && it->second.image != VK_NULL_HANDLE &&
                  run_contents_backend_locked(it->second, subresource, &staging, true);
  vulkan_->free_buffer(&staging);
  return ok;
}

// An empty vector stands for failure: an unknown handle, a buffer resource, no staging memory or a
// failed copy. The image returns to its earlier state, as in a write.
std::vector<uint8_t> VulkanGpuDevice::read_subresource(uint64_t resource, uint32_t subresource) {
  std::lock_guard<std::mutex> g(lock_);
  auto it = resources_.find(resource);
  if (it == resources_.end() || it->second.image == VK_NULL_HANDLE) return {};
  const Resource& r = it->second;
  const uint32_t mip = subresource % levels_of(r.desc);
  // The size is that of one mip of one layer: a 64 by 32 mip with 4-byte texels takes 8192 bytes.
  // Starting the product with size_t keeps it from overflowing 32 bits on large textures.
  const size_t bytes =
      size_t{at_mip(r.desc.texture.width, mip)} * at_mip(r.desc.texture.height, mip) * tr::texel_bytes(r.format);
  gpu::Buffer staging;
  std::vector<uint8_t> out;
  if (!vulkan_->allocate_buffer(bytes, &staging)) return out;
  if (run_contents_backend_locked(it->second, subresource, &staging, false)) {
    const auto* p = static_cast<const uint8_t*>(staging.mapped);
    // The bytes are copied out here because the mapping goes away with the staging buffer just
    // below.
    out.assign(p, p + bytes);
  }
  vulkan_->free_buffer(&staging);
  return out;
}

}  // namespace sim
