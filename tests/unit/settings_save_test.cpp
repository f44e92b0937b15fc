// Saving the settings: the eighteen stored keys, their order and their texts, always to the
// new section; and integers written back as decimal text.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "core/core_entry.hpp"
#include "settings/settings_model.hpp"
#include "settings/settings_parse.hpp"
#include "support/addon_fixture.hpp"

namespace {

using Writes = std::vector<std::pair<std::string, std::string>>;
using SettingsSave = test::AddonTest;

// The value written for a key (the last write wins); "" when it was never written.
std::string written(const Writes& writes, const std::string& key) {
  std::string value;
  for (const auto& [k, v] : writes)
    if (k == key) value = v;
  return value;
}

TEST_F(SettingsSave, DefaultsAreWrittenInOrderAsShortTexts) {
  ASSERT_TRUE(attach());
  host->clear_config_writes();
  settings::save_settings();
  const Writes expected = {
      {"Sunweft/Enabled", "1"},
      {"Sunweft/FollowWeather", "1"},
      {"Sunweft/DimBehind", "0"},
      {"Sunweft/FireShadows", "0"},
      {"Sunweft/Steps", "32"},
      {"Sunweft/LightResolution", "0"},
      {"Sunweft/ToggleKey", "0"},
      {"Sunweft/Density", "10"},
      {"Sunweft/Height", "1.5"},
      {"Sunweft/HazeShadows", "0.8"},
      {"Sunweft/HazeShadowsMax", "0.6"},
      {"Sunweft/ExtraHaze", "0.15"},
      {"Sunweft/ExtraHazeIndoors", "0.05"},
      {"Sunweft/MaxDistance", "600"},
      {"Sunweft/FireGlow", "0.5"},
      {"Sunweft/FireGlowIndoors", "0.25"},
      {"Sunweft/Dust", "0.5"},
      {"Sunweft/GpuBudget", "0"},
  };
  EXPECT_EQ(host->config_writes(), expected);
}

TEST_F(SettingsSave, ValuesLoadedFromTheOlderSectionMoveToTheNewOneAndReadBack) {
  host->set_config("Gloamveil", "Enabled", "0");
  host->set_config("Gloamveil", "DimBehind", "1");
  host->set_config("Gloamveil", "Steps", "100");
  host->set_config("Gloamveil", "LightResolution", "4");
  host->set_config("Gloamveil", "ToggleKey", "35");
  host->set_config("Gloamveil", "Height", "3.3");
  host->set_config("Gloamveil", "FireGlowIndoors", "1.7");
  ASSERT_TRUE(attach());
  host->clear_config_writes();
  settings::save_settings();
  const Writes writes = host->config_writes();
  ASSERT_EQ(writes.size(), 18u);
  for (const auto& [key, value] : writes) EXPECT_EQ(key.rfind("Sunweft/", 0), 0u) << key;
  EXPECT_EQ(written(writes, "Sunweft/ToggleKey"), "35");  // the code, not the row's index
  EXPECT_EQ(written(writes, "Sunweft/Height"), "3.3");

  // A fresh load now reads the new section and finds the same record.
  const settings::Settings before = settings::settings();
  core::on_process_detach();
  attached = false;
  addon_reset();
  ASSERT_TRUE(attach());
  const settings::Settings& after = settings::settings();
  EXPECT_FALSE(after.Enabled);
  EXPECT_TRUE(after.DimBehind);
  EXPECT_EQ(after.Steps, 100);
  EXPECT_EQ(after.LightResolution, 4);
  EXPECT_EQ(after.ToggleKey, before.ToggleKey);
  EXPECT_EQ(after.Height, before.Height);
  EXPECT_EQ(after.FireGlowIndoors, before.FireGlowIndoors);
  std::string untouched;
  ASSERT_TRUE(host->config("Gloamveil", "Steps", &untouched));
  EXPECT_EQ(untouched, "100");
}

TEST_F(SettingsSave, PostShaderIsNeverWritten) {
  host->set_config("Sunweft", "PostShader", "1234ABCD");
  ASSERT_TRUE(attach());
  host->clear_config_writes();
  settings::save_settings();
  EXPECT_EQ(written(host->config_writes(), "Sunweft/PostShader"), "");
}

struct FloatTextCase {
  const char* label;
  float value;
  const char* text;
};

class SettingsSaveFloat : public test::AddonTest, public ::testing::WithParamInterface<FloatTextCase> {};

TEST_P(SettingsSaveFloat, ShortestTextThatReadsBack) {
  const FloatTextCase& c = GetParam();
  ASSERT_TRUE(attach());
  settings::settings().Dust = c.value;
  host->clear_config_writes();
  settings::save_settings();
  const std::string text = written(host->config_writes(), "Sunweft/Dust");
  EXPECT_EQ(text, c.text);
  float back = 0.0f;
  if (std::isfinite(c.value)) {
    ASSERT_TRUE(settings::parse_finite_float(text.data(), text.size(), &back));
    EXPECT_EQ(back, c.value);
  }
}

INSTANTIATE_TEST_SUITE_P(Table, SettingsSaveFloat,
                         ::testing::Values(FloatTextCase{"whole", 1000.0f, "1000"}, FloatTextCase{"tenth", 0.1f, "0.1"},
                                           FloatTextCase{"negative", -1.5f, "-1.5"}, FloatTextCase{"zero", 0.0f, "0"},
                                           FloatTextCase{"tiny", 1e-7f, "1e-07"},
                                           FloatTextCase{"largest", 3.4028235e38f, "3.4028235e+38"},
                                           FloatTextCase{"typed_beyond_range", 2000.0f, "2000"},
                                           FloatTextCase{"infinity", std::numeric_limits<float>::infinity(), "inf"},
                                           FloatTextCase{"nan", std::numeric_limits<float>::quiet_NaN(), "nan"}),
                         [](const auto& p) { return std::string(p.param.label); });

struct IntTextCase {
  const char* label;
  int32_t value;
  const char* text;
};

class SettingsSetConfigInt : public test::AddonTest, public ::testing::WithParamInterface<IntTextCase> {};

TEST_P(SettingsSetConfigInt, OneDecimalWrite) {
  const IntTextCase& c = GetParam();
  ASSERT_TRUE(attach());
  host->clear_config_writes();
  settings::set_config_int("Sunweft", "Key", c.value);
  EXPECT_EQ(host->config_writes(), (Writes{{"Sunweft/Key", c.text}}));
}

INSTANTIATE_TEST_SUITE_P(Table, SettingsSetConfigInt,
                         ::testing::Values(IntTextCase{"zero", 0, "0"}, IntTextCase{"negative", -7, "-7"},
                                           IntTextCase{"smallest", INT32_MIN, "-2147483648"},
                                           IntTextCase{"largest", INT32_MAX, "2147483647"}),
                         [](const auto& p) { return std::string(p.param.label); });

class SettingsSaveWithoutExports : public test::AddonTest {
 protected:
  void SetUp() override {
    variant = sim::HostVariant::no_optional;
    test::AddonTest::SetUp();
  }
};

TEST_F(SettingsSaveWithoutExports, LoadsDefaultsAndSkipsEveryWrite) {
  ASSERT_TRUE(attach());
  EXPECT_EQ(settings::settings().Steps, 32);
  settings::save_settings();
  EXPECT_TRUE(host->config_writes().empty());
}

}  // namespace
