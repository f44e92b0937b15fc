// A frame capture while the game records on eight threads, another thread records and executes a
// list of its own at any moment (also while the capture starts and ends), and the overlay thread
// reads the status and arms the next capture.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "capture/capture_module.hpp"
#include "core/core_addon.hpp"
#include "support/capture_fixture.hpp"

namespace {

using CaptureRecordingTest = test::CaptureTest;

TEST_F(CaptureRecordingTest, ACaptureOfEightThreadsKeepsEachListInItsOwnBlock) {
  sim::GameOptions o;
  o.threads = 8;
  o.filler_draws = 800;
  o.filler_descriptor_writes = 800;
  game_ = std::make_unique<sim::Game>(*host, o);
  sim::Game& g = *game_;
  sim::CommandList* own = host->create_command_list(g.device);

  std::atomic<bool> done{false};
  std::atomic<int> statuses{0};
  std::thread overlay([&] {
    while (!done.load()) {
      const std::string s = capture::capture_status().c_str();
      if (s.rfind("Captured: ", 0) == 0 && statuses.fetch_add(1) == 0) capture::arm_capture(0);  // once
    }
  });
  std::thread other([&] {
    while (!done.load()) {
      own->game_reset();
      own->game_bind_pipeline(host::pipeline_stage::all, g.post_pipeline);
      own->game_bind_descriptor_tables(host::stage::all_graphics, g.graphics_layout, 0, 1, &g.post_table);
      own->game_draw(3);
      own->game_copy_resource(g.depth, g.game_depth_copy);
      g.queue->game_execute(own);
    }
  });

  capture::arm_capture(0);
  int logged = 0;
  for (int frame = 0; frame < 200 && logged < 2; ++frame) {
    g.play_frame();
    capture::finish_capture_writes();
    logged = 0;
    for (const sim::LogLine& l : host->log()) logged += l.text.rfind("Sunweft: Captured: ", 0) == 0;
  }
  done.store(true);
  overlay.join();
  other.join();
  ASSERT_EQ(logged, 2) << "the overlay thread's arming made a second capture";

  const std::vector<test::CaptureBlock> blocks = blocks_of(capture_file());
  int presents = 0;
  std::vector<uint32_t> game_blocks(8, 0);
  for (const test::CaptureBlock& b : blocks) {
    if (b.header.rfind("================================ PRESENT ", 0) == 0) {
      EXPECT_EQ(b.header, "================================ PRESENT " + std::to_string(presents));
      ++presents;
      continue;
    }
    for (size_t i = 0; i < 8; ++i) {
      if (b.header.find("list " + pointer_text(g.lists[i]) + " ") == std::string::npos) continue;
      ++game_blocks[i];
      // Each game list draws its own 100 filler draws; a line of another list inside would show.
      size_t fillers = 0;
      for (const std::string& l : b.lines) fillers += l == "  draw x1 (last 300 idx, 1 inst)";
      EXPECT_EQ(fillers, 100u) << b.header;
    }
  }
  EXPECT_EQ(presents, 8);
  for (size_t i = 0; i < 8; ++i) EXPECT_EQ(game_blocks[i], 8u) << "list " << i;
}

}  // namespace
