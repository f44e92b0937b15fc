// Floats: a text that reads gives a finite value whose shortest text reads back to the same
// bits; a text that does not read leaves the output untouched.
#include <charconv>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "settings/settings_parse.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const char* text = reinterpret_cast<const char*>(data);
  const float untouched = 12345.5f;
  float value = untouched;
  if (!settings::parse_finite_float(text, size, &value)) {
    if (std::memcmp(&value, &untouched, sizeof(float)) != 0) __builtin_trap();
    return 0;
  }
  if (!std::isfinite(value)) __builtin_trap();
  // General format only: never a leading blank or "+".
  if (size == 0 || text[0] == ' ' || text[0] == '+') __builtin_trap();

  char shortest[32];
  const auto written = std::to_chars(shortest, shortest + sizeof(shortest), value);
  if (written.ec != std::errc()) __builtin_trap();
  float back = 0.0f;
  if (!settings::parse_finite_float(shortest, static_cast<size_t>(written.ptr - shortest), &back)) __builtin_trap();
  if (std::memcmp(&back, &value, sizeof(float)) != 0) __builtin_trap();
  return 0;
}
