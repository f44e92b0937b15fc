// A player's captured frame (a capture bundle, capture/capture_bundle_format.hpp) as the simulated
// game plays it again: a game sized as the bundle's textures, on a new device, whose frames hold
// the bundle's inputs in the game's own textures and buffers (the depth, the sun's cascades, the
// terrain shadows, the point-light atlas and cube layers, the image before the light, b12 and b13)
// and push the bundle's rows (b0, b1, each cascade's) in place of its own, so that the add-on
// finds the frame, reads it and draws on it as it did on the player's machine.
//
// Contract:
// - captured_frame_of takes a bundle read_bundle accepted; it also refuses, in one sentence naming
//   the file, what the simulated game cannot hold (a shadow map that is not square or not of
//   32-bit texels, terrain shadows or cube maps of another size than the game's).
// - CapturedGame::play_frame writes the image before the light every frame (the light writes
//   into it) and the rest once, as the game's own scene does.
// - The lighting pass carries the game's known hash; the post-processing draw carries the
//   shader the bundle's settings remembered (PostShader), so the add-on finds both as it did.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "capture/capture_bundle_read.hpp"
#include "sim/game/sim_game.hpp"
#include "sim/host/sim_host.hpp"
#include "tools/replay/replay_from_capture_settings.hpp"

namespace replay {

// The light's noise follows the frame number modulo this (its longest pattern; the others divide it).
inline constexpr uint64_t noise_period_frames = 4096;

// One texture of the bundle: its stored layers as the game's texture takes them.
struct CapturedTexture {
  bool present = false;                    // the bundle holds it
  uint32_t format = 0;                     // DXGI format as copied
  uint32_t width = 0, height = 0;          // texels
  uint32_t layers = 0;                     // the texture's array layers
  uint32_t texel_bytes = 0;                // of the format
  std::vector<uint32_t> stored_layers;     // which layers follow, ascending
  std::vector<std::vector<uint8_t>> data;  // one per stored layer, rows top first, tightly packed
};

struct CapturedFrame {
  sim::GameOptions options;                                         // the game that plays it, sized as its textures
  CapturedTexture depth, shadow_map, image, terrain, atlas, cubes;  // as the light read them
  std::vector<float> b0, b1;                                        // the G-buffer pass's 64 and 49 rows
  std::vector<float> cascades[4];                                   // each cascade's four rows
  std::vector<uint8_t> b12, b13;                                    // the game's buffers; empty: not kept
  uint64_t time_ms = 0;   // the light's clock in the frame (milliseconds modulo an hour)
  uint64_t frame = 0;     // the add-on's frame number of the capture
  std::string taken;      // when the capture was taken
  SettingPairs settings;  // settings.txt, in order
};

// The frame of a bundle read whole; false with `error` when the game cannot play it.
bool captured_frame_of(const capture::Bundle& bundle, CapturedFrame* out, std::string* error);

// The exposure the pictures of a captured frame are tone-mapped with: the game's eye adaptation
// of the built-in scene's evening (the geometric mean of the image before the light brought to its
// exposure key; a bundle does not keep the game's exposure).
float captured_exposure(const CapturedTexture& image);

class CapturedGame {
 public:
  // The game made on a new device of `host`; `frame` must outlive it.
  CapturedGame(sim::Host& host, const CapturedFrame& frame);
  // Presents without the game's frame (the add-on counts every present as a frame) until the
  // last of the next `plays` frames carries the captured frame's number, modulo the period of the
  // light's noise, so that the noise runs as it ran up to the capture. `presents` is how many
  // presents the add-on has seen; the answer how many were added.
  uint32_t align_frame_number(uint64_t presents, int plays);
  // One frame of the game with the captured inputs.
  void play_frame();
  sim::Game& game() { return *game_; }
  // The game's image after the last frame (RGBA16F, rows top first); empty when it cannot be
  // read back.
  std::vector<uint8_t> image_after() const;

 private:
  void place_once();
  const CapturedFrame& frame_;
  std::unique_ptr<sim::Game> game_;
  bool placed_ = false;  // the inputs but the image were written into the game's textures
};

}  // namespace replay
