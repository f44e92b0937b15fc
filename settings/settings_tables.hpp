// The settings' fixed tables: the float settings with their clamps, the keys offered for the
// toggle, and the quality presets.
//
// Contract:
// - Loading and saving walk FloatSettings in its order; its minimum and maximum are the clamps
//   applied on load (the tab's sliders may store values outside them).
// - Settings::ToggleKey is an index into ToggleKeys; the configuration stores the row's code.
// - QualityPresets rows are told apart by all three values; index 4 (Custom) is no row.
#pragma once

#include <array>
#include <cstdint>

#include "settings/settings_model.hpp"

namespace settings {

struct FloatSettingRow {
  const char* key;                        // configuration key, also the field's name
  base::Relaxed<float> Settings::*field;  // the field it loads into
  float min;                              // least value kept on load
  float max;                              // greatest value kept on load
};

inline constexpr std::array<FloatSettingRow, 11> FloatSettings{{
    {"Density", &Settings::Density, 0.25f, 20.0f},
    {"Height", &Settings::Height, 0.25f, 8.0f},
    {"HazeShadows", &Settings::HazeShadows, 0.0f, 2.0f},
    {"HazeShadowsMax", &Settings::HazeShadowsMax, 0.0f, 1.0f},
    {"ExtraHaze", &Settings::ExtraHaze, 0.0f, 2.0f},
    {"ExtraHazeIndoors", &Settings::ExtraHazeIndoors, 0.0f, 2.0f},
    {"MaxDistance", &Settings::MaxDistance, 20.0f, 1000.0f},
    {"FireGlow", &Settings::FireGlow, 0.0f, 4.0f},
    {"FireGlowIndoors", &Settings::FireGlowIndoors, 0.0f, 4.0f},
    {"Dust", &Settings::Dust, 0.0f, 4.0f},
    {"GpuBudget", &Settings::GpuBudget, 0.0f, 20.0f},
}};

struct ToggleKeyRow {
  const char* name;  // as the tab shows it
  uint32_t code;     // Windows virtual-key code; 0 for None
};

// F5 and F9 are left out on purpose: they are the game's quick save and quick load.
inline constexpr std::array<ToggleKeyRow, 18> ToggleKeys{{
    {"None", 0},
    {"F1", 112},
    {"F2", 113},
    {"F3", 114},
    {"F4", 115},
    {"F6", 117},
    {"F7", 118},
    {"F8", 119},
    {"F10", 121},
    {"F11", 122},
    {"F12", 123},
    {"Insert", 45},
    {"Delete", 46},
    {"End", 35},
    {"Page Up", 33},
    {"Page Down", 34},
    {"Pause", 19},
    {"Scroll Lock", 145},
}};

// The stored values of `LightResolution`. Every value but 0 and 4 loads as half.
inline constexpr int32_t light_resolution_auto = 0;     // half up to 2560x1440 pixels, a quarter above
inline constexpr int32_t light_resolution_half = 2;     // half the picture's width and height
inline constexpr int32_t light_resolution_quarter = 4;  // a quarter

struct QualityPresetRow {
  const char* name;         // as the tab's "Quality" combo shows it
  int32_t LightResolution;  // 0 auto, 2 half, 4 quarter
  int32_t Steps;            // march steps per ray
  float MaxDistance;        // metres
};

inline constexpr std::array<QualityPresetRow, 4> QualityPresets{{
    {"Low", light_resolution_quarter, 16, 300.0f},
    {"Medium", light_resolution_auto, 24, 400.0f},
    {"High", light_resolution_auto, 32, 600.0f},
    {"Ultra", light_resolution_half, 64, 1000.0f},
}};

inline constexpr int32_t quality_custom = 4;  // QualityPreset when the values match no row

}  // namespace settings
