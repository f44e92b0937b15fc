// What the host's numbers are in Vulkan, for the simulated device's GPU backend: DXGI formats,
// Direct3D 12 resource states and the layouts they imply, descriptor types and their bindings.
#pragma once

#include <vulkan/vulkan.h>

#include <cstdint>

#include "platform/host_api.hpp"

namespace sim::gpu_translate {

// The image format of a texture of DXGI format `dxgi`; VK_FORMAT_UNDEFINED when it has none
// here. Depth formats are colour formats of the same size (D32_FLOAT is R32_SFLOAT).
VkFormat image_format(uint32_t dxgi);
// Typeless and depth formats: their images are made mutable, so views may read them as any
// format of the same size.
bool mutable_format(uint32_t dxgi);
// The format a texture view of DXGI format `dxgi` reads as; VK_FORMAT_UNDEFINED for typeless
// formats (a view has a type) and for formats without an image format.
VkFormat view_format(uint32_t dxgi);
// Bytes of one texel of a format image_format gives (0 for any other).
uint32_t texel_bytes(VkFormat format);
// The SPIR-V image format of a storage image of `format` (0, Unknown, when there is none).
uint32_t spirv_storage_format(VkFormat format);

// The layout an image rests in while in Direct3D 12 state `state`: the copy states their
// transfer layouts, the shader-resource states the read-only layout, every other state (common,
// unordered access, render target, combinations) the general layout.
VkImageLayout layout_of(uint32_t state);

// What a use of a resource needs of its state, as Direct3D 12 has it.
enum class Use { sampled, storage, copy_source, copy_dest };
// Whether a resource in `state` may be used so: common (0) is promoted implicitly to reads and
// copies, and the host's general state serves every use.
bool state_allows(uint32_t state, Use use);
// Whether an image in `layout` may be used so in Vulkan.
bool layout_allows(VkImageLayout layout, Use use);

// The Vulkan descriptor type of a pushed descriptor of host type `type`, and the binding base of
// its register kind (sim_vulkan.hpp); false for the types the backend does not run (samplers,
// storage buffers by address, acceleration structures).
bool descriptor_of(host::descriptor_type type, VkDescriptorType* out, uint32_t* binding_base);

// The Vulkan sampler of a host sampler description (a static sampler of a layout): its filter,
// address modes, comparison and levels; false for the anisotropic filters and the address modes
// the device does not enable (mirror once).
bool sampler_of(const host::sampler_desc& desc, VkSamplerCreateInfo* out);

}  // namespace sim::gpu_translate
