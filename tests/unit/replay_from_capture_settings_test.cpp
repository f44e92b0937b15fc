// The settings a captured frame is replayed with: the bundle's settings.txt, then each --set, every
// pair checked against the settings the add-on stores (its kind and the range it keeps on load);
// an unknown key or a value the key does not take stops the replay with a sentence naming where
// the pair came from and what the key takes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tools/replay/replay_from_capture_settings.hpp"

namespace {

using replay::SettingPairs;

struct SetCase {
  const char* label;
  std::vector<std::string> sets;  // --set, in order
  bool accepted;
  const char* said;  // accepted: the pairs' Steps value after them; refused: a part of the message
};

const SetCase set_cases[] = {
    {"none: the bundle's own", {}, true, "32"},
    {"a new value replaces the bundle's in place", {"Steps=64"}, true, "64"},
    {"the last of two of a key counts", {"Steps=64", "Steps=16"}, true, "16"},
    {"the least steps kept", {"Steps=8"}, true, "8"},
    {"a float within its range", {"Density=2.5"}, true, "32"},
    {"a switch", {"DimBehind=1"}, true, "32"},
    {"a light resolution", {"LightResolution=4"}, true, "32"},
    {"a toggle key's code", {"ToggleKey=112"}, true, "32"},
    {"a post-processing shader", {"PostShader=7A11C0DE"}, true, "32"},
    {"an unknown key", {"Stepz=64"}, false, "--set Stepz=64: \"Stepz\" is not one of the settings (Enabled, "},
    {"a key's case matters", {"steps=64"}, false, "\"steps\" is not one of the settings"},
    {"no equals sign", {"Steps"}, false, "--set wants Key=Value, not \"Steps\""},
    {"no key", {"=64"}, false, "--set wants Key=Value, not \"=64\""},
    {"steps below the least", {"Steps=4"}, false, "Steps takes a whole number from 8 to 128, not \"4\""},
    {"steps above the most", {"Steps=129"}, false, "Steps takes a whole number from 8 to 128, not \"129\""},
    {"steps not a number", {"Steps=many"}, false, "Steps takes a whole number from 8 to 128, not \"many\""},
    {"steps empty", {"Steps="}, false, "Steps takes a whole number from 8 to 128, not \"\""},
    {"steps with a fraction", {"Steps=32.5"}, false, "not \"32.5\""},
    {"a float above its range", {"Density=21"}, false, "Density takes a number from 0.25 to 20, not \"21\""},
    {"a float that is not finite", {"Dust=nan"}, false, "Dust takes a number from 0 to 4, not \"nan\""},
    {"a switch of 2", {"Enabled=2"}, false, "Enabled takes 0 (off) or 1 (on), not \"2\""},
    {"a light resolution of 3", {"LightResolution=3"}, false, "LightResolution takes 0 (by the picture's size)"},
    {"F5 is not offered", {"ToggleKey=116"}, false, "ToggleKey takes the code of a key the toggle offers"},
    {"a shader hash too long", {"PostShader=123456789"}, false, "PostShader takes a shader hash"},
    {"a shader hash as a path", {"PostShader=../x"}, false, "PostShader takes a shader hash"},
    {"a bad pair after a good one stops", {"Steps=64", "Height=0"}, false, "--set Height=0: Height takes"},
};

SettingPairs recorded() { return {{"Enabled", "1"}, {"Steps", "32"}, {"Density", "10"}, {"PostShader", "382CDBDB"}}; }

std::string steps_of(const SettingPairs& pairs) {
  for (const auto& [key, value] : pairs)
    if (key == "Steps") return value;
  return "";
}

TEST(ReplaySettings, EachSetIsCheckedAgainstTheStoredSettings) {
  for (const SetCase& c : set_cases) {
    SCOPED_TRACE(c.label);
    SettingPairs out;
    std::string error;
    const bool accepted = replay::replay_settings(recorded(), c.sets, &out, &error);
    ASSERT_EQ(accepted, c.accepted) << error;
    if (accepted) {
      EXPECT_EQ(steps_of(out), c.said);
      EXPECT_EQ(out.front().first, "Enabled") << "the bundle's order kept";
    } else {
      EXPECT_NE(error.find(c.said), std::string::npos) << error;
    }
  }
}

TEST(ReplaySettings, AnUnknownKeyInTheBundleNamesSettingsTxt) {
  SettingPairs out;
  std::string error;
  EXPECT_FALSE(replay::replay_settings({{"Enabled", "1"}, {"Glow", "3"}}, {}, &out, &error));
  EXPECT_EQ(error.rfind("settings.txt: \"Glow\" is not one of the settings", 0), 0u) << error;
}

}  // namespace
