// The simulated device's descriptor heaps under several threads: tables resolved to their heaps
// without the device's lock while another thread keeps making heaps (past the first chunk).
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <thread>
#include <vector>

#include "sim/host/sim_host.hpp"

namespace {

TEST(SimDeviceThreads, TablesResolveWhileHeapsAreMade) {
  sim::Host host;
  sim::Device* device = host.create_device();
  constexpr uint32_t heaps = 700;
  std::vector<std::atomic<uint64_t>> made(heaps);  // each heap's handle once made
  for (auto& m : made) m.store(0);
  std::atomic<uint32_t> count{0}, wrong{0};
  std::thread maker([&] {
    for (uint32_t i = 0; i < heaps; ++i) {
      made[i].store(device->make_descriptor_heap(16 + i).handle, std::memory_order_release);
      count.store(i + 1, std::memory_order_release);
    }
  });
  std::vector<std::thread> readers;
  for (int r = 0; r < 3; ++r) {
    readers.emplace_back([&, r] {
      for (uint32_t seen = 0; seen < heaps;) {
        seen = count.load(std::memory_order_acquire);
        for (uint32_t i = static_cast<uint32_t>(r); i < seen; i += 7) {
          const host::descriptor_heap h{made[i].load(std::memory_order_acquire)};
          const host::descriptor_table t = device->table_at(h, 5);
          host::descriptor_heap found;
          uint32_t offset = 0;
          device->get_descriptor_heap_offset(t, 2, 0, &found, &offset);
          if (found.handle != h.handle || offset != 7 || device->descriptor_heap_size(h.handle) != 16 + i)
            wrong.fetch_add(1);
        }
      }
    });
  }
  maker.join();
  for (auto& t : readers) t.join();
  EXPECT_EQ(wrong.load(), 0u);
  EXPECT_NE(made[heaps - 1].load(), 0u);
}

}  // namespace
