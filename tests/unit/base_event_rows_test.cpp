// Event rows with parts of the test's own: the order the parts run in, the row's answer, the
// gate, the timing categories and the error boundary of each part.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "base/base_boundary.hpp"
#include "base/base_event_rows.hpp"
#include "base/base_timing.hpp"
#include "core/core_addon.hpp"
#include "platform/os.hpp"
#include "support/addon_fixture.hpp"

namespace {

using base::Category;
using host::event;

// What the parts did and will do; the tests run on one thread.
std::vector<std::string> g_ran;            // the parts that ran, in order
bool g_answer[3] = {false, false, false};  // what each draw part answers
bool g_gate = false;                       // the gate of the gated part
int g_throw_at = -1;                       // the part that throws (-1: none)
bool g_throw_standard = true;              // it throws a std::exception (else an int)

void maybe_throw(int part) {
  if (part != g_throw_at) return;
  if (g_throw_standard) throw std::runtime_error("the lights ran out");
  throw 42;
}

template <int I>
bool draw_part(host::command_list*, uint32_t, uint32_t, uint32_t, uint32_t) {
  g_ran.push_back("part " + std::to_string(I));
  maybe_throw(I);
  return g_answer[I];
}
void counted_part(host::command_list*, uint32_t, uint32_t, uint32_t, uint32_t) { g_ran.push_back("void part"); }
bool gate() noexcept { return g_gate; }
bool g_shortcut = false;  // what the inline answer answers
bool shortcut(host::command_list*, uint32_t, uint32_t, uint32_t, uint32_t) noexcept {
  g_ran.push_back("answer");
  return g_shortcut;
}

using Three = base::Row<event::draw, base::Part<draw_part<0>, Category::other, "test::first">,
                        base::Part<draw_part<1>, Category::light, "test::second">,
                        base::Part<draw_part<2>, Category::capture, "test::third">>;
using Gated = base::Row<event::draw, base::Part<draw_part<0>, Category::capture, "test::gated", gate>,
                        base::Part<counted_part, Category::light, "test::always">>;

using Answered =
    base::Row<event::draw, base::Shortcut<shortcut>, base::Part<draw_part<0>, Category::other, "test::first">,
              base::Part<draw_part<1>, Category::capture, "test::gated", gate>,
              base::Part<draw_part<2>, Category::light, "test::third">>;

bool fire(host::handler_t<event::draw> handler) { return handler(nullptr, 3, 1, 0, 0); }

class EventRows : public test::AddonTest {
 protected:
  void SetUp() override {
    test::AddonTest::SetUp();
    ASSERT_TRUE(attach());
    g_ran.clear();
    for (bool& a : g_answer) a = false;
    g_gate = false;
    g_throw_at = -1;
    g_throw_standard = true;
    g_shortcut = false;
  }
  void TearDown() override {
    addon().base.timing.on.store(false);
    base::watch(base::watch_gates, false);
    test::AddonTest::TearDown();
  }
  static uint64_t calls_in(Category c) {
    return base::thread_timing()->counters[base::category_count + static_cast<int>(c)].load();
  }
  size_t log_lines(const std::string& text) const {
    size_t n = 0;
    for (const auto& l : host->log()) n += l.text == text;
    return n;
  }
  void set_timing(bool on) { addon().base.timing.on.store(on); }
};

struct AnswerCase {
  const char* label;
  bool answers[3];
  bool timing;
  bool expected;
};

TEST_F(EventRows, PartsRunInOrderAndTheRowAnswersTheirOr) {
  const AnswerCase cases[] = {
      {"none asks", {false, false, false}, false, false},
      {"the last asks", {false, false, true}, false, true},
      {"the first asks: the others still run", {true, false, false}, false, true},
      {"the middle asks, timing on", {false, true, false}, true, true},
      {"none asks, timing on", {false, false, false}, true, false},
  };
  for (const AnswerCase& c : cases) {
    g_ran.clear();
    for (int i = 0; i < 3; ++i) g_answer[i] = c.answers[i];
    set_timing(c.timing);
    EXPECT_EQ(fire(Three::handler()), c.expected) << c.label;
    EXPECT_EQ(g_ran, (std::vector<std::string>{"part 0", "part 1", "part 2"})) << c.label;
  }
}

struct GateCase {
  const char* label;
  bool gate_open;
  bool gates_bit;  // the watch byte's gates bit, which a gate's owner keeps set while it may be open
  bool timing;
  bool gated_runs;
};

TEST_F(EventRows, AGatedPartRunsOnlyWhileItsGateIsOpenOrTimingIsOn) {
  const GateCase cases[] = {
      {"closed, timing off: left out", false, false, false, false},
      {"open", true, true, false, true},
      {"the bit set, the gate closed: asked, and left out", false, true, false, false},
      {"closed, timing on: runs and tests for itself", false, false, true, true},
      {"open, timing on", true, true, true, true},
  };
  for (const GateCase& c : cases) {
    g_ran.clear();
    g_gate = c.gate_open;
    base::watch(base::watch_gates, c.gates_bit);
    set_timing(c.timing);
    fire(Gated::handler());
    const std::vector<std::string> expected =
        c.gated_runs ? std::vector<std::string>{"part 0", "void part"} : std::vector<std::string>{"void part"};
    EXPECT_EQ(g_ran, expected) << c.label;
  }
}

struct ShortcutCase {
  const char* label;
  bool answered;   // the inline answer says it did all
  bool timing;     // timing on
  bool gate_open;  // the gated part's gate open (with the watch byte's gates bit)
  bool part_asks;  // the last part asks to skip the game's call
  std::vector<std::string> ran;
  bool expected;  // the row's answer
};

TEST_F(EventRows, AnInlineAnswerStandsForTheRowOnlyInTheUsualCase) {
  const std::vector<std::string> all = {"part 0", "part 1", "part 2"};
  const ShortcutCase cases[] = {
      {"answered: no part runs, nothing skipped", true, false, false, true, {"answer"}, false},
      {"not answered: the parts run straight, the gated one left out",
       false,
       false,
       false,
       true,
       {"answer", "part 0", "part 2"},
       true},
      {"timing on: not asked, every part runs", true, true, false, false, all, false},
      {"a gate open: not asked, the parts run with the gated one", true, false, true, false, all, false},
  };
  for (const ShortcutCase& c : cases) {
    g_ran.clear();
    g_shortcut = c.answered;
    g_gate = c.gate_open;
    base::watch(base::watch_gates, c.gate_open);
    g_answer[2] = c.part_asks;
    set_timing(c.timing);
    EXPECT_EQ(fire(Answered::handler()), c.expected) << c.label;
    EXPECT_EQ(g_ran, c.ran) << c.label;
  }
  // The table lists the parts, not the answer.
  EXPECT_EQ(Answered::info.part_count, 3u);
  EXPECT_STREQ(Answered::info.parts[0].name, "test::first");
}

TEST_F(EventRows, WithTimingOnEachPartCountsInItsOwnCategory) {
  const Category categories[] = {Category::other, Category::light, Category::capture, Category::bound_tables,
                                 Category::descriptors};
  uint64_t before[5];
  for (int i = 0; i < 5; ++i) before[i] = calls_in(categories[i]);
  fire(Three::handler());  // timing off: nothing counted
  for (int i = 0; i < 5; ++i) EXPECT_EQ(calls_in(categories[i]), before[i]) << i;
  set_timing(true);
  fire(Three::handler());
  const uint64_t expected[5] = {1, 1, 1, 0, 0};
  for (int i = 0; i < 5; ++i) EXPECT_EQ(calls_in(categories[i]) - before[i], expected[i]) << i;
}

// Parts that take a given number of the test clock's steps: each reads the time stamp that
// often, as work that takes time would let it run on.
int g_steps[3] = {0, 0, 0};       // time stamp reads of each part
bool g_flag_after_first = false;  // the first part switches the timing flag (off if it was on, on if off)
template <int I>
void stepping_part(host::command_list*, uint32_t, uint32_t, uint32_t, uint32_t) {
  for (int i = 0; i < g_steps[I]; ++i) os::timestamp();
  if (I == 0 && g_flag_after_first) addon().base.timing.on.store(!addon().base.timing.on.load());
}
using Stepping = base::Row<event::draw, base::Part<stepping_part<0>, Category::other, "test::first">,
                           base::Part<stepping_part<1>, Category::light, "test::second">,
                           base::Part<stepping_part<2>, Category::light, "test::third">>;

struct StampCase {
  const char* label;
  int steps[3];
  bool timing;            // timing on as the row begins
  bool flag_after_first;  // the first part switches it
  uint64_t other, light;  // ticks in each category, in steps
  uint64_t other_calls, light_calls;
};

// Timed, a row reads the stamp as it begins and as each part ends, and each part's ticks are
// those since the stamp before: the row's whole time, from its first stamp to its last, goes to
// the categories of its parts, each part's own time in its own. Whether the row is timed is
// decided as it begins.
TEST_F(EventRows, ATimedRowsTicksGoToItsPartsCategoriesStampByStamp) {
  constexpr uint64_t step = 7;
  host->clock.timestamp_step = step;
  const StampCase cases[] = {
      {"parts of no work: a step each", {0, 0, 0}, true, false, 1, 2, 1, 2},
      {"each part's work in its own category", {2, 0, 5}, true, false, 3, 1 + 6, 1, 2},
      {"switched off in the first part: the row is timed to its end", {1, 1, 1}, true, true, 2, 4, 1, 2},
      {"switched on in the first part: nothing of the row", {1, 1, 1}, false, true, 0, 0, 0, 0},
      {"timing off: nothing", {3, 3, 3}, false, false, 0, 0, 0, 0},
  };
  for (const StampCase& c : cases) {
    for (int i = 0; i < 3; ++i) g_steps[i] = c.steps[i];
    g_flag_after_first = c.flag_after_first;
    set_timing(c.timing);
    const base::HandlerTiming* record = base::thread_timing();
    auto ticks = [&](Category k) { return record->counters[static_cast<int>(k)].load(); };
    const uint64_t other = ticks(Category::other), light = ticks(Category::light);
    const uint64_t other_calls = calls_in(Category::other), light_calls = calls_in(Category::light);
    fire(Stepping::handler());
    set_timing(false);
    EXPECT_EQ(ticks(Category::other) - other, c.other * step) << c.label;
    EXPECT_EQ(ticks(Category::light) - light, c.light * step) << c.label;
    EXPECT_EQ(calls_in(Category::other) - other_calls, c.other_calls) << c.label;
    EXPECT_EQ(calls_in(Category::light) - light_calls, c.light_calls) << c.label;
  }
  g_flag_after_first = false;
  for (int& steps : g_steps) steps = 0;
}

struct ThrowCase {
  const char* label;
  int part;       // which part throws
  bool standard;  // a std::exception
  bool timing;    // timing on (each part in its timer) or off (the straight calls)
  Category category;
  const char* line;  // the one line logged
};

TEST_F(EventRows, APartThatThrowsIsCountedAndLoggedOnceAndTheNextPartStillRuns) {
  const ThrowCase cases[] = {
      {"the first, straight", 0, true, false, Category::other, "Sunweft: test::first threw: the lights ran out"},
      {"the middle, timed", 1, true, true, Category::light, "Sunweft: test::second threw: the lights ran out"},
      {"the last, not a std::exception", 2, false, false, Category::capture,
       "Sunweft: test::third threw a non-standard exception"},
  };
  // Each case throws in a category of its own: each is the first catch of its category.
  for (const ThrowCase& c : cases) {
    g_throw_at = c.part;
    g_throw_standard = c.standard;
    g_answer[2] = true;
    set_timing(c.timing);
    const base::CaughtCounts before = base::caught_errors();
    for (int round = 0; round < 2; ++round) {
      g_ran.clear();
      // The row answers as its other parts do; nothing reaches the caller.
      EXPECT_EQ(fire(Three::handler()), c.part != 2) << c.label;
      EXPECT_EQ(g_ran, (std::vector<std::string>{"part 0", "part 1", "part 2"})) << c.label;
    }
    const base::CaughtCounts after = base::caught_errors();
    for (int i = 0; i < base::category_count; ++i)
      EXPECT_EQ(after.counts[i] - before.counts[i], i == static_cast<int>(c.category) ? 2u : 0u)
          << c.label << ", category " << i;
    EXPECT_EQ(log_lines(c.line), 1u) << c.label;
    // The Details' words stay those of the very first catch.
    EXPECT_EQ(std::string("Sunweft: ") + after.first.c_str(), cases[0].line) << c.label;
  }
}

TEST_F(EventRows, NothingCaughtCountsNothing) {
  fire(Three::handler());
  const base::CaughtCounts caught = base::caught_errors();
  EXPECT_FALSE(caught.any());
  EXPECT_TRUE(caught.first.empty());
}

}  // namespace
