// The debug views of the light in sunweft-replay's pictures: with the camera held where the scene
// ends, one frame with "Show the light alone" ticked in the Details section (light-alone.png) and
// one with "Show the shadow cascades" (cascades.png), switched as a player switches them; then
// both are switched off again. By the campfire at night, the image before and after the light and
// one frame of the light alone; last, one frame with "Compare: the left half without the light"
// (compare.png), after every other picture so that none of them changes with it.
#pragma once

#include "sim/host/sim_host.hpp"
#include "tools/replay/replay_pictures.hpp"
#include "tools/replay/replay_scene.hpp"

namespace replay {

// Plays the two frames and writes their pictures (nothing on a device that keeps the light's
// commands without running them). False when a picture could not be written.
bool write_debug_views(sim::Host& host, Scene& scene, Pictures& pictures);

// After the night's held frames: campfire-night-before.png, campfire-night.png, then one frame of
// the light alone, campfire-night-light-alone.png. False when a picture could not be written.
bool write_campfire_night(sim::Host& host, Scene& scene, Pictures& pictures);

// One more frame by the campfire with the compare view on: compare.png. False when it could not
// be written.
bool write_compare(sim::Host& host, Scene& scene, Pictures& pictures);

}  // namespace replay
