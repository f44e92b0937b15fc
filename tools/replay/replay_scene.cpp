#include "tools/replay/replay_scene.hpp"

#include <cstdio>

namespace replay {

Scene::Scene(sim::Host& host) : host_(host) {
  device_ = host_.create_device(host::device_api::d3d12);
  queue_ = host_.create_queue(device_);
  swapchain_ = host_.create_swapchain(device_, 1920, 1080);
  runtime_ = host_.create_effect_runtime(device_, queue_, 1920, 1080);
  list_ = host_.create_command_list(device_);
}

void Scene::play_frame() {
  list_->game_reset();
  for (int i = 0; i < 120; ++i) list_->game_draw_indexed(3000);
  for (int i = 0; i < 6; ++i) list_->game_draw(3);
  for (int i = 0; i < 14; ++i) list_->game_dispatch(60, 34, 1);
  queue_->game_execute(list_);
  host_.present(queue_, swapchain_, runtime_);
  host_.advance_ms(16);
  ++frame_;
}

void Scene::print_frame_summary() {}

void Scene::print_end_summary() {
  host_.ui.open_header("Developer tools", true);
  host_.draw_overlay(runtime_);
  for (const auto& t : host_.ui.texts()) std::printf("overlay | %s\n", t.c_str());
}

}  // namespace replay
