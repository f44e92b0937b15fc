// The settings tab's "Look" group: one row per slider.
#include "platform/ui_table.hpp"
#include "settings/ui/settings_ui_tab.hpp"

namespace settings {
namespace {

struct LookSlider {
  const char* label;                      // as the tab shows it
  base::Relaxed<float> Settings::*field;  // the field it works on
  float min;                              // left end of the slider
  float max;                              // right end of the slider
  const char* format;                     // how the value is shown
  bool logarithmic;                       // the slider's scale is logarithmic
  const char* tooltip;                    // item tooltip; null for none
};

constexpr LookSlider look_sliders[] = {
    {"Density (x the game's fog)", &Settings::Density, 0.25f, 20.0f, "%.2f", true,
     "Multiplies the game's own fog, so it still follows the weather and the time of day.\n"
     "Denser air than the game's shows the shafts more. At most 0.02 per metre, whatever the weather.\n"
     "Fog mods that change the game's fog (Fog Remastered's Density) change it here too."},
    {"Height (x the game's fog)", &Settings::Height, 0.25f, 8.0f, "%.2f", true,
     "How high above the camera the air stays dense."},
    {"Shadows in the game's haze", &Settings::HazeShadows, 0.0f, 2.0f, "%.2f", false,
     "How much of the game's haze is taken out where the air is in shadow (1: all of its sunlit share).\n"
     "Shafts without the picture getting brighter."},
    {"Shadows: most of a pixel", &Settings::HazeShadowsMax, 0.0f, 1.0f, "%.2f", false, nullptr},
    {"Extra sunlit haze", &Settings::ExtraHaze, 0.0f, 2.0f, "%.2f", false,
     "Haze in the game's fog colour added where the sun reaches: brighter shafts."},
    {"Extra sunlit haze indoors", &Settings::ExtraHazeIndoors, 0.0f, 2.0f, "%.2f", false,
     "The same in rooms, cellars and caves (as the mod tells them: Details shows it).\n"
     "Low keeps a little light through windows without hazing the room; 0 takes it out."},
    {"Fire glow in the haze", &Settings::FireGlow, 0.0f, 4.0f, "%.2f", false,
     "Fires, torches and lamps light the haze around them, in their own colour.\n0 turns it off."},
    {"Fire glow indoors", &Settings::FireGlowIndoors, 0.0f, 4.0f, "%.2f", false,
     "The fire glow where little sunlight or moonlight reaches the air in view: rooms, cellars, caves.\n"
     "The two are blended as you go in and out, the way the shadows in the haze fade indoors."},
};

constexpr LookSlider dust_slider = {
    "Dust in the light",
    &Settings::Dust,
    0.0f,
    4.0f,
    "%.2f",
    false,
    "Motes of dust that float near you and catch the sun: in shafts through windows and doorways,\n"
    "in barns and ruins, and in the glow of fires and lamps. Fewer in the open. 0 turns it off."};

constexpr const char* follow_weather_tooltip =
    "The air the light goes through is the game's own fog, as its weather and time of day make it.\n"
    "Off: a clear day's fog, always.";
constexpr const char* fire_shadows_tooltip =
    "The fires' glow in their own shadows: shafts of firelight through fences and between people.\n"
    "Experimental: the game keeps the shadows of some fires only from some angles, and there the shafts can "
    "flicker.\n"
    "Costs about 0.3 to 0.6 ms more near many fires.";

// No always-clamp flag: a value typed in by hand stays as typed.
bool draw_slider(const ui::imgui_table& ui, Settings& s, const LookSlider& row) {
  float v = s.*row.field;
  const bool changed =
      ui.SliderFloat(row.label, &v, row.min, row.max, row.format, row.logarithmic ? ui::slider_logarithmic : 0);
  if (changed) s.*row.field = v;
  if (row.tooltip != nullptr) ui.SetItemTooltip("%s", row.tooltip);
  return changed;
}

bool draw_switch(const ui::imgui_table& ui, const char* label, base::Relaxed<bool>& field, const char* tooltip) {
  bool v = field;
  const bool changed = ui.Checkbox(label, &v);
  if (changed) field = v;
  ui.SetItemTooltip("%s", tooltip);
  return changed;
}

}  // namespace

bool draw_look_group(const ui::imgui_table& ui, Settings& s) {
  ui.Spacing();
  ui.TextDisabled("Look");
  ui.Separator();
  bool changed = draw_switch(ui, "Follow the game's weather", s.FollowWeather, follow_weather_tooltip);
  for (const LookSlider& row : look_sliders) changed = draw_slider(ui, s, row) || changed;
  changed = draw_switch(ui, "Fire shadows in the haze (experimental)", s.FireShadows, fire_shadows_tooltip) || changed;
  changed = draw_slider(ui, s, dust_slider) || changed;
  return changed;
}

}  // namespace settings
