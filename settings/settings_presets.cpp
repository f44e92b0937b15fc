#include "settings/settings_presets.hpp"

#include "settings/settings_model.hpp"
#include "settings/settings_tables.hpp"

namespace settings {

int recognise_quality_preset() {
  const Settings& s = settings();
  const int32_t resolution = s.LightResolution;
  const int32_t steps = s.Steps;
  const float distance = s.MaxDistance;
  for (size_t i = 0; i < QualityPresets.size(); ++i) {
    const QualityPresetRow& row = QualityPresets[i];
    if (row.LightResolution == resolution && row.Steps == steps && row.MaxDistance == distance)
      return static_cast<int>(i);
  }
  return quality_custom;
}

void apply_quality_preset(int32_t index) {
  Settings& s = settings();
  if (index == quality_custom) {
    s.QualityPreset = quality_custom;
    return;
  }
  if (index < 0 || static_cast<size_t>(index) >= QualityPresets.size()) return;
  const QualityPresetRow& row = QualityPresets[static_cast<size_t>(index)];
  s.LightResolution = row.LightResolution;
  s.Steps = row.Steps;
  s.MaxDistance = row.MaxDistance;
  s.QualityPreset = index;
}

void reset_to_defaults() {
  Settings& s = settings();
  const Settings defaults;
  s.FollowWeather = defaults.FollowWeather;
  for (const FloatSettingRow& row : FloatSettings) s.*row.field = defaults.*row.field;
  s.FireShadows = defaults.FireShadows;
  s.DimBehind = defaults.DimBehind;
  s.LightResolution = defaults.LightResolution;
  s.Steps = defaults.Steps;
  s.QualityPreset = defaults.QualityPreset;  // High: the defaults are the High row
  save_settings();
}

}  // namespace settings
