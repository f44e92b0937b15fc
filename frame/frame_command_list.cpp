#include "frame/frame_command_list.hpp"

#include <cstring>

#include "frame/frame_depth_copy.hpp"
#include "frame/frame_injection.hpp"
#include "frame/frame_list_table.hpp"
#include "frame/frame_module.hpp"
#include "frame/frame_queries.hpp"
#include "renderer/renderer_release.hpp"
#include "settings/settings_model.hpp"
#include "tracking/tracking_module.hpp"
#include "tracking/tracking_pipelines.hpp"

namespace frame {

// ---- StateMap ------------------------------------------------------------------------------

size_t StateMap::index_of(uint64_t key) const {
  return static_cast<size_t>((key * 0x9E3779B97F4A7C15ull) >> 32) & (slots_.size() - 1);
}

void StateMap::grow() {
  std::vector<Slot> old = std::move(slots_);
  slots_.assign(old.empty() ? 16 : old.size() * 2, Slot{});
  count_ = 0;
  for (const Slot& s : old)
    if (s.key != 0) set(s.key, s.value);
}

void StateMap::set(uint64_t resource, uint32_t state) {
  if (resource == 0) return;
  if ((count_ + 1) * 2 > slots_.size()) grow();
  for (size_t i = index_of(resource);; i = (i + 1) & (slots_.size() - 1)) {
    Slot& s = slots_[i];
    if (s.key == resource) {
      s.value = state;
      return;
    }
    if (s.key == 0) {
      s = Slot{resource, state};
      ++count_;
      return;
    }
  }
}

bool StateMap::get(uint64_t resource, uint32_t* state) const {
  if (resource == 0 || count_ == 0) return false;
  for (size_t i = index_of(resource);; i = (i + 1) & (slots_.size() - 1)) {
    const Slot& s = slots_[i];
    if (s.key == resource) {
      *state = s.value;
      return true;
    }
    if (s.key == 0) return false;
  }
}

void StateMap::clear() {
  if (count_ == 0) return;
  std::fill(slots_.begin(), slots_.end(), Slot{});
  count_ = 0;
}

// ---- A record's defaults ---------------------------------------------------------------------

void reset_list_state(CommandListState& state) {
  state.bindings.reset();
  state.pushes.reset();
  state.recognition.reset();
  state.injection.reset();
  state.view_reads.reset();
  state.enabled_at_reset = false;
}

namespace {

bool is_compute_push(uint32_t stages) {
  return (stages & host::stage::compute) != 0 && (stages & host::stage::pixel) == 0;
}

// A compute push or push constants under another layout than the list's: what was pushed under
// the old one no longer applies.
void take_compute_layout_list_locked(CommandListState& s, host::pipeline_layout layout) {
  if (s.pushes.compute_layout == layout.handle) return;
  s.pushes.compute_pushes.clear();
  s.pushes.compute_push_constants.clear();
  s.pushes.compute_layout = layout.handle;
}

// The calling thread's last kept graphics push: what went where, into which record, and the
// record's push stamp and the layouts' generation once it was kept. While both read the same, the
// same push again on the list finds the record holding it already, and changes nothing.
struct LastPush {
  const host::command_list* list = nullptr;  // the list pushed to
  ListRecord* record = nullptr;              // its record
  uint64_t epoch = 0;                        // the list table's epoch then (0 never matches)
  uint64_t stamp = 0;                        // the record's push stamp after the push
  uint64_t layouts = 0;                      // the pipeline registry's generation before the push
  uint64_t layout = 0;                       // the push's layout, parameter and stages
  uint32_t param = 0;
  uint32_t stages = 0;
  host::buffer_range range;  // the constant buffer pushed
};
thread_local LastPush t_last_push;

bool same_range(const host::buffer_range& a, const host::buffer_range& b) {
  return a.buffer.handle == b.buffer.handle && a.offset == b.offset && a.size == b.size;
}

// The push is the thread's last kept one, and the record has not changed its pushes since.
inline bool pushed_already(const host::command_list* list, uint32_t stages, host::pipeline_layout layout,
                           uint32_t param, const host::buffer_range& range) {
  const LastPush& p = t_last_push;
  if (p.list != list || p.layout != layout.handle || p.param != param || p.stages != stages ||
      !same_range(p.range, range))
    return false;
  return p.layouts == tracking::layouts_generation() && p.epoch == frame_state().lists.epoch &&
         p.record->push_stamp.load(std::memory_order_acquire) == p.stamp;
}

// Every push but one the list holds already. Out of line: that common case keeps no registers.
[[gnu::noinline]] void push_descriptors(host::command_list* list, uint32_t stages, host::pipeline_layout layout,
                                        uint32_t param, const host::descriptor_table_update& update) {
  const auto type = static_cast<uint32_t>(update.type);
  PushedDescriptor pushed;
  pushed.stages = stages;
  pushed.type = type;
  if (type >= 2 && type <= 5) {
    pushed.view = static_cast<const host::resource_view*>(update.descriptors)[0].handle;
  } else if (type == static_cast<uint32_t>(host::descriptor_type::constant_buffer)) {
    const host::buffer_range& r = static_cast<const host::buffer_range*>(update.descriptors)[0];
    pushed.buffer = r.buffer.handle;
    pushed.offset = r.offset;
    pushed.size = r.size;
  } else {
    return;
  }

  const bool compute = is_compute_push(stages);
  if (compute) {
    LockedList s = list_state(list);
    take_compute_layout_list_locked(*s, layout);
    s->pushes.compute_pushes.get_or_add(param) = pushed;
    return;
  }
  if (type != static_cast<uint32_t>(host::descriptor_type::constant_buffer)) return;  // not kept

  const host::buffer_range range{host::resource{pushed.buffer}, pushed.offset, pushed.size};
  // Read before the layout is: an answer changed meanwhile leaves the memory with an old generation.
  const uint64_t layouts = tracking::layouts_generation();
  uint32_t reg = 0, space = 0;
  if (!tracking::first_range_of(layout, param, &reg, &space) || space != 0 || reg >= 16) return;  // not kept

  LockedList s = list_state(list, Touches::pushes);
  s->pushes.cbs[reg] = range;
  t_last_push =
      LastPush{list,   s.record(), frame_state().lists.epoch, s.push_stamp_at_unlock(), layouts, layout.handle, param,
               stages, range};
}

}  // namespace

// ---- Pushes --------------------------------------------------------------------------------

void on_push_descriptors(host::command_list* list, uint32_t stages, host::pipeline_layout layout, uint32_t param,
                         const host::descriptor_table_update& update) {
  if (update.count == 0 || update.descriptors == nullptr) return;
  // A game pushes the same constant buffer again and again between draws: a push the list's
  // record holds already is answered here, with no look-up and no lock.
  if (update.type == host::descriptor_type::constant_buffer && !is_compute_push(stages) &&
      pushed_already(list, stages, layout, param, *static_cast<const host::buffer_range*>(update.descriptors)))
    return;
  push_descriptors(list, stages, layout, param, update);
}

void on_push_constants(host::command_list* list, uint32_t stages, host::pipeline_layout layout, uint32_t param,
                       uint32_t first, uint32_t count, const void* values) {
  if ((stages & host::stage::compute) == 0 || count == 0 || values == nullptr) return;
  // A root signature carries at most 64 constants: anything past that is not a real push and
  // must not make the list grow without bound.
  if (first > max_root_constants || count > max_root_constants - first) return;

  LockedList s = list_state(list);
  take_compute_layout_list_locked(*s, layout);
  std::vector<uint32_t>& v = s->pushes.compute_push_constants.get_or_add(param);
  if (v.capacity() == 0) v.reserve(list_room_bytes / sizeof(uint32_t));
  if (v.size() < first + count) v.resize(first + count, 0u);
  std::memcpy(v.data() + first, values, count * sizeof(uint32_t));
}

// ---- Pipelines and viewports ---------------------------------------------------------------

void on_bind_pipeline(host::command_list* list, uint32_t stages, host::pipeline pipeline) {
  if ((stages & host::pipeline_stage::pixel_shader) == 0) return;
  const uint32_t ps = tracking::pixel_shader_of(pipeline);
  const bool compute_bind = (stages & host::pipeline_stage::compute_shader) != 0 && ps == 0;
  const bool enabled = settings::settings().Enabled;
  if (compute_bind && !enabled) return;  // compute shaders are followed only while enabled
  const uint32_t cs = compute_bind ? tracking::compute_shader_of(pipeline) : 0;

  LockedList s = list_state(list);
  if (compute_bind) {
    s->bindings.compute_shader = cs;
    return;
  }
  s->bindings.graphics_pipeline = pipeline.handle;
  s->bindings.graphics_pixel_shader = ps;
  // With RenoDX the light goes in here, at the bind of the post-processing pipeline.
  uint64_t image = 0;
  if (!injects_at_pipeline_bind_list_locked(*s, ps, &image)) return;
  InjectionContext& ctx = thread_injection_context();
  ReadInjectionStates_list_locked(list, *s, image, &ctx);
  // The list's lock goes before the light is recorded: the renderer takes locks of its own.
  s.unlock();
  InjectLight(list, ctx);
}

void on_bind_viewports(host::command_list* list, uint32_t first, uint32_t count, const host::viewport* viewports) {
  if (first != 0 || count == 0 || viewports == nullptr) return;
  const host::viewport& v = viewports[0];
  LockedList s = list_state(list);
  s->bindings.viewport[0] = v.x;
  s->bindings.viewport[1] = v.y;
  s->bindings.viewport[2] = v.width;
  s->bindings.viewport[3] = v.height;
}

// ---- Render targets: the shadow map, the main depth and the G-buffer pass -------------------

namespace {

// What one bind of targets says: a shadow-map layer, or the G-buffer pass.
struct TargetsSeen {
  int32_t layer = -1;    // first array layer of the shadow-map view; -1 none
  bool gbuffer = false;  // the G-buffer pass's targets
};

TargetsSeen look_at_targets(host::command_list* list, uint32_t count, host::resource_view first_rtv,
                            host::resource_view dsv) {
  TargetsSeen seen;
  if (dsv.handle == 0) return seen;
  host::device* device = list->get_device();
  if (device == nullptr) return seen;
  const host::resource depth = device->resource_of(dsv);
  if (depth.handle == 0) return seen;
  const host::resource_desc d = device->resource_desc_of(depth);
  const uint32_t read = depth_read_format(d.texture.format);
  FrameModule& f = frame_state();

  if (d.type == host::resource_type::texture_2d && (d.texture.depth_or_layers == 3 || d.texture.depth_or_layers == 4) &&
      d.texture.width >= 1024 && read != 0 && (d.usage & host::usage::depth_stencil) == host::usage::depth_stencil) {
    f.shadow_map.exchange(depth.handle);
    const host::resource_view_desc vd = device->view_desc_of(dsv);
    seen.layer = vd.texture.first_layer < 4 ? static_cast<int32_t>(vd.texture.first_layer) : -1;
    return seen;
  }

  if (count < 4 || first_rtv.handle == 0) return seen;
  const host::resource target = device->resource_of(first_rtv);
  if (target.handle == 0) return seen;
  const host::resource_desc t = device->resource_desc_of(target);
  if (t.texture.width == d.texture.width && t.texture.height == d.texture.height && d.texture.depth_or_layers == 1 &&
      (read == host::fmt::r32_float || read == host::fmt::r32_float_x8x24_typeless)) {
    f.main_depth.exchange(depth.handle);
    seen.gbuffer = true;
  }
  return seen;
}

void targets_bound(host::command_list* list, uint32_t count, host::resource_view first_rtv, host::resource_view dsv) {
  const TargetsSeen seen = look_at_targets(list, count, first_rtv, dsv);
  LockedList s = list_state(list);
  s->recognition.cascade_pending = seen.layer;  // any other bind ends a pending cascade
  if (seen.gbuffer) s->recognition.gbuffer_pending = true;
}

}  // namespace

void on_bind_render_targets_and_depth_stencil(host::command_list* list, uint32_t count, const host::resource_view* rtvs,
                                              host::resource_view dsv) {
  targets_bound(list, count, count != 0 && rtvs != nullptr ? rtvs[0] : host::resource_view{}, dsv);
}

void on_begin_render_pass(host::command_list* list, uint32_t count, const host::render_pass_render_target_desc* rts,
                          const host::render_pass_depth_stencil_desc* ds) {
  targets_bound(list, count, count != 0 && rts != nullptr ? rts[0].view : host::resource_view{},
                ds != nullptr ? ds->view : host::resource_view{});
}

// ---- Barriers, reset, destroy --------------------------------------------------------------

void on_barrier(host::command_list* list, uint32_t count, const host::resource* resources, const uint32_t*,
                const uint32_t* new_states) {
  if (count == 0 || resources == nullptr || new_states == nullptr) return;
  FrameModule& f = frame_state();
  const uint64_t watched[5] = {f.shadow_map.load(), f.main_depth.load(), f.point_light_atlas.load(),
                               f.point_light_cubes.load(), f.terrain_shadows.load()};
  LockedList s = list_state(list);
  for (uint32_t i = 0; i < count; ++i) {
    const uint64_t r = resources[i].handle;
    if (r == 0) continue;
    if (s->enabled_at_reset) s->recognition.own_states.set(r, new_states[i]);
    for (uint64_t w : watched) {
      if (w == r) {
        if (s->recognition.watched_barriers.capacity() == 0)
          s->recognition.watched_barriers.reserve(list_room_bytes / sizeof(WatchedBarrier));
        s->recognition.watched_barriers.push_back(WatchedBarrier{r, new_states[i]});
        break;
      }
    }
  }
}

void on_reset_command_list(host::command_list* list) {
  const bool enabled = settings::settings().Enabled;
  LockedList s = list_state(list);
  reset_list_state(*s);
  s->enabled_at_reset = enabled;
}

void on_destroy_command_list(host::command_list* list) { drop_list(list); }

// ---- The effect runtime --------------------------------------------------------------------

void on_init_effect_runtime(host::effect_runtime* runtime) { frame_state().effect_runtime.store(runtime); }

void on_destroy_effect_runtime(host::effect_runtime* runtime) {
  FrameModule& f = frame_state();
  if (runtime == nullptr || f.effect_runtime.load() != runtime) return;
  ReleaseCopies(runtime->get_device());
  renderer::ReleaseRenderer(runtime->get_device());
  host::effect_runtime* expected = runtime;
  f.effect_runtime.compare_exchange_strong(expected, nullptr);
}

}  // namespace frame
