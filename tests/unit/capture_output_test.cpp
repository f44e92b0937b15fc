// The capture from arming to the file: the delay, the warm-up, the eight recorded presents, the
// EXECUTE blocks, the file beside the add-on with its status and log line, and what a capture
// leaves behind.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "capture/capture_module.hpp"
#include "capture/capture_writer.hpp"
#include "core/core_addon.hpp"
#include "core/core_entry.hpp"
#include "settings/settings_model.hpp"
#include "support/capture_fixture.hpp"
#include "tracking/tracking_pipelines.hpp"

namespace {

using test::CaptureBlock;

class CaptureOutput : public test::CaptureTest {
 protected:
  // The overlay as the player sees it, with the developer tools open.
  void draw_panel() {
    host->ui.open_header("Developer tools", true);
    host->draw_overlay(game_->runtime);
  }
  std::string header_line() const {
    const tracking::PipelineCounts n = tracking::pipeline_counts();
    char line[160];
    std::snprintf(line, sizeof(line),
                  "Pipelines seen since load: %u compute, %u graphics, %u without shaders; %u tracked now", n.compute,
                  n.graphics, n.without_shaders, n.live);
    return line;
  }
  std::vector<std::string> headers_of(const std::vector<CaptureBlock>& blocks) {
    std::vector<std::string> headers;
    for (const CaptureBlock& b : blocks) headers.push_back(b.header);
    return headers;
  }
  std::string execute_line(uint32_t number, const sim::CommandList* list) {
    return "######## EXECUTE #" + std::to_string(number) + "  list " + pointer_text(list) + "  queue type 1";
  }
  static std::string present_line(int n) { return "================================ PRESENT " + std::to_string(n); }
  // The kinds of the commands the game recorded into the list since its last reset.
  static std::vector<sim::CommandKind> game_commands(const sim::CommandList* list) {
    std::vector<sim::CommandKind> kinds;
    for (const sim::Command& c : list->commands())
      if (!c.by_addon) kinds.push_back(c.kind);
    return kinds;
  }
  static bool contains(const CaptureBlock& b, const std::string& pattern) {
    return std::any_of(b.lines.begin(), b.lines.end(), [&](const std::string& l) { return test::matches(l, pattern); });
  }
};

TEST_F(CaptureOutput, ThePanelArmsForFiveSecondsThenFourWarmUpAndEightRecordedPresents) {
  sim::Game& g = small_game();
  draw_panel();
  EXPECT_TRUE(host->ui.has_text("Idle."));
  host->ui.press("Capture one frame (in 5 s)");
  draw_panel();
  EXPECT_EQ(status(), "Armed: capturing in 5 s - close the ReShade menu.");
  draw_panel();
  EXPECT_TRUE(host->ui.has_text("Armed: capturing in 5 s - close the ReShade menu."));

  host->advance_ms(4980);
  g.present();  // 4.98 s: still armed
  EXPECT_EQ(state(), capture::armed);
  host->advance_ms(4);
  g.present();  // 5.0 s (the present itself advanced 16 ms)
  EXPECT_EQ(state(), capture::warm_up);
  EXPECT_EQ(status(), "Recording...");
  for (int i = 0; i < 4; ++i) play_small_frame();
  EXPECT_EQ(state(), capture::recording);
  for (int i = 0; i < 7; ++i) play_small_frame();
  EXPECT_EQ(state(), capture::recording);
  play_small_frame();
  EXPECT_EQ(state(), capture::idle);

  const std::string text = capture_file();
  const std::vector<CaptureBlock> blocks = blocks_of(text);
  std::vector<std::string> want = {""};
  for (int f = 0; f < 8; ++f) {
    want.push_back(execute_line(static_cast<uint32_t>(f), g.lists[0]));
    want.push_back(present_line(f));
  }
  EXPECT_EQ(headers_of(blocks), want);
  EXPECT_EQ(blocks[0].lines, std::vector<std::string>{header_line()});
  char captured[96];
  std::snprintf(captured, sizeof(captured), "Captured: 8 command lists, %zu KB -> GLMV_frame.txt", text.size() / 1024);
  EXPECT_EQ(status(), captured);
  EXPECT_TRUE(host->log_has(std::string("Sunweft: ") + captured));
  draw_panel();
  EXPECT_TRUE(host->ui.has_text(captured)) << "the status stays until the next arming";
}

TEST_F(CaptureOutput, ACaptureWithoutExecutedListsHoldsTheHeaderAndEightPresents) {
  sim::Game& g = small_game();
  begin_warm_up();
  play_until_idle([&] { g.present(); });
  const std::string text = capture_file();
  std::string want = header_line() + "\n";
  for (int f = 0; f < 8; ++f) want += "\n" + present_line(f) + "\n";
  EXPECT_EQ(text, want);
  EXPECT_EQ(status(), "Captured: 0 command lists, 0 KB -> GLMV_frame.txt");
}

TEST_F(CaptureOutput, AListExecutedTwiceInOneFrameIsTwoBlocks) {
  sim::Game& g = small_game();
  begin_recording();
  sim::CommandList* list = g.lists[0];
  list->game_reset();
  g.record_gbuffer(list);
  g.queue->game_execute(list);
  g.record_lighting(list);
  g.queue->game_execute(list);
  play_until_idle([&] { g.present(); });
  const std::vector<CaptureBlock> blocks = blocks_of(capture_file());
  ASSERT_GE(blocks.size(), 4u);
  EXPECT_EQ(blocks[1].header, execute_line(0, list));
  EXPECT_EQ(blocks[2].header, execute_line(1, list));
  EXPECT_EQ(blocks[3].header, present_line(0));
  EXPECT_EQ(blocks[1].lines.front(), "TARGETS");
  EXPECT_EQ(blocks[1].lines.back(), "  draw x8 (last 3000 idx, 1 inst)") << "the execution closes the open run";
  EXPECT_EQ(blocks[2].lines.front(), " PIPE cs=9A6F318E") << "only what came after the first execution";
  EXPECT_FALSE(contains(blocks[2], "TARGETS"));
}

TEST_F(CaptureOutput, AListResetDuringTheWarmUpIsWrittenWithEverythingSinceItsReset) {
  sim::Game& g = small_game();
  begin_warm_up();
  sim::CommandList* list = g.lists[0];
  list->game_reset();
  g.record_gbuffer(list);  // in the warm-up, not executed there
  for (int i = 0; i < 4; ++i) g.present();
  ASSERT_EQ(state(), capture::recording);
  g.record_lighting(list);
  g.queue->game_execute(list);
  play_until_idle([&] { g.present(); });
  const std::vector<CaptureBlock> blocks = blocks_of(capture_file());
  ASSERT_GE(blocks.size(), 2u);
  EXPECT_EQ(blocks[1].lines.front(), "TARGETS");
  EXPECT_TRUE(contains(blocks[1], "  draw x8 (last 3000 idx, 1 inst)"));
  EXPECT_TRUE(contains(blocks[1], "   CB b13 R#+0 (4096 bytes):"))
      << "the lighting dispatch recorded after the warm-up is in the same block";
}

TEST_F(CaptureOutput, ListsRecordedOnSeveralThreadsLandUnderTheirOwnExecuteLines) {
  sim::GameOptions o;
  o.threads = 3;  // list 0: G-buffer pass and depth copy; 1: cascades; 2: dispatches, post-processing
  o.filler_draws = 30;
  sim::Game& g = make_game(o);
  begin_warm_up();
  play_until_idle([&] { g.play_frame(); });
  const std::vector<CaptureBlock> blocks = blocks_of(capture_file());
  ASSERT_EQ(blocks.size(), 1u + 8 * 4);
  for (uint32_t f = 0; f < 8; ++f) {
    SCOPED_TRACE("frame " + std::to_string(f));
    const CaptureBlock* frame = &blocks[1 + f * 4];
    for (uint32_t i = 0; i < 3; ++i) EXPECT_EQ(frame[i].header, execute_line(f * 3 + i, g.lists[i]));
    EXPECT_EQ(frame[3].header, present_line(static_cast<int>(f)));
    EXPECT_TRUE(contains(frame[0], "  DS R# tex3 1280x720x1 m1 s1 f40 [ds,srv] view f40 mip0 layers 0+1"));
    EXPECT_TRUE(contains(frame[0], "COPY R# tex3 1280x720x1 m1 s1 f40 [ds,srv] -> R# tex3 1280x720x1 m1 s1 f40 [srv]"));
    EXPECT_FALSE(contains(frame[0], " PIPE cs=#"));
    EXPECT_TRUE(contains(frame[1], "  DS R# tex3 2048x2048x4 m1 s1 f39 [ds,srv] view f40 mip0 layers 3+1"));
    EXPECT_FALSE(contains(frame[1], "  DS R# tex3 1280x720x1 m1 s1 f40 [ds,srv] view f40 mip0 layers 0+1"));
    EXPECT_FALSE(contains(frame[1], " PIPE cs=#"));
    EXPECT_TRUE(contains(frame[2], " PIPE cs=146B747C"));
    EXPECT_TRUE(contains(frame[2], "  draw x1 (last 3 verts, 1 inst)")) << "the post-processing draw";
    EXPECT_FALSE(contains(frame[2], "  DS #"));
  }
  EXPECT_TRUE(contains(blocks[1 + 1], "   (first draw into sun shadow map cascade 3)"))
      << "in the first recorded frame";
  EXPECT_FALSE(contains(blocks[1 + 4 + 1], "   (first draw into sun shadow map cascade #)")) << "and only there";
}

TEST_F(CaptureOutput, ArmingAgainMovesTheDeadlineAndDropsACaptureUnderWay) {
  sim::Game& g = small_game();
  capture::arm_capture(5);
  host->advance_ms(2000);
  capture::arm_capture(5);
  host->advance_ms(3000);
  g.present();
  EXPECT_EQ(state(), capture::armed) << "the deadline is the second arming's";
  host->advance_ms(2000);
  g.present();
  ASSERT_EQ(state(), capture::warm_up);
  for (int i = 0; i < 4 + 3; ++i) play_small_frame();
  ASSERT_EQ(state(), capture::recording);

  capture::arm_capture(5);  // three frames into the recording
  EXPECT_EQ(status(), "Armed: capturing in 5 s - close the ReShade menu.");
  for (int i = 0; i < 8; ++i) play_small_frame();
  EXPECT_EQ(state(), capture::armed);
  EXPECT_FALSE(std::filesystem::exists(file_path())) << "the dropped capture wrote nothing";
  host->advance_ms(5000);
  play_until_idle([&] { play_small_frame(); }, 20);
  const std::vector<CaptureBlock> blocks = blocks_of(capture_file());
  std::vector<std::string> want = {""};
  for (int f = 0; f < 8; ++f) {
    want.push_back(execute_line(static_cast<uint32_t>(f), g.lists[0]));
    want.push_back(present_line(f));
  }
  EXPECT_EQ(headers_of(blocks), want) << "one whole capture, numbered from 0";
  size_t logged = 0;
  for (const sim::LogLine& l : host->log()) logged += l.text.rfind("Sunweft: Captured: ", 0) == 0;
  EXPECT_EQ(logged, 1u);
}

TEST_F(CaptureOutput, ACaptureRunsWhileTheLightIsDisabled) {
  small_game();
  settings::settings().Enabled = false;
  begin_recording();
  play_until_idle([&] { play_small_frame(); });
  const std::vector<CaptureBlock> blocks = blocks_of(capture_file());
  ASSERT_EQ(blocks.size(), 17u);
  EXPECT_TRUE(contains(blocks[1], " PIPE cs=9A6F318E"));
  EXPECT_TRUE(contains(blocks[1], "  draw x1 (last 3 verts, 1 inst)"));
  EXPECT_EQ(status().rfind("Captured: 8 command lists, ", 0), 0u) << status();
}

TEST_F(CaptureOutput, AFileThatCannotBeWrittenSaysSoAndNothingOfTheFrameIsLost) {
  sim::Game& g = small_game();
  std::filesystem::create_directory(file_path());  // a folder where the file would go
  play_small_frame();
  const std::vector<sim::CommandKind> idle_frame = game_commands(g.lists[0]);
  ASSERT_FALSE(idle_frame.empty());
  begin_recording();
  for (int i = 0; i < 8; ++i) {
    play_small_frame();
    EXPECT_EQ(game_commands(g.lists[0]), idle_frame) << "recorded frame " << i;
  }
  capture::finish_capture_writes();
  EXPECT_EQ(state(), capture::idle);
  EXPECT_EQ(status(), "Could not write GLMV_frame.txt");
  EXPECT_TRUE(host->log_has("Sunweft: Could not write GLMV_frame.txt"));
  EXPECT_TRUE(host->log_contains(file_path())) << "the log names the path";
  play_small_frame();
  EXPECT_EQ(game_commands(g.lists[0]), idle_frame);
}

TEST_F(CaptureOutput, AnEndedCaptureFreesItsRecordsAndText) {
  small_game();
  begin_recording();
  play_until_idle([&] { play_small_frame(); });
  capture::CaptureModule& c = addon().capture;
  capture::finish_capture_writes();
  EXPECT_TRUE(c.lists.empty());
  EXPECT_EQ(c.lists.bucket_count(), decltype(c.lists)().bucket_count());
  EXPECT_EQ(c.text.capacity(), std::string().capacity());
  EXPECT_TRUE(c.resource_numbers.empty());
  EXPECT_TRUE(c.buffers_dumped.empty());
  EXPECT_TRUE(c.compute_shaders_seen.empty());
  EXPECT_EQ(c.layout_scratch.capacity(), 0u);
  play_small_frame();
  EXPECT_TRUE(c.lists.empty()) << "no record grows while no capture runs";
}

TEST_F(CaptureOutput, AFileWrittenAfterANewArmingLeavesTheArmingText) {
  small_game();
  capture::arm_capture(5);
  capture::CaptureModule& c = addon().capture;
  capture::CaptureFile file;
  file.path = file_path();
  file.text = "an earlier capture";
  file.lists = 1;
  {
    std::lock_guard<std::mutex> guard(c.status_lock);
    file.status_generation = c.status_generation - 1;  // it ended before this arming
  }
  capture::queue_capture_file(c, std::move(file));
  capture::finish_capture_writes();
  EXPECT_EQ(capture_file(), "an earlier capture");
  EXPECT_EQ(status(), "Armed: capturing in 5 s - close the ReShade menu.");
  EXPECT_TRUE(host->log_has("Sunweft: Captured: 1 command lists, 0 KB -> GLMV_frame.txt"));
}

TEST_F(CaptureOutput, TheDetachWaitsForTheFileBeingWritten) {
  small_game();
  begin_recording();
  play_until_idle([&] { play_small_frame(); });
  core::on_process_detach();
  attached = false;
  EXPECT_TRUE(std::filesystem::exists(file_path()));
  EXPECT_GT(std::filesystem::file_size(file_path()), 0u);
}

}  // namespace
