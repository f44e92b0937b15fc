// The settings tab through the scripted UI: every control changes its field and saves once in
// the frame of the change; the toggle key combo; the presets and their recognition; the reset; the
// GPU time and the warning while the light does not run.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "settings/settings_model.hpp"
#include "settings/settings_tables.hpp"
#include "support/addon_fixture.hpp"

namespace {

using settings::Settings;

class SettingsTab : public test::AddonTest {
 protected:
  void SetUp() override {
    AddonTest::SetUp();
    ASSERT_TRUE(attach());
    host->clear_config_writes();
  }
  void draw() { host->draw_overlay(nullptr); }
  // Saves since the last look: each save writes all eighteen keys, "Enabled" first.
  int saves() {
    int n = 0;
    for (const auto& [key, value] : host->config_writes()) n += key == "Sunweft/Enabled";
    host->clear_config_writes();
    return n;
  }
  std::string written(const std::string& key) {
    std::string last;
    for (const auto& [k, v] : host->config_writes())
      if (k == "Sunweft/" + key) last = v;
    return last;
  }
  const sim::Widget& combo(const std::string& label) { return widget(label, "combo"); }
  const sim::Widget& widget(const std::string& label, const std::string& kind = {}) {
    const sim::Widget* w = host->ui.find(label, kind);
    if (w == nullptr) ADD_FAILURE() << "no widget " << label;
    return w != nullptr ? *w : none_;
  }
  Settings& s() { return settings::settings(); }

 private:
  sim::Widget none_;
};

struct ControlCase {
  const char* name;                           // test label
  std::function<void(sim::ScriptedUi&)> act;  // the player's input for one frame
  const char* key;                            // the stored key that changes
  const char* stored;                         // its new text
};

class SettingsTabControl : public SettingsTab, public ::testing::WithParamInterface<ControlCase> {};

TEST_P(SettingsTabControl, ChangesItsFieldAndSavesOnceInThatFrame) {
  const ControlCase& c = GetParam();
  draw();
  EXPECT_EQ(saves(), 0);
  c.act(host->ui);
  draw();
  EXPECT_EQ(written(c.key), c.stored);
  EXPECT_EQ(saves(), 1);
  draw();  // nothing changed in this frame
  EXPECT_EQ(saves(), 0);
}

const ControlCase control_cases[] = {
    {"Switch", [](sim::ScriptedUi& u) { u.tick("Volumetric sunlight", false); }, "Enabled", "0"},
    {"ToggleKey", [](sim::ScriptedUi& u) { u.choose("Toggle key", "Scroll Lock"); }, "ToggleKey", "145"},
    {"FollowWeather", [](sim::ScriptedUi& u) { u.tick("Follow the game's weather", false); }, "FollowWeather", "0"},
    {"Density", [](sim::ScriptedUi& u) { u.slide("Density (x the game's fog)", 2.5f); }, "Density", "2.5"},
    {"Height", [](sim::ScriptedUi& u) { u.slide("Height (x the game's fog)", 4.0f); }, "Height", "4"},
    {"HazeShadows", [](sim::ScriptedUi& u) { u.slide("Shadows in the game's haze", 1.25f); }, "HazeShadows", "1.25"},
    {"HazeShadowsMax", [](sim::ScriptedUi& u) { u.slide("Shadows: most of a pixel", 0.3f); }, "HazeShadowsMax", "0.3"},
    {"ExtraHaze", [](sim::ScriptedUi& u) { u.slide("Extra sunlit haze", 0.5f); }, "ExtraHaze", "0.5"},
    {"ExtraHazeIndoors", [](sim::ScriptedUi& u) { u.slide("Extra sunlit haze indoors", 0.0f); }, "ExtraHazeIndoors",
     "0"},
    {"FireGlow", [](sim::ScriptedUi& u) { u.slide("Fire glow in the haze", 3.0f); }, "FireGlow", "3"},
    {"FireGlowIndoors", [](sim::ScriptedUi& u) { u.slide("Fire glow indoors", 1.5f); }, "FireGlowIndoors", "1.5"},
    {"FireShadows", [](sim::ScriptedUi& u) { u.tick("Fire shadows in the haze (experimental)", true); }, "FireShadows",
     "1"},
    {"Dust", [](sim::ScriptedUi& u) { u.slide("Dust in the light", 2.0f); }, "Dust", "2"},
    {"QualityPreset", [](sim::ScriptedUi& u) { u.choose("Quality", "Ultra"); }, "Steps", "64"},
    {"LightResolution", [](sim::ScriptedUi& u) { u.choose("Light resolution", "Quarter"); }, "LightResolution", "4"},
    {"MaxDistance", [](sim::ScriptedUi& u) { u.slide("Max distance (m)", 250.0f); }, "MaxDistance", "250"},
    {"Steps", [](sim::ScriptedUi& u) { u.slide("Steps", 100.0f); }, "Steps", "100"},
    {"TypedOutsideTheRange", [](sim::ScriptedUi& u) { u.slide("Max distance (m)", 2000.0f); }, "MaxDistance", "2000"},
    {"DimBehind", [](sim::ScriptedUi& u) { u.tick("Dim the scene behind the medium", true); }, "DimBehind", "1"},
    {"GpuBudget", [](sim::ScriptedUi& u) { u.slide("GPU budget (ms)", 1.5f); }, "GpuBudget", "1.5"},
};

INSTANTIATE_TEST_SUITE_P(Controls, SettingsTabControl, ::testing::ValuesIn(control_cases),
                         [](const auto& p) { return std::string(p.param.name); });

struct SliderCase {
  const char* label;          // the slider
  const char* kind;           // slider_float or slider_int
  float min, max;             // its range
  const char* format;         // its format
  bool logarithmic;           // its scale
  const char* tooltip_start;  // how its tooltip begins; null for none
};

const SliderCase slider_cases[] = {
    {"Density (x the game's fog)", "slider_float", 0.25f, 20, "%.2f", true, "Multiplies the game's own fog"},
    {"Height (x the game's fog)", "slider_float", 0.25f, 8, "%.2f", true, "How high above the camera"},
    {"Shadows in the game's haze", "slider_float", 0, 2, "%.2f", false, "How much of the game's haze"},
    {"Shadows: most of a pixel", "slider_float", 0, 1, "%.2f", false, nullptr},
    {"Extra sunlit haze", "slider_float", 0, 2, "%.2f", false, "Haze in the game's fog colour"},
    {"Extra sunlit haze indoors", "slider_float", 0, 2, "%.2f", false, "The same in rooms, cellars and caves"},
    {"Fire glow in the haze", "slider_float", 0, 4, "%.2f", false, "Fires, torches and lamps"},
    {"Fire glow indoors", "slider_float", 0, 4, "%.2f", false, "The fire glow where little sunlight"},
    {"Dust in the light", "slider_float", 0, 4, "%.2f", false, "Motes of dust that float near you"},
    {"Max distance (m)", "slider_float", 20, 1000, "%.0f", false, nullptr},
    {"Steps", "slider_int", 8, 128, "%d", false, nullptr},
};

TEST_F(SettingsTab, SlidersShowTheirRangeFormatScaleAndTooltip) {
  for (const SliderCase& c : slider_cases) {
    host->ui.hover(c.label);
    draw();
    const sim::Widget& w = widget(c.label);
    EXPECT_EQ(w.kind, c.kind) << c.label;
    EXPECT_EQ(w.min, c.min) << c.label;
    EXPECT_EQ(w.max, c.max) << c.label;
    EXPECT_EQ(w.format, c.format) << c.label;
    EXPECT_EQ(w.flags, c.logarithmic ? 1 << 5 : 0) << c.label;  // logarithmic, never always-clamp
    if (c.tooltip_start == nullptr) {
      EXPECT_EQ(w.tooltip, "") << c.label;
    } else {
      EXPECT_EQ(w.tooltip.rfind(c.tooltip_start, 0), 0u) << c.label << ": " << w.tooltip;
      EXPECT_FALSE(w.tooltip_at_once) << c.label;
    }
  }
  EXPECT_EQ(widget("Density (x the game's fog)").value, "10.00");
  EXPECT_EQ(widget("Max distance (m)").value, "600");
  EXPECT_EQ(widget("Steps").value, "32");
}

TEST_F(SettingsTab, DraggingSavesOncePerFrameThatMovedTheValue) {
  for (float v : {3.0f, 3.5f, 3.5f, 4.0f}) {
    host->ui.slide("Height (x the game's fog)", v);
    draw();
  }
  EXPECT_EQ(s().Height, 4.0f);
  EXPECT_EQ(saves(), 3);  // the frame that left the value at 3.5 changed nothing
}

TEST_F(SettingsTab, GroupsInOrderWithGreyHeadings) {
  draw();
  std::vector<std::string> order;
  for (const auto& w : host->ui.widgets())
    if (w.kind == "text_disabled" || w.kind == "header" || w.kind == "button") order.push_back(w.label);
  const std::vector<std::string> expected = {"Sunweft 0.2 beta",  "Look",    "Quality",
                                             "Reset to defaults", "Details", "Developer tools"};
  EXPECT_EQ(order, expected);
}

TEST_F(SettingsTab, ToggleKeyComboListsEighteenKeysAndMarksTheCurrentOne) {
  s().ToggleKey = 13;  // End
  host->ui.open_combo("Toggle key");
  host->ui.hover("Toggle key");
  draw();
  const sim::Widget& combo = widget("Toggle key");
  EXPECT_EQ(combo.value, "End");
  ASSERT_EQ(combo.rows.size(), 18u);
  for (size_t i = 0; i < settings::ToggleKeys.size(); ++i) EXPECT_EQ(combo.rows[i], settings::ToggleKeys[i].name);
  EXPECT_EQ(combo.selected_row, 13);
  for (const auto& row : combo.rows) EXPECT_TRUE(row != "F5" && row != "F9") << row;
  EXPECT_TRUE(combo.same_line);
  EXPECT_EQ(combo.spacing, 24.0f);
  EXPECT_EQ(combo.width, 7 * 13.0f);  // seven times the font size
  EXPECT_EQ(combo.tooltip, "Turns the light on and off while playing.");
  EXPECT_EQ(saves(), 0);  // opened, nothing chosen

  host->ui.choose("Toggle key", "End");  // the key already chosen counts as a change
  draw();
  EXPECT_EQ(s().ToggleKey, 13);
  EXPECT_EQ(saves(), 1);
}

TEST_F(SettingsTab, PresetSetsItsValuesAndAnotherValueMakesItCustom) {
  host->ui.choose("Quality", "Medium");
  draw();
  EXPECT_EQ(s().LightResolution, settings::light_resolution_auto);
  EXPECT_EQ(s().Steps, 24);
  EXPECT_EQ(s().MaxDistance, 400.0f);
  EXPECT_EQ(s().QualityPreset, 1);
  EXPECT_EQ(saves(), 1);
  draw();
  EXPECT_EQ(combo("Quality").value, "Medium");
  EXPECT_EQ(combo("Quality").rows, (std::vector<std::string>{"Low", "Medium", "High", "Ultra", "Custom"}));

  host->ui.slide("Steps", 25);
  draw();
  EXPECT_EQ(s().QualityPreset, settings::quality_custom);
  draw();
  EXPECT_EQ(combo("Quality").value, "Custom");

  host->ui.slide("Steps", 24);  // back onto Medium's values exactly
  draw();
  EXPECT_EQ(s().QualityPreset, 1);
}

TEST_F(SettingsTab, PickingThePresetShownChangesAndSavesNothing) {
  host->ui.choose("Quality", "High");
  draw();
  EXPECT_EQ(s().QualityPreset, 2);
  EXPECT_EQ(saves(), 0);
}

TEST_F(SettingsTab, CustomKeepsTheValuesUntilTheNextChangeOfTheTab) {
  host->ui.choose("Quality", "Custom");
  draw();
  EXPECT_EQ(s().QualityPreset, settings::quality_custom);
  EXPECT_EQ(s().Steps, 32);
  EXPECT_EQ(s().MaxDistance, 600.0f);
  EXPECT_EQ(saves(), 0);
  draw();
  EXPECT_EQ(combo("Quality").value, "Custom");

  host->ui.slide("Dust in the light", 1.0f);  // any control re-derives the preset
  draw();
  EXPECT_EQ(s().QualityPreset, 2);
}

TEST_F(SettingsTab, LightResolutionAndDistanceAreRecognisedAsPresets) {
  s().Steps = 16;
  s().MaxDistance = 300.0f;
  host->ui.choose("Light resolution", "Quarter");
  draw();
  EXPECT_EQ(s().QualityPreset, 0);  // Low
  host->ui.choose("Light resolution", "Auto");
  draw();
  EXPECT_EQ(s().LightResolution, settings::light_resolution_auto);
  EXPECT_EQ(s().QualityPreset, settings::quality_custom);  // Medium needs 24 steps and 400 m
  draw();
  EXPECT_EQ(widget("Light resolution").value, "Auto");
  EXPECT_EQ(widget("Light resolution").rows, (std::vector<std::string>{"Auto", "Half", "Quarter"}));

  s().Steps = 24;
  host->ui.slide("Max distance (m)", 400.0f);
  draw();
  EXPECT_EQ(s().QualityPreset, 1);              // Medium
  host->ui.choose("Light resolution", "Auto");  // the row shown: no change
  draw();
  host->ui.choose("Light resolution", "Half");  // Medium is auto
  draw();
  EXPECT_EQ(s().LightResolution, settings::light_resolution_half);
  EXPECT_EQ(s().QualityPreset, settings::quality_custom);
  EXPECT_EQ(widget("Light resolution").value, "Half");
  EXPECT_EQ(saves(), 4);  // Quarter, Auto, 400 m, Half
}

TEST_F(SettingsTab, ResetRestoresTheDefaultsButKeepsTheDebugViewsSwitchAndKey) {
  s().Enabled = false;
  s().ToggleKey = 4;
  s().Density = 20.0f;
  s().Dust = 0.0f;
  s().FireShadows = true;
  s().Steps = 8;
  s().LightResolution = 4;
  s().QualityPreset = settings::quality_custom;
  s().ShowLightAlone = true;
  s().ShowFireShadowAtlas = true;
  host->ui.hover("Reset to defaults");
  host->ui.press("Reset to defaults");
  draw();
  const Settings defaults;
  EXPECT_EQ(s().Density, defaults.Density);
  EXPECT_EQ(s().Dust, defaults.Dust);
  EXPECT_FALSE(s().FireShadows);
  EXPECT_EQ(s().Steps, 32);
  EXPECT_EQ(s().LightResolution, settings::light_resolution_auto);
  EXPECT_EQ(s().QualityPreset, 2);
  EXPECT_FALSE(s().Enabled);
  EXPECT_EQ(s().ToggleKey, 4);
  EXPECT_TRUE(s().ShowLightAlone);
  EXPECT_TRUE(s().ShowFireShadowAtlas);
  EXPECT_EQ(widget("Reset to defaults").tooltip,
            "Look and quality back to how the mod comes (High). The toggle key stays.");
  EXPECT_EQ(saves(), 1);
}

TEST_F(SettingsTab, GpuTimeAndTheWarningShowOnlyWhileTheLightIsOn) {
  draw();
  for (const auto& t : host->ui.texts()) {
    EXPECT_EQ(t.rfind("GPU time", 0), std::string::npos) << t;  // not measured yet
    EXPECT_EQ(t.rfind("Not running", 0), std::string::npos) << t;
  }

  addon().renderer.gpu_milliseconds = 1.236;
  addon().frame.injection.light_frame = 10;
  addon().frame.injection.light_status.set("Waiting for the depth: the game's own depth copy was not seen this frame");
  addon().frame.frame_number = 26;  // 16 frames past: still counts as running
  draw();
  EXPECT_TRUE(host->ui.has_text("GPU time: 1.24 ms per rendered frame"));
  for (const auto& w : host->ui.widgets()) EXPECT_NE(w.kind, "text_colored");

  addon().frame.frame_number = 27;
  draw();
  const std::string warning =
      "Not running this frame: Waiting for the depth: the game's own depth copy was not seen this frame";
  const sim::Widget& line = widget(warning);
  EXPECT_EQ(line.kind, "text_colored");
  EXPECT_EQ(line.color.x, 1.0f);
  EXPECT_EQ(line.color.y, 0.7f);
  EXPECT_EQ(line.color.z, 0.3f);
  EXPECT_EQ(line.color.w, 1.0f);

  s().Enabled = false;
  draw();
  EXPECT_FALSE(host->ui.has_text("GPU time: 1.24 ms per rendered frame"));
  EXPECT_FALSE(host->ui.has_text(warning));
}

}  // namespace
