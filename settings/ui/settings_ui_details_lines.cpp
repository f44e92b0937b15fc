// The Details section's status lines, 1 to 16, in their order, and the caught errors' line when
// there were any.
#include "base/base_boundary.hpp"
#include "base/base_not_running.hpp"
#include "base/base_timing.hpp"
#include "frame/frame_bookkeeping.hpp"
#include "frame/frame_companion.hpp"
#include "frame/frame_facts.hpp"
#include "frame/frame_indoor.hpp"
#include "frame/frame_view.hpp"
#include "renderer/renderer_budget.hpp"
#include "renderer/renderer_build.hpp"
#include "renderer/renderer_readback.hpp"
#include "settings/settings_model.hpp"
#include "settings/ui/settings_ui_details.hpp"

namespace settings {
namespace {

using base::not_running;
using base::NotRunning;

void draw_run_lines() {
  const base::FixedText<200> status = frame::read_light_status();
  AddDetailsLine("%s%s", status.c_str(),
                 frame::light_missed_lately() ? not_running(NotRunning::missed_this_frame) : "");
  AddDetailsLine("%s", renderer::renderer_status().c_str());
  AddDetailsLine("Shader compiler: %s", renderer::compiler_text().c_str());
  const base::FixedText<200> budget = renderer::budget_text();
  if (!budget.empty()) AddDetailsLine("%s", budget.c_str());
  base::FixedText<160> matrix_changes;
  base::FixedText<256> last_second;
  frame::statistics_texts(&matrix_changes, &last_second);
  AddDetailsLine("%s", last_second.c_str());
  AddDetailsLine("%s", matrix_changes.c_str());
  const frame::PostDrawFacts post = frame::read_post_draw();
  if (post.seen_lately) {
    AddDetailsLine("Post-processing draw: pixel shader %08X", post.shader);
  } else {
    AddDetailsLine(not_running(NotRunning::post_draw_not_seen), post.shader);
  }
}

void draw_scene_lines(const renderer::LightReadings& readings) {
  float rect[4];
  uint32_t size[2];
  frame::shown_depth(rect, size);
  AddDetailsLine("Scene in the depth: %.0f x %.0f at %.0f, %.0f of %u x %u", static_cast<double>(rect[2]),
                 static_cast<double>(rect[3]), static_cast<double>(rect[0]), static_cast<double>(rect[1]), size[0],
                 size[1]);
  const frame::GameFog fog = frame::read_game_fog();
  if (fog.valid) {
    AddDetailsLine(
        "Game fog: density %.5f /m, height falloff %.4f /m, sunlight %.2f; colours toward the sun %.2f %.2f %.2f, "
        "away %.2f %.2f %.2f (%llu frames ago)",
        static_cast<double>(fog.density), static_cast<double>(fog.falloff), static_cast<double>(fog.sunlight),
        static_cast<double>(fog.toward_sun[0]), static_cast<double>(fog.toward_sun[1]),
        static_cast<double>(fog.toward_sun[2]), static_cast<double>(fog.away_from_sun[0]),
        static_cast<double>(fog.away_from_sun[1]), static_cast<double>(fog.away_from_sun[2]),
        static_cast<unsigned long long>(fog.age));
  } else if (settings().FollowWeather) {
    AddDetailsLine("Game fog: not read yet (b12 from %s)", frame::read_globals_source());
  }
  const frame::FogValues air = frame::read_eased_fog();
  if (air.falloff != 0.0f) {
    AddDetailsLine("Light's air (%s): %.5f /m, %.0f m high", air.from_game != 0 ? "the game's weather" : "a clear day",
                   static_cast<double>(air.density), static_cast<double>(air.falloff));
  }
  const frame::IndoorShareLines indoor = frame::indoor_shares_text(readings.sunlit_share, readings.open_share);
  if (!indoor.shares.empty()) AddDetailsLine("%s", indoor.shares.c_str());
  if (indoor.horizon != nullptr) AddDetailsLine("%s", indoor.horizon);
  if (indoor.moonlight != nullptr) AddDetailsLine("%s", indoor.moonlight);
}

void draw_cpu_line() {
  const base::TimingResults t = base::timing_results();
  if (!t.valid) {
    AddDetailsLine("%s", "CPU in the add-on's handlers: measuring (only while Details is open)...");
    return;
  }
  const double* ms = t.ms_per_frame;
  AddDetailsLine(
      "CPU in the add-on's handlers: %.2f ms per frame (light %.2f, capture %.2f, other %.2f, bound tables %.2f, "
      "descriptors %.2f), %.0f calls per frame; waited for the lists' lock %.2f ms (%llu times)",
      ms[0] + ms[1] + ms[2] + ms[3] + ms[4], ms[0], ms[1], ms[2], ms[3], ms[4], t.calls_per_frame,
      t.lock_wait_ms_per_frame, static_cast<unsigned long long>(t.lock_waits_per_frame));
}

void draw_lights_lines() {
  const Settings& s = settings();
  const frame::GameLights lights = frame::read_game_lights();
  const char* list = "off";
  if (s.FireGlow > 0.0f || s.FireGlowIndoors > 0.0f) {
    list = lights.list_lately ? "the game's list found, the 32 nearest and brightest glow"
                              : "the game's list not found (its lighting pass not seen)";
  }
  AddDetailsLine("Point lights: %s", list);
  AddDetailsLine("Their shadow atlas: %s; cube shadows: %s", lights.atlas.c_str(), lights.cubes.c_str());
  AddDetailsLine("The terrain's shadows: %s", lights.terrain.c_str());
}

// Only once a handler's error boundary caught something: the counts by category and the first
// catch in words.
void draw_errors_line() {
  const base::CaughtCounts caught = base::caught_errors();
  if (!caught.any()) return;
  const auto n = [&](base::Category c) { return static_cast<unsigned long long>(caught.counts[static_cast<int>(c)]); };
  AddDetailsLine(
      "Errors caught in the add-on's handlers: light %llu, capture %llu, other %llu, bound tables %llu, descriptors "
      "%llu (first: %s)",
      n(base::Category::light), n(base::Category::capture), n(base::Category::other), n(base::Category::bound_tables),
      n(base::Category::descriptors), caught.first.c_str());
}

}  // namespace

void draw_status_lines() {
  const renderer::LightReadings readings = renderer::read_light_readings();
  draw_run_lines();
  draw_scene_lines(readings);
  int state = 0;
  const bool asked = frame::ask_companion_state(&state);
  base::keep_timing_on();
  draw_cpu_line();
  AddDetailsLine("Indoors: %s", frame::indoors_text(asked, state));
  draw_lights_lines();
  draw_errors_line();
}

}  // namespace settings
