// What the frame analysis shows to the layers above it (the settings tab and Details, the
// developer tools, the shadow-debug feed, tools over the simulated host): copy-out reads. Each
// takes the lock its record names, copies the values out and lets the lock go before returning;
// none holds two locks at once, and none hands out a reference into a record.
//
// Contract:
// - Callable from any thread but one that holds a lock of the frame analysis. The leaf locks
//   (the lighting lock, the executed-states lock, the injection lock) are taken through the
//   counted acquisition, so a wait for them shows in the handler timing.
// - Values not produced yet read as their initial values ("Not run yet.", "not seen", 0 frames).
// - forget_lights_range is the one write here: the developer tools' lights dump asks for a lighting
//   pass after its press.
#pragma once

#include <cstdint>

#include "base/base_text.hpp"
#include "frame/frame_data.hpp"
#include "platform/host_api.hpp"

namespace frame {

// ---- The frame data --------------------------------------------------------------------------

// A copy of FrameData (frame-data lock).
FrameData copy_frame_data();
// globals_frame when globals_valid is set, else 0 (frame-data lock).
uint64_t read_globals_frame();
// The frame number: presents counted (atomic).
uint64_t current_frame_number();
// The eased fog the light's air is made of (frame-data lock).
FogValues read_eased_fog();

// ---- The game's resources --------------------------------------------------------------------

// The game's lighting constants (b13 of its lighting pass): forgotten (buffer none, offset 0, size
// all ones), so that the next lighting pass sets it again, or copied (lighting lock).
void forget_lights_range();
host::buffer_range copy_lights_range();

// The watched shadow map and main depth (atomics; 0 while not found).
struct WatchedDepths {
  uint64_t shadow_map = 0;  // the sun's shadow map
  uint64_t main_depth = 0;  // the G-buffer pass's depth
};
WatchedDepths read_watched_depths();

// The states that the last executed barriers left the shadow map and the main depth in, each
// `fallback` when none is known (executed-states lock).
struct ExecutedStates {
  uint32_t shadow_map = 0;  // the shadow map's state
  uint32_t main_depth = 0;  // the main depth's state
};
ExecutedStates executed_states_of(uint64_t shadow_map, uint32_t shadow_fallback, uint64_t main_depth,
                                  uint32_t depth_fallback);

// The effect runtime the add-on serves (atomic; null when none).
host::effect_runtime* served_effect_runtime();

// ---- The Details section's facts -------------------------------------------------------------

base::FixedText<200> read_light_status();  // the injection's last outcome (injection lock)
// The light has run (its frame is set) but not in the last 16 frames.
bool light_missed_lately();

// Line 5's facts: the post-processing draw was seen in the last 300 frames, and its shader.
struct PostDrawFacts {
  bool seen_lately = false;  // the post draw frame is set and at most 300 frames old
  uint32_t shader = 0;       // its pixel shader when seen lately, else the configured one
};
PostDrawFacts read_post_draw();

struct GameFog {
  bool valid = false;           // the game's globals were read back at least once
  float density = 0;            // per metre (row 43 x)
  float falloff = 0;            // height falloff per metre (row 43 y)
  float sunlight = 0;           // row 50 x
  float toward_sun[3] = {};     // fog colour toward the sun (row 39)
  float away_from_sun[3] = {};  // fog colour away from the sun (row 41)
  uint64_t age = 0;             // frames since that read-back
};
GameFog read_game_fog();            // frame-data lock
const char* read_globals_source();  // where the globals came from (atomic)

// Lines 14 to 16: the game's lights and shadow resources (lighting lock).
struct GameLights {
  bool list_lately = false;                  // the game's light list was taken in the last 32 frames
  base::FixedText<120> atlas{"not seen"};    // the point-light atlas, described
  base::FixedText<120> cubes{"not seen"};    // the point-light cubes, described
  base::FixedText<120> terrain{"not seen"};  // the terrain shadows, described
};
GameLights read_game_lights();

// ---- For tools ---------------------------------------------------------------------------------

// What the frame analysis holds at this moment, for tools that watch it (sunweft-replay): the
// per-second texts, the light status, the indoor estimate's lines, the shown depth, and the
// camera as read with the ages of its parts.
struct FrameFacts {
  uint64_t texts_written = 0;                // seconds whose texts were written
  base::FixedText<256> last_second;          // "Last second: ..."
  base::FixedText<160> matrix_changes;       // "Matrix changes: ..."
  base::FixedText<200> light_status;         // the injection's last outcome
  base::FixedText<320> indoor_shares;        // "Sunlit air in view: ..."; empty while nothing was measured
  const char* indoors = "";                  // what follows "Indoors: "
  float outdoor_factor = 1;                  // the indoor estimate: 1 outdoors, 0 indoors
  float depth_rect[4] = {0, 0, 0, 0};        // shown depth rect: x, y, width, height
  uint32_t depth_size[2] = {0, 0};           // shown depth size
  float camera[4] = {0, 0, 0, 0};            // b1 row 36 of the accepted view
  uint64_t frame_number = 0;                 // presents counted
  uint64_t view_frame = 0;                   // frame number of the accepted view; 0 never
  uint64_t cascade_frame[4] = {0, 0, 0, 0};  // frame number of each cascade's handover; 0 never
};
// Takes the texts lock, the injection lock, the renderer lock and the frame-data lock, one after
// the other.
void read_frame_facts(FrameFacts* out);

}  // namespace frame
