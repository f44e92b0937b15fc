// sunweft-replay's frame capture (--capture): the add-on runs from a copy in the output folder
// (see replay_dred.hpp), so that what it writes beside itself lands there, with the data folder
// "Sunweft" made beside it so that the capture also keeps the light's inputs; the capture button
// is pressed in the developer tools as a player presses it; and the paths of "GLMV_frame.txt" and
// of the inputs' folder are printed once the add-on has written them.
#pragma once

#include <string>

#include "sim/host/sim_host.hpp"

namespace replay {

// Frames played at most while a capture runs: its 5 s delay, the four warm-up and eight recorded
// presents at 16 ms a frame, with room to spare.
inline constexpr int capture_frame_limit = 600;

// Opens the developer tools and presses "Capture one frame (in 5 s)".
void press_capture_button(sim::Host& host, sim::EffectRuntime* runtime);

// Makes the data folder "Sunweft" beside the add-on at `addon_path` when there is none; false,
// with a line saying so, when it cannot be made.
bool prepare_capture_folder(const std::string& addon_path);

// Whether the add-on has logged the capture's outcome (written or not) and its inputs' outcome
// (kept or not) when `inputs` (the data folder was made for them).
bool capture_finished(const sim::Host& host, bool inputs);

// Prints "capture | <path>" of the file beside the add-on at `addon_path` when the add-on logged
// it as written, then with `inputs` "capture | <folder>" of the inputs' folder it logged as kept;
// false, with a line saying so, when either was not written (an older file there does not count).
bool print_capture_path(const sim::Host& host, const std::string& addon_path, bool inputs);

}  // namespace replay
