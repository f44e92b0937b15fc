// The built-in scene of sunweft-replay: a device, a swap chain, an effect runtime and frames of
// draws and dispatches, played through the simulated host.
#pragma once

#include "sim/sim_host.hpp"

namespace replay {

class Scene {
 public:
  explicit Scene(sim::Host& host);
  void play_frame();
  void print_frame_summary();
  void print_end_summary();

 private:
  sim::Host& host_;
  sim::Device* device_;
  sim::CommandQueue* queue_;
  sim::Swapchain* swapchain_;
  sim::EffectRuntime* runtime_;
  sim::CommandList* list_;
  int frame_ = 0;
};

}  // namespace replay
