// Loading the settings from the host's configuration when the add-on attaches: which section is
// read, how each key's text is read and clamped, and the preset the values show.
#include <gtest/gtest.h>

#include <string>

#include "settings/settings_model.hpp"
#include "settings/settings_tables.hpp"
#include "support/addon_fixture.hpp"

namespace {

using settings::Settings;
using SettingsLoad = test::AddonTest;

TEST_F(SettingsLoad, NewSectionWithEnabledIgnoresTheOlderOneEntirely) {
  host->set_config("Sunweft", "Enabled", "1");
  host->set_config("Sunweft", "Steps", "64");
  host->set_config("Gloamveil", "Steps", "16");
  host->set_config("Gloamveil", "Enabled", "0");
  // Keys that exist only in the older section are not read either.
  host->set_config("Gloamveil", "Density", "3");
  host->set_config("Gloamveil", "ToggleKey", "145");
  host->set_config("Gloamveil", "DimBehind", "1");
  host->set_config("Gloamveil", "LightResolution", "4");
  ASSERT_TRUE(attach());
  const Settings& s = settings::settings();
  EXPECT_TRUE(s.Enabled);
  EXPECT_EQ(s.Steps, 64);
  EXPECT_EQ(s.Density, 10.0f);
  EXPECT_EQ(s.ToggleKey, 0);
  EXPECT_FALSE(s.DimBehind);
  EXPECT_EQ(s.LightResolution, settings::light_resolution_auto);  // the default: the older section's 4 is not read
}

TEST_F(SettingsLoad, OnlyTheOlderSectionReadsAllButPostShaderFromIt) {
  host->set_config("Gloamveil", "Enabled", "0");
  host->set_config("Gloamveil", "FollowWeather", "0");
  host->set_config("Gloamveil", "FireShadows", "1");
  host->set_config("Gloamveil", "Steps", "64");
  host->set_config("Gloamveil", "LightResolution", "4");
  host->set_config("Gloamveil", "ToggleKey", "145");
  host->set_config("Gloamveil", "Dust", "2");
  host->set_config("Gloamveil", "PostShader", "11111111");
  host->set_config("Sunweft", "PostShader", "AABBCCDD");
  host->set_config("Sunweft", "Steps", "100");  // no "Enabled" here: this section is not read
  ASSERT_TRUE(attach());
  const Settings& s = settings::settings();
  EXPECT_FALSE(s.Enabled);
  EXPECT_FALSE(s.FollowWeather);
  EXPECT_TRUE(s.FireShadows);
  EXPECT_EQ(s.Steps, 64);
  EXPECT_EQ(s.LightResolution, 4);
  EXPECT_EQ(s.ToggleKey, 17);
  EXPECT_EQ(s.Dust, 2.0f);
  EXPECT_EQ(s.PostShader, 0xAABBCCDDu);
}

TEST_F(SettingsLoad, OlderSectionNeverSuppliesPostShader) {
  host->set_config("Gloamveil", "Enabled", "1");
  host->set_config("Gloamveil", "PostShader", "11111111");
  ASSERT_TRUE(attach());
  EXPECT_EQ(settings::settings().PostShader, 0x382CDBDBu);
}

TEST_F(SettingsLoad, EnabledThatIsNoIntegerFallsBackToTheOlderSection) {
  host->set_config("Sunweft", "Enabled", "yes");
  host->set_config("Sunweft", "Steps", "100");
  host->set_config("Gloamveil", "Steps", "16");
  ASSERT_TRUE(attach());
  EXPECT_EQ(settings::settings().Steps, 16);
}

TEST_F(SettingsLoad, EmptyConfigurationKeepsTheDefaults) {
  ASSERT_TRUE(attach());
  const Settings& s = settings::settings();
  const Settings defaults;
  EXPECT_EQ(s.Enabled, defaults.Enabled);
  EXPECT_EQ(s.Steps, 32);
  EXPECT_EQ(s.HazeShadows, 0.8f);
  EXPECT_EQ(s.PostShader, 0x382CDBDBu);
  EXPECT_EQ(s.QualityPreset, 2);
}

// One stored key, read from "Sunweft" (which holds "Enabled" 1 unless the row sets it).
struct KeyCase {
  const char* label;
  const char* key;
  const char* text;
  double (*field)(const Settings&);
  double expected;
};

double steps(const Settings& s) { return s.Steps; }
double resolution(const Settings& s) { return s.LightResolution; }
double density(const Settings& s) { return s.Density; }
double max_distance(const Settings& s) { return s.MaxDistance; }
double haze_shadows(const Settings& s) { return s.HazeShadows; }
double toggle_key(const Settings& s) { return s.ToggleKey; }
double post_shader(const Settings& s) { return s.PostShader; }
double enabled(const Settings& s) { return s.Enabled ? 1 : 0; }
double fire_shadows(const Settings& s) { return s.FireShadows ? 1 : 0; }
double dim_behind(const Settings& s) { return s.DimBehind ? 1 : 0; }
double follow_weather(const Settings& s) { return s.FollowWeather ? 1 : 0; }

class SettingsLoadKey : public test::AddonTest, public ::testing::WithParamInterface<KeyCase> {};

TEST_P(SettingsLoadKey, ReadsClampsOrKeeps) {
  const KeyCase& c = GetParam();
  host->set_config("Sunweft", "Enabled", "1");
  host->set_config("Sunweft", c.key, c.text);
  ASSERT_TRUE(attach());
  EXPECT_EQ(c.field(settings::settings()), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Table, SettingsLoadKey,
    ::testing::Values(
        KeyCase{"steps_below_range", "Steps", "4", steps, 8}, KeyCase{"steps_above_range", "Steps", "500", steps, 128},
        KeyCase{"steps_not_a_number", "Steps", "abc", steps, 32}, KeyCase{"steps_in_range", "Steps", "64", steps, 64},
        KeyCase{"steps_too_large_for_int", "Steps", "2147483648", steps, 32},
        KeyCase{"resolution_3_is_half", "LightResolution", "3", resolution, 2},
        KeyCase{"resolution_4_stays", "LightResolution", "4", resolution, 4},
        KeyCase{"resolution_2_stays", "LightResolution", "2", resolution, 2},
        KeyCase{"resolution_0_is_auto", "LightResolution", "0", resolution, 0},
        KeyCase{"resolution_negative_is_half", "LightResolution", "-4", resolution, 2},
        KeyCase{"resolution_garbage_keeps_auto", "LightResolution", "q", resolution, 0},
        KeyCase{"density_above_range", "Density", "100", density, 20},
        KeyCase{"density_below_range", "Density", "0.1", density, 0.25},
        KeyCase{"density_infinity_keeps", "Density", "inf", density, 10},
        KeyCase{"density_nan_keeps", "Density", "nan", density, 10},
        KeyCase{"density_text_keeps", "Density", "abc", density, 10},
        KeyCase{"density_exponent", "Density", "1e1", density, 10},
        KeyCase{"density_small_exponent", "Density", "5e-1", density, 0.5},
        KeyCase{"distance_overflowing_float_keeps", "MaxDistance", "1e50", max_distance, 600},
        KeyCase{"haze_shadows_negative_clamps", "HazeShadows", "-3", haze_shadows, 0},
        KeyCase{"toggle_f5_not_offered", "ToggleKey", "116", toggle_key, 0},
        KeyCase{"toggle_none", "ToggleKey", "0", toggle_key, 0},
        KeyCase{"toggle_scroll_lock", "ToggleKey", "145", toggle_key, 17},
        KeyCase{"toggle_digits_then_text", "ToggleKey", "33x", toggle_key, 14},
        KeyCase{"toggle_minus_changes_nothing", "ToggleKey", "-1", toggle_key, 0},
        KeyCase{"toggle_overflow_does_not_wrap", "ToggleKey", "4294967441", toggle_key, 0},
        KeyCase{"post_shader_refused_hash", "PostShader", "9E42941B", post_shader, double(0x382CDBDBu)},
        KeyCase{"post_shader_zero", "PostShader", "0", post_shader, double(0x382CDBDBu)},
        KeyCase{"post_shader_with_0x", "PostShader", "0x1234abcd", post_shader, double(0x1234ABCDu)},
        KeyCase{"post_shader_plain", "PostShader", "DEADBEEF", post_shader, double(0xDEADBEEFu)},
        KeyCase{"post_shader_negative_refused", "PostShader", "-1", post_shader, double(0x382CDBDBu)},
        KeyCase{"post_shader_beyond_32_bits_refused", "PostShader", "1382CDBDC", post_shader, double(0x382CDBDBu)},
        KeyCase{"post_shader_empty", "PostShader", "", post_shader, double(0x382CDBDBu)},
        // The host terminates within the size offered: 15 characters of a hash, 30 of a float count.
        KeyCase{"post_shader_cut_at_its_buffer", "PostShader", "00000000000000001234ABCD", post_shader,
                double(0x382CDBDBu)},
        KeyCase{"density_cut_at_its_buffer", "Density", "0000000000000000000000000000000000003", density, 0.25},
        KeyCase{"enabled_zero_is_off", "Enabled", "0", enabled, 0},
        KeyCase{"fire_shadows_any_nonzero_is_on", "FireShadows", "7", fire_shadows, 1},
        KeyCase{"dim_behind_negative_is_on", "DimBehind", "-1", dim_behind, 1},
        KeyCase{"follow_weather_garbage_keeps", "FollowWeather", "off", follow_weather, 1}),
    [](const auto& p) { return std::string(p.param.label); });

// The preset shown after loading the three quality values.
struct PresetCase {
  const char* label;
  const char* resolution;
  const char* steps;
  const char* distance;
  int32_t preset;
};

class SettingsLoadPreset : public test::AddonTest, public ::testing::WithParamInterface<PresetCase> {};

TEST_P(SettingsLoadPreset, RecognisesTheRowOrCustom) {
  const PresetCase& c = GetParam();
  host->set_config("Sunweft", "Enabled", "1");
  host->set_config("Sunweft", "LightResolution", c.resolution);
  host->set_config("Sunweft", "Steps", c.steps);
  host->set_config("Sunweft", "MaxDistance", c.distance);
  ASSERT_TRUE(attach());
  EXPECT_EQ(settings::settings().QualityPreset, c.preset);
  EXPECT_EQ(settings::recognise_quality_preset(), c.preset);
}

INSTANTIATE_TEST_SUITE_P(Table, SettingsLoadPreset,
                         ::testing::Values(PresetCase{"high", "0", "32", "600", 2},
                                           PresetCase{"high_but_half_a_metre_more", "0", "32", "600.5", 4},
                                           PresetCase{"high_at_half_resolution_is_custom", "2", "32", "600", 4},
                                           PresetCase{"low", "4", "16", "300", 0},
                                           PresetCase{"medium_needs_auto_resolution", "4", "24", "400", 4},
                                           PresetCase{"medium_at_half_resolution_is_custom", "2", "24", "400", 4},
                                           PresetCase{"medium", "0", "24", "400", 1},
                                           PresetCase{"ultra", "2", "64", "1000", 3},
                                           PresetCase{"ultra_needs_half_resolution", "0", "64", "1000", 4}),
                         [](const auto& p) { return std::string(p.param.label); });

}  // namespace
