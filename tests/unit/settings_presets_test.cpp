// Quality presets chosen in the tab and the reset to defaults.
#include <gtest/gtest.h>

#include <string>

#include "settings/settings_model.hpp"
#include "settings/settings_presets.hpp"
#include "settings/settings_tables.hpp"
#include "support/addon_fixture.hpp"

namespace {

using settings::Settings;
using SettingsPresets = test::AddonTest;

class SettingsApplyPreset : public test::AddonTest, public ::testing::WithParamInterface<int> {};

TEST_P(SettingsApplyPreset, SetsTheRowShowsItAndDoesNotSave) {
  const int index = GetParam();
  ASSERT_TRUE(attach());
  Settings& s = settings::settings();
  s.Steps = 100;
  s.MaxDistance = 50.0f;
  s.LightResolution = 4;
  host->clear_config_writes();
  settings::apply_quality_preset(index);
  const settings::QualityPresetRow& row = settings::QualityPresets[static_cast<size_t>(index)];
  EXPECT_EQ(s.LightResolution, row.LightResolution);
  EXPECT_EQ(s.Steps, row.Steps);
  EXPECT_EQ(s.MaxDistance, row.MaxDistance);
  EXPECT_EQ(s.QualityPreset, index);
  EXPECT_EQ(settings::recognise_quality_preset(), index);
  EXPECT_TRUE(host->config_writes().empty());
}

INSTANTIATE_TEST_SUITE_P(Rows, SettingsApplyPreset, ::testing::Values(0, 1, 2, 3),
                         [](const auto& p) { return std::string(settings::QualityPresets[p.param].name); });

TEST_F(SettingsPresets, CustomKeepsEveryValueAndShowsCustomUntilRecognised) {
  ASSERT_TRUE(attach());
  Settings& s = settings::settings();
  settings::apply_quality_preset(settings::quality_custom);
  EXPECT_EQ(s.QualityPreset, settings::quality_custom);
  EXPECT_EQ(s.LightResolution, settings::light_resolution_auto);
  EXPECT_EQ(s.Steps, 32);
  EXPECT_EQ(s.MaxDistance, 600.0f);
  EXPECT_EQ(settings::recognise_quality_preset(), 2);  // the values are still High's
}

TEST_F(SettingsPresets, IndexOutsideTheTableChangesNothing) {
  ASSERT_TRUE(attach());
  Settings& s = settings::settings();
  for (int index : {-1, 5, 1000}) {
    settings::apply_quality_preset(index);
    EXPECT_EQ(s.QualityPreset, 2) << index;
    EXPECT_EQ(s.Steps, 32) << index;
  }
}

TEST_F(SettingsPresets, ResetKeepsEnabledToggleKeyAndPostShaderAndShowsHigh) {
  host->set_config("Sunweft", "PostShader", "1234ABCD");
  ASSERT_TRUE(attach());
  Settings& s = settings::settings();
  s.Enabled = false;
  s.ToggleKey = 17;
  s.FollowWeather = false;
  s.FireShadows = true;
  s.DimBehind = true;
  for (const settings::FloatSettingRow& row : settings::FloatSettings) s.*row.field = row.max;
  s.Steps = 128;
  s.LightResolution = 4;
  s.QualityPreset = settings::quality_custom;
  s.ShowCascades = true;
  host->clear_config_writes();

  settings::reset_to_defaults();

  const Settings defaults;
  EXPECT_FALSE(s.Enabled);
  EXPECT_EQ(s.ToggleKey, 17);
  EXPECT_EQ(s.PostShader, 0x1234ABCDu);
  EXPECT_TRUE(s.ShowCascades);  // debug views belong to the Details section
  EXPECT_TRUE(s.FollowWeather);
  EXPECT_FALSE(s.FireShadows);
  EXPECT_FALSE(s.DimBehind);
  for (const settings::FloatSettingRow& row : settings::FloatSettings)
    EXPECT_EQ(float(s.*row.field), float(defaults.*row.field)) << row.key;
  EXPECT_EQ(s.Steps, 32);
  EXPECT_EQ(s.LightResolution, settings::light_resolution_auto);
  EXPECT_EQ(s.QualityPreset, 2);
  EXPECT_EQ(settings::recognise_quality_preset(), 2);

  const auto writes = host->config_writes();
  ASSERT_EQ(writes.size(), 18u);
  EXPECT_EQ(writes.front(), (std::pair<std::string, std::string>{"Sunweft/Enabled", "0"}));
  EXPECT_EQ(writes[6], (std::pair<std::string, std::string>{"Sunweft/ToggleKey", "145"}));
  EXPECT_EQ(writes[9], (std::pair<std::string, std::string>{"Sunweft/HazeShadows", "0.8"}));
}

}  // namespace
