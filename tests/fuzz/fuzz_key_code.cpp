// Toggle key codes: a text that reads names a row whose code is the text's leading digits; a
// text that does not read leaves the output untouched.
#include <cstddef>
#include <cstdint>

#include "settings/settings_parse.hpp"
#include "settings/settings_tables.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const char* text = reinterpret_cast<const char*>(data);
  uint64_t code = 0;
  size_t digits = 0;
  for (; digits < size && text[digits] >= '0' && text[digits] <= '9'; ++digits)
    if (code <= 0xFFFFFFFFull) code = code * 10 + static_cast<uint64_t>(text[digits] - '0');

  int32_t index = -5;
  if (!settings::parse_key_code(text, size, &index)) {
    if (index != -5) __builtin_trap();
    if (digits == 0 || code > 0xFFFFFFFFull) return 0;
    for (const settings::ToggleKeyRow& row : settings::ToggleKeys)
      if (row.code == code) __builtin_trap();  // a code of the table was refused
    return 0;
  }
  if (digits == 0 || index < 0 || static_cast<size_t>(index) >= settings::ToggleKeys.size()) __builtin_trap();
  if (settings::ToggleKeys[static_cast<size_t>(index)].code != code) __builtin_trap();
  return 0;
}
