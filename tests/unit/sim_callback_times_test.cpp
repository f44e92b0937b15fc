// The simulated host's own watch over its calls into the add-on: each handler call timed and told
// apart by what the add-on's own timing counted in it, and the calls of chosen events routed
// through call_handler for callgrind, with the handlers' answers kept either way.
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <thread>
#include <vector>

#include "sim/host/sim_callback_times.hpp"
#include "sim/host/sim_host.hpp"

namespace {

using host::event;

// Stand-ins for the add-on's per-thread timing counters ([0..4] ticks, [5..9] calls per
// category), and what the stand-in handler adds to them.
thread_local std::array<std::atomic<uint64_t>, sim::callback_counters> t_counters{};
thread_local std::array<std::atomic<uint64_t>, sim::callback_counters> t_other_counters{};
const std::atomic<uint64_t>* counters() { return t_counters.data(); }
const std::atomic<uint64_t>* other_counters() { return t_other_counters.data(); }

struct Parts {
  uint64_t calls[sim::callback_categories] = {};  // timed parts per category in one call
  uint64_t ticks_per_part = 0;
  bool skip = false;  // what the handler answers
};
Parts g_parts;  // what the stand-in handler does; set by each test before it fires

bool handler(host::command_list*, uint32_t, uint32_t, uint32_t) {
  for (size_t c = 0; c < sim::callback_categories; ++c) {
    t_counters[c] += g_parts.calls[c] * g_parts.ticks_per_part;
    t_counters[sim::callback_categories + c] += g_parts.calls[c];
  }
  return g_parts.skip;
}

void fire_dispatch(sim::Host& host) {
  host.fire<event::dispatch>(static_cast<host::command_list*>(nullptr), 1u, 1u, 1u);
}

struct SortCase {
  const char* label;
  Parts parts;
  const char* where;  // "alone", "mixed" or "untimed"
  size_t category;    // for "alone"
  uint64_t parts_counted;
  uint32_t category_bits;
};

TEST(SimCallbackTimes, EachCallCountsWhereTheAddonsTimingPutIt) {
  const SortCase cases[] = {
      {"one part of one category", {{1, 0, 0, 0, 0}, 40}, "alone", 0, 1, 0x1},
      {"two parts of one category", {{0, 0, 0, 2, 0}, 40}, "alone", 3, 2, 0x8},
      {"parts of two categories", {{1, 1, 0, 0, 0}, 40}, "mixed", 0, 2, 0x3},
      {"nothing timed", {{0, 0, 0, 0, 0}, 0}, "untimed", 0, 0, 0},
  };
  for (const SortCase& c : cases) {
    SCOPED_TRACE(c.label);
    sim::Host host(sim::HostVariant::none);
    host.register_event(event::dispatch, reinterpret_cast<void*>(&handler));
    g_parts = c.parts;
    host.time_callbacks(true, counters);
    fire_dispatch(host);
    const sim::CallbackTotals t = host.callback_times.totals();
    const auto e = static_cast<size_t>(event::dispatch);
    EXPECT_EQ(t.events[e].calls, 1u);
    EXPECT_EQ(t.events[e].parts, c.parts_counted);
    EXPECT_EQ(t.events[e].addon_ticks, c.parts_counted * c.parts.ticks_per_part);
    EXPECT_EQ(t.categories[e], c.category_bits);
    const std::string where = c.where;
    uint64_t alone_calls = 0;
    for (size_t k = 0; k < sim::callback_categories; ++k) alone_calls += t.alone[k].calls;
    EXPECT_EQ(alone_calls, where == "alone" ? 1u : 0u);
    if (where == "alone") {
      EXPECT_EQ(t.alone[c.category].calls, 1u);
      EXPECT_EQ(t.alone[c.category].parts, c.parts_counted);
      EXPECT_EQ(t.alone[c.category].host_ns, t.events[e].host_ns);
    }
    EXPECT_EQ(t.mixed.calls, where == "mixed" ? 1u : 0u);
    EXPECT_EQ(t.mixed_calls[e], where == "mixed" ? 1u : 0u);
    EXPECT_EQ(t.untimed.calls, where == "untimed" ? 1u : 0u);
    // The floor comes from calls with exactly one timed part.
    if (c.parts_counted == 1)
      EXPECT_EQ(t.floor_ns, t.events[e].host_ns);
    else
      EXPECT_EQ(t.floor_ns, 0u);
    EXPECT_GT(t.read_overhead_ns, 0u);
  }
}

TEST(SimCallbackTimes, OffByDefaultAndAfterStop) {
  sim::Host host(sim::HostVariant::none);
  host.register_event(event::dispatch, reinterpret_cast<void*>(&handler));
  g_parts = Parts{{1, 0, 0, 0, 0}, 10};
  fire_dispatch(host);
  host.time_callbacks(true, counters);
  fire_dispatch(host);
  host.time_callbacks(false);
  fire_dispatch(host);
  EXPECT_EQ(host.callback_times.totals().events[static_cast<size_t>(event::dispatch)].calls, 1u);
}

// Threads keep records of their own; the totals hold them all. A new start asks every thread for
// its counters again (an add-on loaded anew has new ones).
TEST(SimCallbackTimes, EveryThreadCountsAndANewStartAsksForTheCountersAgain) {
  sim::Host host(sim::HostVariant::none);
  host.register_event(event::dispatch, reinterpret_cast<void*>(&handler));
  g_parts = Parts{{0, 1, 0, 0, 0}, 10};
  host.time_callbacks(true, other_counters);  // the handler adds to t_counters: nothing seen
  std::vector<std::thread> threads;
  for (int i = 0; i < 3; ++i) threads.emplace_back([&] { fire_dispatch(host); });
  for (auto& thread : threads) thread.join();
  fire_dispatch(host);
  sim::CallbackTotals t = host.callback_times.totals();
  EXPECT_EQ(t.untimed.calls, 4u);
  EXPECT_EQ(t.alone[1].calls, 0u);

  host.time_callbacks(true, counters);
  threads.clear();
  for (int i = 0; i < 3; ++i) threads.emplace_back([&] { fire_dispatch(host); });
  for (auto& thread : threads) thread.join();
  fire_dispatch(host);
  t = host.callback_times.totals();
  EXPECT_EQ(t.untimed.calls, 4u);
  EXPECT_EQ(t.alone[1].calls, 4u);
  EXPECT_EQ(t.events[static_cast<size_t>(event::dispatch)].calls, 8u);
}

// A call watched in any way still answers what the handler answered.
TEST(SimCallbackTimes, AWatchedCallKeepsTheHandlersAnswer) {
  struct Case {
    const char* label;
    bool timed, counted, skip;
  };
  const Case cases[] = {
      {"plain, skip", false, false, true},
      {"timed, skip", true, false, true},
      {"counted, skip", false, true, true},
      {"timed and counted, skip", true, true, true},
      {"timed and counted, no skip", true, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    sim::Host host(sim::HostVariant::none);
    host.register_event(event::dispatch, reinterpret_cast<void*>(&handler));
    g_parts = Parts{{1, 0, 0, 0, 0}, 1, c.skip};
    if (c.timed) host.time_callbacks(true, counters);
    if (c.counted) host.count_calls_of({event::dispatch});
    EXPECT_EQ(host.fire<event::dispatch>(static_cast<host::command_list*>(nullptr), 1u, 1u, 1u), c.skip);
    EXPECT_EQ(host.callback_times.totals().events[static_cast<size_t>(event::dispatch)].calls, c.timed ? 1u : 0u);
  }
}

// The host's time of a set of calls, less its clock's cost per call and a timed part's cost
// outside the add-on's stamps (the floor less the clock's cost) per part.
TEST(SimCallbackTimes, TimeOfASetLessTheClocksAndTheTimersCost) {
  struct Case {
    const char* label;
    sim::CallSums from, to;
    uint64_t read_overhead, floor, expected;
  };
  const Case cases[] = {
      {"calls and parts", {1, 1, 100, 0}, {11, 21, 2100, 0}, 10, 60, 2000 - 10 * 10 - 20 * 50},
      {"untimed calls pay only the clock", {0, 0, 0, 0}, {4, 0, 400, 0}, 20, 90, 400 - 4 * 20},
      {"never below 0", {0, 0, 0, 0}, {10, 10, 300, 0}, 10, 60, 0},
      {"a floor below the clock's cost takes nothing per part", {0, 0, 0, 0}, {2, 2, 100, 0}, 30, 20, 100 - 2 * 30},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    sim::CallbackTotals totals;
    totals.read_overhead_ns = c.read_overhead;
    totals.floor_ns = c.floor;
    EXPECT_EQ(sim::time_of(c.from, c.to, totals), c.expected);
  }
}

}  // namespace
