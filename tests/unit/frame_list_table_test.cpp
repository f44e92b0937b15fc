// The command list table: records found through the thread's last list or the table, created only
// where asked, kept in place while other lists come and go, and given to later lists without a
// thread's stale cache ever reaching the new owner's record.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <mutex>
#include <thread>

#include "core/core_addon.hpp"
#include "frame/frame_list_table.hpp"

namespace {

// The table only keys lists by their address, so tests stand lists in by numbers.
const host::command_list* list_at(uintptr_t address) { return reinterpret_cast<const host::command_list*>(address); }

class ListTableTest : public ::testing::Test {
 protected:
  void SetUp() override { addon_reset(); }
};

TEST_F(ListTableTest, OnlyListStateCreatesAndARecordStaysWhereItIsWhileOthersComeAndGo) {
  const host::command_list* a = list_at(0x1000);
  EXPECT_FALSE(frame::find_list(a)) << "a look-up alone makes no record";
  EXPECT_EQ(frame::live_list_count(), 0u);

  frame::CommandListState* first = nullptr;
  {
    frame::LockedList s = frame::list_state(a);
    ASSERT_TRUE(s);
    EXPECT_FALSE(s->enabled_at_reset);
    s->bindings.viewport[2] = 640;
    first = &*s;
  }
  for (uintptr_t i = 1; i <= 300; ++i) {
    frame::list_state(list_at(0x100000 + 0x40 * i))->bindings.viewport[2] = static_cast<float>(i);
    if (i % 3 == 0) frame::drop_list(list_at(0x100000 + 0x40 * (i - 1)));
  }
  frame::LockedList s = frame::find_list(a);
  ASSERT_TRUE(s);
  EXPECT_EQ(&*s, first) << "the record never moved";
  EXPECT_EQ(s->bindings.viewport[2], 640.0f);
  s.unlock();
  EXPECT_EQ(frame::live_list_count(), 1u + 300u - 100u);
  EXPECT_EQ(frame::find_list(list_at(0x100000 + 0x40 * 300))->bindings.viewport[2], 300.0f);
  EXPECT_FALSE(frame::find_list(list_at(0x100000 + 0x40 * 299))) << "dropped";
}

TEST_F(ListTableTest, ADroppedListsRecordGoesToALaterListWithItsDefaults) {
  const host::command_list* a = list_at(0x2000);
  const host::command_list* b = list_at(0x3000);
  frame::CommandListState* record = nullptr;
  {
    frame::LockedList s = frame::list_state(a);
    s->enabled_at_reset = true;
    s->pushes.compute_push_constants.get_or_add(1).assign({4, 5});
    s->recognition.watched_barriers.push_back({0x51, 0x80});
    record = &*s;
  }
  frame::drop_list(a);
  EXPECT_FALSE(frame::find_list(a));
  frame::LockedList s = frame::list_state(b);
  EXPECT_EQ(&*s, record) << "the dropped record is used again";
  EXPECT_FALSE(s->enabled_at_reset);
  EXPECT_TRUE(s->pushes.compute_push_constants.empty());
  EXPECT_TRUE(s->recognition.watched_barriers.empty());
}

// This thread's cache still names the record of a list it dropped when another thread's new list
// takes that record; a new list at the old address must get a record of its own.
TEST_F(ListTableTest, AStaleCacheNeverReachesTheRecordsNewOwner) {
  const host::command_list* a = list_at(0x4000);
  const host::command_list* b = list_at(0x5000);
  frame::list_state(a)->bindings.viewport[0] = 1;  // this thread's last list: a
  frame::drop_list(a);
  std::thread other([&] { frame::list_state(b)->bindings.viewport[0] = 2; });  // takes a's old record
  other.join();

  EXPECT_FALSE(frame::find_list(a)) << "the cache names a record that is b's now";
  frame::list_state(a)->bindings.viewport[0] = 3;  // a new list at a's old address
  EXPECT_EQ(frame::find_list(b)->bindings.viewport[0], 2.0f);
  EXPECT_EQ(frame::find_list(a)->bindings.viewport[0], 3.0f);
  EXPECT_EQ(frame::live_list_count(), 2u);
}

// The Details line's "waited for the lists' lock" counts waits for a list's own lock: the
// submitting thread holds a list while its recording thread wants it.
TEST_F(ListTableTest, AWaitForAListsLockIsCountedWhileMeasuring) {
  const host::command_list* a = list_at(0x7000);
  frame::list_state(a);
  addon().base.timing.on.store(true);
  auto waits = [] {
    uint64_t n = 0;
    std::lock_guard<std::mutex> g(addon().base.timing.records_lock);
    for (const auto& r : addon().base.timing.records) n += r->counters[11].load();
    return n;
  };
  { frame::LockedList free_one = frame::find_list(a); }  // free: not a wait
  EXPECT_EQ(waits(), 0u);
  frame::LockedList held = frame::find_list(a);
  std::thread recording([&] { frame::list_state(a)->bindings.viewport[0] = 1; });
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  held.unlock();
  recording.join();
  EXPECT_EQ(waits(), 1u);
  EXPECT_EQ(frame::find_list(a)->bindings.viewport[0], 1.0f);
}

// A thread's cache outlives the add-on object whose record it names: a fresh object's table
// never follows it.
TEST_F(ListTableTest, AFreshAddOnObjectStartsWithNoRecords) {
  const host::command_list* a = list_at(0x6000);
  frame::list_state(a)->bindings.viewport[0] = 1;
  addon_reset();
  EXPECT_FALSE(frame::find_list(a));
  EXPECT_EQ(frame::list_state(a)->bindings.viewport[0], 0.0f);
}

}  // namespace
