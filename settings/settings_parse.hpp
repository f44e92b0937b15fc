// Readers of the configuration's value texts: pure functions over a text and its length.
//
// Contract (every reader):
// - Reads at most `length` bytes of `text` and never past them; the text need not be
//   terminated, and a NUL byte counts as any other non-matching character.
// - Returns whether the text reads; on false the output is left untouched.
// - Nothing is skipped before the value unless the reader says so.
#pragma once

#include <cstddef>
#include <cstdint>

namespace settings {

// Decimal integers are read by base::parse_int32 (base/base_parse.hpp), through get_config_int.

// A float the way the standard from-chars conversion reads it in general format (fixed or
// scientific; "inf" and "nan" read but are refused here; no hexadecimal floats, no "+", no
// leading blanks). True only when the conversion succeeds and the result is finite.
bool parse_finite_float(const char* text, size_t length, float* value);

// A shader hash as the C standard's unsigned-long conversion reads it in base 16: leading blanks
// skipped, an optional "+", an optional "0x" (taken only when a hexadecimal digit follows, so "0x"
// alone reads as 0), hexadecimal digits up to the first other character. Only the first 31 bytes
// count. False without a digit, with a minus sign, or when the number does not fit 32 bits (the
// C library would wrap or saturate there, differently per platform). Read by hand, because C
// libraries differ on "0x" without digits.
bool parse_hex_u32(const char* text, size_t length, uint32_t* value);

// A toggle key stored as its virtual-key code: a run of decimal digits from the start, read as
// an unsigned 32-bit number, looked up among ToggleKeys' codes. True with the row's index (0 for
// None) when the code is in the table; false without a digit, on overflow, or for a code the
// table does not offer.
bool parse_key_code(const char* text, size_t length, int32_t* index);

}  // namespace settings
