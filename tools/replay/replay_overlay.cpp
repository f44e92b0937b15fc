// overlay.png: the overlay page drawn by Dear ImGui behind the host's UI table at the end of the
// run, so the picture shows the Details lines of the frames just played.
#include <cstdio>

#include "sim/imgui/sim_imgui.hpp"
#include "tools/replay/replay_pictures.hpp"

namespace replay {

bool Pictures::write_overlay(sim::Host& host, sim::EffectRuntime* runtime) {
  sim::ImGuiOverlay overlay(sim::overlay_picture_width, sim::overlay_picture_height);
  overlay.open_headers = {"Details", "Developer tools"};
  return save("overlay.png", overlay.draw(host, runtime, "Sunweft"));
}

}  // namespace replay
