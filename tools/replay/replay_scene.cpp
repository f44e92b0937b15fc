#include "tools/replay/replay_scene.hpp"

#include <cstdio>

#include "sim/sim_scene.hpp"

namespace replay {

namespace {

sim::GameOptions scene_options() {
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

}  // namespace

Scene::Scene(sim::Host& host) : host_(host), game_(std::make_unique<sim::Game>(host, scene_options())) {}

void Scene::play_frame() {
  const sim::CameraPose pose = sim::camera_on_path(static_cast<uint64_t>(frame_));
  game_->camera[0] = pose.position.x;
  game_->camera[1] = pose.position.y;
  game_->camera[2] = pose.position.z;
  game_->yaw = pose.yaw;
  game_->pitch = pose.pitch;
  game_->play_frame();
  ++frame_;
}

void Scene::print_frame_summary() {}

void Scene::print_end_summary() {
  host_.ui.open_header("Developer tools", true);
  host_.draw_overlay(game_->runtime);
  for (const auto& t : host_.ui.texts()) std::printf("overlay | %s\n", t.c_str());
}

}  // namespace replay
