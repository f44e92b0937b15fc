// The game's lighting pass and terrain-shadow pass, recognised at their dispatches; the game's
// light list (b13) and shadow resources they read; the game's global constants (b12) and the fog
// and haze values derived from them.
//
// Contract:
// - on_dispatch holds its list's lock for its whole work, host queries included; a dispatch
//   never creates a list record. Its common path (a shader already judged) takes no other lock:
//   the verdicts are read without one.
// - A lighting verdict, once made for a compute shader, is final for the process.
// - What the passes leave for the frame (the ranges, the texts, the warning flag) is under
//   lighting.lock, a leaf lock: the host is asked first, then the lock is taken for the stores.
// - FogFromGlobals eases under the frame-data lock and takes no other lock; the caller holds none.
// - The globals read-back is stored under the frame-data lock; the range given to the renderer
//   is chosen with the list's lock held.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>

#include "base/base_text.hpp"
#include "frame/frame_data.hpp"
#include "frame/frame_verdicts.hpp"
#include "platform/host_api.hpp"

namespace frame {

inline constexpr uint32_t terrain_shadow_shader = 0x146B747Cu;  // compute shader of the terrain-shadow pass
inline constexpr uint32_t known_lighting_shaders[2] = {0x9A6F318Eu, 0xE6A77B56u};
inline constexpr uint64_t lights_bytes = 56320;       // the game's list of lights in b13: 3520 rows
inline constexpr uint64_t lighting_b13_most = 65536;  // the largest b13 a lighting pass may have
inline constexpr uint32_t globals_rows = 352;         // rows of b12 the renderer copies and reads back

struct LightingState {
  std::mutex lock;                  // the lighting lock (a leaf): guards the fields up to the verdicts
  host::buffer_range lights_range;  // b13 of the lighting pass (the game's lights)
  uint64_t lights_range_frame = 0;  // frame number when taken; 0 never
  base::FixedText<120> point_light_atlas_text{"not seen"};  // t9 of the lighting pass, described
  base::FixedText<120> point_light_cubes_text{"not seen"};  // t10 of the lighting pass, described
  base::FixedText<120> terrain_shadows_text{"not seen"};    // u0 of the terrain-shadow pass, described
  bool b13_warning_given = false;                           // the wrong-b13 warning was logged (once per process)
  host::buffer_range globals_range;                         // b12 at the G-buffer pass
  uint64_t globals_range_frame = 0;                         // frame number of that capture; 0 never
  // Read without a lock, written under its own writers lock:
  ShaderVerdicts lighting_shader_verdicts;  // compute shader -> is the lighting pass (no limit)
  // Read without a lock by the details section:
  std::atomic<const char*> globals_source{"not looked for"};  // where the b12 given to the renderer came from
};

// dispatch (event 54): the terrain-shadow and lighting passes. Always lets the dispatch through.
bool on_dispatch(host::command_list* list, uint32_t x, uint32_t y, uint32_t z);

// Whether compute shader `h`, dispatched on `list`, is the game's lighting pass (its b13 and t9
// look like the light list and the point-light atlas). Stores and logs a new verdict.
bool IsLightingPass_list_locked(host::command_list* list, uint32_t h);

// The fog and haze for one injection from a copy of FrameData, eased toward their targets (the
// first call snaps to them). Takes the frame-data lock.
FogValues FogFromGlobals(const FrameData& data);

// The b12 range handed to the renderer at an injection on `list` (FollowWeather on): b12 of the
// post-processing draw, else the G-buffer pass's when at most 4 frames old. Sets `globals source`.
host::buffer_range choose_globals_range_list_locked(host::command_list* list);

// A read-back of the game's b12 (352 rows) arrived: count a change of the fog's sun and store it
// as FrameData's globals. Takes the frame-data lock.
void store_globals_read_back(const float4* rows);

}  // namespace frame
