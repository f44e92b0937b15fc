/*
 * Stateless lookups that may be called in any order. A DXGI number passes through image_format
 * first, and the VkFormat it gives is what texel_bytes and spirv_storage_format switch on, so a
 * format added to the first needs a case in the other two. Resource states take a separate path:
 * layout_of picks the layout, while state_allows and layout_allows test one use against a state or
 * a layout. Input without a match gives VK_FORMAT_UNDEFINED, 0 or false, except in layout_of,
 * which falls back to the general layout.
 */
#include "sim/gpu/sim_gpu_translate.hpp"

#include "sim/gpu/sim_spirv.hpp"
#include "sim/gpu/sim_vulkan.hpp"

namespace sim::gpu_translate {

namespace fmt = host::fmt;

VkFormat image_format(uint32_t dxgi) {
  switch (dxgi) {
    case fmt::r32g32b32a32_float:
      return VK_FORMAT_R32G32B32A32_SFLOAT;
    case fmt::r16g16b16a16_typeless:
    case fmt::r16g16b16a16_float:
      return VK_FORMAT_R16G16B16A16_SFLOAT;
    case fmt::r32g8x24_typeless:  // 32-bit depth and 8-bit stencil in 64 bits: the depth reads as red
    case fmt::d32_float_s8x24_uint:
    case fmt::r32_float_x8x24_typeless:
      return VK_FORMAT_R32G32_SFLOAT;
    // The same bits under two names: DXGI lists components from the lowest bit up, Vulkan's packed
    // formats from the highest down.
    case fmt::r11g11b10_float:
      return VK_FORMAT_B10G11R11_UFLOAT_PACK32;
    case fmt::r8g8b8a8_typeless:
    case fmt::r8g8b8a8_unorm:
      return VK_FORMAT_R8G8B8A8_UNORM;
    case fmt::r16g16_float:
      return VK_FORMAT_R16G16_SFLOAT;
    case fmt::r32_typeless:
    case fmt::d32_float:
    case fmt::r32_float:
      return VK_FORMAT_R32_SFLOAT;
    case fmt::r16_float:
      return VK_FORMAT_R16_SFLOAT;
    case fmt::r16_typeless:
    case fmt::d16_unorm:
    case fmt::r16_unorm:
      return VK_FORMAT_R16_UNORM;
    default:  // 24-bit depth among them: no colour format holds 24-bit normalised values
      return VK_FORMAT_UNDEFINED;
  }
}

// Holds the typeless and depth cases of image_format; a new one there belongs here too, since
// Vulkan refuses a view whose format differs from its image's unless the image was created
// mutable.
bool mutable_format(uint32_t dxgi) {
  switch (dxgi) {
    case fmt::r16g16b16a16_typeless:
    case fmt::r32g8x24_typeless:
    case fmt::d32_float_s8x24_uint:
    case fmt::r32_float_x8x24_typeless:
    case fmt::r8g8b8a8_typeless:
    case fmt::r32_typeless:
    case fmt::d32_float:
    case fmt::r16_typeless:
    case fmt::d16_unorm:
      return true;
    default:
      return false;
  }
}

// Only fully typeless formats stop here. r32_float_x8x24_typeless has a typed part despite its
// name, so it goes on to image_format and reads as R32G32_SFLOAT.
VkFormat view_format(uint32_t dxgi) {
  switch (dxgi) {
    case fmt::r16g16b16a16_typeless:
    case fmt::r32g8x24_typeless:
    case fmt::r8g8b8a8_typeless:
    case fmt::r32_typeless:
    case fmt::r16_typeless:
      return VK_FORMAT_UNDEFINED;
    default:
      return image_format(dxgi);
  }
}

// The 0 for an unlisted format must be caught before it is used as a divisor or a row size.
uint32_t texel_bytes(VkFormat format) {
  switch (format) {
    case VK_FORMAT_R32G32B32A32_SFLOAT:
      return 16;
    case VK_FORMAT_R16G16B16A16_SFLOAT:
    case VK_FORMAT_R32G32_SFLOAT:
      return 8;
    case VK_FORMAT_B10G11R11_UFLOAT_PACK32:
    case VK_FORMAT_R8G8B8A8_UNORM:
    case VK_FORMAT_R16G16_SFLOAT:
    case VK_FORMAT_R32_SFLOAT:
      return 4;
    case VK_FORMAT_R16_SFLOAT:
    case VK_FORMAT_R16_UNORM:
      return 2;
    default:
      return 0;
  }
}

uint32_t spirv_storage_format(VkFormat format) {
  switch (format) {
    case VK_FORMAT_R32G32B32A32_SFLOAT:
      return gpu::spv_format::rgba32f;
    case VK_FORMAT_R16G16B16A16_SFLOAT:
      return gpu::spv_format::rgba16f;
    case VK_FORMAT_R32G32_SFLOAT:
      return gpu::spv_format::rg32f;
    case VK_FORMAT_B10G11R11_UFLOAT_PACK32:
      return gpu::spv_format::r11f_g11f_b10f;
    case VK_FORMAT_R8G8B8A8_UNORM:
      return gpu::spv_format::rgba8;
    case VK_FORMAT_R16G16_SFLOAT:
      return gpu::spv_format::rg16f;
    case VK_FORMAT_R32_SFLOAT:
      return gpu::spv_format::r32f;
    case VK_FORMAT_R16_SFLOAT:
      return gpu::spv_format::r16f;
    case VK_FORMAT_R16_UNORM:
      return gpu::spv_format::r16;
    default:
      return 0;
  }
}

// The copy states are compared whole, not by bit: copy_source together with a shader_resource bit
// matches neither copy line, fails the mask below and rests in the general layout.
VkImageLayout layout_of(uint32_t state) {
  if (state == host::usage::copy_dest) return VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL;
  if (state == host::usage::copy_source) return VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL;
  // True when every set bit is a shader_resource bit. Common (0) would pass the mask as well,
  // hence the separate test that keeps it in the general layout.
  if (state != 0 && (state & ~host::usage::shader_resource) == 0) return VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL;
  return VK_IMAGE_LAYOUT_GENERAL;
}

// Tests bits, so a combined state serves each of its uses: shader_resource with copy_source may be
// both sampled and copied from. Storage is the one use that common does not serve.
bool state_allows(uint32_t state, Use use) {
  if (state == host::usage::general) return true;
  switch (use) {
    case Use::sampled:
      return state == 0 || (state & host::usage::shader_resource) != 0;
    case Use::storage:
      return (state & host::usage::unordered_access) != 0;
    case Use::copy_source:
      return state == 0 || (state & host::usage::copy_source) != 0;
    case Use::copy_dest:
      return state == 0 || (state & host::usage::copy_dest) != 0;
  }
  return false;
}

// Vulkan wants storage images in the general layout, which the first line has already accepted, so
// Use::storage is refused in any other.
bool layout_allows(VkImageLayout layout, Use use) {
  if (layout == VK_IMAGE_LAYOUT_GENERAL) return true;
  switch (use) {
    case Use::sampled:
      return layout == VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL;
    case Use::storage:
      return false;
    case Use::copy_source:
      return layout == VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL;
    case Use::copy_dest:
      return layout == VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL;
  }
  return false;
}

// Vulkan numbers all bindings of a set in one space, while registers count from zero per kind, so
// each kind gets its own base. Images and buffers of one kind share a base because they share
// register numbers. On false neither output is written.
bool descriptor_of(host::descriptor_type type, VkDescriptorType* out, uint32_t* binding_base) {
  using T = host::descriptor_type;
  switch (type) {
    case T::constant_buffer:
      *out = VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER;
      *binding_base = gpu::constant_binding_base;
      return true;
    case T::shader_resource_view:
      *out = VK_DESCRIPTOR_TYPE_SAMPLED_IMAGE;
      *binding_base = gpu::texture_binding_base;
      return true;
    case T::unordered_access_view:
      *out = VK_DESCRIPTOR_TYPE_STORAGE_IMAGE;
      *binding_base = gpu::unordered_binding_base;
      return true;
    case T::buffer_shader_resource_view:
      *out = VK_DESCRIPTOR_TYPE_STORAGE_BUFFER;
      *binding_base = gpu::texture_binding_base;
      return true;
    case T::buffer_unordered_access_view:
      *out = VK_DESCRIPTOR_TYPE_STORAGE_BUFFER;
      *binding_base = gpu::unordered_binding_base;
      return true;
    default:
      return false;
  }
}

// The output is reset before anything is checked, so after false it may be partly filled and must
// not be used.
bool sampler_of(const host::sampler_desc& desc, VkSamplerCreateInfo* out) {
  *out = gpu::make<VkSamplerCreateInfo>(VK_STRUCTURE_TYPE_SAMPLER_CREATE_INFO);
  const uint32_t filter = static_cast<uint32_t>(desc.filter);
  const uint32_t plain = filter & ~0x80u;  // the comparison filters are the plain ones plus 0x80
  // Any bit outside 0x15 refuses the filter. 0x94 loses 0x80 and becomes 0x14: linear min and mag,
  // nearest mip, with comparison enabled further down. Anisotropic 0x55 keeps 0x40 and is refused.
  if ((plain & ~0x15u) == 0) {             // bit 4 min, bit 2 mag, bit 0 mip: linear (anisotropic: not enabled here)
    out->minFilter = (plain & 0x10u) != 0 ? VK_FILTER_LINEAR : VK_FILTER_NEAREST;
    out->magFilter = (plain & 0x4u) != 0 ? VK_FILTER_LINEAR : VK_FILTER_NEAREST;
    out->mipmapMode = (plain & 0x1u) != 0 ? VK_SAMPLER_MIPMAP_MODE_LINEAR : VK_SAMPLER_MIPMAP_MODE_NEAREST;
  } else {
    return false;
  }
  auto address = [](host::texture_address_mode m, VkSamplerAddressMode* a) {
    switch (m) {
      case host::texture_address_mode::wrap:
        *a = VK_SAMPLER_ADDRESS_MODE_REPEAT;
        return true;
      case host::texture_address_mode::mirror:
        *a = VK_SAMPLER_ADDRESS_MODE_MIRRORED_REPEAT;
        return true;
      case host::texture_address_mode::clamp:
        *a = VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE;
        return true;
      case host::texture_address_mode::border:
        *a = VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_BORDER;
        return true;
      default:
        return false;  // mirror once needs an extension
    }
  };
  if (!address(desc.address_u, &out->addressModeU) || !address(desc.address_v, &out->addressModeV) ||
      !address(desc.address_w, &out->addressModeW))
    return false;
  out->compareEnable = (filter & 0x80u) != 0 ? VK_TRUE : VK_FALSE;
  out->compareOp = static_cast<VkCompareOp>(static_cast<uint32_t>(desc.compare));  // the same numbering
  out->mipLodBias = desc.mip_lod_bias;
  // No level lies below 0, so a negative minimum limits nothing: -5 becomes 0, while 2.5 is kept.
  out->minLod = desc.min_lod < 0.0f ? 0.0f : desc.min_lod;
  out->maxLod = desc.max_lod;
  // Read only under clamp-to-border addressing.
  out->borderColor = VK_BORDER_COLOR_FLOAT_TRANSPARENT_BLACK;
  return true;
}

}  // namespace sim::gpu_translate
