// What the settings tab and the Details section show of other modules' records: the one place
// that knows where each value lives and which lock guards it. Each reader copies its values out
// under that lock and releases it before anything is drawn.
//
// Contract:
// - Called on the overlay thread. No reader holds two locks at once; the command-list lock is
//   taken through the counted acquisition, so a wait for it shows in the handler timing.
// - Values not produced yet read as their initial values ("Not run yet.", -1 for the renderer's
//   measurements, outdoors for the indoor estimate).
#pragma once

#include <cstdint>

#include "core/core_text.hpp"
#include "frame/frame_data.hpp"

namespace settings {

// The renderer's measurements, read back from the GPU a few renders late (renderer lock).
struct RendererReadings {
  float sunlit_share = -1;       // sunlit haze over all haze; below 0 not measured
  float open_share = -1;         // open points around the camera over those tested; below 0 not measured
  double gpu_milliseconds = -1;  // the light's GPU time per rendered frame, smoothed; below 0 not measured
};
RendererReadings ReadRendererReadings();
core::FixedText<256> ReadRendererStatus();  // renderer lock
core::FixedText<200> ReadBudgetText();      // what the GPU budget holds; empty while it is 0 (renderer lock)

core::FixedText<200> ReadLightStatus();  // the injection's last outcome (command-list lock)
// The light has run (its frame is set) but not in the last 16 frames.
bool LightMissedLately();

// Line 5's facts: the post-processing draw was seen in the last 300 frames, and its shader.
struct PostDrawFacts {
  bool seen_lately = false;  // the post draw frame is set and at most 300 frames old
  uint32_t shader = 0;       // its pixel shader when seen lately, else the configured one
};
PostDrawFacts ReadPostDraw();

struct ShownDepth {
  float rect[4] = {0, 0, 0, 0};  // left, top, width, height of the scene in the game's depth image
  uint32_t size[2] = {0, 0};     // the depth image's width and height
};
ShownDepth ReadShownDepth();  // frame-data lock

struct GameFog {
  bool valid = false;           // the game's globals were read back at least once
  float density = 0;            // per metre (row 43 x)
  float falloff = 0;            // height falloff per metre (row 43 y)
  float sunlight = 0;           // row 50 x
  float toward_sun[3] = {};     // fog colour toward the sun (row 39)
  float away_from_sun[3] = {};  // fog colour away from the sun (row 41)
  uint64_t age = 0;             // frames since that read-back
};
GameFog ReadGameFog();            // frame-data lock
frame::FogValues ReadEasedFog();  // frame-data lock
const char* ReadGlobalsSource();  // where the globals came from (atomic)

// Lines 14 to 16: the game's lights and shadow resources (command-list lock).
struct GameLights {
  bool list_lately = false;                  // the game's light list was taken in the last 32 frames
  core::FixedText<120> atlas{"not seen"};    // the point-light atlas, described
  core::FixedText<120> cubes{"not seen"};    // the point-light cubes, described
  core::FixedText<120> terrain{"not seen"};  // the terrain shadows, described
};
GameLights ReadGameLights();

}  // namespace settings
