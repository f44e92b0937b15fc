// The frame capture's tests: the add-on and the simulated game (GameTest), a small frame of the
// game (the G-buffer pass, the lighting dispatch and the post-processing draw in one list), the
// steps that take a capture from arming to recording, and the capture file read back in blocks.
#pragma once

#include <string>
#include <vector>

#include "capture/capture_state.hpp"
#include "sim/game/sim_game.hpp"
#include "support/game_fixture.hpp"

namespace test {

// One block of the capture file: its EXECUTE or PRESENT line (empty for the lines before the
// first block) and the lines after it, empty lines left out.
struct CaptureBlock {
  std::string header;
  std::vector<std::string> lines;
};

class CaptureTest : public GameTest {
 protected:
  // The game with one recording thread.
  sim::Game& small_game(sim::GameOptions options = {});
  // The small frame in list 0: reset, G-buffer pass, lighting dispatch, post-processing draw,
  // execute, present.
  void play_small_frame();
  // Arms with no delay and presents once: the capture is in its warm-up, the lists record.
  void begin_warm_up();
  // From arming to the recording state, playing the small frame in the four warm-up presents.
  void begin_recording();
  // Presents until the capture has ended (at most `presents`), each present after play().
  template <typename Play>
  void play_until_idle(Play play, int presents = 16) {
    for (int i = 0; i < presents && addon().capture.state.load() != capture::idle; ++i) play();
  }

  uint32_t state() const { return addon().capture.state.load(); }
  std::string status() const;
  std::string file_path() const { return addon_dir + "GLMV_frame.txt"; }
  // Waits for the writer, then the file's text; empty when there is none.
  std::string capture_file();
  // The list's record text now (empty when it has none).
  std::string list_text(const sim::CommandList* list);
  // The same after its open run is closed (as the next execution or clear would close it), as lines.
  std::vector<std::string> closed_lines(const sim::CommandList* list);
  bool has_record(const sim::CommandList* list);

  static std::vector<std::string> lines_of(const std::string& text);
  static std::vector<CaptureBlock> blocks_of(const std::string& text);
  // "%p" of a list as the EXECUTE line prints it.
  static std::string pointer_text(const sim::CommandList* list);
};

// Whether `line` matches `pattern`, in which "#" stands for one or more decimal digits and
// everything else for itself.
bool matches(const std::string& line, const std::string& pattern);

// One expected line: what it shows, and its pattern (see matches).
struct ExpectedLine {
  std::string label;
  std::string pattern;
};
// Expects exactly these lines, in this order; on a difference, all lines are printed.
void expect_lines(const std::vector<std::string>& got, const std::vector<ExpectedLine>& want);
void expect_lines(const std::vector<std::string>& got, const std::vector<std::string>& want);

// The vertex shader hash that the simulated game gives a graphics pipeline with pixel shader ps.
uint32_t game_vertex_shader(uint32_t ps);
// "%08X".
std::string hex8(uint32_t value);

}  // namespace test
