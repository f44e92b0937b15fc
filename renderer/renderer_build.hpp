// The shader program build: the program's text (embedded, or an override file beside the
// add-on), its four compute entry points compiled with the platform's compiler, the one light
// pipeline layout and the four pipelines, and the retirement of replaced GPU objects.
//
// Contract:
// - form_shader_source_path runs once, at attach, before the event rows are registered.
// - BuildShaders runs at every present while the add-on is enabled, on the present thread. It
//   takes the renderer lock briefly to count the present, retire, and choose the source; when a
//   build is due and none is under way it starts one on a thread of the add-on's own
//   (os::start_worker) and returns: the present never waits for a compile. The worker reads the
//   file, compiles (seconds) and makes the pipelines (and the layout, the first time) without the
//   renderer lock, then takes it once to install them and write the status, so the recording
//   threads render the light with the installed pipelines until then, and with the new ones from
//   the first render after the compile ends. The worker installs rather than the next present:
//   what it made is never held outside the renderer's state (a release finds it installed and
//   destroys it with the rest), the status and the pipelines change together, and the new program
//   is in without waiting for a present. When no thread can be started the build runs on the
//   present thread as a whole.
// - One build at a time: a present while a build is under way counts and retires, and leaves the
//   program to that build; a file saved meanwhile is built at the first present after the
//   install (the later source wins). Before starting a worker the present joins the last one,
//   which has returned or is returning (it cleared `building` as its last step under the lock).
// - The first build may be on the worker too: until it installs, the light is not rendered (the
//   pass sequence finds no pipelines and leaves the status as it is).
// - The device stays valid for the build: the release (effect runtime's end) waits for a build
//   under way, wait_for_build_on waits at the device's destruction for a build on it, and the detach
//   (finish_shader_build) joins the worker. The Renderer record's end joins it too.
// - It never throws and allocates only when it starts a build (the worker allocates as it
//   compiles).
// - Where the device cannot load typed unordered-access views of the image's format
//   (d3d12_native::typed_uav_load_additional_formats), the composite pass's pipeline is not made
//   (it reads the game's image through its view): the other three are installed, the composite
//   pipeline is none, so the light is not rendered, and the status says why.
// - The program is compiled for cs_5_1; where the compiler does not know that target (its own
//   refusal, shader_compiler.hpp), for cs_5_0, which the program's register space 0 allows.
//   compiler_text says which compiler and target.
// - The override file is compiled once per saved version (its last-write time), unless the
//   device refused the layout or a pipeline made from it while none were installed (then again
//   at the next present); the embedded
//   source is tried again at every present until it builds. A failed build keeps the installed
//   pipelines, the retired lists and `built_from_embedded_source` as they were.
// - Pipelines and textures are retired, never destroyed at once: a build destroys those retired
//   more than 16 builds earlier, so a command list recorded with them has left the GPU.
// - Functions with the suffix _renderer_locked expect the caller to hold the renderer lock.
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
void form_shader_source_path();

// The per-present build; `timestamp_frequency` is the game queue's (0: not known, kept as was).
void BuildShaders(host::device* device, uint64_t timestamp_frequency);

// A copy of the renderer status, taken under the renderer lock.
StatusText renderer_status();

// Which shader compiler the last compile used (its file and version, and the target it compiled
// for when it did not know cs_5_1), under the renderer lock; "not loaded yet" before any.
StatusText compiler_text();

// Waits until a build started so far has ended (installed or failed) and its worker is joined:
// for the detach and for tests. Takes no lock of the renderer's (at the process's end a game
// thread may have been ended while holding one). Pitfall: a present on another thread meanwhile
// may start a later build, which this does not wait for.
void finish_shader_build();

// At the destruction of `device`: waits while a build under way makes its pipelines on it.
void wait_for_build_on(host::device* device);

// For the teardown of the renderer's objects: forget which source was built, so that the next
// present builds the program again. The pipelines and the layout are the caller's to destroy.
void forget_built_source_renderer_locked();

}  // namespace renderer
