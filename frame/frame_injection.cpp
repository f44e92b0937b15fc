#include "frame/frame_injection.hpp"

#include <cstring>
#include <mutex>
#include <optional>

#include "base/base_host.hpp"
#include "base/base_not_running.hpp"
#include "base/base_timing.hpp"
#include "frame/frame_facts.hpp"
#include "frame/frame_indoor.hpp"
#include "frame/frame_lighting.hpp"
#include "frame/frame_list_table.hpp"
#include "frame/frame_module.hpp"
#include "frame/frame_view.hpp"
#include "platform/os.hpp"
#include "renderer/renderer_passes.hpp"
#include "renderer/renderer_readback.hpp"
#include "settings/settings_model.hpp"

namespace frame {
namespace {

using base::not_running;
using base::NotRunning;

// The state of `resource` at this point of the list: its own barriers first, then the last
// executed barrier, else assumed.
uint32_t state_of_list_locked(const CommandListState& s, uint64_t resource, const char** source) {
  uint32_t state = assumed_state;
  if (s.recognition.own_states.get(resource, &state)) {
    *source = "this list's barriers";
    return state;
  }
  BookkeepingState& b = frame_state().bookkeeping;
  auto guard = base::lock_counted(b.executed_lock);
  if (auto it = b.executed_states.find(resource); it != b.executed_states.end()) {
    *source = "the last executed barrier";
    return it->second;
  }
  *source = "assumed";
  return assumed_state;
}

// ---- The light status ----------------------------------------------------------------------

void set_status(const char* text) {
  InjectionState& inj = frame_state().injection;
  auto guard = base::lock_counted(inj.lock);
  inj.light_status.set(text);
}

// ---- What the checks take ------------------------------------------------------------------

// The add-on's depth copy as the light reads it.
struct DepthForLight {
  host::resource_view view;  // its shader-resource view
  uint32_t width = 0;        // the game's depth size (render resolution)
  uint32_t height = 0;       //   and height
  uint32_t game_format = 0;  // the game's depth's format
};

// A depth copy recorded at most 32 frames before `n` (one more than 8 frames old is counted);
// false when there is none, with `refused` set when that is because the device refused to make it.
// `game_format` is the format of the game's depth it copies.
bool take_depth_copy(uint64_t n, DepthForLight* out, bool* refused) {
  FrameModule& f = frame_state();
  DepthCopyState& d = f.depth_copy;
  std::lock_guard<std::mutex> lock(d.lock);
  *refused = d.depth_copy_failed;
  const uint64_t made = d.depth_copy_frame;
  if (d.depth_copy.handle == 0 || made == 0 || made > n || n - made > depth_copy_oldest) return false;
  if (n - made > depth_copy_fresh) f.counters.older_depth.fetch_add(1, std::memory_order_relaxed);
  out->view = d.depth_copy_view;
  out->width = d.depth_copy_desc.texture.width;
  out->height = d.depth_copy_desc.texture.height;
  out->game_format = d.depth_copy_desc.texture.format;
  return true;
}

// The game's constant ranges for this frame: its light list and terrain rows (b13) while fresh,
// and the light list again only while a fire glow slider is above 0.
struct GameRanges {
  host::buffer_range b13;     // the lighting pass's b13; no buffer when stale or never seen
  host::buffer_range lights;  // b13 when the fires glow; else no buffer
};

GameRanges take_game_ranges(uint64_t n) {
  FrameModule& f = frame_state();
  const settings::Settings& set = settings::settings();
  GameRanges out;
  {
    auto guard = base::lock_counted(f.lighting.lock);
    const uint64_t taken = f.lighting.lights_range_frame;
    if (taken != 0 && taken <= n && n - taken <= lights_range_oldest) out.b13 = f.lighting.lights_range;
  }
  if (set.FireGlow > 0.0f || set.FireGlowIndoors > 0.0f) out.lights = out.b13;
  return out;
}

float debug_view(const settings::Settings& set) {
  if (set.ShowFireShadowAtlas) return 3.0f;
  if (set.ShowCascades) return 2.0f;
  if (set.ShowLightAlone) return 1.0f;
  return 0.0f;
}

// Steps 10 to 18: the march, the air, the haze and the game's lights of the constants, the light's
// time taken from `seconds_ms`. The indoor estimate moves here: only an injection that passed its
// data checks moves it.
void fill_air_and_lights(renderer::Constants& k, const FrameData& data, bool lights, uint64_t seconds_ms) {
  const settings::Settings& set = settings::settings();
  const FogValues fog = FogFromGlobals(data);
  k.March = {set.MaxDistance, static_cast<float>(set.Steps.get()), set.DimBehind ? 1.0f : 0.0f, debug_view(set)};

  const float4& sun_color = data.view_b0[10];
  const bool moonlight = sun_color.z > 1.05f * sun_color.x;
  const OutdoorFactors o = OutdoorFactor(data.view_b0[9].z, moonlight);
  k.Haze = {o.outdoor * set.HazeShadows * fog.weight, set.HazeShadowsMax, 0.0f, 0.0f};
  const float indoors = set.ExtraHazeIndoors;
  k.Fog = {fog.density, fog.falloff, 0.0f, (indoors + (set.ExtraHaze - indoors) * o.outdoor) * fog.weight};
  for (int r = 0; r < 3; ++r) k.HazeColor[r] = {fog.haze[r].x, fog.haze[r].y, fog.haze[r].z, fog.haze[r].w};

  const float glow_indoors = set.FireGlowIndoors;
  k.Lights = {lights ? 1.0f : 0.0f, glow_indoors + (set.FireGlow - glow_indoors) * o.fire_glow, 0.6f,
              static_cast<float>(seconds_ms) * 0.001f};
  k.Dust = {((1.0f - o.outdoor) * 0.5f + 0.5f) * set.Dust, moonlight ? 1.0f : 0.0f, set.compare_halves ? 1.0f : 0.0f,
            0.0f};
}

// Step 23: the completed constants wait in the list's record for the execute-time rewrite.
void keep_constants_for_execute(host::command_list* list, uint64_t slot, const renderer::Constants& k) {
  LockedList s = find_list(list);
  if (!s) return;  // destroyed meanwhile: nothing will execute it
  s->injection.light_constants_pending = true;
  s->injection.light_constants_slot = slot;
  static_assert(sizeof(s->injection.light_constants) == sizeof(k));
  std::memcpy(static_cast<void*>(s->injection.light_constants), &k, sizeof(k));
}

// Step 24: the newest copy of the game's global constants, once one has come back.
void hand_over_globals(host::device* device) {
  float4 rows[globals_rows];
  if (renderer::ReadBackGlobals(device, rows)) store_globals_read_back(rows);
}

// The injection's context, one per thread so that its containers keep their memory from one
// injection to the next (an injection allocates nothing once warm).
thread_local InjectionContext t_injection_context;

}  // namespace

InjectionContext& thread_injection_context() { return t_injection_context; }

void ReadInjectionStates_list_locked(host::command_list* list, CommandListState& state, uint64_t image,
                                     InjectionContext* ctx) {
  FrameModule& f = frame_state();
  InjectionState& inj = f.injection;
  state.injection.light_recorded = true;
  state.injection.light_image = image;
  ctx->image = image;

  const char* source = "assumed";
  ctx->image_state = state_of_list_locked(state, image, &source);
  bool log_it = false;
  {
    auto guard = base::lock_counted(inj.lock);
    if (inj.states_logged < states_log_most && image != inj.last_logged_image) {
      ++inj.states_logged;
      inj.last_logged_image = image;
      log_it = true;
    }
  }
  if (log_it) {
    host::device* device = list->get_device();
    const host::resource_desc d = device != nullptr ? device->resource_desc_of({image}) : host::resource_desc{};
    base::logf(3,
               "Sunweft: light goes into %ux%u format %u (pixel shader %08X), its state 0x%X from %s, image flags 0x%X",
               d.texture.width, d.texture.height, d.texture.format, state.bindings.graphics_pixel_shader,
               ctx->image_state, source, d.flags);
  }

  // Each watched resource is read once: the light uses the very one whose state it found.
  ctx->shadow_map = f.shadow_map.load();
  ctx->shadow_state = state_of_list_locked(state, ctx->shadow_map, &source);
  ctx->atlas = f.point_light_atlas.load();
  ctx->atlas_state = state_of_list_locked(state, ctx->atlas, &source);
  ctx->cubes = f.point_light_cubes.load();
  ctx->cubes_state = state_of_list_locked(state, ctx->cubes, &source);
  ctx->terrain = f.terrain_shadows.load();
  ctx->terrain_state = state_of_list_locked(state, ctx->terrain, &source);

  ctx->pipeline = state.bindings.graphics_pipeline;
  ctx->compute_layout = state.pushes.compute_layout;
  ctx->compute_pushes.assign(state.pushes.compute_pushes.begin(), state.pushes.compute_pushes.end());
  ctx->compute_push_constants.assign(state.pushes.compute_push_constants.begin(),
                                     state.pushes.compute_push_constants.end());

  ctx->globals = settings::settings().FollowWeather ? choose_globals_range_list_locked(list) : host::buffer_range{};
}

void InjectLight(host::command_list* list, const InjectionContext& ctx) {
  FrameModule& f = frame_state();
  f.injection.inject_calls.fetch_add(1, std::memory_order_relaxed);
  host::device* device = list == nullptr ? nullptr : list->get_device();
  if (device == nullptr || device->get_api() != host::device_api::d3d12) return;
  const uint64_t n = f.frame_number.load();

  // Checks 1 to 3: the image.
  if (ctx.image == 0) {
    set_status(not_running(NotRunning::no_image));
    return;
  }
  const host::resource_desc image = device->resource_desc_of({ctx.image});
  if (image.texture.format != host::fmt::r16g16b16a16_typeless &&
      image.texture.format != host::fmt::r16g16b16a16_float) {
    base::FixedText<200> text;
    text.format(not_running(NotRunning::image_format), image.texture.width, image.texture.height, image.texture.format);
    set_status(text.c_str());
    return;
  }
  if ((image.usage & host::usage::unordered_access) == 0) {
    set_status(not_running(NotRunning::image_not_writable));
    return;
  }

  // Checks 4 to 6: the game's data.
  const uint64_t shadow_map = ctx.shadow_map;
  FrameData data;
  {
    std::lock_guard<std::mutex> lock(f.frame_data_lock);
    data = f.frame_data;
  }
  DepthForLight depth;
  bool depth_refused = false;
  if (!take_depth_copy(n, &depth, &depth_refused)) {
    f.counters.waited_for_depth.fetch_add(1, std::memory_order_relaxed);
    set_status(depth_refused ? not_running(NotRunning::depth_copy_refused)
                             : not_running(NotRunning::waiting_for_depth));
    return;
  }
  if (data.view_frame == 0 || data.cascade_frame[0] == 0 || shadow_map == 0) {
    f.counters.no_data.fetch_add(1, std::memory_order_relaxed);
    set_status(not_running(NotRunning::waiting_for_data));
    return;
  }
  if (f.view.frames_without_shadows.load() >= shadows_missing_after) {
    f.counters.no_data.fetch_add(1, std::memory_order_relaxed);
    set_status(not_running(NotRunning::no_sun_shadows));
    return;
  }

  // The light's constants.
  renderer::Constants k{};
  k.Params = {1.0f, 0.0f, *f.hooks.depth_bias, 0.0f};
  k.InputSize.x = depth.width;
  k.InputSize.y = depth.height;
  if (!BuildViewConstants(k, data)) {
    set_status(not_running(NotRunning::view_not_invertible));
    return;
  }
  k.Frame.x = static_cast<uint32_t>(n);
  const GameRanges ranges = take_game_ranges(n);
  const bool lights = ranges.lights.buffer.handle != 0;

  // What the renderer is given.
  const settings::Settings& set = settings::settings();
  renderer::LightInputs in;
  in.image = {ctx.image};
  in.image_state = ctx.image_state;
  in.shadow_map = {shadow_map};
  in.shadow_state = ctx.shadow_state;
  in.depth_view = depth.view;
  in.depth_width = depth.width;
  in.depth_height = depth.height;
  in.globals = ctx.globals;
  in.lighting = lights ? ranges.lights : ranges.b13;
  if (lights && set.FireShadows) {
    in.atlas = {ctx.atlas};
    in.cubes = {ctx.cubes};
  }
  in.atlas_state = ctx.atlas_state;
  in.cubes_state = ctx.cubes_state;
  if (ranges.b13.buffer.handle != 0) in.terrain = {ctx.terrain};
  in.terrain_state = ctx.terrain_state;
  in.light_resolution = set.LightResolution;
  in.gpu_budget_ms = set.GpuBudget;

  // What the light assumes of these inputs, checked again whenever they change; and while a
  // capture waits, the game's rows go with the render.
  const bool capture_waits = renderer::input_copy_wanted();
  const MappedLighting lighting(
      device, (in.atlas.handle != 0 || in.cubes.handle != 0 || capture_waits) ? in.lighting : host::buffer_range{});
  if (!inputs_pass_checks(device, data, in, lighting)) return;
  const uint64_t seconds_ms = os::tick_count_ms() % 3600000u;
  fill_air_and_lights(k, data, lights, seconds_ms);
  std::optional<renderer::KeptGameRows> kept;
  if (capture_waits) {
    kept.emplace();
    keep_rows_for_capture(data, ctx, lighting, n, seconds_ms, depth.game_format, &*kept);
    in.kept_rows = &*kept;
  }

  uint64_t slot = 0;
  if (!renderer::RenderLight(list, in, k, &slot)) {
    set_status(not_running(NotRunning::not_rendered));
    return;
  }
  // Before the game's state goes back: the dump binds its own pass.
  if (f.hooks.lights_dump_armed->load()) f.hooks.after_light(list, data, copy_lights_range());
  RestoreGameState(list, ctx);
  keep_constants_for_execute(list, slot, k);
  hand_over_globals(device);

  f.injection.light_frame.store(n);
  f.counters.lights_rendered.fetch_add(1, std::memory_order_relaxed);
  base::FixedText<200> text;
  text.format("In the frame: after DLSS, before bloom and tone mapping (image state 0x%x, shadow map state 0x%x)",
              ctx.image_state, ctx.shadow_state);
  set_status(text.c_str());
}

}  // namespace frame
