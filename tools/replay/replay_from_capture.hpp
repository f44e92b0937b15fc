// sunweft-replay --from-capture DIR --out OUT [--set Key=Value ...]: a player's captured frame
// rendered here. The bundle in DIR is read whole (any damage: its one message, and nothing runs),
// its settings then each --set go into the host's configuration, the add-on loads into the
// simulated host on the GPU backend, and the simulated game plays the captured frame
// (replay_from_capture_frame.hpp) until the add-on's eased air has come to the frame's and the
// light's history has settled (captured_frame_plays), with the add-on's clock held at the captured frame's time
// (the fires' flicker and the dust follow it). Then, as the live replay does: before.png (the
// image before the light, as captured), after.png, side-by-side.png, one more frame with "Show the
// light alone" for light-alone.png, and the Details lines.
#pragma once

#include <string>
#include <vector>

#include "sim/scene/sim_scene.hpp"

namespace replay {

// The add-on eases its air (the game's fog density, height and haze colours) 5% of the way a
// frame from where it starts, which may be several times the frame's own: after this many frames
// it is within a few millionths of the distance (0.95^240 < 5e-6), as it was after the player's
// minutes in the game. Fewer leave the haze colours a few 8-bit steps off.
inline constexpr int eased_settle_frames = 240;

// Frames the captured frame is played before its pictures: the easing's, then the live replay's
// held frames for the light's history.
inline int captured_frame_plays() {
  return eased_settle_frames + static_cast<int>(sim::camera_path_frames() - sim::camera_path_still_from());
}

struct FromCaptureRun {
  std::string folder;             // the bundle's folder
  std::string out;                // where the pictures go
  std::vector<std::string> sets;  // --set Key=Value, in order
  int plays = 0;                  // --frames: how often the frame plays; 0: captured_frame_plays()
};

// The whole run; the process's exit code (0 when every picture was written and no dispatch was
// refused).
int run_from_capture(const FromCaptureRun& run);

}  // namespace replay
