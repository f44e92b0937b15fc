#include "tools/replay/replay_views.hpp"

#include <cstdio>

namespace replay {
namespace {

// Ticks (or unticks) a checkbox of the Details section and draws the overlay, as a player would.
void set_view(sim::Host& host, Scene& scene, const char* checkbox, bool on) {
  host.ui.open_header("Details", true);
  host.ui.tick(checkbox, on);
  host.draw_overlay(scene.game().runtime);
}

}  // namespace

bool write_debug_views(sim::Host& host, Scene& scene, Pictures& pictures) {
  if (!scene.game().device->runs_commands()) return true;  // said with the other pictures
  struct View {
    const char* checkbox;  // the Details section's switch
    const char* picture;   // the file written after one frame with it on
  };
  const View views[] = {{"Show the light alone", "light-alone.png"}, {"Show the shadow cascades", "cascades.png"}};
  bool written = true;
  for (const View& v : views) {
    set_view(host, scene, v.checkbox, true);
    scene.play_still_frame();
    written = pictures.write_image(v.picture, scene.game()) && written;
    set_view(host, scene, v.checkbox, false);
  }
  return written;
}

bool write_campfire_night(sim::Host& host, Scene& scene, Pictures& pictures) {
  bool written = pictures.write_before("campfire-night-before.png", scene.game());
  written = pictures.write_image("campfire-night.png", scene.game()) && written;
  set_view(host, scene, "Show the light alone", true);
  scene.play_still_frame();
  written = pictures.write_image("campfire-night-light-alone.png", scene.game()) && written;
  // Above the flame, where the motes near the camera catch the fire's light against the dark.
  written = pictures.write_image_enlarged("campfire-night-dust.png", scene.game(), 0.375f, 0.25f) && written;
  set_view(host, scene, "Show the light alone", false);
  return written;
}

bool write_compare(sim::Host& host, Scene& scene, Pictures& pictures) {
  set_view(host, scene, "Compare: the left half without the light", true);
  scene.play_still_frame();
  const bool written = pictures.write_image("compare.png", scene.game());
  set_view(host, scene, "Compare: the left half without the light", false);
  return written;
}

}  // namespace replay
