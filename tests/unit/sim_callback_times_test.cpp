// The simulated host's own watch over its calls into the add-on: each handler call timed and its
// time given to the categories the add-on's own timing counted in it, and the calls of chosen
// events routed through call_handler for callgrind, with the handlers' answers kept either way.
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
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
  uint64_t ticks[sim::callback_categories] = {};  // the add-on's ticks per category in one call
  bool skip = false;                              // what the handler answers
};
Parts g_parts;  // what the stand-in handler does; set by each test before it fires

bool handler(host::command_list*, uint32_t, uint32_t, uint32_t) {
  for (size_t c = 0; c < sim::callback_categories; ++c) {
    t_counters[c] += g_parts.ticks[c];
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
  uint32_t category_bits;  // the categories the call counts for
  bool shared;             // of several categories
};

// A call counts for each category the add-on timed in it, with its parts and ticks there, and
// the host's time of it divided between them (all of it for one category); a call in which
// nothing was timed counts as untimed.
TEST(SimCallbackTimes, EachCallCountsWhereTheAddonsTimingPutIt) {
  const SortCase cases[] = {
      {"one part of one category", {{1, 0, 0, 0, 0}, {40, 0, 0, 0, 0}}, 0x1, false},
      {"two parts of one category", {{0, 0, 0, 2, 0}, {0, 0, 0, 80, 0}}, 0x8, false},
      {"parts of two categories", {{1, 1, 0, 0, 0}, {30, 10, 0, 0, 0}}, 0x3, true},
      {"parts of three categories", {{1, 0, 2, 0, 1}, {5, 0, 0, 0, 15}}, 0x15, true},
      {"nothing timed", {{0, 0, 0, 0, 0}, {0, 0, 0, 0, 0}}, 0, false},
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
    uint64_t parts = 0, ticks = 0, host_ns = 0;
    for (size_t k = 0; k < sim::callback_categories; ++k) {
      parts += c.parts.calls[k];
      ticks += c.parts.ticks[k];
      const sim::CallSums& in = t.categories[k];
      const bool counts = (c.category_bits >> k) & 1;
      EXPECT_EQ(in.calls, counts ? 1u : 0u) << k;
      EXPECT_EQ(in.shared, counts && c.shared ? 1u : 0u) << k;
      EXPECT_EQ(in.parts, c.parts.calls[k]) << k;
      EXPECT_EQ(in.addon_ticks, c.parts.ticks[k]) << k;
      host_ns += in.host_ns;
    }
    EXPECT_EQ(t.events[e].calls, 1u);
    EXPECT_EQ(t.events[e].shared, c.shared ? 1u : 0u);
    EXPECT_EQ(t.events[e].parts, parts);
    EXPECT_EQ(t.events[e].addon_ticks, ticks);
    EXPECT_EQ(t.event_categories[e], c.category_bits);
    EXPECT_EQ(t.untimed.calls, c.category_bits == 0 ? 1u : 0u);
    // The categories' shares are the whole call, no more and no less.
    EXPECT_EQ(host_ns, c.category_bits == 0 ? 0u : t.events[e].host_ns);
    EXPECT_GT(t.timing_cost_ns, 0u);
  }
}

// A call's nanoseconds divide as the add-on's ticks in it do, by its parts when it counted no
// ticks, with the rounding's remainder in the last category, so that the shares add up.
TEST(SimCallbackTimes, ACallDividesAsTheAddonsTicksInItDo) {
  struct Case {
    const char* label;
    uint64_t ns;
    std::array<uint64_t, sim::callback_categories> ticks, parts, expected;
  };
  const Case cases[] = {
      {"one category takes it all", 90, {0, 0, 7, 0, 0}, {0, 0, 1, 0, 0}, {0, 0, 90, 0, 0}},
      {"by the ticks", 100, {30, 0, 0, 10, 0}, {1, 0, 0, 1, 0}, {75, 0, 0, 25, 0}},
      {"the remainder to the last", 100, {1, 1, 1, 0, 0}, {1, 1, 1, 0, 0}, {33, 33, 34, 0, 0}},
      {"no ticks: by the parts", 90, {0, 0, 0, 0, 0}, {2, 0, 0, 0, 1}, {60, 0, 0, 0, 30}},
      {"no parts: nothing", 90, {0, 0, 0, 0, 0}, {0, 0, 0, 0, 0}, {0, 0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(sim::divide_call(c.ns, c.ticks, c.parts), c.expected);
  }
}

TEST(SimCallbackTimes, OffByDefaultAndAfterStop) {
  sim::Host host(sim::HostVariant::none);
  host.register_event(event::dispatch, reinterpret_cast<void*>(&handler));
  g_parts = Parts{{1, 0, 0, 0, 0}, {10, 0, 0, 0, 0}};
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
  g_parts = Parts{{0, 1, 0, 0, 0}, {0, 10, 0, 0, 0}};
  host.time_callbacks(true, other_counters);  // the handler adds to t_counters: nothing seen
  std::vector<std::thread> threads;
  for (int i = 0; i < 3; ++i) threads.emplace_back([&] { fire_dispatch(host); });
  for (auto& thread : threads) thread.join();
  fire_dispatch(host);
  sim::CallbackTotals t = host.callback_times.totals();
  EXPECT_EQ(t.untimed.calls, 4u);
  EXPECT_EQ(t.categories[1].calls, 0u);

  host.time_callbacks(true, counters);
  threads.clear();
  for (int i = 0; i < 3; ++i) threads.emplace_back([&] { fire_dispatch(host); });
  for (auto& thread : threads) thread.join();
  fire_dispatch(host);
  t = host.callback_times.totals();
  EXPECT_EQ(t.untimed.calls, 4u);
  EXPECT_EQ(t.categories[1].calls, 4u);
  EXPECT_EQ(t.categories[1].addon_ticks, 40u);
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
    g_parts = Parts{{1, 0, 0, 0, 0}, {1, 0, 0, 0, 0}, c.skip};
    if (c.timed) host.time_callbacks(true, counters);
    if (c.counted) host.count_calls_of({event::dispatch});
    EXPECT_EQ(host.fire<event::dispatch>(static_cast<host::command_list*>(nullptr), 1u, 1u, 1u), c.skip);
    EXPECT_EQ(host.callback_times.totals().events[static_cast<size_t>(event::dispatch)].calls, c.timed ? 1u : 0u);
  }
}

// Each call's time is the clock pair's difference less the host's own cost of timing a call, the
// least an empty handler of its own took: never more than the time around the whole fire, and
// for a handler that waits at least its wait.
TEST(SimCallbackTimes, ACallsTimeIsTheHostsClockLessItsOwnCostOfTimingACall) {
  struct Case {
    const char* label;
    void* handler;
    uint64_t at_least_ns;
  };
  const Case cases[] = {
      {"an empty handler",
       reinterpret_cast<void*>(+[](host::command_list*, uint32_t, uint32_t, uint32_t) { return false; }), 0},
      {"a handler that waits 2 ms", reinterpret_cast<void*>(+[](host::command_list*, uint32_t, uint32_t, uint32_t) {
         std::this_thread::sleep_for(std::chrono::milliseconds(2));
         return false;
       }),
       2000000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    sim::Host host(sim::HostVariant::none);
    host.register_event(event::dispatch, c.handler);
    host.time_callbacks(true, counters);
    const sim::CallbackTotals before = host.callback_times.totals();
    const uint64_t clock0 = sim::CallbackTimes::now_ns();
    fire_dispatch(host);
    const uint64_t clock1 = sim::CallbackTimes::now_ns();
    const sim::CallbackTotals after = host.callback_times.totals();
    const auto e = static_cast<size_t>(event::dispatch);
    const uint64_t ns = after.events[e].host_ns - before.events[e].host_ns;
    EXPECT_GE(ns, c.at_least_ns);
    // Never more than the time around the whole fire, less the cost taken off.
    EXPECT_LE(ns + after.timing_cost_ns, clock1 - clock0);
    EXPECT_EQ(after.untimed.host_ns - before.untimed.host_ns, ns);  // the stand-in counts nothing
  }
}

}  // namespace
