#include "settings/settings_details_sources.hpp"

#include <mutex>

#include "core/core_addon.hpp"
#include "core/core_timing.hpp"
#include "renderer/renderer_budget.hpp"

namespace settings {

namespace {
constexpr uint64_t light_missed_frames = 16;  // the light counts as not running after these
constexpr uint64_t post_seen_frames = 300;    // the post-processing draw counts as seen within these
constexpr uint64_t lights_seen_frames = 32;   // the game's light list counts as found within these

uint64_t frame_number() { return addon().frame.frame_number.load(std::memory_order_relaxed); }
}  // namespace

RendererReadings ReadRendererReadings() {
  renderer::Renderer& r = addon().renderer;
  std::lock_guard<std::mutex> guard(r.lock);
  return {r.sunlit_share, r.open_share, r.gpu_milliseconds};
}

core::FixedText<256> ReadRendererStatus() {
  renderer::Renderer& r = addon().renderer;
  std::lock_guard<std::mutex> guard(r.lock);
  return core::FixedText<256>(r.status.c_str());
}

core::FixedText<200> ReadBudgetText() { return renderer::BudgetText(); }

core::FixedText<200> ReadLightStatus() {
  frame::FrameModule& f = addon().frame;
  auto lock = core::lock_counted(f.injection.lock);
  return f.injection.light_status;
}

bool LightMissedLately() {
  const uint64_t light_frame = addon().frame.injection.light_frame.load(std::memory_order_relaxed);
  return light_frame != 0 && frame_number() > light_frame + light_missed_frames;
}

PostDrawFacts ReadPostDraw() {
  const frame::PostState& p = addon().frame.post;
  const uint64_t seen = p.post_draw_frame.load(std::memory_order_relaxed);
  PostDrawFacts out;
  out.seen_lately = seen != 0 && frame_number() <= seen + post_seen_frames;
  out.shader = out.seen_lately ? p.last_post_shader.load(std::memory_order_relaxed) : settings().PostShader.get();
  return out;
}

ShownDepth ReadShownDepth() {
  frame::FrameModule& f = addon().frame;
  ShownDepth out;
  std::lock_guard<std::mutex> guard(f.frame_data_lock);
  for (int i = 0; i < 4; ++i) out.rect[i] = f.view.shown_depth_rect[i];
  out.size[0] = f.view.shown_depth_size[0];
  out.size[1] = f.view.shown_depth_size[1];
  return out;
}

GameFog ReadGameFog() {
  frame::FrameModule& f = addon().frame;
  GameFog out;
  uint64_t taken = 0;
  {
    std::lock_guard<std::mutex> guard(f.frame_data_lock);
    const frame::FrameData& d = f.frame_data;
    out.valid = d.globals_valid;
    if (!out.valid) return out;
    out.density = d.globals[43].x;
    out.falloff = d.globals[43].y;
    out.sunlight = d.globals[50].x;
    const frame::float4& toward = d.globals[39];
    const frame::float4& away = d.globals[41];
    out.toward_sun[0] = toward.x, out.toward_sun[1] = toward.y, out.toward_sun[2] = toward.z;
    out.away_from_sun[0] = away.x, out.away_from_sun[1] = away.y, out.away_from_sun[2] = away.z;
    taken = d.globals_frame;
  }
  const uint64_t now = frame_number();
  out.age = now > taken ? now - taken : 0;
  return out;
}

frame::FogValues ReadEasedFog() {
  frame::FrameModule& f = addon().frame;
  std::lock_guard<std::mutex> guard(f.frame_data_lock);
  return f.eased_fog;
}

const char* ReadGlobalsSource() { return addon().frame.lighting.globals_source.load(std::memory_order_relaxed); }

GameLights ReadGameLights() {
  frame::FrameModule& f = addon().frame;
  GameLights out;
  uint64_t taken = 0;
  {
    auto lock = core::lock_counted(f.lighting.lock);
    taken = f.lighting.lights_range_frame;
    out.atlas = f.lighting.point_light_atlas_text;
    out.cubes = f.lighting.point_light_cubes_text;
    out.terrain = f.lighting.terrain_shadows_text;
  }
  out.list_lately = taken != 0 && frame_number() <= taken + lights_seen_frames;
  // A description stays from the pass that found it; while its resource is not known (never found,
  // or destroyed since) it is not shown.
  if (f.point_light_atlas.load(std::memory_order_relaxed) == 0) out.atlas.set("not seen");
  if (f.point_light_cubes.load(std::memory_order_relaxed) == 0) out.cubes.set("not seen");
  if (f.terrain_shadows.load(std::memory_order_relaxed) == 0) out.terrain.set("not seen");
  return out;
}

}  // namespace settings
