// The draw and dispatch counters: many threads add while the present thread takes; threads come
// and go; counters share a thread's cache. No add is lost or counted twice.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <thread>
#include <vector>

#include "base/base_counter.hpp"

namespace {

// Adds `adds` from each of `threads` threads at once, `rounds` times over (each round's threads
// new ones), while another thread takes without pause; returns everything taken.
uint64_t add_while_taking(base::SpreadCounter& counter, uint32_t rounds, uint32_t threads, uint32_t adds) {
  std::atomic<bool> adding{true};
  uint64_t taken = 0;
  std::thread present([&] {
    while (adding.load()) taken += counter.take();
  });
  for (uint32_t r = 0; r < rounds; ++r) {
    std::vector<std::thread> workers;
    for (uint32_t t = 0; t < threads; ++t)
      workers.emplace_back([&] {
        for (uint32_t i = 0; i < adds; ++i) counter.add(1);
      });
    for (auto& w : workers) w.join();
  }
  adding.store(false);
  present.join();
  return taken + counter.take();
}

TEST(SpreadCounterThreads, EveryAddLandsInExactlyOneTake) {
  const struct {
    const char* label;
    uint32_t rounds, threads, adds;
  } cases[] = {
      {"20 threads at once", 1, 20, 20000},
      {"threads that come and go", 40, 8, 500},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    base::SpreadCounter counter;
    EXPECT_EQ(add_while_taking(counter, c.rounds, c.threads, c.adds), uint64_t{c.rounds} * c.threads * c.adds);
    EXPECT_EQ(counter.load(), 0u);
  }
}

// Counters whose identities fall on the same entry of a thread's cache, used in turn, keep their
// counts apart; a counter made where another one was counts from nothing.
TEST(SpreadCounterThreads, CountersSharingACacheEntryKeepTheirCounts) {
  std::vector<std::unique_ptr<base::SpreadCounter>> counters;
  for (int i = 0; i < 8; ++i) counters.push_back(std::make_unique<base::SpreadCounter>());
  for (int round = 0; round < 3; ++round)
    for (size_t i = 0; i < counters.size(); ++i) counters[i]->add(static_cast<uint32_t>(i + 1));
  for (size_t i = 0; i < counters.size(); ++i) {
    EXPECT_EQ(counters[i]->load(), 3 * (i + 1)) << "counter " << i;
    EXPECT_EQ(counters[i]->take(), 3 * (i + 1)) << "counter " << i;
    EXPECT_EQ(counters[i]->take(), 0u) << "counter " << i;
  }
  counters[0]->add(5);
  counters[0].reset();
  counters[0] = std::make_unique<base::SpreadCounter>();
  counters[0]->add(2);
  EXPECT_EQ(counters[0]->take(), 2u);
}

// cached_slot names the calling thread's slot only while the thread's cache holds it: before the
// thread's first add, and after another counter on the same cache entry took it, there is none;
// what add_to adds through a slot named once is counted, however the cache changes after.
TEST(SpreadCounterThreads, ACachedSlotCountsWhatIsAddedThroughIt) {
  std::vector<std::unique_ptr<base::SpreadCounter>> counters;
  for (int i = 0; i < 5; ++i) counters.push_back(std::make_unique<base::SpreadCounter>());
  base::SpreadCounter& a = *counters[0];
  base::SpreadCounter& rival = *counters[4];  // four identities on: the same entry of the cache
  std::thread([&] {
    EXPECT_EQ(a.cached_slot(), nullptr);  // nothing cached yet on this thread
    a.add(1);
    base::CounterSlot* slot = a.cached_slot();
    ASSERT_NE(slot, nullptr);
    base::SpreadCounter::add_to(slot, 2);
    rival.add(1);  // takes the entry
    EXPECT_EQ(a.cached_slot(), nullptr);
    base::SpreadCounter::add_to(slot, 3);  // the slot itself is still this thread's
    a.add(1);
    EXPECT_EQ(a.cached_slot(), slot);  // found again, the same
  }).join();
  EXPECT_EQ(a.load(), 1u + 2u + 3u + 1u);
  EXPECT_EQ(rival.load(), 1u);
}

}  // namespace
