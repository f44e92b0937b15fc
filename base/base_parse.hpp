// Reading a configuration value as a decimal integer: a pure function over a text and its length
// (it never reads past `length`; the text need not be terminated).
#pragma once

#include <cstddef>
#include <cstdint>

namespace base {

// A decimal 32-bit signed integer as a from-chars conversion reads it: optional "-", digits up to
// the first other character; false (value untouched) without a digit or out of range.
bool parse_int32(const char* text, size_t length, int32_t* value);

}  // namespace base
