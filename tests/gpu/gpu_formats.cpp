#include "gpu/gpu_formats.hpp"

#include <cmath>
#include <cstring>

namespace gpu {
namespace {

// A small unsigned or signed float with `mantissa` bits and a 5-bit exponent (bias 15): the
// layout shared by half floats and the 11- and 10-bit floats. Values are finite, in range.
uint32_t encode_small(float value, int mantissa) {
  if (value == 0.0f) return 0;
  int exponent = 0;
  float m = std::frexp(value, &exponent);  // value = m * 2^exponent, m in [0.5, 1)
  int biased = exponent - 1 + 15;
  if (biased <= 0) {  // denormal: value / 2^-14 in units of 2^-mantissa
    return static_cast<uint32_t>(std::lround(std::ldexp(value, 14 + mantissa)));
  }
  auto fraction = static_cast<uint32_t>(std::lround((m * 2.0f - 1.0f) * static_cast<float>(1 << mantissa)));
  if (fraction == (1u << mantissa)) {
    fraction = 0;
    ++biased;
  }
  return (static_cast<uint32_t>(biased) << mantissa) | fraction;
}

float decode_small(uint32_t bits, int mantissa) {
  uint32_t exponent = bits >> mantissa;
  uint32_t fraction = bits & ((1u << mantissa) - 1u);
  if (exponent == 0) return std::ldexp(static_cast<float>(fraction), -14 - mantissa);
  if (exponent == 31) return fraction != 0 ? NAN : INFINITY;
  return std::ldexp(1.0f + static_cast<float>(fraction) / static_cast<float>(1 << mantissa),
                    static_cast<int>(exponent) - 15);
}

}  // namespace

uint16_t half_from_float(float value) {
  uint16_t sign = std::signbit(value) ? 0x8000u : 0u;
  return static_cast<uint16_t>(sign | encode_small(std::fabs(value), 10));
}

float float_from_half(uint16_t bits) {
  float v = decode_small(bits & 0x7FFFu, 10);
  return (bits & 0x8000u) ? -v : v;
}

uint32_t pack_r11g11b10(float r, float g, float b) {
  return encode_small(r, 6) | (encode_small(g, 6) << 11) | (encode_small(b, 5) << 22);
}

void unpack_r11g11b10(uint32_t packed, float* r, float* g, float* b) {
  *r = decode_small(packed & 0x7FFu, 6);
  *g = decode_small((packed >> 11) & 0x7FFu, 6);
  *b = decode_small(packed >> 22, 5);
}

}  // namespace gpu
