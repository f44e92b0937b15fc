#include "tools/replay/replay_scene.hpp"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <iterator>

#include "sim/scene/sim_scene.hpp"

namespace replay {

namespace {

// The game of the pictures: 960x540 rendered, upscaled to 1280x720. On a CPU's Vulkan device a
// frame of the light at 1920x1080 takes seconds; at this size the held frames and the pictures
// fit the replay's two minutes on two processors.
sim::GameOptions full_size() {
  sim::GameOptions o;
  o.render_width = 960;
  o.render_height = 540;
  o.image_width = 1280;
  o.image_height = 720;
  o.lighting_shader = scene_lighting_shader;
  o.post_shader = scene_post_shader;
  o.threads = 2;
  o.filler_draws = 120;
  o.filler_descriptor_writes = 240;
  o.scene = true;
  return o;
}

// The walk's game: the same at a quarter of the width, with a shadow map half as wide. Its
// post-processing draw has the game's own shader, which the add-on knows: an image 320 texels
// wide is too narrow for the draw to be found by what it reads.
sim::GameOptions walk_size() {
  sim::GameOptions o = full_size();
  o.render_width = 240;
  o.render_height = 135;
  o.image_width = 320;
  o.image_height = 180;
  o.shadow_width = 1024;
  o.post_shader = sim::GameOptions{}.post_shader;
  return o;
}

// The sliders of the effects that cost most of a walk's frame on a CPU's Vulkan device.
constexpr const char* costly_sliders[] = {"Dust in the light", "Fire glow in the haze", "Fire glow indoors"};

}  // namespace

Scene::Scene(sim::Host& host) : host_(host), game_(std::make_unique<sim::Game>(host, walk_size())) {}

void Scene::remake(const sim::GameOptions& options) {
  // As a game that remakes its device: the old effect runtime goes (the add-on releases what it
  // made on that device), then the new device's game plays on.
  host_.destroy_effect_runtime(game_->runtime);
  game_ = std::make_unique<sim::Game>(host_, options);
}

// The game's fields for a view of the scene.
void set_view(sim::Game& g, const sim::SceneView& v) {
  g.camera[0] = v.camera.position.x, g.camera[1] = v.camera.position.y, g.camera[2] = v.camera.position.z;
  g.yaw = v.camera.yaw;
  g.pitch = v.camera.pitch;
  g.sun_dir[0] = v.sun_dir.x, g.sun_dir[1] = v.sun_dir.y, g.sun_dir[2] = v.sun_dir.z;
  g.sun_color[0] = v.sun_color.x, g.sun_color[1] = v.sun_color.y, g.sun_color[2] = v.sun_color.z;
  g.night = v.night;
}

void Scene::play_campfire_night(const std::function<void()>& after_frame) {
  const sim::SceneView night = sim::night_view(sim::campfire_pose());
  // The add-on eases its fog a twentieth of the way to the game's each frame: a small game plays
  // the night until it has followed the night's haze, cheaply, the camera still and the costly
  // effects off; then the pictures' game holds the same view with them.
  set_costly_effects(false);
  remake(walk_size());
  set_view(*game_, night);
  const sim::GameOptions o = full_size();
  std::printf(
      "scene | then by the campfire at night under the moon: %d frames at %ux%u while the light's fog follows "
      "the night's, then %d at %ux%u (rendered at %ux%u) with the dust and the fires' glow\n",
      campfire_settle_frames, walk_size().image_width, walk_size().image_height, campfire_night_frames, o.image_width,
      o.image_height, o.render_width, o.render_height);
  for (int f = 0; f < campfire_settle_frames; ++f) {
    game_->play_frame();
    after_frame();
  }
  remake(o);
  set_view(*game_, night);
  set_costly_effects(true);
  for (int f = 0; f < campfire_night_frames; ++f) {
    game_->play_frame();
    after_frame();
  }
}

void Scene::to_full_size() {
  remake(full_size());
  full_size_ = true;
  const sim::GameOptions o = full_size();
  std::printf("scene | the walk played at %ux%u; from frame %d, held still, at %ux%u (rendered at %ux%u)\n",
              walk_size().image_width, walk_size().image_height, frame_, o.image_width, o.image_height, o.render_width,
              o.render_height);
}

void Scene::set_costly_effects(bool on) {
  host_.draw_overlay(game_->runtime);  // the sliders as they stand
  for (size_t i = 0; i < std::size(costly_sliders); ++i) {
    if (!on) {
      const sim::Widget* w = host_.ui.find(costly_sliders[i], "slider_float");
      kept_sliders_[i] = w != nullptr ? std::strtof(w->value.c_str(), nullptr) : 0.0f;
    }
    host_.ui.slide(costly_sliders[i], on ? kept_sliders_[i] : 0.0f);
  }
  host_.draw_overlay(game_->runtime);
}

void Scene::play_frame() {
  if (frame_ == 0 && game_->device->runs_commands()) {
    // The walk's pictures are not kept, and on a CPU's Vulkan device the dust motes and the fires'
    // glow take most of its frames' time: it plays without them, the held frames with them.
    set_costly_effects(false);
    std::printf("scene | the walk with the dust and the fires' glow at 0 (they cost most of its frames here)\n");
  }
  if (!full_size_ && frame_ >= static_cast<int>(sim::camera_path_still_from())) {
    to_full_size();
    if (game_->device->runs_commands()) {
      set_costly_effects(true);
      const sim::Widget* dust = host_.ui.find(costly_sliders[0], "slider_float");
      const sim::Widget* glow = host_.ui.find(costly_sliders[1], "slider_float");
      std::printf("scene | the held frames with the dust at %s and the fires' glow at %s\n",
                  dust != nullptr ? dust->value.c_str() : "?", glow != nullptr ? glow->value.c_str() : "?");
    }
  }
  const sim::CameraPose pose = sim::camera_on_path(static_cast<uint64_t>(frame_));
  game_->camera[0] = pose.position.x;
  game_->camera[1] = pose.position.y;
  game_->camera[2] = pose.position.z;
  game_->yaw = pose.yaw;
  game_->pitch = pose.pitch;
  game_->play_frame();
  ++frame_;
}

void Scene::play_still_frame() { game_->play_frame(); }

void Scene::print_frame_summary() {}

void Scene::print_end_summary() {
  host_.ui.open_header("Developer tools", true);
  host_.draw_overlay(game_->runtime);
  for (const auto& t : host_.ui.texts()) std::printf("overlay | %s\n", t.c_str());
}

void wait_for_shader_builds(sim::Host& host) {
  using FinishFn = void (*)();
  void* symbol = host.addon_symbol("SunweftFinishShaderBuild");
  FinishFn fn = nullptr;
  if (symbol != nullptr) std::memcpy(&fn, &symbol, sizeof(fn));
  if (fn != nullptr) host.after_present = fn;
}

}  // namespace replay
