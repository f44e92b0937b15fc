// SPIR-V fix-ups a module needs before it reaches the Vulkan device, and what the simulated
// device reads from a module.
//
// glslang declares a storage image by its element type (float4 and float3 as Rgba32f, float2 as
// Rg32f) and accepts no format attribute, while the program writes R16G16B16A16_FLOAT,
// R16G16_FLOAT and R11G11B10_FLOAT textures. set_storage_image_formats gives each storage image
// variable its real format. Variables that shared one image type (float4 and float3 both
// Rgba32f) get a type of their own, so every variable can carry a different format.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace gpu {

// SPIR-V image formats (the ImageFormat operand of OpTypeImage).
namespace spv_format {
inline constexpr uint32_t rgba32f = 1;
inline constexpr uint32_t rgba16f = 2;
inline constexpr uint32_t r32f = 3;
inline constexpr uint32_t rg32f = 6;
inline constexpr uint32_t rg16f = 7;
inline constexpr uint32_t r11f_g11f_b10f = 8;
inline constexpr uint32_t r16f = 9;
inline constexpr uint32_t rgba8 = 4;
inline constexpr uint32_t rgba16 = 10;
inline constexpr uint32_t r16 = 14;
}  // namespace spv_format

// Sets the format of every storage image variable of descriptor set 0 whose binding is a key of
// `formats`. False (with the reason) when the module cannot be read.
bool set_storage_image_formats(std::vector<uint32_t>* spirv, const std::map<uint32_t, uint32_t>& formats,
                               std::string* error);

// The format of the storage image variable at `binding` (0 when there is none); for tests.
uint32_t storage_image_format(const std::vector<uint32_t>& spirv, uint32_t binding);

// The bindings of the module's storage image variables of descriptor set 0, in ascending order.
std::vector<uint32_t> storage_image_bindings(const std::vector<uint32_t>& spirv);

// The bindings of descriptor set 0 that the module declares a variable at, in ascending order. An
// optimised module (the Linux compiler's) keeps only the variables its entry point uses.
std::vector<uint32_t> declared_bindings(const std::vector<uint32_t>& spirv);

// The name of the module's first compute entry point; empty when it has none or cannot be read.
std::string compute_entry_point(const std::vector<uint32_t>& spirv);

}  // namespace gpu
