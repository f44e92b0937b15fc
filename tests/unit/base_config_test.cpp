// Configuration reads through the host: get_config_value and get_config_int.
#include <gtest/gtest.h>

#include "base/base_host.hpp"
#include "support/addon_fixture.hpp"

namespace {

using Config = test::AddonTest;

// One row of the table: the text stored under the key, whether the read should succeed, and the
// number it should give. On a failing row `value` is not compared.
struct IntCase {
  const char* label;
  const char* text;
  bool converts;
  int32_t value;  // expected when it converts
};

class ConfigInt : public test::AddonTest, public ::testing::WithParamInterface<IntCase> {};

TEST_P(ConfigInt, ReadsLikeFromChars) {
  const IntCase& c = GetParam();
  ASSERT_TRUE(attach());
  host->set_config("Sunweft", "Key", c.text);
  // No row expects 12345, so a failed read that still wrote to its output, even a 0, would show.
  int32_t value = 12345;
  EXPECT_EQ(base::get_config_int(nullptr, "Sunweft", "Key", &value), c.converts);
  EXPECT_EQ(value, c.converts ? c.value : 12345);
}

// The limits sit side by side: 2147483647 converts, one more fails and is not clamped. In the long
// row the 42 lies beyond what the read's buffer holds, so only leading zeros are parsed and the
// result is a successful 0. Labels become test names, so they must be unique and use only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Table, ConfigInt,
    ::testing::Values(IntCase{"plain", "42", true, 42}, IntCase{"negative", "-7", true, -7},
                      IntCase{"stops_at_letter", "12abc", true, 12}, IntCase{"empty", "", false, 0},
                      IntCase{"letters", "abc", false, 0}, IntCase{"too_large", "2147483648", false, 0},
                      IntCase{"smallest", "-2147483648", true, INT32_MIN},
                      IntCase{"largest", "2147483647", true, INT32_MAX}, IntCase{"minus_alone", "-", false, 0},
                      IntCase{"plus_sign", "+5", false, 0},
                      IntCase{"long_digits_cut_at_buffer", "0000000000000000000000000000000000000042", true, 0}),
    [](const auto& p) { return std::string(p.param.label); });

TEST_F(Config, ConfigMissingKeyIsNotPresent) {
  ASSERT_TRUE(attach());
  // A missing key leaves the preset 3 alone, so a caller can put its default there first.
  int32_t value = 3;
  EXPECT_FALSE(base::get_config_int(nullptr, "Sunweft", "Nothing", &value));
  EXPECT_EQ(value, 3);
  char buffer[8];
  size_t size = sizeof(buffer);
  EXPECT_FALSE(base::get_config_value(nullptr, "Sunweft", "Nothing", buffer, &size));
}

class ConfigWithoutExports : public test::AddonTest {
 protected:
  void SetUp() override {
    // Set before the base SetUp, so the choice is already in place when that runs.
    variant = sim::HostVariant::no_optional;
    test::AddonTest::SetUp();
  }
};

TEST_F(ConfigWithoutExports, EveryReadReportsNotPresent) {
  ASSERT_TRUE(attach());
  // The key does exist with a convertible text, so the false below comes from the host variant,
  // not from a missing key.
  host->set_config("Sunweft", "Key", "42");
  int32_t value = 1;
  EXPECT_FALSE(base::get_config_int(nullptr, "Sunweft", "Key", &value));
  EXPECT_EQ(value, 1);
  base::set_config_value("Sunweft", "Key", "7");  // skipped, no crash
  EXPECT_TRUE(host->config_writes().empty());
  base::log_info("Sunweft: nothing");  // skipped
  EXPECT_TRUE(host->log().empty());
}

}  // namespace
