#include "diagnostics/diagnostics_shadow_debug.hpp"

#include <cstdio>
#include <mutex>

#include "diagnostics/diagnostics_developer.hpp"
#include "frame/frame_depth_copy.hpp"
#include "frame/frame_facts.hpp"
#include "frame/frame_view.hpp"
#include "renderer/renderer_recording.hpp"
#include "settings/settings_model.hpp"

namespace diagnostics {
namespace {

constexpr uint32_t shader_resource = host::usage::shader_resource;
constexpr uint32_t copy_source = host::usage::copy_source;
constexpr uint32_t copy_dest = host::usage::copy_dest;
constexpr uint32_t state_unknown = 0;           // the main depth's state when no executed barrier said it
constexpr uint64_t game_copy_fresh_frames = 8;  // the game's own depth copy is used while at most this old
constexpr float fixed_fog[3] = {0.003f, 60.0f, 0.6f};
constexpr const char* cascade_semantics[4] = {"GLMV_CSM0", "GLMV_CSM1", "GLMV_CSM2", "GLMV_CSM3"};

// Rows of four floats, as the effect's float arrays take them.
void put_rows(const frame::float4* rows, int count, float* out) {
  for (int r = 0; r < count; ++r) {
    out[r * 4 + 0] = rows[r].x;
    out[r * 4 + 1] = rows[r].y;
    out[r * 4 + 2] = rows[r].z;
    out[r * 4 + 3] = rows[r].w;
  }
}

const char* yes_no(bool v) { return v ? "yes" : "no"; }

// Sets a uniform of the effect as floats, array index 0; skipped when the effect lacks it.
void set_uniform(host::effect_runtime* runtime, const char* name, const float* values, size_t count) {
  const host::effect_uniform_variable v = runtime->uniform_variable_named(shadow_debug_effect, name);
  if (v.handle != 0) runtime->set_uniform_value_float(v, values, count, 0);
}

void set_feed_status(const char* text) {
  DeveloperState& d = developer();
  std::lock_guard<std::mutex> guard(d.texts_lock);
  d.FeedStatus.set(text);
}

// A refusal: the status says why and "GLMV_Params" says the other inputs are stale.
bool refuse(host::effect_runtime* runtime, float params[4], const char* status) {
  set_feed_status(status);
  params[0] = 0.0f;
  set_uniform(runtime, "GLMV_Params", params, 4);
  return false;
}

// One barrier of up to seven resources.
using FeedBarrier = renderer::BarrierOf<7>;

uint64_t age(uint64_t now, uint64_t then) { return then == 0 ? 0 : now - then; }

// Steps 5 to 13, under the depth-copy lock: the copies, the bindings and the uniforms.
bool feed_copies_depth_copy_locked(host::effect_runtime* runtime, host::command_list* cmd_list,
                                   const frame::FrameData& data, frame::DepthCopyState& copies,
                                   host::resource shadow_map, uint32_t shadow_state, host::resource main_depth,
                                   uint32_t depth_state, float params[4]) {
  host::device* device = cmd_list->get_device();
  const host::resource_desc shadow_desc = device->resource_desc_of(shadow_map);
  const host::resource_desc depth_desc = device->resource_desc_of(main_depth);
  if (!frame::EnsureCascadeCopies_depth_copy_locked(device, shadow_desc) ||
      !frame::EnsureDepthCopy_depth_copy_locked(device, depth_desc))
    return refuse(runtime, params, "Could not create the copies");

  const uint64_t now = frame::current_frame_number();
  const bool from_game = copies.depth_copy_frame != 0 && now <= copies.depth_copy_frame + game_copy_fresh_frames;
  if (!from_game && depth_state == state_unknown) return refuse(runtime, params, "Depth buffer state unknown yet");

  FeedBarrier barrier;
  barrier.add(shadow_map, shadow_state, copy_source);
  for (const frame::CascadeCopy& c : copies.cascade_copies) barrier.add(c.resource, shader_resource, copy_dest);
  if (!from_game) {
    barrier.add(main_depth, depth_state, copy_source);
    barrier.add(copies.depth_copy, shader_resource, copy_dest);
  }
  barrier.record(cmd_list, false);
  const uint32_t levels = shadow_desc.texture.levels == 0 ? 1 : shadow_desc.texture.levels;
  for (uint32_t i = 0; i < 4; ++i)
    cmd_list->copy_texture_region(shadow_map, i * levels, nullptr, copies.cascade_copies[i].resource, 0, nullptr,
                                  host::filter_mode::min_mag_mip_point);
  if (!from_game) cmd_list->copy_resource(main_depth, copies.depth_copy);
  barrier.record(cmd_list, true);

  for (int i = 0; i < 4; ++i) {
    const host::resource_view v = copies.cascade_copies[i].view;
    runtime->update_texture_bindings(cascade_semantics[i], v, v);
  }
  runtime->update_texture_bindings("GLMV_DEPTH", copies.depth_copy_view, copies.depth_copy_view);

  frame::float4 inverse[4];
  if (!frame::Invert4x4(&data.view_b1[45], inverse)) return refuse(runtime, params, "Main view matrix not invertible");

  float inv_view_proj[16], camera[4], sun_dir[4], sun_colour[4], cascades[64];
  put_rows(inverse, 4, inv_view_proj);
  put_rows(&data.view_b1[36], 1, camera);
  put_rows(&data.view_b0[9], 1, sun_dir);
  put_rows(&data.view_b0[10], 1, sun_colour);
  for (int c = 0; c < 4; ++c) {
    put_rows(data.cascades[c], 4, &cascades[c * 16]);
    if (data.cascade_frame[c] == 0) cascades[c * 16 + 15] = 0.0f;  // never seen: the effect leaves it out
  }
  const settings::Settings& s = settings::settings();
  const float fog[4] = {fixed_fog[0], fixed_fog[1], fixed_fog[2], s.ExtraHaze};
  const float march[4] = {s.MaxDistance, static_cast<float>(s.Steps), s.DimBehind ? 1.0f : 0.0f,
                          s.ShowLightAlone ? 1.0f : 0.0f};
  params[0] = 1.0f;
  set_uniform(runtime, "GLMV_InvViewProj", inv_view_proj, 16);
  set_uniform(runtime, "GLMV_CameraPos", camera, 4);
  set_uniform(runtime, "GLMV_Cascades", cascades, 64);
  set_uniform(runtime, "GLMV_SunDir", sun_dir, 4);
  set_uniform(runtime, "GLMV_SunColor", sun_colour, 4);
  set_uniform(runtime, "GLMV_Fog", fog, 4);
  set_uniform(runtime, "GLMV_March", march, 4);
  set_uniform(runtime, "GLMV_Params", params, 4);

  DeveloperState& d = developer();
  std::lock_guard<std::mutex> guard(d.texts_lock);
  d.FeedStatus.format("Running, depth %s. Data age in frames: view %llu, cascades %llu %llu %llu %llu",
                      from_game ? "from the game's copy" : "copied at the end of the frame",
                      static_cast<unsigned long long>(age(now, data.view_frame)),
                      static_cast<unsigned long long>(age(now, data.cascade_frame[0])),
                      static_cast<unsigned long long>(age(now, data.cascade_frame[1])),
                      static_cast<unsigned long long>(age(now, data.cascade_frame[2])),
                      static_cast<unsigned long long>(age(now, data.cascade_frame[3])));
  return true;
}

}  // namespace

void sync_shadow_debug_technique(host::effect_runtime* runtime) {
  if (runtime == nullptr) return;
  const host::effect_technique t = runtime->technique_named(shadow_debug_effect, shadow_debug_technique);
  if (t.handle == 0) return;
  const bool wanted = developer().ShadowDebugView;
  if (runtime->get_technique_state(t) != wanted) runtime->set_technique_state(t, wanted);
}

bool feed_shadow_debug(host::effect_runtime* runtime, host::command_list* cmd_list) {
  if (runtime == nullptr || cmd_list == nullptr || cmd_list->get_device() == nullptr) return false;
  const DeveloperState& d = developer();
  float params[4] = {0.0f, static_cast<float>(d.DebugColours.get()), d.DepthBias, d.TintStrength};

  const frame::FrameData data = frame::copy_frame_data();
  const frame::WatchedDepths watched = frame::read_watched_depths();
  const host::resource shadow_map{watched.shadow_map};
  const host::resource main_depth{watched.main_depth};
  const frame::ExecutedStates states =
      frame::executed_states_of(shadow_map.handle, shader_resource, main_depth.handle, state_unknown);

  if (data.view_frame == 0 || data.cascade_frame[0] == 0 || shadow_map.handle == 0 || main_depth.handle == 0) {
    char status[160];
    std::snprintf(status, sizeof(status), "No data yet: view %s, cascade 0 %s, shadow map %s, depth %s",
                  yes_no(data.view_frame != 0), yes_no(data.cascade_frame[0] != 0), yes_no(shadow_map.handle != 0),
                  yes_no(main_depth.handle != 0));
    return refuse(runtime, params, status);
  }
  frame::LockedCopies locked = frame::lock_copies();
  return feed_copies_depth_copy_locked(runtime, cmd_list, data, locked.copies, shadow_map, states.shadow_map,
                                       main_depth, states.main_depth, params);
}

void on_reshade_begin_effects(host::effect_runtime* runtime, host::command_list* cmd_list, host::resource_view,
                              host::resource_view) {
  if (runtime == nullptr || runtime != frame::served_effect_runtime()) return;
  if (!developer().ShadowDebugView) return;
  feed_shadow_debug(runtime, cmd_list);
}

void on_reshade_reloaded_effects(host::effect_runtime* runtime) { sync_shadow_debug_technique(runtime); }

}  // namespace diagnostics
