// The verdict tables under several threads: judges storing verdicts for the same shaders at once
// while readers look them up, through the table's growth.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <thread>
#include <vector>

#include "frame/frame_verdicts.hpp"

namespace {

TEST(ShaderVerdictThreads, EachShaderGetsOneVerdictAndReadersNeverSeeAnother) {
  frame::ShaderVerdicts v;
  constexpr uint32_t shaders = 5000, judges = 6, readers = 2;
  auto verdict_of = [](uint32_t h) { return (h * 2654435761u >> 7 & 1u) != 0; };
  std::atomic<uint32_t> stored{0}, wrong{0};
  std::atomic<int> judging{judges};
  std::vector<std::thread> threads;
  for (uint32_t j = 0; j < judges; ++j) {
    threads.emplace_back([&, j] {
      for (uint32_t n = 0; n < shaders; ++n) {
        const uint32_t h = (n * 7 + j * 811) % shaders + 1;
        bool stands = !verdict_of(h);
        if (v.insert(h, verdict_of(h), SIZE_MAX, &stands)) stored.fetch_add(1);
        if (stands != verdict_of(h)) wrong.fetch_add(1);
      }
      judging.fetch_sub(1);
    });
  }
  for (uint32_t r = 0; r < readers; ++r) {
    threads.emplace_back([&, r] {
      while (judging.load() > 0) {
        for (uint32_t h = 1 + r; h <= shaders; h += 97) {
          bool verdict = false;
          if (v.find(h, &verdict) && verdict != verdict_of(h)) wrong.fetch_add(1);
        }
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(stored.load(), shaders) << "one insert per shader stored its verdict";
  EXPECT_EQ(v.size(), shaders);
  EXPECT_EQ(wrong.load(), 0u);
}

}  // namespace
