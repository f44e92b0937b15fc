// Descriptor tracking under several threads: writers and readers on the same heaps, and a heap
// whose array grows while readers read it. Run under ThreadSanitizer as well.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "support/addon_fixture.hpp"
#include "tracking/tracking_descriptor_tracker.hpp"
#include "tracking/tracking_descriptors.hpp"

namespace {

using D = host::descriptor_type;

// A view handle that names its heap, its index and the round that wrote it.
uint64_t pattern(uint32_t heap, uint32_t index, uint32_t round) {
  return (uint64_t{heap + 1} << 48) | (uint64_t{index} << 24) | (round + 1);
}
uint32_t index_of(uint64_t view) { return static_cast<uint32_t>((view >> 24) & 0xFFFFFF); }
uint32_t heap_of(uint64_t view) { return static_cast<uint32_t>(view >> 48) - 1; }

class DescriptorThreads : public test::AddonTest {
 protected:
  void start() {
    ASSERT_TRUE(attach());
    device = host->create_device();
    tracker = tracking::tracker_of(device);
    ASSERT_NE(tracker, nullptr);
  }
  sim::Device* device = nullptr;
  tracking::DescriptorTracker* tracker = nullptr;
};

TEST_F(DescriptorThreads, WritersAndReadersOnTheSameHeaps) {
  start();
  constexpr uint32_t heaps = 4, per_writer = 64, writers = 4, readers = 4, rounds = 200;
  std::vector<host::descriptor_heap> heap(heaps);
  for (auto& h : heap) h = device->make_descriptor_heap(per_writer * writers);
  const host::descriptor_heap buffers = device->make_descriptor_heap(per_writer * writers);

  {
    // Written once before the threads start: later rewrites change only the round in `buffer`,
    // so every field a reader sees names its index (a first write, read half done, would show
    // fresh fields beside new ones, which the game's rules allow).
    std::vector<host::buffer_range> ranges(per_writer * writers);
    for (uint32_t i = 0; i < ranges.size(); ++i) ranges[i] = {{pattern(heaps, i, 0)}, uint64_t{i} * 256, 256};
    host::descriptor_table_update u{
        device->table_at(buffers, 0), 0, 0, per_writer * writers, D::constant_buffer, ranges.data()};
    device->game_update_descriptors(1, &u);
  }
  std::atomic<int> writers_left{writers};
  std::atomic<uint64_t> wrong{0};
  std::vector<std::thread> threads;
  for (uint32_t w = 0; w < writers; ++w) {
    threads.emplace_back([&, w] {
      std::vector<host::resource_view> views(per_writer);
      std::vector<host::buffer_range> ranges(per_writer);
      for (uint32_t r = 0; r < rounds; ++r) {
        for (uint32_t h = 0; h < heaps; ++h) {  // every heap's first write races between the writers
          for (uint32_t i = 0; i < per_writer; ++i) views[i].handle = pattern(h, w * per_writer + i, r);
          host::descriptor_table_update u{
              device->table_at(heap[h], w * per_writer), 0, 0, per_writer, D::shader_resource_view, views.data()};
          device->game_update_descriptors(1, &u);
        }
        for (uint32_t i = 0; i < per_writer; ++i)
          ranges[i] = {{pattern(heaps, w * per_writer + i, r)}, uint64_t{w * per_writer + i} * 256, 256};
        host::descriptor_table_update u{
            device->table_at(buffers, w * per_writer), 0, 0, per_writer, D::constant_buffer, ranges.data()};
        device->game_update_descriptors(1, &u);
      }
      writers_left.fetch_sub(1);
    });
  }
  for (uint32_t t = 0; t < readers; ++t) {
    threads.emplace_back([&, t] {
      uint32_t i = t * 17;
      while (writers_left.load() > 0) {
        for (uint32_t h = 0; h < heaps; ++h, i = (i * 7 + 3) % (per_writer * writers)) {
          const uint64_t v = tracking::descriptor_view(tracker, heap[h], i).handle;
          if (v != 0 && (heap_of(v) != h || index_of(v) != i)) wrong.fetch_add(1);
          // Fields of one buffer range may come from two rounds, but each names this index.
          const host::buffer_range b = tracking::descriptor_buffer_range(tracker, buffers, i);
          if (b.buffer.handle != 0 &&
              (index_of(b.buffer.handle) != i || b.offset != uint64_t{i} * 256 || b.size != 256))
            wrong.fetch_add(1);
        }
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(wrong.load(), 0u);
  for (uint32_t h = 0; h < heaps; ++h)
    for (uint32_t i = 0; i < per_writer * writers; ++i)
      ASSERT_EQ(tracking::descriptor_view(tracker, heap[h], i).handle, pattern(h, i, rounds - 1)) << h << " " << i;
  std::lock_guard<std::mutex> g(tracker->writers_lock);
  EXPECT_EQ(tracker->heaps_used, heaps + 1);  // racing first writes inserted each heap once
}

TEST_F(DescriptorThreads, AHeapGrowsWhileReadersReadIt) {
  start();
  const host::descriptor_heap heap = device->make_descriptor_heap(0);  // size unknown: grows with the writes
  constexpr uint32_t count = 1200, readers = 4;
  std::atomic<uint32_t> written{0};  // indices below it are written (release by the writer)
  std::atomic<uint64_t> wrong{0}, checked{0};
  std::vector<std::thread> threads;
  threads.emplace_back([&] {
    for (uint32_t i = 0; i < count; ++i) {
      host::resource_view v{pattern(0, i, 0)};
      host::descriptor_table_update u{device->table_at(heap, i), 0, 0, 1, D::shader_resource_view, &v};
      device->game_update_descriptors(1, &u);
      written.store(i + 1, std::memory_order_release);
    }
  });
  for (uint32_t t = 0; t < readers; ++t) {
    threads.emplace_back([&, t] {
      uint32_t k = t;
      for (uint32_t done = 0; done < count;) {
        done = written.load(std::memory_order_acquire);
        if (done == 0) continue;
        k = (k * 31 + 7) % done;
        for (uint32_t i : {k, done - 1}) {  // an old entry (copied along) and the newest one
          if (tracking::descriptor_view(tracker, heap, i).handle != pattern(0, i, 0)) wrong.fetch_add(1);
          checked.fetch_add(1, std::memory_order_relaxed);
        }
        if (tracking::descriptor_view(tracker, heap, count + k).handle != 0) wrong.fetch_add(1);  // never written
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(wrong.load(), 0u);
  EXPECT_GT(checked.load(), 0u);
  EXPECT_EQ(tracking::find_heap(tracker, heap)->capacity.load(), count);
}

}  // namespace
