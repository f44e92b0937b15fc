/*
 * Copies values out of the one FrameModule that frame_state() returns into plain structs and fixed
 * texts that the caller owns. Fields that belong together are copied under one lock, while lone
 * values come from atomics. Frame ages are judged after the copy, against the present counter,
 * with a stored frame of 0 meaning the event never happened. read_frame_facts gathers from several
 * records in turn, so its parts may be from slightly different moments.
 */
#include "frame/frame_facts.hpp"

#include <cstring>
#include <mutex>

#include "base/base_timing.hpp"
#include "frame/frame_bookkeeping.hpp"
#include "frame/frame_companion.hpp"
#include "frame/frame_indoor.hpp"
#include "frame/frame_module.hpp"
#include "renderer/renderer_readback.hpp"
#include "settings/settings_model.hpp"

namespace frame {
namespace {

constexpr uint64_t light_missed_frames = 16;  // the light counts as not running after these
constexpr uint64_t post_seen_frames = 300;    // the post-processing draw counts as seen within these
constexpr uint64_t lights_seen_frames = 32;   // the game's light list counts as found within these

}  // namespace

// ---- The frame data --------------------------------------------------------------------------

FrameData copy_frame_data() {
  FrameModule& f = frame_state();
  std::lock_guard<std::mutex> guard(f.frame_data_lock);
  // The return value is copied before guard's destructor unlocks, so the whole FrameData is of one
  // moment.
  return f.frame_data;
}

uint64_t read_globals_frame() {
  FrameModule& f = frame_state();
  std::lock_guard<std::mutex> guard(f.frame_data_lock);
  // 0 stands for "no globals", so callers need no separate valid flag.
  return f.frame_data.globals_valid ? f.frame_data.globals_frame : 0;
}

// Relaxed order ties this number to no other data: a frame stored by another thread may already be
// ahead of the value read here.
uint64_t current_frame_number() { return frame_state().frame_number.load(std::memory_order_relaxed); }

FogValues read_eased_fog() {
  FrameModule& f = frame_state();
  std::lock_guard<std::mutex> guard(f.frame_data_lock);
  return f.eased_fog;
}

// ---- The game's resources --------------------------------------------------------------------

void forget_lights_range() {
  FrameModule& f = frame_state();
  auto lock = base::lock_counted(f.lighting.lock);
  // Only the range is cleared; lights_range_frame stays. Until a lighting pass sets the range
  // again, the injection's take_game_ranges gets no buffer, so fire glow and terrain shadows drop
  // out of the light.
  f.lighting.lights_range = host::buffer_range{};
}

host::buffer_range copy_lights_range() {
  FrameModule& f = frame_state();
  auto lock = base::lock_counted(f.lighting.lock);
  return f.lighting.lights_range;
}

WatchedDepths read_watched_depths() {
  const FrameModule& f = frame_state();
  // Two separate loads: the pair may straddle a change of one of them.
  return {f.shadow_map.load(), f.main_depth.load()};
}

ExecutedStates executed_states_of(uint64_t shadow_map, uint32_t shadow_fallback, uint64_t main_depth,
                                  uint32_t depth_fallback) {
  FrameModule& f = frame_state();
  // Starts from the fallbacks, so a resource missing from the map keeps its own while the other
  // still gets its known state. Both lookups share one lock and thus see the same set of executed
  // barriers.
  ExecutedStates out{shadow_fallback, depth_fallback};
  auto lock = base::lock_counted(f.bookkeeping.executed_lock);
  const auto& executed = f.bookkeeping.executed_states;
  if (auto it = executed.find(shadow_map); it != executed.end()) out.shadow_map = it->second;
  if (auto it = executed.find(main_depth); it != executed.end()) out.main_depth = it->second;
  return out;
}

host::effect_runtime* served_effect_runtime() { return frame_state().effect_runtime.load(); }

// ---- The Details section's facts -------------------------------------------------------------

base::FixedText<200> read_light_status() {
  FrameModule& f = frame_state();
  auto lock = base::lock_counted(f.injection.lock);
  return f.injection.light_status;
}

bool light_missed_lately() {
  const uint64_t light_frame = frame_state().injection.light_frame.load(std::memory_order_relaxed);
  // With light_frame 100, frame 116 still counts as running and 117 is the first missed one.
  // Adding to the stored frame, not subtracting it from the current one, keeps a slightly newer
  // light_frame from wrapping the unsigned difference.
  return light_frame != 0 && current_frame_number() > light_frame + light_missed_frames;
}

PostDrawFacts read_post_draw() {
  const PostState& p = frame_state().post;
  const uint64_t seen = p.post_draw_frame.load(std::memory_order_relaxed);
  PostDrawFacts out;
  // Inclusive: a draw seen at frame 100 counts up to and including frame 400.
  out.seen_lately = seen != 0 && current_frame_number() <= seen + post_seen_frames;
  out.shader =
      out.seen_lately ? p.last_post_shader.load(std::memory_order_relaxed) : settings::settings().PostShader.get();
  return out;
}

GameFog read_game_fog() {
  FrameModule& f = frame_state();
  GameFog out;
  uint64_t taken = 0;
  {
    std::lock_guard<std::mutex> guard(f.frame_data_lock);
    const FrameData& d = f.frame_data;
    out.valid = d.globals_valid;
    // Leaves the other fields at zero, so an age of 0 means fresh only when valid is set.
    if (!out.valid) return out;
    out.density = d.globals[43].x;
    out.falloff = d.globals[43].y;
    out.sunlight = d.globals[50].x;
    const float4& toward = d.globals[39];
    const float4& away = d.globals[41];
    out.toward_sun[0] = toward.x, out.toward_sun[1] = toward.y, out.toward_sun[2] = toward.z;
    out.away_from_sun[0] = away.x, out.away_from_sun[1] = away.y, out.away_from_sun[2] = away.z;
    taken = d.globals_frame;
  }
  const uint64_t now = current_frame_number();
  // Clamped because the unsigned difference would wrap to a huge age if taken were ahead of now.
  out.age = now > taken ? now - taken : 0;
  return out;
}

const char* read_globals_source() { return frame_state().lighting.globals_source.load(std::memory_order_relaxed); }

GameLights read_game_lights() {
  FrameModule& f = frame_state();
  GameLights out;
  uint64_t taken = 0;
  {
    auto lock = base::lock_counted(f.lighting.lock);
    taken = f.lighting.lights_range_frame;
    out.atlas = f.lighting.point_light_atlas_text;
    out.cubes = f.lighting.point_light_cubes_text;
    out.terrain = f.lighting.terrain_shadows_text;
  }
  // Tells when the list was last taken, not whether a range is held: after forget_lights_range it
  // can stay true with the range empty.
  out.list_lately = taken != 0 && current_frame_number() <= taken + lights_seen_frames;
  // A description stays from the pass that found it; while its resource is not known (never found,
  // or destroyed since) it is not shown.
  if (f.point_light_atlas.load(std::memory_order_relaxed) == 0) out.atlas.set("not seen");
  // Overwrites the copy only; the description in the record stays.
  if (f.point_light_cubes.load(std::memory_order_relaxed) == 0) out.cubes.set("not seen");
  if (f.terrain_shadows.load(std::memory_order_relaxed) == 0) out.terrain.set("not seen");
  return out;
}

// ---- For tools ---------------------------------------------------------------------------------

void read_frame_facts(FrameFacts* out) {
  if (out == nullptr) return;
  FrameModule& f = frame_state();
  {
    std::lock_guard<std::mutex> lock(f.bookkeeping.texts_lock);
    out->texts_written = f.bookkeeping.texts_written;
    out->last_second = f.bookkeeping.last_second_text;
    out->matrix_changes = f.bookkeeping.matrix_changes_text;
  }
  {
    auto guard = base::lock_counted(f.injection.lock);
    out->light_status = f.injection.light_status;
  }
  const renderer::LightReadings readings = renderer::read_light_readings();
  // Uses raw shares from the renderer beside the eased ones in IndoorState, and keeps just the
  // shares line, without the horizon and moonlight notes.
  out->indoor_shares = indoor_shares_text(readings.sunlit_share, readings.open_share).shares;
  int state = 0;
  const bool asked = ask_companion_state(&state);
  out->indoors = indoors_text(asked, state);
  out->outdoor_factor = f.indoor.outdoor_factor;
  out->frame_number = f.frame_number.load();
  // Taken last and held to the end, after the calls into the renderer and the companion, so none
  // of them runs under it. It covers the shown depth in f.view as well as FrameData. As
  // frame_number was read before it, view_frame may be the newer of the two.
  std::lock_guard<std::mutex> lock(f.frame_data_lock);
  std::memcpy(out->depth_rect, f.view.shown_depth_rect, sizeof(out->depth_rect));
  out->depth_size[0] = f.view.shown_depth_size[0];
  out->depth_size[1] = f.view.shown_depth_size[1];
  const FrameData& d = f.frame_data;
  out->camera[0] = d.view_b1[36].x;
  out->camera[1] = d.view_b1[36].y;
  out->camera[2] = d.view_b1[36].z;
  out->camera[3] = d.view_b1[36].w;
  out->view_frame = d.view_frame;
  for (int c = 0; c < 4; ++c) out->cascade_frame[c] = d.cascade_frame[c];
}

}  // namespace frame
