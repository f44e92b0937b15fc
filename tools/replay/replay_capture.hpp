// sunweft-replay's frame capture (--capture): the add-on runs from a copy in the output folder
// (see replay_dred.hpp), so that what it writes beside itself lands there; the capture button is pressed in the developer tools as a player presses it; and the path of
// "GLMV_frame.txt" is printed once the add-on has written it.
#pragma once

#include <string>

#include "sim/host/sim_host.hpp"

namespace replay {

// Frames played at most while a capture runs: its 5 s delay, the four warm-up and eight recorded
// presents at 16 ms a frame, with room to spare.
inline constexpr int capture_frame_limit = 600;

// Opens the developer tools and presses "Capture one frame (in 5 s)".
void press_capture_button(sim::Host& host, sim::EffectRuntime* runtime);

// Whether the add-on has logged the capture's outcome (written or not).
bool capture_finished(const sim::Host& host);

// Prints "capture | <path>" of the file beside the add-on at `addon_path` when the add-on logged
// it as written; false, with a line saying so, otherwise (an older file there does not count).
bool print_capture_path(const sim::Host& host, const std::string& addon_path);

}  // namespace replay
