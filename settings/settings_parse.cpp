#include "settings/settings_parse.hpp"

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <system_error>

#include "settings/settings_tables.hpp"

namespace settings {

bool parse_decimal_int32(const char* text, size_t length, int32_t* value) {
  if (length == 0) return false;
  int32_t v = 0;
  const auto result = std::from_chars(text, text + length, v, 10);
  if (result.ec != std::errc()) return false;
  *value = v;
  return true;
}

bool parse_finite_float(const char* text, size_t length, float* value) {
  if (length == 0) return false;
  float v = 0.0f;
  const auto result = std::from_chars(text, text + length, v, std::chars_format::general);
  if (result.ec != std::errc() || !std::isfinite(v)) return false;
  *value = v;
  return true;
}

bool parse_hex_u32(const char* text, size_t length, uint32_t* value) {
  // strtoul needs a terminated text: work on a bounded copy.
  char copy[32];
  const size_t n = length < sizeof(copy) - 1 ? length : sizeof(copy) - 1;
  if (n > 0) std::memcpy(copy, text, n);
  copy[n] = '\0';
  char* end = nullptr;
  errno = 0;
  const unsigned long v = std::strtoul(copy, &end, 16);
  if (end == copy || errno == ERANGE || v > 0xFFFFFFFFul) return false;
  // The only "-" the conversion can have consumed is a sign; it would negate the number.
  if (std::memchr(copy, '-', static_cast<size_t>(end - copy)) != nullptr) return false;
  *value = static_cast<uint32_t>(v);
  return true;
}

bool parse_key_code(const char* text, size_t length, int32_t* index) {
  uint64_t code = 0;
  size_t i = 0;
  for (; i < length && text[i] >= '0' && text[i] <= '9'; ++i) {
    code = code * 10 + static_cast<uint64_t>(text[i] - '0');
    if (code > 0xFFFFFFFFull) return false;
  }
  if (i == 0) return false;
  for (size_t row = 0; row < ToggleKeys.size(); ++row) {
    if (ToggleKeys[row].code == code) {
      *index = static_cast<int32_t>(row);
      return true;
    }
  }
  return false;
}

}  // namespace settings
