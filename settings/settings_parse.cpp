#include "settings/settings_parse.hpp"

#include <charconv>
#include <cmath>
#include <cstring>
#include <system_error>

#include "settings/settings_tables.hpp"

namespace settings {

bool parse_finite_float(const char* text, size_t length, float* value) {
  if (length == 0) return false;
  float v = 0.0f;
  const auto result = std::from_chars(text, text + length, v, std::chars_format::general);
  if (result.ec != std::errc() || !std::isfinite(v)) return false;
  *value = v;
  return true;
}

namespace {
int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}
bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }
}  // namespace

bool parse_hex_u32(const char* text, size_t length, uint32_t* value) {
  const size_t n = length < 31 ? length : 31;
  size_t i = 0;
  while (i < n && is_blank(text[i])) ++i;
  if (i < n && text[i] == '-') return false;  // the conversion would negate the number
  if (i < n && text[i] == '+') ++i;
  if (i + 2 < n && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X') && hex_digit(text[i + 2]) >= 0) i += 2;
  if (i >= n || hex_digit(text[i]) < 0) return false;
  uint64_t v = 0;
  for (; i < n && hex_digit(text[i]) >= 0; ++i) {
    v = v * 16 + static_cast<uint64_t>(hex_digit(text[i]));
    if (v > 0xFFFFFFFFull) return false;
  }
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
