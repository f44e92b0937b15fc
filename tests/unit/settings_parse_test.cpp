// The readers of configuration value texts, each over a text and a length it must not read past.
#include <gtest/gtest.h>

#include <charconv>

#include <cstring>
#include <memory>
#include <string>

#include "base/base_host.hpp"
#include "settings/settings_parse.hpp"

namespace {

// The text copied into a buffer of exactly `length` bytes, so a read past it is caught by the
// address sanitizer.
std::unique_ptr<char[]> exact_copy(const char* text, size_t length) {
  auto copy = std::make_unique<char[]>(length == 0 ? 1 : length);
  std::memcpy(copy.get(), text, length);
  return copy;
}

constexpr size_t whole = static_cast<size_t>(-1);  // length: the whole text

template <typename T>
struct ParseCase {
  const char* label;
  const char* text;
  size_t length;  // `whole` for the whole text
  bool reads;
  T value;  // expected when it reads
};

template <typename T, bool (*Parse)(const char*, size_t, T*)>
void check(const ParseCase<T>& c, T untouched) {
  const size_t length = c.length == whole ? std::strlen(c.text) : c.length;
  auto buffer = exact_copy(c.text, length);
  T value = untouched;
  EXPECT_EQ(Parse(buffer.get(), length, &value), c.reads);
  EXPECT_EQ(value, c.reads ? c.value : untouched);
}

auto label = [](const auto& p) { return std::string(p.param.label); };

using KeyCase = ParseCase<int32_t>;
class KeyCodeParse : public ::testing::TestWithParam<KeyCase> {};
TEST_P(KeyCodeParse, FindsTheRow) { check<int32_t, settings::parse_key_code>(GetParam(), -5); }
INSTANTIATE_TEST_SUITE_P(
    Table, KeyCodeParse,
    ::testing::Values(KeyCase{"scroll_lock", "145", whole, true, 17}, KeyCase{"none", "0", whole, true, 0},
                      KeyCase{"f1", "112", whole, true, 1}, KeyCase{"pause", "19", whole, true, 16},
                      KeyCase{"leading_zeros", "00145", whole, true, 17},
                      KeyCase{"stops_at_blank", "145 2", whole, true, 17},
                      KeyCase{"length_cuts_the_digits", "1459", 3, true, 17},
                      KeyCase{"f5_not_offered", "116", whole, false, 0},
                      KeyCase{"f9_not_offered", "120", whole, false, 0}, KeyCase{"minus", "-1", whole, false, 0},
                      KeyCase{"plus", "+145", whole, false, 0}, KeyCase{"leading_blank", " 145", whole, false, 0},
                      KeyCase{"empty", "", whole, false, 0}, KeyCase{"largest_u32", "4294967295", whole, false, 0},
                      KeyCase{"overflow_by_one", "4294967296", whole, false, 0},
                      KeyCase{"overflow_that_would_wrap_to_145", "4294967441", whole, false, 0}),
    label);

using HexCase = ParseCase<uint32_t>;
class HexParse : public ::testing::TestWithParam<HexCase> {};
TEST_P(HexParse, ReadsLikeStrtoulWithin32Bits) { check<uint32_t, settings::parse_hex_u32>(GetParam(), 7u); }
INSTANTIATE_TEST_SUITE_P(
    Table, HexParse,
    ::testing::Values(HexCase{"plain", "9E42941B", whole, true, 0x9E42941Bu},
                      HexCase{"prefix", "0x1234abcd", whole, true, 0x1234ABCDu},
                      HexCase{"upper_prefix", "0X1234ABCD", whole, true, 0x1234ABCDu},
                      HexCase{"zero", "0", whole, true, 0u}, HexCase{"largest", "FFFFFFFF", whole, true, 0xFFFFFFFFu},
                      HexCase{"leading_blanks", " \t ff", whole, true, 0xFFu},
                      HexCase{"plus", "+ff", whole, true, 0xFFu}, HexCase{"stops_at_other", "ffzz", whole, true, 0xFFu},
                      HexCase{"prefix_without_digits", "0x", whole, true, 0u},
                      HexCase{"length_cuts_the_digits", "12345678", 4, true, 0x1234u},
                      HexCase{"only_31_bytes_count", "                               12", whole, false, 0u},
                      HexCase{"minus", "-1", whole, false, 0u},
                      HexCase{"blank_then_minus", "  -0x10", whole, false, 0u},
                      HexCase{"beyond_32_bits", "100000000", whole, false, 0u},
                      HexCase{"far_beyond", "FFFFFFFFFFFFFFFFFFFFFFFF", whole, false, 0u},
                      HexCase{"empty", "", whole, false, 0u}, HexCase{"letters", "zz", whole, false, 0u}),
    label);

using FloatCase = ParseCase<float>;
class FloatParse : public ::testing::TestWithParam<FloatCase> {};
TEST_P(FloatParse, FiniteGeneralFormatOnly) { check<float, settings::parse_finite_float>(GetParam(), 42.0f); }
INSTANTIATE_TEST_SUITE_P(
    Table, FloatParse,
    ::testing::Values(FloatCase{"fixed", "1.5", whole, true, 1.5f}, FloatCase{"scientific", "1e1", whole, true, 10.0f},
                      FloatCase{"negative", "-0.25", whole, true, -0.25f},
                      FloatCase{"stops_at_other", "0.8x", whole, true, 0.8f},
                      FloatCase{"no_hex_floats", "0x10", whole, true, 0.0f},
                      FloatCase{"length_cuts_the_exponent", "2e3", 1, true, 2.0f},
                      FloatCase{"infinity", "inf", whole, false, 0.0f},
                      FloatCase{"minus_infinity", "-inf", whole, false, 0.0f},
                      FloatCase{"nan", "nan", whole, false, 0.0f}, FloatCase{"too_large", "1e50", whole, false, 0.0f},
                      FloatCase{"text", "abc", whole, false, 0.0f}, FloatCase{"plus", "+1", whole, false, 0.0f},
                      FloatCase{"leading_blank", " 1", whole, false, 0.0f}, FloatCase{"empty", "", whole, false, 0.0f}),
    label);

// The reading that get_config_int promises: core's parser reads as the standard from-chars
// conversion does.
class DecimalParse : public ::testing::TestWithParam<const char*> {};
TEST_P(DecimalParse, AgreesWithFromChars) {
  const char* text = GetParam();
  const size_t length = std::strlen(text);
  auto buffer = exact_copy(text, length);
  int32_t standard = 99, core_value = 99;
  const auto result = std::from_chars(buffer.get(), buffer.get() + length, standard, 10);
  const bool read = length > 0 && result.ec == std::errc();
  if (!read) standard = 99;
  EXPECT_EQ(base::parse_int32(buffer.get(), length, &core_value), read);
  EXPECT_EQ(core_value, standard);
}
INSTANTIATE_TEST_SUITE_P(Table, DecimalParse,
                         ::testing::Values("42", "-7", "0", "-0", "007", "12abc", "2147483647", "2147483648",
                                           "-2147483648", "-2147483649", "99999999999999999999", "-", "+5", " 5", "",
                                           "abc"));

}  // namespace
