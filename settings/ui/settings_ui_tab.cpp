#include "settings/ui/settings_ui_tab.hpp"

#include "base/base_not_running.hpp"
#include "base/base_state.hpp"
#include "frame/frame_facts.hpp"
#include "renderer/renderer_readback.hpp"
#include "settings/settings_model.hpp"
#include "settings/settings_presets.hpp"
#include "settings/settings_tables.hpp"
#include "settings/ui/settings_ui_details.hpp"

namespace settings {
namespace {

using base::not_running;
using base::NotRunning;

constexpr ui::vec4 warning_orange{1.0f, 0.7f, 0.3f, 1.0f};
constexpr float toggle_key_spacing = 24.0f;     // pixels between the switch and the toggle key
constexpr float toggle_key_width_fonts = 7.0f;  // the toggle key combo's width in font sizes
constexpr const char* quality_rows = "Low\0Medium\0High\0Ultra\0Custom\0";
constexpr const char* resolution_rows = "Auto\0Half\0Quarter\0";  // rows 0, 1, 2
constexpr int default_popup_height = -1;                          // the library's default: about eight rows

constexpr const char* quality_tooltip =
    "Low: quarter resolution light, 16 steps, 300 m\nMedium: auto resolution, 24 steps, 400 m\n"
    "High: auto, 32 steps, 600 m\nUltra: half, 64 steps, 1000 m";
constexpr const char* resolution_tooltip =
    "Auto: half of the picture's up to 2560x1440, a quarter above it\nHalf, Quarter: always";

// The "Light resolution" row of a stored value, and the value of a row.
int resolution_row(int32_t value) {
  return value == light_resolution_auto ? 0 : value == light_resolution_quarter ? 2 : 1;
}
int32_t resolution_of_row(int row) {
  return row == 0 ? light_resolution_auto : row == 2 ? light_resolution_quarter : light_resolution_half;
}
constexpr const char* gpu_budget_tooltip =
    "0: off. Above 0: while the light's GPU time stays above it, the light steps down, one step a second:\n"
    "fewer steps, then a quarter resolution, then fewer glowing fires; it steps back up when well under.\n"
    "Details says what it holds. Needs a GPU that measures its time (the GPU time line above).";
constexpr const char* dim_behind_tooltip =
    "Also dims what is behind the air. The game's own fog does that already (fog mods such as Fog Remastered\n"
    "even more), so it is off by default and best left off with them.";

// The switch, its toggle key and, while the light is on, its GPU time and why it does not run.
// True when the switch or the key changed.
bool draw_switch_line(const ui::imgui_table& ui, Settings& s) {
  bool changed = false;
  bool enabled = s.Enabled;
  if (ui.Checkbox("Volumetric sunlight", &enabled)) {
    s.Enabled = enabled;
    changed = true;
  }
  ui.SameLine(0.0f, toggle_key_spacing);
  ui.SetNextItemWidth(toggle_key_width_fonts * ui.GetFontSize());
  const int32_t current = s.ToggleKey;
  const bool known = current >= 0 && static_cast<size_t>(current) < ToggleKeys.size();
  if (ui.BeginCombo("Toggle key", ToggleKeys[known ? static_cast<size_t>(current) : 0].name, 0)) {
    for (size_t i = 0; i < ToggleKeys.size(); ++i) {
      // A click on the key already chosen counts as a change too.
      if (ui.Selectable(ToggleKeys[i].name, static_cast<int32_t>(i) == current, 0, ui::vec2{})) {
        s.ToggleKey = static_cast<int32_t>(i);
        changed = true;
      }
    }
    ui.EndCombo();
  }
  ui.SetItemTooltip("%s", "Turns the light on and off while playing.");

  if (s.Enabled) {
    const double gpu = renderer::read_light_readings().gpu_milliseconds;
    if (gpu >= 0) ui.Text("GPU time: %.2f ms per rendered frame", gpu);
    if (frame::light_missed_lately()) {
      const base::FixedText<200> status = frame::read_light_status();
      ui.TextColored(warning_orange, not_running(NotRunning::not_running_this_frame), status.c_str());
    }
  }
  return changed;
}

// The "Quality" group and the button after it; saves (or resets) as the frame's changes ask.
// `changed`: a control above changed this frame.
void draw_quality_group(const ui::imgui_table& ui, Settings& s, bool changed) {
  ui.Spacing();
  ui.TextDisabled("Quality");
  ui.Separator();

  bool quality = changed;
  const int32_t shown_preset = s.QualityPreset;
  int preset = shown_preset;
  if (ui.Combo2("Quality", &preset, quality_rows, default_popup_height) && preset != shown_preset &&
      preset != quality_custom) {
    apply_quality_preset(preset);
    quality = true;
  } else if (preset == quality_custom && shown_preset != quality_custom) {
    apply_quality_preset(quality_custom);  // changes no value: shows Custom until the next change
  }
  ui.SetItemTooltip("%s", quality_tooltip);

  const int shown_resolution = resolution_row(s.LightResolution);
  int resolution = shown_resolution;
  if (ui.Combo2("Light resolution", &resolution, resolution_rows, default_popup_height) &&
      resolution != shown_resolution) {
    s.LightResolution = resolution_of_row(resolution);
    quality = true;
  }
  ui.SetItemTooltip("%s", resolution_tooltip);
  float distance = s.MaxDistance;
  const bool distance_changed = ui.SliderFloat("Max distance (m)", &distance, 20.0f, 1000.0f, "%.0f", 0);
  if (distance_changed) s.MaxDistance = distance;
  int steps = s.Steps;
  const bool steps_changed = ui.SliderInt("Steps", &steps, 8, 128, "%d", 0);
  if (steps_changed) s.Steps = steps;
  if (distance_changed || steps_changed || quality) s.QualityPreset = recognise_quality_preset();
  float budget = s.GpuBudget;
  const bool budget_changed = ui.SliderFloat("GPU budget (ms)", &budget, 0.0f, 5.0f, "%.1f", 0);
  if (budget_changed) s.GpuBudget = budget;
  ui.SetItemTooltip("%s", gpu_budget_tooltip);

  bool dim = s.DimBehind;
  const bool dim_changed = ui.Checkbox("Dim the scene behind the medium", &dim);
  if (dim_changed) s.DimBehind = dim;
  ui.SetItemTooltip("%s", dim_behind_tooltip);

  ui.Spacing();
  const bool reset = ui.Button("Reset to defaults", ui::vec2{});
  ui.SetItemTooltip("%s", "Look and quality back to how the mod comes (High). The toggle key stays.");
  if (reset) {
    reset_to_defaults();  // saves
  } else if (dim_changed || distance_changed || steps_changed || budget_changed || quality) {
    save_settings();
  }
}

}  // namespace

void draw_settings_tab(host::effect_runtime* runtime) {
  const ui::imgui_table* ui = base::base_state().imgui;
  if (ui == nullptr) return;
  Settings& s = settings();
  bool changed = draw_switch_line(*ui, s);
  changed = draw_look_group(*ui, s) || changed;
  draw_quality_group(*ui, s, changed);
  ui->Spacing();
  draw_details(runtime);
}

}  // namespace settings
