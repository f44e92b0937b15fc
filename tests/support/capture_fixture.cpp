#include "support/capture_fixture.hpp"

#include <cctype>
#include <cstdio>
#include <mutex>
#include <vector>

#include "capture/capture_module.hpp"
#include "capture/capture_recorder.hpp"
#include "core/core_addon.hpp"
#include "platform/os.hpp"

namespace test {

sim::Game& CaptureTest::small_game(sim::GameOptions options) {
  options.threads = 1;
  return make_game(options);
}

void CaptureTest::play_small_frame() {
  sim::Game& g = *game_;
  sim::CommandList* list = g.lists[0];
  list->game_reset();
  g.record_gbuffer(list);
  g.record_lighting(list);
  g.record_post(list);
  g.queue->game_execute(list);
  g.present();
}

void CaptureTest::begin_warm_up() {
  capture::arm_capture(0);
  game_->present();
  ASSERT_EQ(state(), capture::warm_up);
}

void CaptureTest::begin_recording() {
  begin_warm_up();
  for (int i = 0; i < 4; ++i) play_small_frame();
  ASSERT_EQ(state(), capture::recording);
}

std::string CaptureTest::status() const { return capture::capture_status().c_str(); }

std::string CaptureTest::capture_file() {
  capture::finish_capture_writes();
  std::vector<char> bytes;
  if (!os::read_file(file_path(), &bytes)) return {};
  return std::string(bytes.begin(), bytes.end());
}

std::string CaptureTest::list_text(const sim::CommandList* list) {
  capture::CaptureModule& c = addon().capture;
  std::lock_guard<std::mutex> guard(c.lock);
  auto it = c.lists.find(capture::list_key(list));
  return it == c.lists.end() ? std::string() : it->second.text;
}

std::vector<std::string> CaptureTest::closed_lines(const sim::CommandList* list) {
  capture::CaptureModule& c = addon().capture;
  std::lock_guard<std::mutex> guard(c.lock);
  auto it = c.lists.find(capture::list_key(list));
  if (it == c.lists.end()) return {};
  capture::close_run_capture_locked(it->second);
  return lines_of(it->second.text);
}

bool CaptureTest::has_record(const sim::CommandList* list) {
  capture::CaptureModule& c = addon().capture;
  std::lock_guard<std::mutex> guard(c.lock);
  return c.lists.count(capture::list_key(list)) != 0;
}

std::vector<std::string> CaptureTest::lines_of(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

std::vector<CaptureBlock> CaptureTest::blocks_of(const std::string& text) {
  std::vector<CaptureBlock> blocks(1);
  for (const std::string& line : lines_of(text)) {
    if (line.empty()) continue;
    if (line.rfind("######## EXECUTE", 0) == 0 || line.rfind("================================ PRESENT", 0) == 0)
      blocks.push_back(CaptureBlock{line, {}});
    else
      blocks.back().lines.push_back(line);
  }
  return blocks;
}

std::string CaptureTest::pointer_text(const sim::CommandList* list) {
  char text[32];
  std::snprintf(text, sizeof(text), "%p", static_cast<const void*>(static_cast<const host::command_list*>(list)));
  return text;
}

bool matches(const std::string& line, const std::string& pattern) {
  size_t i = 0, p = 0;
  while (p < pattern.size()) {
    if (pattern[p] == '#') {
      if (i >= line.size() || !std::isdigit(static_cast<unsigned char>(line[i]))) return false;
      while (i < line.size() && std::isdigit(static_cast<unsigned char>(line[i]))) ++i;
      ++p;
      continue;
    }
    if (i >= line.size() || line[i] != pattern[p]) return false;
    ++i;
    ++p;
  }
  return i == line.size();
}

namespace {
std::string joined(const std::vector<std::string>& lines) {
  std::string all;
  for (const std::string& l : lines) all += "\n  | " + l;
  return all;
}
}  // namespace

void expect_lines(const std::vector<std::string>& got, const std::vector<ExpectedLine>& want) {
  const size_t n = got.size() < want.size() ? got.size() : want.size();
  bool same = got.size() == want.size();
  for (size_t i = 0; i < n; ++i) {
    const bool ok = matches(got[i], want[i].pattern);
    EXPECT_TRUE(ok) << "line " << i << " (" << want[i].label << "):\n  got  " << got[i] << "\n  want "
                    << want[i].pattern;
    same = same && ok;
  }
  EXPECT_EQ(got.size(), want.size()) << "lines";
  if (!same) ADD_FAILURE() << "all lines:" << joined(got);
}

void expect_lines(const std::vector<std::string>& got, const std::vector<std::string>& want) {
  std::vector<ExpectedLine> rows;
  for (const std::string& w : want) rows.push_back({"", w});
  expect_lines(got, rows);
}

uint32_t game_vertex_shader(uint32_t ps) { return 0x11110000u + ps % 997; }

std::string hex8(uint32_t value) {
  char text[9];
  std::snprintf(text, sizeof(text), "%08X", value);
  return text;
}

}  // namespace test
