// sunweft-replay's device-removal run (--dred, --remove-device, --out DIR): the scene played with
// the "DRED" key set, the simulated device removed in the middle of a frame with the breadcrumbs
// of what the frame had recorded and a page fault, and the report the add-on wrote beside itself.
#pragma once

#include <string>

#include "sim/game/sim_game.hpp"
#include "sim/host/sim_host.hpp"

namespace replay {

struct DredRun {
  bool dred = false;           // --dred: the "DRED" key set and the simulated d3d12.dll loaded
  bool remove_device = false;  // --remove-device: the device removed in the middle of a frame
  std::string out_dir;         // --out DIR: the add-on runs from a copy there; empty: where it was built
};

// Before the add-on loads: the key and the module. Then the path of the add-on to load (a copy in
// the output folder when there is one), empty when the copy failed.
std::string prepare_dred_run(sim::Host& host, const DredRun& run);

// Records the first part of a frame (G-buffer, depth copy, cascades) on the game's first list,
// executes it and removes the device while the GPU is inside it. With DRED on, waits for the
// add-on's watch to write the report; then ends the game's runtime and device as a game does
// when its device is lost, and prints the report's path and text. `addon_path` is the loaded
// add-on's file; the report is beside it. False when no report was written. The game's objects
// are not to be used afterwards.
bool play_frame_removing_device(sim::Host& host, sim::Game& game, const DredRun& run, const std::string& addon_path);

// Removes the add-on's copy from the output folder (the loaded library stays mapped).
void finish_dred_run(const DredRun& run);

}  // namespace replay
