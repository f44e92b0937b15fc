// Quality presets and the reset to defaults, as the settings tab uses them.
//
// Contract:
// - Both run on the overlay thread and write Settings without a lock.
// - apply_quality_preset does not save (the tab saves once per frame of changes);
//   reset_to_defaults saves itself, so the tab must not save a second time for it.
#pragma once

#include <cstdint>

namespace settings {

// Rows 0..3 set LightResolution, Steps and MaxDistance from the row and show it; 4 (Custom)
// changes no value and only shows Custom until the preset is next recognised. Any other index
// does nothing.
void apply_quality_preset(int32_t index);

// Look and quality back to the defaults (High); Enabled, ToggleKey, PostShader and the debug
// views stay as they are. Then saves.
void reset_to_defaults();

}  // namespace settings
