// Hexadecimal hashes: the reader against a long-hand reading of what the C library's conversion
// takes (blanks, a sign, "0x", digits), limited to the first 31 bytes and to 32 bits.
#include <cstddef>
#include <cstdint>

#include "settings/settings_parse.hpp"

namespace {

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

bool long_hand(const char* text, size_t length, uint32_t* value) {
  const size_t n = length < 31 ? length : 31;
  size_t i = 0;
  while (i < n && is_blank(text[i])) ++i;
  if (i < n && text[i] == '-') return false;
  if (i < n && text[i] == '+') ++i;
  // "0x" counts as a prefix only when a digit follows; otherwise the "0" is the number.
  if (i + 2 < n && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X') && hex_digit(text[i + 2]) >= 0) i += 2;
  const size_t first = i;
  uint64_t v = 0;
  bool too_big = false;
  for (; i < n && hex_digit(text[i]) >= 0; ++i) {
    if (!too_big) v = v * 16 + static_cast<uint64_t>(hex_digit(text[i]));
    if (v > 0xFFFFFFFFull) too_big = true;
  }
  if (i == first || too_big) return false;
  *value = static_cast<uint32_t>(v);
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const char* text = reinterpret_cast<const char*>(data);
  uint32_t got = 0x5EED;
  uint32_t want = 0x5EED;
  const bool read = settings::parse_hex_u32(text, size, &got);
  if (read != long_hand(text, size, &want) || got != want) __builtin_trap();
  return 0;
}
