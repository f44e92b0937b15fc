// The verdict tables: one verdict per shader, final once stored, kept up to a limit, and all of
// them still found after the table has grown many times.
#include <gtest/gtest.h>

#include <cstdint>

#include "frame/frame_verdicts.hpp"

namespace {

TEST(ShaderVerdicts, TheFirstVerdictStandsAndOnlyItsInsertSaysSo) {
  frame::ShaderVerdicts v;
  bool verdict = true;
  EXPECT_FALSE(v.find(0x382CDBDB, &verdict));
  bool stands = false;
  EXPECT_TRUE(v.insert(0x382CDBDB, true, SIZE_MAX, &stands));
  EXPECT_TRUE(stands);
  EXPECT_FALSE(v.insert(0x382CDBDB, false, SIZE_MAX, &stands)) << "a verdict is final";
  EXPECT_TRUE(stands) << "the stored verdict is the answer";
  ASSERT_TRUE(v.find(0x382CDBDB, &verdict));
  EXPECT_TRUE(verdict);
  EXPECT_TRUE(v.insert(0, false));  // hash 0 is a hash like any other here
  ASSERT_TRUE(v.find(0, &verdict));
  EXPECT_FALSE(verdict);
  EXPECT_EQ(v.size(), 2u);
}

TEST(ShaderVerdicts, NothingIsStoredOnceTheLimitIsReached) {
  frame::ShaderVerdicts v;
  for (uint32_t h = 1; h <= 3; ++h) EXPECT_TRUE(v.insert(h, true, 3));
  bool stands = true;
  EXPECT_FALSE(v.insert(4, false, 3, &stands));
  EXPECT_FALSE(stands) << "nothing stored: the caller's own verdict is the answer";
  EXPECT_FALSE(v.contains(4));
  EXPECT_EQ(v.size(), 3u);
  v.clear();
  EXPECT_TRUE(v.empty());
  EXPECT_FALSE(v.contains(1));
  EXPECT_TRUE(v.insert(4, false, 3));
}

TEST(ShaderVerdicts, EveryVerdictIsFoundAfterTheTableGrew) {
  frame::ShaderVerdicts v;
  constexpr uint32_t count = 20000;
  // Hashes that share their low bits, so that probes run long before the table grows.
  auto hash_of = [](uint32_t i) { return i << 12 | 0xABCu; };
  for (uint32_t i = 0; i < count; ++i) ASSERT_TRUE(v.insert(hash_of(i), i % 3 == 0));
  EXPECT_EQ(v.size(), count);
  for (uint32_t i = 0; i < count; ++i) {
    bool verdict = false;
    ASSERT_TRUE(v.find(hash_of(i), &verdict)) << i;
    EXPECT_EQ(verdict, i % 3 == 0) << i;
  }
  EXPECT_FALSE(v.contains(0xFFFFFFFFu));
}

}  // namespace
