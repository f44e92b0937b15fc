// The light's pass sequence: RenderLight records the scatter, lights, composite and globals-copy
// passes into the game's command list, with the clearing and read-back copies of the haze sums and
// the GPU timestamps, all inside one debug event; RewriteConstants lets the execute handler put
// newer view constants into the slot a list uses before the GPU runs it.
//
// Contract:
// - RenderLight runs on a thread that records the game's command list, with no lock of the frame
//   analysis held. It takes the renderer lock for the whole call, so the program cannot be rebuilt
//   or released under it.
// - False means nothing was recorded into the list and no resource state changed; the reason is in
//   the renderer status (except for a device that is not Direct3D 12 and for missing pipelines,
//   which leave the status as it was). True: the status reads "Running: ...".
// - Every resource RenderLight touches is returned to the state it was given in; between renders
//   all six light textures rest in unordered access.
// - Each pass pushes all seven parameters of the light pipeline layout before its dispatch: what
//   it uses, and the stand-bys (a zero constant buffer, 1x1 textures, a small raw buffer) for the
//   rest. Direct3D 12 leaves a parameter that nothing set stale or undefined, and on resource
//   binding tiers 1 and 2 every descriptor a bound table covers must be valid, read or not.
// - Optional inputs fail quietly: a missing atlas, cube or terrain view binds a stand-by view and
//   clears its flag in the constants; no lights buffer turns the lights pass off; no haze-sum
//   buffers turn the sums off; no timestamp heap skips the timing; no globals buffer skips the copy.
// - RewriteConstants runs on the submitting thread; it writes only the slot it is given, and only
//   while the constant ring exists.
//
// Pitfalls:
// - The constants are in/out: RenderLight completes them (sizes, flags, history), and the caller
//   keeps the completed record for RewriteConstants.
// - A constant slot is handed out again 16 renders later: a list executed later than that has its
//   slot overwritten by a newer render.
#pragma once

#include <cstdint>

#include "platform/host_api.hpp"
#include "renderer/renderer_constants.hpp"

namespace renderer {

struct KeptGameRows;

// What the injection point hands the renderer for one render. States are the host's resource
// usage values at this point of the game's list; a range without a buffer is absent.
struct LightInputs {
  host::resource image;                                  // the game's HDR image (RGBA16F, with unordered access)
  uint32_t image_state = host::usage::shader_resource;   // its state
  host::resource shadow_map;                             // the sun's shadow map (a depth array)
  uint32_t shadow_state = host::usage::shader_resource;  // its state
  host::resource_view depth_view;                        // shader-resource view of the add-on's depth copy
  uint32_t depth_width = 0;                              // the depth copy's size (the render resolution)
  uint32_t depth_height = 0;                             //   and height
  host::buffer_range globals;                            // the game's global constants (b12); no buffer: no copy
  host::buffer_range lighting;  // the game's lighting constants (b13); no buffer: no lights, no terrain
  host::resource atlas;         // point-light shadow atlas; none: absent
  uint32_t atlas_state = host::usage::shader_resource;    // its state
  host::resource cubes;                                   // point-light cube shadow maps; none: absent
  uint32_t cubes_state = host::usage::shader_resource;    // their state
  host::resource terrain;                                 // terrain shadows; none: absent
  uint32_t terrain_state = host::usage::shader_resource;  // their state
  int32_t light_resolution = 2;                           // Settings.LightResolution: 0 auto, 4 quarter, else half
  float gpu_budget_ms = 0;                                // Settings.GpuBudget: 0 off (renderer_budget.hpp)
  const KeptGameRows* kept_rows = nullptr;  // while a capture waits: the game's rows, copied with the inputs
};

// Records the light into `list`. `constants` comes filled by the injection point and leaves
// completed; `slot_offset` receives the byte offset of the constant slot used.
bool RenderLight(host::command_list* list, const LightInputs& inputs, Constants& constants, uint64_t* slot_offset);

// Writes `constants` into the constant slot at `slot_offset` (as RenderLight handed it out).
void RewriteConstants(host::device* device, uint64_t slot_offset, const Constants& constants);

}  // namespace renderer
