#include "frame/frame_injection.hpp"

#include "core/core_addon.hpp"
#include "core/core_host.hpp"
#include "core/core_timing.hpp"
#include "frame/frame_lighting.hpp"

namespace frame {
namespace {

// The state of `resource` at this point of the list: its own barriers first, then the last
// executed barrier, else assumed.
uint32_t state_of_locked(const CommandListState& s, uint64_t resource, const char** source) {
  uint32_t state = assumed_state;
  if (s.own_states.get(resource, &state)) {
    *source = "this list's barriers";
    return state;
  }
  BookkeepingState& b = addon().frame.bookkeeping;
  auto guard = core::lock_counted(b.executed_lock);
  if (auto it = b.executed_states.find(resource); it != b.executed_states.end()) {
    *source = "the last executed barrier";
    return it->second;
  }
  *source = "assumed";
  return assumed_state;
}

}  // namespace

void ReadInjectionStates_locked(host::command_list* list, CommandListState& state, uint64_t image,
                                InjectionContext* ctx) {
  FrameModule& f = addon().frame;
  InjectionState& inj = f.injection;
  state.light_recorded = true;
  state.light_image = image;
  ctx->image = image;

  const char* source = "assumed";
  ctx->image_state = state_of_locked(state, image, &source);
  bool log_it = false;
  {
    auto guard = core::lock_counted(inj.lock);
    if (inj.states_logged < states_log_most && image != inj.last_logged_image) {
      ++inj.states_logged;
      inj.last_logged_image = image;
      log_it = true;
    }
  }
  if (log_it) {
    host::device* device = list->get_device();
    const host::resource_desc d = device != nullptr ? device->resource_desc_of({image}) : host::resource_desc{};
    core::logf(3,
               "Sunweft: light goes into %ux%u format %u (pixel shader %08X), its state 0x%X from %s, image flags 0x%X",
               d.texture.width, d.texture.height, d.texture.format, state.graphics_pixel_shader, ctx->image_state,
               source, d.flags);
  }

  ctx->shadow_state = state_of_locked(state, f.shadow_map.load(), &source);
  ctx->atlas_state = state_of_locked(state, f.point_light_atlas.load(), &source);
  ctx->cubes_state = state_of_locked(state, f.point_light_cubes.load(), &source);
  ctx->terrain_state = state_of_locked(state, f.terrain_shadows.load(), &source);

  ctx->pipeline = state.graphics_pipeline;
  ctx->compute_layout = state.compute_layout;
  ctx->compute_pushes.assign(state.compute_pushes.begin(), state.compute_pushes.end());
  ctx->compute_push_constants.assign(state.compute_push_constants.begin(), state.compute_push_constants.end());

  ctx->globals = addon().settings.FollowWeather ? ChooseGlobalsRange_locked(list) : host::buffer_range{};
}

void InjectLight(host::command_list*, const InjectionContext& ctx) {
  // The checks, the light's constants, the renderer's passes and putting the game's state back
  // come with the renderer. Until then this notes that the light would have gone in, and with
  // what, and leaves the game's list untouched.
  FrameModule& f = addon().frame;
  f.injection.inject_calls.fetch_add(1);
  auto guard = core::lock_counted(f.injection.lock);
  f.injection.last_context = ctx;  // copied into the kept context's memory: nothing allocated once warm
}

}  // namespace frame
