// The settings tab the overlay callback draws: the switch with its toggle key, the "Look" and
// "Quality" groups, the reset button, then the Details section.
//
// Contract:
// - Runs on the host's overlay thread, once per overlay frame, with the host's UI table known.
// - Every control works on a field of Settings; the tab keeps nothing between frames.
// - Saving: save_settings once in a frame in which a control changed a value (so once per overlay
//   frame while a slider is dragged), never in a frame without a change; the reset saves itself.
// - The quality preset is worked out again whenever a control of the tab changed.
//
// Pitfalls:
// - A combo row chosen again reports a change in the host's library: the tab compares the index
//   itself, so picking the preset already shown saves nothing.
// - The sliders do not clamp a value typed in by hand; loading clamps it next time.
#pragma once

#include "platform/host_api.hpp"
#include "platform/ui_table.hpp"
#include "settings/settings_model.hpp"

namespace settings {

// `runtime`: the one the host gave the overlay (may be null), for the Details section.
void draw_settings_tab(host::effect_runtime* runtime);

// The "Look" group (heading, "Follow the game's weather", the look sliders, "Fire shadows in the
// haze (experimental)" and "Dust in the light"); true when one of them changed its value.
bool draw_look_group(const ui::imgui_table& ui, Settings& s);

}  // namespace settings
