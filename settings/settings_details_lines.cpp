// The Details section's status lines, 1 to 16, in their order.
#include "core/core_addon.hpp"
#include "core/core_timing.hpp"
#include "settings/settings_details.hpp"
#include "settings/settings_details_sources.hpp"

namespace settings {
namespace {

constexpr float sun_low = 0.05f;  // a sun direction below this height: the shadows' light is at the horizon

void DrawRunLines() {
  const core::FixedText<200> status = ReadLightStatus();
  AddDetailsLine("%s%s", status.c_str(),
                 LightMissedLately() ? "  [not this frame: the post-processing draw was not seen]" : "");
  AddDetailsLine("%s", ReadRendererStatus().c_str());
  core::FixedText<160> matrix_changes;
  core::FixedText<256> last_second;
  frame::StatisticsTexts(&matrix_changes, &last_second);
  AddDetailsLine("%s", last_second.c_str());
  AddDetailsLine("%s", matrix_changes.c_str());
  const PostDrawFacts post = ReadPostDraw();
  if (post.seen_lately) {
    AddDetailsLine("Post-processing draw: pixel shader %08X", post.shader);
  } else {
    AddDetailsLine("Post-processing draw (pixel shader %08X) not seen: candidates go into ReShade.log", post.shader);
  }
}

void DrawSceneLines(const RendererReadings& readings) {
  const ShownDepth depth = ReadShownDepth();
  AddDetailsLine("Scene in the depth: %.0f x %.0f at %.0f, %.0f of %u x %u", static_cast<double>(depth.rect[2]),
                 static_cast<double>(depth.rect[3]), static_cast<double>(depth.rect[0]),
                 static_cast<double>(depth.rect[1]), depth.size[0], depth.size[1]);
  const GameFog fog = ReadGameFog();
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
    AddDetailsLine("Game fog: not read yet (b12 from %s)", ReadGlobalsSource());
  }
  const frame::FogValues air = ReadEasedFog();
  if (air.falloff != 0.0f) {
    AddDetailsLine("Light's air (%s): %.5f /m, %.0f m high", air.from_game != 0 ? "the game's weather" : "a clear day",
                   static_cast<double>(air.density), static_cast<double>(air.falloff));
  }
  const frame::IndoorState& in = addon().frame.indoor;
  if (readings.sunlit_share >= 0.0f) {
    const float open = readings.open_share < 0.0f ? 0.0f : readings.open_share;
    AddDetailsLine(
        "Sunlit air in view: %.1f%% (eased %.1f%%), around the camera %.0f%% (eased %.0f%%); shadows in the "
        "game's haze at %.0f%%, fire glow %.0f%% outdoors",
        readings.sunlit_share * 100.0, in.eased_sunlit_share * 100.0, open * 100.0, in.eased_open_share * 100.0,
        in.outdoor_factor * 100.0, in.fire_glow_outdoor_factor * 100.0);
  }
  if (in.sun_height < sun_low)
    AddDetailsLine("%s", "  (the shadows' light is at the horizon or under it: the place is taken as open)");
  if (in.moonlight && in.companion_verdict < 0)
    AddDetailsLine("%s", "  (moonlight: indoors cannot be told by it, the fire glow takes its outdoor strength)");
}

// The "Indoors" wording; `state` is what the companion's SNW_GetState answered, when it was asked.
const char* IndoorsText(const frame::IndoorState& in, bool asked, int state) {
  if (in.taken_as_indoors) return "the game says outdoors, but no light reaches the air around: taken as indoors";
  const int32_t verdict = in.companion_verdict;
  if (verdict == 1) return "told by the game: indoors (companion)";
  if (verdict >= 0) return "told by the game: outdoors (companion)";
  if (in.get_interior.load(std::memory_order_relaxed) == nullptr)
    return "guessed from the shadows (the companion, Sunweft.asi, is not installed)";
  if (asked && state == -1) return "guessed: the companion found no Witcher Native Bridge";
  if (asked && state == -2) return "guessed: the companion needs a newer Witcher Native Bridge";
  return "guessed: the companion's script has not told yet (its mod folder missing, or not in the world yet)";
}

void DrawCpuLine() {
  const core::TimingResults t = core::timing_results();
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

void DrawLightsLines() {
  const Settings& s = settings();
  const GameLights lights = ReadGameLights();
  const char* list = "off";
  if (s.FireGlow > 0.0f || s.FireGlowIndoors > 0.0f) {
    list = lights.list_lately ? "the game's list found, the 32 nearest and brightest glow"
                              : "the game's list not found (its lighting pass not seen)";
  }
  AddDetailsLine("Point lights: %s", list);
  AddDetailsLine("Their shadow atlas: %s; cube shadows: %s", lights.atlas.c_str(), lights.cubes.c_str());
  AddDetailsLine("The terrain's shadows: %s", lights.terrain.c_str());
}

}  // namespace

void DrawStatusLines() {
  const RendererReadings readings = ReadRendererReadings();
  DrawRunLines();
  DrawSceneLines(readings);
  const frame::IndoorState& in = addon().frame.indoor;
  const frame::companion_state_fn state_fn = in.get_state.load(std::memory_order_relaxed);
  const int state = state_fn != nullptr ? state_fn() : 0;
  core::keep_timing_on();
  DrawCpuLine();
  AddDetailsLine("Indoors: %s", IndoorsText(in, state_fn != nullptr, state));
  DrawLightsLines();
}

}  // namespace settings
