// Two lists injecting the light at once on two threads: each works on its own context and list,
// the status, the counters, the indoor estimate and the constants kept for the execute stay whole,
// and each list gets the light once with the game's state put back, while the overlay reads what
// the Details section shows.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "base/base_timing.hpp"
#include "core/core_addon.hpp"
#include "frame/frame_bookkeeping.hpp"
#include "frame/frame_facts.hpp"
#include "frame/frame_injection.hpp"
#include "sim/game/sim_game.hpp"
#include "support/game_fixture.hpp"

namespace {

using FrameInjectionConcurrencyTest = test::GameTest;

size_t lights_in(const sim::CommandList* list) {
  size_t n = 0;
  for (const sim::Command& c : list->commands())
    n += c.kind == sim::CommandKind::begin_debug_event && c.label == "GLMV volumetric light";
  return n;
}

TEST_F(FrameInjectionConcurrencyTest, TwoListsInjectAtOnceOnTwoThreads) {
  sim::Game& g = make_game();
  for (int i = 0; i < 3; ++i) g.play_frame();  // the game's data handed over
  sim::CommandList* lists[2] = {g.lists[0], host->create_command_list(g.device)};

  std::atomic<bool> done{false};
  std::thread reader([&] {
    while (!done.load()) {
      frame::FrameFacts facts;
      frame::read_frame_facts(&facts);
    }
  });

  constexpr int frames = 24;
  for (int frame = 0; frame < frames; ++frame) {
    // Both threads reach their post-processing draws together.
    std::atomic<int> ready{0};
    auto record_list = [&](int index) {
      sim::CommandList* l = lists[index];
      l->game_reset();
      l->clear_commands();
      if (index == 0) {
        g.record_gbuffer(l);
        g.record_depth_copy(l);
        g.record_cascades(l);
        g.record_lighting(l);
      }
      ready.fetch_add(1);
      while (ready.load() < 2) std::this_thread::yield();
      g.record_post(l);
    };
    std::thread second(record_list, 1);
    record_list(0);
    second.join();
    for (sim::CommandList* l : lists) {
      EXPECT_EQ(lights_in(l), 1u) << "frame " << frame;
      EXPECT_EQ(l->game_state_faults(), std::vector<std::string>{}) << "frame " << frame;
      EXPECT_TRUE(record(l).injection.light_constants_pending) << "frame " << frame;
      g.queue->game_execute(l);
    }
    g.present();
  }
  done.store(true);
  reader.join();

  std::lock_guard<std::mutex> lock(addon().frame.injection.lock);
  EXPECT_STREQ(addon().frame.injection.light_status.c_str(),
               "In the frame: after DLSS, before bloom and tone mapping (image state 0x80, shadow map state 0x80)");
}

}  // namespace
