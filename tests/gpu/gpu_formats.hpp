// Packing and unpacking of the texture formats the program uses, for the GPU tests' data.
// Encoders round to nearest; the tests choose values that each format holds exactly.
#pragma once

#include <cstdint>

namespace gpu {

uint16_t half_from_float(float value);
float float_from_half(uint16_t bits);
// B10G11R11_UFLOAT_PACK32 (DXGI's R11G11B10_FLOAT): r in bits 0-10, g 11-21, b 22-31.
uint32_t pack_r11g11b10(float r, float g, float b);
void unpack_r11g11b10(uint32_t packed, float* r, float* g, float* b);

}  // namespace gpu
