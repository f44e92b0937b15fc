// What sunweft-replay plays: the simulated game's frames (G-buffer pass, depth copy, cascades,
// lighting and terrain-shadow dispatches, post-processing draw) of the built-in scene
// (sim/sim_scene.hpp), its camera on the scene's path, played through the simulated host. Its
// lighting and post-processing shaders carry hashes the add-on does not know, so the add-on has
// to find both passes by what they read.
#pragma once

#include <cstdint>
#include <memory>

#include "sim/sim_game.hpp"
#include "sim/sim_host.hpp"

namespace replay {

inline constexpr uint32_t scene_lighting_shader = 0x5C0FFEE1u;  // not one of the game's known hashes
inline constexpr uint32_t scene_post_shader = 0x7A11C0DEu;      // not the remembered post-processing shader

class Scene {
 public:
  explicit Scene(sim::Host& host);
  void play_frame();
  void print_frame_summary();
  void print_end_summary();
  sim::Game& game() { return *game_; }

 private:
  sim::Host& host_;
  std::unique_ptr<sim::Game> game_;
  int frame_ = 0;
};

}  // namespace replay
