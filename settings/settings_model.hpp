// The user's settings: one process-wide record every subsystem reads, loaded once from the
// host's configuration (section "Sunweft", the older "Gloamveil" as fallback) and saved whole on
// every change.
//
// Contract:
// - Fields are read and written without a lock from several threads; each is a Relaxed value,
//   so an access never tears and the next reader sees a change.
// - LoadSettings runs once, at attach, before the event rows are registered.
// - save_settings writes the eighteen stored keys to "Sunweft" only, in a fixed order.
#pragma once

#include <cstdint>

#include "base/base_relaxed.hpp"
#include "platform/host_api.hpp"

namespace settings {

using base::Relaxed;

struct Settings {
  Relaxed<bool> Enabled{true};                // the light is rendered at all
  Relaxed<bool> FollowWeather{true};          // the light's air follows the game's fog
  Relaxed<float> Density{10.0f};              // multiplier of the game's fog density
  Relaxed<float> Height{1.5f};                // multiplier of the game's fog height
  Relaxed<float> HazeShadows{0.8f};           // share of the game's haze taken out in shadow
  Relaxed<float> HazeShadowsMax{0.6f};        // most of a pixel the haze shadows may take out
  Relaxed<float> ExtraHaze{0.15f};            // sunlit haze added outdoors
  Relaxed<float> ExtraHazeIndoors{0.05f};     // the same indoors
  Relaxed<float> MaxDistance{600.0f};         // metres marched (a preset value)
  Relaxed<float> FireGlow{0.5f};              // glow of the game's fires outdoors
  Relaxed<float> FireGlowIndoors{0.25f};      // the same indoors
  Relaxed<float> Dust{0.5f};                  // dust motes' strength
  Relaxed<bool> FireShadows{false};           // the fire glow uses the game's light shadows
  Relaxed<bool> DimBehind{false};             // the medium dims what lies behind it
  Relaxed<int32_t> Steps{32};                 // march steps per ray (a preset value)
  Relaxed<int32_t> LightResolution{0};        // 0 auto, 2 half, 4 quarter resolution (a preset value)
  Relaxed<float> GpuBudget{0.0f};             // milliseconds of GPU time the light holds to; 0 off
  Relaxed<uint32_t> PostShader{0x382CDBDBu};  // hash of the post-processing pixel shader; never written
  Relaxed<int32_t> ToggleKey{0};              // index into ToggleKeys; 0 is None
  Relaxed<int32_t> QualityPreset{2};          // 0 Low .. 3 Ultra, 4 Custom; derived, not stored
  Relaxed<bool> ShowLightAlone{false};        // debug views, not stored
  Relaxed<bool> ShowCascades{false};
  Relaxed<bool> ShowFireShadowAtlas{false};
  Relaxed<bool> compare_halves{false};  // the left half without the light; not stored
};

// The host configuration's sections: settings are written to the first only; the older one is
// read when the first has no "Enabled".
inline constexpr const char* config_section = "Sunweft";
inline constexpr const char* old_config_section = "Gloamveil";

// The current add-on object's settings (the pointer is defined and set by the add-on's root with
// the add-on object, before any handler can run; reaching the record costs one load).
extern Settings* g_settings;
inline Settings& settings() { return *g_settings; }

// Loading and saving. Pitfalls: LoadSettings reads the host's configuration once and never
// reports an error (a missing or unreadable key keeps the field's value); save_settings writes
// every stored key, one host call each, and never the read-only ones ("PostShader", "DumpShaders",
// "DRED"). Both run on the host's present or overlay thread, or while registering.
void LoadSettings();
void save_settings();

// Every stored key with its value as SaveSettings writes it, in its order: emit(context, key,
// value) once each (a capture bundle keeps them so).
using StoredSettingFn = void (*)(void* context, const char* key, const char* value);
void for_each_stored_setting(StoredSettingFn emit, void* context);

// Writes a signed 32-bit integer as decimal text ("-" when negative) with one host call; skipped
// when the host has no configuration export.
void set_config_int(const char* section, const char* key, int32_t value);

// The preset row (0 Low .. 3 Ultra) whose resolution, steps and distance all equal the current
// values (the distance compared exactly), else 4 (Custom).
int recognise_quality_preset();

}  // namespace settings
