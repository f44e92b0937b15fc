#include "renderer/renderer_passes.hpp"

#include <cstring>
#include <mutex>

#include "base/base_not_running.hpp"
#include "platform/d3d12_native.hpp"
#include "platform/os.hpp"
#include "renderer/renderer_build.hpp"
#include "renderer/renderer_input_copy.hpp"
#include "renderer/renderer_readback.hpp"
#include "renderer/renderer_recording.hpp"
#include "renderer/renderer_resources.hpp"
#include "renderer/renderer_state.hpp"
#include "renderer/renderer_views.hpp"

namespace renderer {
namespace {

using base::not_running;
using base::NotRunning;

constexpr uint32_t shader_resource = host::usage::shader_resource;
constexpr uint32_t unordered_access = host::usage::unordered_access;
constexpr uint64_t history_gap_ms = 250;        // a longer pause without a render forgets the history
constexpr char running_prefix[] = "Running: ";  // the status of a recorded render begins so, and only it

// What the preparation found, for the recording.
struct Prepared {
  uint32_t image_width = 0, image_height = 0;          // the game's image
  host::resource_view image_view;                      // its unordered-access view
  host::resource_view shadow_view;                     // the shadow map's shader-resource view (all layers)
  host::resource_view t5, t6, t7;                      // atlas, cubes, terrain: their views or the stand-bys
  bool atlas = false, cubes = false, terrain = false;  // the view of each was made (its state is moved)
  bool sums = false;                                   // the haze sums are cleared, summed and copied
  bool lights = false;                                 // the lights pass runs
  uint32_t current = 0;                                // the member of each light-texture pair written
  uint64_t slot_offset = 0;                            // the constant slot of this render
};

// ---- Recording helpers ----

uint32_t groups_of(uint32_t size) { return (size + 7) / 8; }

// ---- Preparation (steps before anything is recorded) ----

// The optional inputs: each is bound when its description passes and its view exists, else the
// stand-by view takes its slot and the constants say it is absent.
void prepare_optional_inputs_renderer_locked(host::device* device, const LightInputs& in,
                                             host::resource_view depth_view, Constants& k, Prepared& p) {
  using host::resource_view_type;
  k.PointShadow = {};
  k.Terrain = {};
  p.t5 = depth_view;
  p.t6 = p.t7 = p.shadow_view;
  uint32_t format = 0;
  if (in.atlas.handle != 0) {
    const host::resource_desc d = device->resource_desc_of(in.atlas);
    if (atlas_view_format(d, &format)) {
      k.PointShadow.y = static_cast<float>(d.texture.width);
      const host::resource_view v =
          CachedView_renderer_locked(device, ViewCache::input, in.atlas, shader_resource,
                                     texture_view_desc(resource_view_type::texture_2d, format, 1));
      if (v.handle != 0) {
        k.PointShadow.x = 1;
        p.t5 = v;
        p.atlas = true;
      }
    }
  }
  if (in.cubes.handle != 0) {
    const host::resource_desc d = device->resource_desc_of(in.cubes);
    if (cubes_view_format(d, &format)) {
      k.PointShadow.w = static_cast<float>(d.texture.width);
      const host::resource_view v = CachedView_renderer_locked(
          device, ViewCache::input, in.cubes, shader_resource,
          texture_view_desc(resource_view_type::texture_2d_array, format, d.texture.depth_or_layers));
      if (v.handle != 0) {
        k.PointShadow.z = 1;
        p.t6 = v;
        p.cubes = true;
      }
    }
  }
  if (in.terrain.handle != 0 && in.lighting.buffer.handle != 0) {
    const host::resource_desc d = device->resource_desc_of(in.terrain);
    if (terrain_view_format(d, &format)) {
      k.Terrain.y = static_cast<float>(d.texture.width);
      const host::resource_view v = CachedView_renderer_locked(
          device, ViewCache::input, in.terrain, shader_resource,
          texture_view_desc(resource_view_type::texture_2d_array, format, d.texture.depth_or_layers));
      if (v.handle != 0) {
        k.Terrain.x = 1;
        p.t7 = v;
        p.terrain = true;
      }
    }
  }
}

// Steps 5 to 15: the light textures, the views, the optional parts, the constants and their slot.
// False (with the status written) when the render cannot go ahead; nothing is recorded either way.
bool prepare_renderer_locked(host::device* device, const LightInputs& in, Constants& k, Prepared& p) {
  Renderer& r = renderer_state();
  const host::resource_desc image = device->resource_desc_of(in.image);
  const host::resource_desc shadow = device->resource_desc_of(in.shadow_map);
  p.image_width = image.texture.width;
  p.image_height = image.texture.height;
  // The budget may take the steps, the resolution and the glowing lights down from the settings'.
  bool quarter = light_divisor_for(p.image_width, p.image_height, in.light_resolution) == 4;
  apply_gpu_budget_renderer_locked(in.gpu_budget_ms, os::tick_count_ms(), quarter, k, &quarter);
  const LightExtent light =
      light_extent_for(p.image_width, p.image_height, in.depth_width, in.depth_height, quarter ? 4 : 2);
  if (!EnsureLightTextures_renderer_locked(device, p.image_width, p.image_height, light)) {
    r.status.set(not_running(NotRunning::light_texture_refused));
    return false;
  }
  uint32_t shadow_format = 0;
  if (!shadow_map_view_format(shadow.texture.format, &shadow_format)) {
    r.status.format(not_running(NotRunning::shadow_format_unknown), shadow.texture.format);
    return false;
  }
  using host::resource_view_type;
  p.image_view =
      CachedView_renderer_locked(device, ViewCache::image, in.image, unordered_access,
                                 texture_view_desc(resource_view_type::texture_2d, host::fmt::r16g16b16a16_float, 1));
  p.shadow_view = CachedView_renderer_locked(
      device, ViewCache::input, in.shadow_map, shader_resource,
      texture_view_desc(resource_view_type::texture_2d_array, shadow_format, shadow.texture.depth_or_layers));
  if (p.image_view.handle == 0 || p.shadow_view.handle == 0) {
    r.status.set(not_running(NotRunning::views_refused));
    return false;
  }
  prepare_optional_inputs_renderer_locked(device, in, in.depth_view, k, p);
  // What the passes bind where they read nothing: made once, like the light textures.
  if (!ensure_stand_bys_renderer_locked(device)) {
    r.status.set(not_running(NotRunning::light_texture_refused));
    return false;
  }

  read_haze_sums_renderer_locked(device);
  p.sums = EnsureHazeSumBuffers_renderer_locked(device);
  k.Params.w = p.sums ? 1.0f : 0.0f;

  // Lights: a failed creation keeps `lights_buffer_new` for the next try.
  p.lights = k.Lights.x > 0.5f && in.lighting.buffer.handle != 0 && r.pick_lights_pipeline.handle != 0 &&
             ensure_lights_buffer_renderer_locked(device);
  const bool lights_fresh = p.lights && r.lights_buffer_new;
  k.Lights.x = p.lights ? 1.0f : 0.0f;
  k.Params.y = lights_fresh ? 1.0f : 0.0f;

  k.OutputSize = {p.image_width, p.image_height, r.light_width, r.light_height};
  k.InputSize = {in.depth_width, in.depth_height, shadow.texture.width, shadow.texture.height};
  k.OutputRect = {0, 0, static_cast<float>(p.image_width), static_cast<float>(p.image_height)};
  if (in.depth_width == p.image_width && in.depth_height == p.image_height) k.OutputRect = k.DepthRect;

  p.current = r.history_parity ^ 1u;
  const uint64_t now = os::tick_count_ms();
  k.Frame.y = r.last_rendered_frame != 0 && now - r.last_render_time <= history_gap_ms && k.Frame.z == 0 ? 1u : 0u;

  p.slot_offset = uint64_t{r.constant_slot_counter % constant_slot_count} * constant_slot_size;
  ++r.constant_slot_counter;
  void* data = nullptr;
  if (!device->map_buffer_region(r.constant_ring, p.slot_offset, constant_slot_size, host::map_access::write_only,
                                 &data) ||
      data == nullptr) {
    r.status.set(not_running(NotRunning::constants_unwritable));
    return false;
  }
  std::memcpy(data, &k, sizeof(k));
  device->unmap_buffer_region(r.constant_ring);

  // Only a render that goes ahead moves the history on and hands the new lights buffer over: a
  // refused one records nothing, so the buffer still holds no light list.
  r.history_parity = p.current;
  r.last_rendered_frame = k.Frame.x;
  r.last_render_time = now;
  if (lights_fresh) r.lights_buffer_new = false;
  return true;
}

// ---- Recording (steps 16 to 30) ----

// t0 to t7 of both passes: they differ in the scatter texture read (the scatter pass reads last
// render's, the composite pass this render's).
void set_inputs_renderer_locked(PassBindings& b, const LightInputs& in, const Prepared& p,
                                host::resource_view scatter) {
  const Renderer& r = renderer_state();
  const uint32_t prev = p.current ^ 1u;
  const host::resource_view inputs[8] = {
      in.depth_view,           p.shadow_view, scatter, r.accumulation.member[prev].srv,
      r.glow.member[prev].srv, p.t5,          p.t6,    p.t7};
  for (int i = 0; i < 8; ++i) b.textures[i] = inputs[i];
}

void record_scatter_renderer_locked(host::command_list* list, const LightInputs& in, const Prepared& p,
                                    host::buffer_range constants) {
  Renderer& r = renderer_state();
  const uint32_t cur = p.current, prev = cur ^ 1u;
  const host::resource zero = r.zero_buffer, sums = r.haze_sums.buffer;

  if (p.sums) {  // the sums start from zero
    transition(list, sums, unordered_access, host::usage::copy_dest);
    list->copy_buffer_region(zero, 0, sums, 0, haze_sums_size);
    transition(list, sums, host::usage::copy_dest, unordered_access);
  }

  list->bind_pipeline(host::pipeline_stage::compute_shader, r.scatter_pipeline);
  PassBindings b = stand_by_bindings_renderer_locked();
  b.constants = constants;
  set_inputs_renderer_locked(b, in, p, r.scatter.member[prev].srv);
  b.outputs[0] = r.scatter.member[cur].uav;
  b.outputs[1] = r.accumulation.member[cur].uav;
  if (p.terrain) b.terrain_rows = in.lighting;
  if (p.sums) b.globals_out = r.haze_sums.view;
  push_bindings(list, r.light_layout, b);
  list->dispatch(groups_of(r.light_width), groups_of(r.light_height), 1);

  if (p.sums) {  // this frame's sums, for the CPU four renders later
    ReadbackRing& ring = r.haze_sums_ring;
    transition(list, sums, unordered_access, host::usage::copy_source);
    list->copy_buffer_region(sums, 0, ring.buffer, uint64_t{next_ring_slot(ring)} * haze_sums_size, haze_sums_size);
    transition(list, sums, host::usage::copy_source, unordered_access);
    count_ring_copy_renderer_locked(ring);
  }
}

void record_lights_renderer_locked(host::command_list* list, const LightInputs& in, host::buffer_range constants) {
  Renderer& r = renderer_state();
  list->bind_pipeline(host::pipeline_stage::compute_shader, r.pick_lights_pipeline);
  PassBindings b = stand_by_bindings_renderer_locked();
  b.constants = constants;
  b.game_globals = in.lighting;
  b.globals_out = r.lights_buffer.view;
  push_bindings(list, r.light_layout, b);
  list->dispatch(1, 1, 1);
  // The composite pass reads the list the lights pass wrote.
  transition(list, r.lights_buffer.buffer, unordered_access, unordered_access);
}

void record_composite_renderer_locked(host::command_list* list, const LightInputs& in, const Prepared& p,
                                      host::buffer_range constants) {
  Renderer& r = renderer_state();
  const uint32_t cur = p.current, prev = cur ^ 1u;
  Barrier before;
  before.add(r.scatter.member[cur].texture, unordered_access, shader_resource);
  before.add(in.image, in.image_state, unordered_access);
  before.record(list);

  list->bind_pipeline(host::pipeline_stage::compute_shader, r.composite_pipeline);
  PassBindings b = stand_by_bindings_renderer_locked();
  b.constants = constants;
  set_inputs_renderer_locked(b, in, p, r.scatter.member[cur].srv);
  b.outputs[0] = p.image_view;
  b.outputs[1] = r.accumulation.member[cur].uav;
  b.glow_out = r.glow.member[cur].uav;
  if (p.lights) b.globals_out = r.lights_buffer.view;
  if (p.terrain) b.terrain_rows = in.lighting;  // the dust's terrain shadows
  push_bindings(list, r.light_layout, b);
  list->dispatch(groups_of(p.image_width), groups_of(p.image_height), 1);

  Barrier after;  // all six light textures back in unordered access, the image in its own state
  after.add(r.scatter.member[cur].texture, shader_resource, unordered_access);
  after.add(r.scatter.member[prev].texture, shader_resource, unordered_access);
  after.add(r.accumulation.member[prev].texture, shader_resource, unordered_access);
  after.add(r.glow.member[prev].texture, shader_resource, unordered_access);
  after.add(in.image, unordered_access, in.image_state);
  after.record(list);
}

// The copy of the game's global constants, skipped when it cannot be made or the game's buffer
// does not hold the 5632 bytes from the range's offset. True when it was recorded.
bool record_globals_copy_renderer_locked(host::command_list* list, const LightInputs& in) {
  Renderer& r = renderer_state();
  if (in.globals.buffer.handle == 0 || r.copy_globals_pipeline.handle == 0) return false;
  host::device* device = list->get_device();
  const host::resource_desc game = device->resource_desc_of(in.globals.buffer);
  if (game.type != host::resource_type::buffer || game.buffer.size < in.globals.offset ||
      game.buffer.size - in.globals.offset < globals_copy_size)
    return false;
  if (!ensure_globals_copy_renderer_locked(device)) return false;
  list->bind_pipeline(host::pipeline_stage::compute_shader, r.copy_globals_pipeline);
  PassBindings b = stand_by_bindings_renderer_locked();
  b.game_globals = {in.globals.buffer, in.globals.offset, globals_copy_size};
  b.globals_out = r.globals_buffer.view;
  push_bindings(list, r.light_layout, b);
  list->dispatch(6, 1, 1);
  ReadbackRing& ring = r.globals_ring;
  transition(list, r.globals_buffer.buffer, unordered_access, host::usage::copy_source);
  list->copy_buffer_region(r.globals_buffer.buffer, 0, ring.buffer, uint64_t{next_ring_slot(ring)} * globals_copy_size,
                           globals_copy_size);
  transition(list, r.globals_buffer.buffer, host::usage::copy_source, unordered_access);
  count_ring_copy_renderer_locked(ring);
  return true;
}

// `copying`: a capture takes this render's inputs (renderer_input_copy.hpp): the textures are
// copied before anything writes the image, the buffers after the passes.
void record_renderer_locked(host::command_list* list, const LightInputs& in, const Prepared& p, bool copying) {
  Renderer& r = renderer_state();
  host::device* device = list->get_device();
  const uint32_t prev = p.current ^ 1u;
  const host::buffer_range constants{r.constant_ring, p.slot_offset, constant_slot_size};
  if (copying) record_input_texture_copies_renderer_locked(list);

  // The game's inputs become readable; each goes back to its own state at the end.
  Barrier game_in, game_out;
  auto readable = [&](bool used, host::resource res, uint32_t state) {
    if (!used || state == shader_resource) return;
    game_in.add(res, state, shader_resource);
    game_out.add(res, shader_resource, state);
  };
  readable(true, in.shadow_map, in.shadow_state);
  readable(p.atlas, in.atlas, in.atlas_state);
  readable(p.cubes, in.cubes, in.cubes_state);
  readable(p.terrain, in.terrain, in.terrain_state);
  game_in.record(list);

  list->begin_debug_event("GLMV volumetric light", nullptr);  // no colour
  read_gpu_time_renderer_locked(device);
  const bool timing = ensure_timestamps_renderer_locked(device);
  r.budget.no_timestamps = !timing;
  const uint32_t time_slot = next_ring_slot(r.timestamp_ring);
  if (timing) d3d12_native::end_timestamp_query(list, r.timestamp_heap, 2 * time_slot);

  Barrier history;  // last render's light becomes readable
  history.add(r.scatter.member[prev].texture, unordered_access, shader_resource);
  history.add(r.accumulation.member[prev].texture, unordered_access, shader_resource);
  history.add(r.glow.member[prev].texture, unordered_access, shader_resource);
  history.record(list);

  record_scatter_renderer_locked(list, in, p, constants);
  if (p.lights) record_lights_renderer_locked(list, in, constants);
  record_composite_renderer_locked(list, in, p, constants);
  game_out.record(list);
  const bool globals_copied = record_globals_copy_renderer_locked(list, in);

  if (timing) {
    d3d12_native::end_timestamp_query(list, r.timestamp_heap, 2 * time_slot + 1);
    d3d12_native::resolve_timestamps(list, r.timestamp_heap, 2 * time_slot, 2, r.timestamp_ring.buffer,
                                     uint64_t{time_slot} * timestamp_slot_size);
    count_ring_copy_renderer_locked(r.timestamp_ring);
  }
  if (copying) record_input_buffer_copies_renderer_locked(list, in, globals_copied);
  list->end_debug_event();
  ++r.renders_recorded;

  // Formatting the text costs a fair share of a render: it is written only when it changes.
  // Under the auto light resolution it says which the picture's size chose.
  const uint32_t chosen = in.light_resolution == 0 ? light_divisor_for(p.image_width, p.image_height, 0) : 0;
  const uint32_t sizes[5] = {p.image_width, p.image_height, r.light_width, r.light_height, chosen};
  if (std::strncmp(r.status.c_str(), running_prefix, sizeof(running_prefix) - 1) != 0 ||
      std::memcmp(sizes, r.running_sizes, sizeof(sizes)) != 0) {
    r.status.format("Running: %ux%u, light at %ux%u%s", sizes[0], sizes[1], sizes[2], sizes[3],
                    chosen == 4   ? " (auto: a quarter)"
                    : chosen == 2 ? " (auto: half)"
                                  : "");
    std::memcpy(r.running_sizes, sizes, sizeof(sizes));
  }
}

}  // namespace

bool RenderLight(host::command_list* list, const LightInputs& inputs, Constants& constants, uint64_t* slot_offset) {
  host::device* device = list == nullptr ? nullptr : list->get_device();
  if (device == nullptr || device->get_api() != host::device_api::d3d12) return false;
  Renderer& r = renderer_state();
  std::lock_guard<std::mutex> guard(r.lock);
  DropViewsOfDestroyed_renderer_locked(device);
  if (r.scatter_pipeline.handle == 0 || r.composite_pipeline.handle == 0) return false;  // the build's status stays

  Prepared p;
  if (!prepare_renderer_locked(device, inputs, constants, p)) return false;
  if (slot_offset != nullptr) *slot_offset = p.slot_offset;
  const InputsRead read{p.atlas, p.cubes, p.terrain, p.lights, p.slot_offset};
  record_renderer_locked(list, inputs, p, take_input_copy_renderer_locked(device, inputs, read));
  return true;
}

void RewriteConstants(host::device* device, uint64_t slot_offset, const Constants& constants) {
  if (device == nullptr) return;
  Renderer& r = renderer_state();
  std::lock_guard<std::mutex> guard(r.lock);
  // Only a slot the ring has: a stale or foreign offset writes nothing.
  if (r.constant_ring.handle == 0 || slot_offset % constant_slot_size != 0 ||
      slot_offset >= uint64_t{constant_slot_count} * constant_slot_size)
    return;
  void* data = nullptr;
  if (!device->map_buffer_region(r.constant_ring, slot_offset, constant_slot_size, host::map_access::write_only,
                                 &data) ||
      data == nullptr)
    return;
  std::memcpy(data, &constants, sizeof(constants));
  device->unmap_buffer_region(r.constant_ring);
}

}  // namespace renderer
