// What sunweft-replay plays: the simulated game's frames (G-buffer pass, depth copy, cascades,
// lighting and terrain-shadow dispatches, post-processing draw) of the built-in scene
// (sim/scene/sim_scene.hpp), its camera on the scene's path, played through the simulated host. Its
// lighting and post-processing shaders carry hashes the add-on does not know, so the add-on has
// to find both passes by what they read.
//
// The walk (the path up to where it holds its last pose) is played small, 320x180, so that the
// light's passes cost a frame little on a CPU's Vulkan device; then the game closes that device's
// effect runtime and plays the held frames at 1280x720 on a new device, as a game does that
// remakes its device, and the evening's pictures are made of those. On a device that runs the
// light's commands the replay ends by the campfire at night: small frames again while the
// add-on's eased fog follows the game's from the evening's to the night's, then frames held at
// 1280x720, of which the night's pictures are made. Each change of size is a new device.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "sim/game/sim_game.hpp"
#include "sim/host/sim_host.hpp"

namespace replay {

inline constexpr uint32_t scene_lighting_shader = 0x5C0FFEE1u;  // not one of the game's known hashes
inline constexpr uint32_t scene_post_shader = 0x7A11C0DEu;      // not the remembered post-processing shader
inline constexpr int campfire_settle_frames = 70;               // small, while the light's fog follows the night's
inline constexpr int campfire_night_frames = 8;                 // at the pictures' size, before them

class Scene {
 public:
  explicit Scene(sim::Host& host);
  // The next frame of the camera path (the path's last pose once it has ended); the first held
  // frame goes to the full-size game.
  void play_frame();
  // One more frame with the camera where it is.
  void play_still_frame();
  // After the evening: the night by the campfire, first on a small game (campfire_settle_frames),
  // then held still on the pictures' game (campfire_night_frames), each frame followed by
  // after_frame.
  void play_campfire_night(const std::function<void()>& after_frame);
  void print_frame_summary();
  void print_end_summary();
  sim::Game& game() { return *game_; }

 private:
  void to_full_size();
  void remake(const sim::GameOptions& options);  // the effect runtime closed, the game on a new device
  // The dust's and the fires' glow sliders at 0 (their values kept), or back as they were.
  void set_costly_effects(bool on);
  sim::Host& host_;
  std::unique_ptr<sim::Game> game_;
  bool full_size_ = false;  // the held frames' game plays
  int frame_ = 0;
  float kept_sliders_[3] = {};  // the costly effects' sliders before the walk
};

// The add-on builds its shader program on a thread of its own, so a player sees the light a few
// frames after a device's first present; the replays wait after each present for the build it
// started (through the add-on's SunweftFinishShaderBuild), so that the light is in from the frame
// after it whatever the machine's speed. Clear host.after_present before the add-on unloads.
void wait_for_shader_builds(sim::Host& host);

}  // namespace replay
