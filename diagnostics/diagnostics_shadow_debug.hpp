// The shadow-debug feed: for development, the host's effect "Gloamveil.fx" (not part of the
// add-on, and not needed by the light) is fed what the light works from, the inverse
// view-projection, the camera, the sun, the four cascades with copies of the game's cascade shadow
// map, and a copy of the game's depth, so that it can draw the shadows, the cascades, the depth
// and the world positions the add-on reconstructs. Its technique "GLMV_ShadowDebug" follows the
// developer section's switch.
//
// Contract:
// - The three handlers run on the thread on which the host renders its effects; their time is
//   counted under "light". The feed runs only for the effect runtime the add-on keeps, and only
//   while ShadowDebugView is on; with the switch off it sets nothing and records nothing.
// - Locks are taken one at a time, never nested: the frame-data lock for the copy, the
//   executed-states lock for the executed states, then the depth-copy lock for the rest of the feed.
// - A missing effect, technique or uniform is no error: its look-up comes back empty, it is
//   skipped, and the feed goes on.
// - Every refusal writes its reason into FeedStatus and sets "GLMV_Params" with x = 0, so the
//   effect can tell that its other inputs are stale.
//
// Pitfalls:
// - The feed records barriers and copies into the host's own command list for its effects; every
//   resource goes back to its state before the feed's last barrier.
// - The copies are the frame analysis's (frame_depth_copy.hpp): the feed may remake them for a
//   shadow map or depth of another size, retiring the old ones.
#pragma once

#include "platform/host_api.hpp"

namespace diagnostics {

inline constexpr const char* shadow_debug_effect = "Gloamveil.fx";
inline constexpr const char* shadow_debug_technique = "GLMV_ShadowDebug";

// reshade_begin_effects (event 76): the feed, for the kept runtime while the switch is on.
void on_reshade_begin_effects(host::effect_runtime* runtime, host::command_list* cmd_list, host::resource_view rtv,
                              host::resource_view rtv_srgb);
// reshade_reloaded_effects (event 78): the technique follows the switch again.
void on_reshade_reloaded_effects(host::effect_runtime* runtime);

// Sets the technique's state to ShadowDebugView when the runtime has it and it differs.
void sync_shadow_debug_technique(host::effect_runtime* runtime);

// Feeds the effect for this frame, recording the copies into `cmd_list`; whether it was fed.
bool feed_shadow_debug(host::effect_runtime* runtime, host::command_list* cmd_list);

}  // namespace diagnostics
