#include "tools/replay/replay_scene.hpp"

#include <cstdio>

#include "sim/sim_scene.hpp"

namespace replay {

namespace {

// The game of the pictures: 1280x720 rendered, upscaled to 1920x1080.
sim::GameOptions full_size() {
  sim::GameOptions o;
  o.render_width = 1280;
  o.render_height = 720;
  o.image_width = 1920;
  o.image_height = 1080;
  o.lighting_shader = scene_lighting_shader;
  o.post_shader = scene_post_shader;
  o.threads = 2;
  o.filler_draws = 120;
  o.filler_descriptor_writes = 240;
  o.scene = true;
  return o;
}

// The walk's game: the same at a third of the size, with a shadow map half as wide. Its
// post-processing draw has the game's own shader, which the add-on knows: an image 640 texels
// wide is too narrow for the draw to be found by what it reads.
sim::GameOptions walk_size() {
  sim::GameOptions o = full_size();
  o.render_width = 480;
  o.render_height = 270;
  o.image_width = 640;
  o.image_height = 360;
  o.shadow_width = 1024;
  o.post_shader = sim::GameOptions{}.post_shader;
  return o;
}

}  // namespace

Scene::Scene(sim::Host& host) : host_(host), game_(std::make_unique<sim::Game>(host, walk_size())) {}

void Scene::to_full_size() {
  // As a game that remakes its device: the old effect runtime goes (the add-on releases what it
  // made on that device), then the new device's game plays on.
  host_.destroy_effect_runtime(game_->runtime);
  game_ = std::make_unique<sim::Game>(host_, full_size());
  full_size_ = true;
  const sim::GameOptions o = full_size();
  std::printf("scene | the walk played at 640x360; from frame %d, held still, at %ux%u (rendered at %ux%u)\n", frame_,
              o.image_width, o.image_height, o.render_width, o.render_height);
}

void Scene::play_frame() {
  if (!full_size_ && frame_ >= static_cast<int>(sim::camera_path_still_from())) to_full_size();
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

}  // namespace replay
