// The shader program build: the program's text (embedded, or an override file beside the
// add-on), its four compute entry points compiled with the platform's compiler, the one light
// pipeline layout and the four pipelines, and the retirement of replaced GPU objects.
//
// Contract:
// - FormShaderSourcePath runs once, at the light module's registration, before any present.
// - BuildShaders runs at every present while the add-on is enabled, on the present thread. It
//   takes the renderer lock for the whole call; a compile therefore blocks the recording of the
//   light until it ends. It never throws and allocates only when it compiles.
// - The override file is compiled once per saved version (its last-write time), unless the
//   device refused the layout or a pipeline made from it while none were installed (then again
//   at the next present); the embedded
//   source is tried again at every present until it builds. A failed build keeps the installed
//   pipelines, the retired lists and `built_from_embedded_source` as they were.
// - Pipelines and textures are retired, never destroyed at once: a build destroys those retired
//   more than 16 builds earlier, so a command list recorded with them has left the GPU.
// - Functions with the suffix _locked expect the caller to hold the renderer lock.
#pragma once

#include <cstdint>

#include "platform/host_api.hpp"
#include "renderer/renderer_state.hpp"

namespace renderer {

// Parameter indices of the light pipeline layout, as the pass sequence pushes them.
enum LightParam : uint32_t {
  param_constants = 0,     // b0: the frame constants
  param_textures = 1,      // t0..t7
  param_outputs = 2,       // u0, u1
  param_game_globals = 3,  // b1
  param_globals_out = 4,   // u2 (raw buffer)
  param_glow_out = 5,      // u3
  param_terrain_rows = 6,  // b2
  param_samplers = 7,      // s0: the static point sampler (nothing is pushed to it)
  light_param_count = 8,
};

// Retired objects live this many builds before they are destroyed (destroyed when older).
inline constexpr uint64_t retire_builds = 16;

// Forms the override path and its second candidate from the folder of the add-on's own file.
void FormShaderSourcePath();

// The per-present build; `timestamp_frequency` is the game queue's (0: not known, kept as was).
void BuildShaders(host::device* device, uint64_t timestamp_frequency);

// A copy of the renderer status, taken under the renderer lock.
StatusText renderer_status();

// For the teardown of the renderer's objects: forget which source was built, so that the next
// present builds the program again. The pipelines and the layout are the caller's to destroy.
void ForgetBuiltSource_locked();

}  // namespace renderer
