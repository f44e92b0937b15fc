// The developer section, top to bottom: the snapshot and lights dump buttons with their texts, the
// shadow-debug controls and their feed's state, then the sun, the camera and the cascades.
#include "diagnostics/ui/diagnostics_ui_developer.hpp"

#include <cmath>

#include "base/base_state.hpp"
#include "diagnostics/diagnostics_developer.hpp"
#include "diagnostics/diagnostics_shadow_debug.hpp"
#include "frame/frame_facts.hpp"

namespace diagnostics {
namespace {

constexpr const char* debug_colour_rows =
    "Sunlit / shadow\0Cascades (0 blue, 1 green, 2 yellow, 3 magenta)\0Shadow only, no tint\0"
    "Depth (white near, magenta = no depth)\0World position (1 m grid)\0";
constexpr int default_popup_height = -1;  // the library's default: about eight rows

void draw_dumps(const ui::imgui_table& ui, DeveloperState& d) {
  ui.InputText("Snapshot name (weather, time)", d.SnapshotName, sizeof(d.SnapshotName), 0, nullptr, nullptr);
  if (ui.Button("Save weather snapshot", ui::vec2{})) save_weather_snapshot();
  ui.SameLine(0.0f, -1.0f);
  ui.TextUnformatted(d.SnapshotStatus.c_str(), nullptr);
  if (ui.Button("Dump the game's lights", ui::vec2{})) arm_lights_dump();
  ui.SameLine(0.0f, -1.0f);
  const base::FixedText<200> status = LightsDumpStatus();
  ui.TextUnformatted(status.c_str(), nullptr);
}

void draw_shadow_debug_controls(const ui::imgui_table& ui, DeveloperState& d, host::effect_runtime* runtime) {
  bool view = d.ShadowDebugView;
  if (ui.Checkbox("Shadow debug view (green: sunlit, red: in shadow)", &view)) {
    d.ShadowDebugView = view;
    sync_shadow_debug_technique(runtime);
  }
  int colours = d.DebugColours;
  if (ui.Combo2("Debug colours", &colours, debug_colour_rows, default_popup_height)) d.DebugColours = colours;
  float bias = d.DepthBias;
  if (ui.SliderFloat("Depth bias", &bias, 0.0f, 0.005f, "%.5f", 0)) d.DepthBias = bias;
  float tint = d.TintStrength;
  if (ui.SliderFloat("Tint strength", &tint, 0.0f, 1.0f, "%.2f", 0)) d.TintStrength = tint;
  const base::FixedText<160> feed = FeedStatus();
  ui.TextUnformatted(feed.c_str(), nullptr);
  if (runtime != nullptr && runtime->technique_named(shadow_debug_effect, shadow_debug_technique).handle != 0) {
    ui.Text("Shadow debug view (%s): loaded", shadow_debug_effect);
  } else {
    ui.TextDisabled("%s", "Shadow debug view: not installed (development only, the light does not need it)");
  }
}

double length3(const frame::float4& v) {
  return std::sqrt(static_cast<double>(v.x) * v.x + static_cast<double>(v.y) * v.y + static_cast<double>(v.z) * v.z);
}

void draw_sun_and_cascades(const ui::imgui_table& ui) {
  const frame::FrameData data = frame::copy_frame_data();
  if (data.view_frame != 0) {
    const frame::float4& sun = data.view_b0[9];
    const frame::float4& colour = data.view_b0[10];
    const frame::float4& camera = data.view_b1[36];
    ui.Text("Sun direction: %.3f %.3f %.3f  colour: %.1f %.1f %.1f", static_cast<double>(sun.x),
            static_cast<double>(sun.y), static_cast<double>(sun.z), static_cast<double>(colour.x),
            static_cast<double>(colour.y), static_cast<double>(colour.z));
    ui.Text("Camera: %.1f %.1f %.1f", static_cast<double>(camera.x), static_cast<double>(camera.y),
            static_cast<double>(camera.z));
  }
  for (int c = 0; c < 4; ++c) {
    // The first row's length is the scale of the cascade's projection: 2 over it is its width.
    const double len = length3(data.cascades[c][0]);
    if (data.cascade_frame[c] != 0 && len > 0.0) {
      ui.Text("Cascade %d: %.0f m across", c, 2.0 / len);
    } else {
      ui.Text("Cascade %d: not seen yet", c);
    }
  }
}

}  // namespace

void draw_developer_section(host::effect_runtime* runtime) {
  const ui::imgui_table* ui = base::base_state().imgui;
  if (ui == nullptr) return;
  DeveloperState& d = developer();
  draw_dumps(*ui, d);
  ui->Separator();
  draw_shadow_debug_controls(*ui, d, runtime);
  draw_sun_and_cascades(*ui);
}

}  // namespace diagnostics
