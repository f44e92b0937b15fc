// The draw and dispatch counters under many threads: more threads than slots add while the
// present thread empties them; no add is lost or counted twice.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <thread>
#include <vector>

#include "core/core_counter.hpp"

namespace {

TEST(SpreadCounterThreads, EveryAddLandsInExactlyOneTake) {
  core::SpreadCounter counter;
  constexpr uint32_t threads = core::SpreadCounter::slot_count + 4, adds = 20000;
  std::atomic<int> adding{threads};
  uint64_t taken = 0;
  std::thread present([&] {
    while (adding.load() > 0) taken += counter.take();
  });
  std::vector<std::thread> workers;
  for (uint32_t t = 0; t < threads; ++t) {
    workers.emplace_back([&] {
      for (uint32_t i = 0; i < adds; ++i) counter.add(1);
      adding.fetch_sub(1);
    });
  }
  for (auto& w : workers) w.join();
  present.join();
  taken += counter.take();
  EXPECT_EQ(taken, uint64_t{threads} * adds);
  EXPECT_EQ(counter.load(), 0u);
}

}  // namespace
