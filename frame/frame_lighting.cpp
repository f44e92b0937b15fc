#include "frame/frame_lighting.hpp"

#include <cstring>

#include "base/base_host.hpp"
#include "base/base_timing.hpp"
#include "frame/frame_list_table.hpp"
#include "frame/frame_module.hpp"
#include "frame/frame_queries.hpp"
#include "settings/settings_model.hpp"

namespace frame {
namespace {

// ---- Dispatch: the terrain-shadow pass and the lighting pass --------------------------------
// The caller holds the list's lock. The host is asked first; the lighting lock is taken only for
// the stores that follow.

// `text`, one of the lighting texts, describes `r`.
void describe(host::device* device, host::resource r, const char* units, base::FixedText<120>* text) {
  const host::resource_desc d = device->resource_desc_of(r);
  auto guard = base::lock_counted(frame_state().lighting.lock);
  text->format("%ux%u, %u %s, format %u", d.texture.width, d.texture.height,
               static_cast<unsigned>(d.texture.depth_or_layers), units, d.texture.format);
}

// A new handle for a watched resource: stored (exchange) and described.
void watch_list_locked(host::command_list* list, host::resource r, std::atomic<uint64_t>* watched, const char* units,
                       base::FixedText<120>* text) {
  if (r.handle == 0 || r.handle == watched->load()) return;
  watched->exchange(r.handle);
  if (host::device* device = list->get_device()) describe(device, r, units, text);
}

uint64_t buffer_size_of(host::command_list* list, host::resource buffer) {
  host::device* device = list->get_device();
  if (buffer.handle == 0 || device == nullptr) return 0;
  const host::resource_desc d = device->resource_desc_of(buffer);
  return d.type == host::resource_type::buffer ? d.buffer.size : 0;
}

void lighting_pass_list_locked(host::command_list* list) {
  FrameModule& f = frame_state();
  LightingState& l = f.lighting;
  const host::buffer_range b13 = compute_cb(list, 13);
  if (b13.buffer.handle != 0) {
    const uint64_t buffer_size = buffer_size_of(list, b13.buffer);
    const bool fits = b13.size >= lights_bytes && b13.offset < buffer_size && buffer_size - b13.offset >= lights_bytes;
    bool warn = false;
    {
      auto guard = base::lock_counted(l.lock);
      if (fits) {
        l.lights_range = b13;
        l.lights_range_frame = f.frame_number.load();
      } else if (!l.b13_warning_given) {
        l.b13_warning_given = true;
        warn = true;
      }
    }
    if (warn) {
      base::logf(2,
                 "Sunweft: the lighting pass's b13 is not the game's list of lights (%llu bytes at %llu of %llu): "
                 "no fire glow",
                 static_cast<unsigned long long>(b13.size), static_cast<unsigned long long>(b13.offset),
                 static_cast<unsigned long long>(buffer_size));
    }
  }
  watch_list_locked(list, compute_srv_resource(list, 9), &f.point_light_atlas, "layer(s)", &l.point_light_atlas_text);
  watch_list_locked(list, compute_srv_resource(list, 10), &f.point_light_cubes, "layer(s)", &l.point_light_cubes_text);
}

}  // namespace

bool on_dispatch(host::command_list* list, uint32_t, uint32_t, uint32_t) {
  FrameModule& f = frame_state();
  // An armed lights dump of the developer section needs the game's lights also while the light is off.
  if (!settings::settings().Enabled && !f.hooks.lights_dump_armed->load(std::memory_order_relaxed)) return false;
  LockedList s = find_list(list);
  if (!s) return false;
  const uint32_t h = s->bindings.compute_shader;
  if (h == terrain_shadow_shader) {
    watch_list_locked(list, compute_uav_resource(list, 0), &f.terrain_shadows, "level(s)",
                      &f.lighting.terrain_shadows_text);
    return false;
  }
  if (IsLightingPass_list_locked(list, h)) lighting_pass_list_locked(list);
  return false;
}

bool IsLightingPass_list_locked(host::command_list* list, uint32_t h) {
  if (h == 0) return false;
  if (h == known_lighting_shaders[0] || h == known_lighting_shaders[1]) return true;
  ShaderVerdicts& verdicts = frame_state().lighting.lighting_shader_verdicts;
  bool verdict = false;
  if (verdicts.find(h, &verdict)) return verdict;

  const host::buffer_range b13 = compute_cb(list, 13);
  const host::resource t9 = compute_srv_resource(list, 9);
  host::device* device = list->get_device();
  if (b13.buffer.handle != 0 && t9.handle != 0 && device != nullptr && b13.size >= lights_bytes &&
      b13.size <= lighting_b13_most) {
    const host::resource_desc d = device->resource_desc_of(t9);
    verdict = d.type == host::resource_type::texture_2d && d.texture.depth_or_layers == 1 && d.texture.width >= 1024 &&
              (d.texture.format == host::fmt::r16_typeless || d.texture.format == host::fmt::r16_float);
  }
  // Of two threads judging one shader at once, the one whose verdict is stored logs it.
  if (verdicts.insert(h, verdict, SIZE_MAX, &verdict) && verdict)
    base::logf(3, "Sunweft: the game's lighting pass found by what it reads: compute shader %08X", h);
  return verdict;
}

// ---- Fog and haze --------------------------------------------------------------------------

namespace {

bool finite_bits(float v) {
  uint32_t bits;
  std::memcpy(&bits, &v, sizeof bits);
  return (bits & 0x7F800000u) != 0x7F800000u;
}

// Clamps into [lo, hi]; a value that is not a number (a slider read as NaN) takes lo, so that a
// bad setting can never poison the eased values for good.
float clamp_sound(float v, float lo, float hi) {
  if (!(v >= lo)) return lo;
  return v > hi ? hi : v;
}

constexpr float default_density = 0.00029f;
constexpr float default_coefficient = 0.0297f;
constexpr float default_haze[3][3] = {{3.86f, 5.4f, 6.82f}, {1.71f, 5.86f, 9.87f}, {3.72f, 10.18f, 17.4f}};

}  // namespace

FogValues FogFromGlobals(const FrameData& data) {
  const settings::Settings& set = settings::settings();
  bool from_game = set.FollowWeather && data.globals_valid;
  for (uint32_t r = 39; from_game && r <= 50; ++r) {
    const float4& row = data.globals[r];
    from_game = finite_bits(row.x) && finite_bits(row.y) && finite_bits(row.z) && finite_bits(row.w);
  }
  const float density = from_game ? data.globals[43].x : default_density;
  const float coefficient = from_game ? data.globals[43].y : default_coefficient;
  const float density_target = clamp_sound((density > 0.00015f ? density : 0.00015f) * set.Density, 0.0f, 0.02f);
  const float falloff_target = clamp_sound(set.Height / (coefficient > 0.002f ? coefficient : 0.002f), 2.0f, 1000.0f);
  float haze_target[3][3];
  for (int r = 0; r < 3; ++r) {
    const float4& row = data.globals[39 + r];
    const float game[3] = {row.x, row.y, row.z};
    for (int k = 0; k < 3; ++k)
      haze_target[r][k] = clamp_sound(from_game ? game[k] : default_haze[r][k], 0.0f, 1000.0f);
  }

  FrameModule& f = frame_state();
  FogValues out;
  {
    std::lock_guard<std::mutex> guard(f.frame_data_lock);
    FogValues& e = f.eased_fog;
    const float rate = e.falloff == 0.0f ? 1.0f : 0.05f;
    auto ease = [rate](float& v, float target) { v += rate * (target - v); };
    ease(e.density, density_target);
    ease(e.falloff, falloff_target);
    for (int r = 0; r < 3; ++r) {
      ease(e.haze[r].x, haze_target[r][0]);
      ease(e.haze[r].y, haze_target[r][1]);
      ease(e.haze[r].z, haze_target[r][2]);
      e.haze[r].w = 0.0f;
    }
    ease(e.weight, 1.0f);
    e.from_game = from_game ? 1u : 0u;
    out = e;
  }
  out.raw_density = density;
  out.from_game = from_game ? 1u : 0u;
  return out;
}

// ---- The game's global constants -----------------------------------------------------------

host::buffer_range choose_globals_range_list_locked(host::command_list* list) {
  FrameModule& f = frame_state();
  LightingState& l = f.lighting;
  host::buffer_range r = graphics_cb(list, 12);
  const char* source = "the post-processing draw";
  const uint64_t n = f.frame_number.load();
  if (r.buffer.handle == 0) {
    auto guard = base::lock_counted(l.lock);
    if (l.globals_range_frame != 0 && l.globals_range_frame <= n && n - l.globals_range_frame <= 4) {
      r = l.globals_range;
      source = "the G-buffer pass";
    }
  }
  if (r.buffer.handle == 0) source = "not bound at the post-processing draw or the G-buffer pass";
  l.globals_source.store(source);
  return r;
}

void store_globals_read_back(const float4* rows) {
  FrameModule& f = frame_state();
  const uint64_t n = f.frame_number.load();
  std::lock_guard<std::mutex> guard(f.frame_data_lock);
  FrameData& d = f.frame_data;
  const float4& old_sun = d.globals[38];
  if (rows[38].x != old_sun.x || rows[38].y != old_sun.y || rows[38].z != old_sun.z)
    f.counters.fog_sun_changes.fetch_add(1);
  std::memcpy(d.globals, rows, sizeof d.globals);
  d.globals_valid = true;
  d.globals_frame = n;
}

}  // namespace frame
