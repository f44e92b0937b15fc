// The pictures sunweft-replay writes into its output folder, each made from an HDR image the one
// way sim/imgui/sim_png.hpp describes (the scene's exposure, the ACES fit, sRGB):
// - before.png: the game's image as the scene made it, without the light;
// - scene-cascades.png: the scene's own four cascades side by side in a 2 x 2 grid (what lies
//   nearer the sun is brighter, empty texels black), to see what the light's shadows are made of;
// - after.png and side-by-side.png (before | after): the game's image read back after the frame,
//   only from a device that runs what the command lists recorded (on any other the image after
//   the frame is the image before it, and a picture of it would show no light at all);
// - light-alone.png and cascades.png: the same after a frame with a debug view of the Details
//   section on (tools/replay/replay_views.cpp);
// - campfire-night-before.png, campfire-night.png and campfire-night-light-alone.png: the same
//   three by the campfire at night (the replay's last frames), where the fire's glow in the haze and the dust it lights
//   stand out (tools/replay/replay_views.cpp); campfire-night-dust.png: the light alone's window
//   above the flame enlarged four times, where the motes the fire lights show as sparks;
// - compare.png: one frame after those with Details' compare view: the left half as the game drew
//   it, a line at the middle, the light on the right;
// - overlay.png: the add-on's overlay page as the host shows it beside the game, drawn by the
//   host's UI library itself, with "Details" and "Developer tools" open (tools/replay/replay_overlay.cpp).
#pragma once

#include <string>

#include "sim/game/sim_game.hpp"
#include "sim/imgui/sim_png.hpp"

namespace replay {

class Pictures {
 public:
  explicit Pictures(std::string folder);
  // Writes every picture the game's device can give, printing each path written and why any
  // picture was left out. False when a picture could not be written (the reason is printed).
  bool write(const sim::Game& game);
  // Writes the game's image as the scene made it, before the light (makes the folder).
  bool write_before(const std::string& name, const sim::Game& game);
  // Writes overlay.png (after write, which makes the folder).
  bool write_overlay(sim::Host& host, sim::EffectRuntime* runtime);
  // Writes the game's image as it came out of the last frame, tone-mapped (after write); false
  // when it cannot be read back or written.
  bool write_image(const std::string& name, const sim::Game& game);
  // The same image's window of a quarter of its width and height at (left, top), given as parts
  // of the image's width and height, each pixel enlarged to 4 x 4 (so that details a pixel wide
  // show at a glance).
  bool write_image_enlarged(const std::string& name, const sim::Game& game, float left, float top);
  // Writes a picture made elsewhere (a captured frame's), making the folder first.
  bool write_picture(const std::string& name, const sim::Picture& picture);

 private:
  bool save(const std::string& name, const sim::Picture& picture);
  bool make_folder();  // false (after saying why) when the folder cannot be made
  // The game's image after the last frame, tone-mapped; false when it cannot be read back.
  bool image_after(const sim::Game& game, sim::Picture* out);
  // The same for the picture `name`: when it cannot be read back, says so and counts a failure.
  bool image_after_for(const std::string& name, const sim::Game& game, sim::Picture* out);
  std::string folder_;   // ends with '/'
  bool failed_ = false;  // a picture could not be written
};

}  // namespace replay
