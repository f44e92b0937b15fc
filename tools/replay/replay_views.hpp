// The debug views of the light in sunweft-replay's pictures: with the camera held where the scene
// ends, one frame with "Show the light alone" ticked in the Details section (light-alone.png) and
// one with "Show the shadow cascades" (cascades.png), switched as a player switches them; then
// both are switched off again.
#pragma once

#include "sim/sim_host.hpp"
#include "tools/replay/replay_pictures.hpp"
#include "tools/replay/replay_scene.hpp"

namespace replay {

// Plays the two frames and writes their pictures (nothing on a device that keeps the light's
// commands without running them). False when a picture could not be written.
bool write_debug_views(sim::Host& host, Scene& scene, Pictures& pictures);

}  // namespace replay
