// The game's side of a frame, played through the simulated host the way the game records it:
// the G-buffer pass (four RGBA targets and a D32 depth, b0 and b1 pushed from upload memory), the
// game's depth copy, the four cascades into a 4-layer D32 array, the lighting dispatch (b13, t9 the
// point-light atlas, t10 the cube array), the terrain-shadow dispatch, the post-processing draw
// (t0 the HDR image, t1 the 1x1 exposure), then execute and present. Optionally on several
// recording threads at once, with filler work to make a heavy frame.
//
// With GameOptions::scene the frame is the built-in scene's (sim/scene/sim_scene.hpp): its images are
// placed into the game's textures and its constants into the game's buffers, all of one view made
// of the game's camera and sun fields. Otherwise the images stay empty and the constants are
// made up from the same fields. With a viewport smaller than the render size (dynamic
// resolution) the scene fills the top-left part of the depth, at the viewport's aspect, and the
// rest of the depth holds the sky. An image of the render size (no upscaler) holds the scene in
// the same part and an earlier frame's leftovers (a fixed grey) in the rest; a larger image is
// the upscaler's, filled whole.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "sim/game/sim_recording_threads.hpp"
#include "sim/host/sim_host.hpp"

namespace sim {

class Scene;
struct SceneView;

// Bytecode of `size` bytes (at least 4) whose CRC-32 is `hash`.
std::vector<uint8_t> bytecode_with_hash(uint32_t hash, size_t size = 64, uint8_t fill = 0x44);
uint32_t crc32_of(const void* data, size_t size);

struct GameOptions {
  uint32_t render_width = 1280, render_height = 720;  // the depth and G-buffer (before upscaling)
  uint32_t image_width = 1920, image_height = 1080;   // the HDR image after upscaling
  uint32_t shadow_width = 2048, cascade_layers = 4;
  uint32_t depth_format = 40;                                    // D32_FLOAT
  uint32_t lighting_shader = 0x9A6F318E;                         // compute shader of the lighting pass
  uint32_t terrain_shader = 0x146B747C;                          // compute shader of the terrain-shadow pass
  uint32_t post_shader = 0x382CDBDB;                             // pixel shader of the post-processing draw
  uint32_t lights_buffer_size = 56320;                           // b13
  uint32_t atlas_width = 1024, atlas_format = 53;                // t9: R16 typeless
  uint32_t gbuffer_target_count = 4;                             // render targets of the G-buffer pass (1 to 4)
  uint32_t gbuffer_target_width = 0, gbuffer_target_height = 0;  // 0: the render size
  uint32_t atlas_layers = 1;                                     // t9's array layers
  uint32_t exposure_width = 1, exposure_height = 1;              // t1 of the post-processing draw
  uint32_t lights_offset = 0, lights_range_size = 0;  // b13's descriptor: offset, size (0: the buffer's size)
  uint32_t viewport_width = 0, viewport_height = 0;   // dynamic resolution: the G-buffer pass's viewport, the scene
                                                      // in the top-left of the depth (and of an image of the render
                                                      // size); 0 all of it
  uint32_t threads = 1;                               // recording threads (1 to 8)
  uint32_t worker_spin_us = 0;                        // an idle recording thread spins this long, then sleeps
  uint32_t filler_draws = 0;                          // extra draws per frame, spread over the threads
  uint32_t filler_descriptor_writes = 0;              // extra descriptor writes per frame
  bool gbuffer = true, depth_copy = true, cascades = true, lighting = true, terrain = true, post = true;
  bool scene = false;  // the built-in scene's images and constants (a 32-bit float depth), else empty images
};

class Game {
 public:
  Game(Host& host, const GameOptions& options);
  ~Game();

  // Records the frame's lists (on `threads` threads), executes them in order and presents.
  void play_frame();
  // Each part alone, into one list, for tests that want their own order.
  void record_gbuffer(CommandList* list);
  void record_depth_copy(CommandList* list);
  void record_cascades(CommandList* list);
  void record_lighting(CommandList* list);
  void record_terrain(CommandList* list);
  void record_post(CommandList* list);
  void present();
  // The game making its size-dependent textures anew, as at a change of resolution: the G-buffer
  // targets, the depth and the game's depth copy at the render size, the HDR image and the LDR
  // target at the image size, each destroyed (destroy_resource fires) and made again with its
  // views, and the post-processing table written again; with the scene, the scene at the new
  // sizes. Between frames only.
  void resize(uint32_t render_width, uint32_t render_height, uint32_t image_width, uint32_t image_height);
  // The shadow map destroyed and made again (same size), with its cascades' views. Between
  // frames only.
  void remake_shadow_map();
  // The built-in scene: renders the view of the fields below (or re-uses the last images when it
  // is the same) and places the images into the game's textures and the constants into its
  // buffers; play_frame does it first. Nothing without GameOptions::scene.
  void place_scene();
  // The bytes place_scene writes into the HDR image for the fields' view (tightly packed rows,
  // top row first): the game's image before anything else writes it. Empty without the scene.
  std::vector<uint8_t> image_as_placed() const;

  // The game's constants as the next frame pushes them.
  float camera[3] = {100.0f, 200.0f, 30.0f};  // with the scene: where its camera path starts
  float sun_dir[3] = {0.3f, 0.4f, 0.866f};    // with the scene: its evening sun
  float sun_color[3] = {4.0f, 3.8f, 3.5f};
  bool night = false;                            // with the scene: its night's sky and mist (set the moon above)
  float yaw = 0.0f;                              // radians, turns the view matrix
  float pitch = 0.0f;                            // radians, tilts the view up (the built-in scene's view only)
  SceneView scene_view() const;                  // the fields above as the scene's view
  Scene* scene() const { return scene_.get(); }  // null without GameOptions::scene
  void write_view_constants(std::vector<float>* b0, std::vector<float>* b1) const;
  void write_cascade_constants(uint32_t cascade, std::vector<float>* rows) const;
  // What the game pushes, changed after the fields or the scene made it (a test's damaged
  // constants, a recorded frame's own): the G-buffer pass's b0 (64 rows) and b1 (49 rows), and a
  // cascade's four rows. Called on the recording threads, so they only read what they hold. Empty:
  // as made.
  std::function<void(std::vector<float>* b0, std::vector<float>* b1)> edit_view_constants;
  std::function<void(uint32_t cascade, std::vector<float>* rows)> edit_cascade_constants;

  Host& host;
  GameOptions options;
  Device* device = nullptr;
  CommandQueue* queue = nullptr;
  Swapchain* swapchain = nullptr;
  EffectRuntime* runtime = nullptr;
  std::vector<CommandList*> lists;      // one per thread; list 0 holds the post-processing draw
  CommandList* effects_list = nullptr;  // the host's own list for its effects (reshade_begin_effects); not the game's

  host::resource gbuffer_targets[4], depth, game_depth_copy, shadow_map, atlas, cubes, terrain_shadows, image, exposure,
      ldr_target, upload, lights_buffer, globals_buffer;
  host::resource_view gbuffer_rtvs[4], depth_dsv, shadow_dsvs[8], atlas_srv, cubes_srv, terrain_uav, image_srv,
      exposure_srv, ldr_rtv;
  host::descriptor_heap heap;
  host::pipeline_layout graphics_layout, compute_layout;
  host::pipeline gbuffer_pipeline, shadow_pipeline, lighting_pipeline, terrain_pipeline, post_pipeline, filler_pipeline;
  host::descriptor_table post_table, lighting_table, terrain_table, gbuffer_table;
  uint64_t frame = 0;

 private:
  host::buffer_range upload_constants(const std::vector<float>& data);
  void record_filler(CommandList* list, uint32_t draws, uint32_t writes);
  std::atomic<uint64_t> upload_cursor_{0};       // recording threads share the upload ring
  std::unique_ptr<Scene> scene_;                 // the built-in scene, with GameOptions::scene
  uint64_t placed_generation_ = 0;               // the scene's images last placed into the textures
  void make_sized_textures();                    // the textures resize() makes, at the options' sizes
  void make_shadow_map();                        // the shadow map and its cascades' views
  void set_view_sizes();                         // the viewport's and the image's parts, from the options
  void make_scene();                             // the scene at the parts' sizes (GameOptions::scene)
  void write_post_table();                       // t0, t1 and b12 of the post-processing draw
  std::unique_ptr<RecordingThreads> recorders_;  // one thread per list when there are several; made once
  uint32_t view_width_ = 0, view_height_ = 0;    // the G-buffer pass's viewport (the render size without one)
  // The size of the scene's part of the image (top-left): the viewport's without an upscaler,
  // else the whole image.
  uint32_t image_view_width_ = 0, image_view_height_ = 0;
  // Writes a scene image of the part's size into the top-left of `texture` (of the full size),
  // the rest filled with `rest` (texels of `texel` bytes).
  void place_part(host::resource texture, const void* part, uint32_t part_width, uint32_t part_height,
                  uint32_t full_width, uint32_t full_height, uint32_t texel, const void* rest);
};

}  // namespace sim
