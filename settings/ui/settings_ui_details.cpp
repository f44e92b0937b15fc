#include "settings/ui/settings_ui_details.hpp"

#include <cstdarg>
#include <cstdio>

#include "base/base_state.hpp"
#include "platform/os.hpp"
#include "settings/settings_model.hpp"

namespace settings {
namespace {

constexpr const char* light_alone_tooltip = "The added haze on black, the shadows taken out of the game's haze in red.";
constexpr const char* cascades_tooltip =
    "Each point in the colour of the sun's shadow map cascade it falls in:\n"
    "green nearest, then yellow, orange, red; blue in none (counted as sunlit)";
constexpr const char* atlas_tooltip =
    "The game's shadow atlas of its fires and lamps on the left of the screen (nearer is brighter),\n"
    "the places of the lights that glow framed in colour; beside it, the scene tinted where those\n"
    "lights leave it in shadow (needs Fire glow above 0 and Fire shadows on)";
constexpr const char* compare_tooltip =
    "The left half of the screen as the game drew it, the right half with the light:\n"
    "the line between them is the middle of the screen";
constexpr const char* report_tooltip =
    "Copies the mod's version, your GPU, the settings, these details, the other add-ons\n"
    "and the problems in ReShade.log: paste it into your comment on Nexus.";

// A debug-view switch; its tooltip at once while hovered, or after the usual delay.
void draw_debug_switch(const ui::imgui_table& ui, const char* label, base::Relaxed<bool>& field, const char* tooltip,
                       bool at_once) {
  bool v = field;
  if (ui.Checkbox(label, &v)) field = v;  // not stored: nothing to save
  if (!at_once) {
    ui.SetItemTooltip("%s", tooltip);
  } else if (ui.IsItemHovered(0)) {
    ui.SetTooltip("%s", tooltip);
  }
}

void draw_debug_views(const ui::imgui_table& ui, Settings& s) {
  draw_debug_switch(ui, "Show the light alone", s.ShowLightAlone, light_alone_tooltip, false);
  ui.SameLine(0.0f, -1.0f);
  draw_debug_switch(ui, "Show the shadow cascades", s.ShowCascades, cascades_tooltip, true);
  ui.SameLine(0.0f, -1.0f);
  draw_debug_switch(ui, "Show the fire shadow atlas", s.ShowFireShadowAtlas, atlas_tooltip, true);
  draw_debug_switch(ui, "Compare: the left half without the light", s.compare_halves, compare_tooltip, false);
}

void draw_report_button(const ui::imgui_table& ui, DetailsState& d, host::effect_runtime* runtime) {
  const bool pressed = ui.Button("Copy report for a bug report", ui::vec2{});
  ui.SetItemTooltip("%s", report_tooltip);
  if (pressed && d.build_report != nullptr) {
    const std::string report = d.build_report(runtime);
    // The game's window owns the clipboard's new text, as the documented way asks.
    d.report_copied = os::set_clipboard_text(report, runtime != nullptr ? runtime->get_hwnd() : nullptr);
    d.report_copied_at = os::tick_count_ms();
  }
  if (d.report_copied_at != 0 && os::tick_count_ms() - d.report_copied_at < report_confirmation_ms) {
    ui.SameLine(0.0f, -1.0f);
    ui.TextUnformatted(d.report_copied ? "Copied: paste it into your comment (Ctrl+V)"
                                       : "Could not copy: the clipboard is in use, try again",
                       nullptr);
  }
}

}  // namespace

const std::string& DetailsText() { return details_state().text; }

void AddDetailsLine(const char* fmt, ...) {
  char line[details_line_capacity];
  va_list args;
  va_start(args, fmt);
  std::vsnprintf(line, sizeof(line), fmt, args);  // cut to 1023 characters
  va_end(args);
  const ui::imgui_table* ui = base::base_state().imgui;
  if (ui != nullptr) ui->TextWrapped("%s", line);
  std::string& text = details_state().text;
  text += line;
  text += '\n';
}

void draw_details(host::effect_runtime* runtime) {
  const ui::imgui_table* ui = base::base_state().imgui;
  if (ui == nullptr || !ui->CollapsingHeader("Details", 0)) return;
  DetailsState& d = details_state();
  d.text.clear();
  draw_debug_views(*ui, settings());
  draw_status_lines();
  ui->Spacing();
  draw_report_button(*ui, d, runtime);
}

}  // namespace settings
