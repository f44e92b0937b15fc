// Decimal integers: the reader against a long-hand reading of the same bytes. The input buffer
// is exactly the input's size, so any read past it is caught.
#include <cstddef>
#include <cstdint>

#include "base/base_parse.hpp"

namespace {

// Optional "-", then digits up to the first other byte; must fit 32 bits signed.
bool long_hand(const char* text, size_t length, int32_t* value) {
  size_t i = 0;
  const bool negative = length > 0 && text[0] == '-';
  if (negative) i = 1;
  const size_t first = i;
  int64_t v = 0;
  bool too_big = false;
  for (; i < length && text[i] >= '0' && text[i] <= '9'; ++i) {
    if (!too_big) v = v * 10 + (text[i] - '0');
    if (v > 2147483648LL) too_big = true;
  }
  if (i == first || too_big) return false;
  if (negative) v = -v;
  if (v > INT32_MAX) return false;
  *value = static_cast<int32_t>(v);
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const char* text = reinterpret_cast<const char*>(data);
  int32_t got = 0x5EED;
  int32_t want = 0x5EED;
  const bool read = base::parse_int32(text, size, &got);
  if (read != long_hand(text, size, &want) || got != want) __builtin_trap();
  return 0;
}
