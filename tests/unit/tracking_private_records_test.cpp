// The records the add-on attaches to host objects as private data (a list's bound tables, a
// device's descriptor tracker): the host keeps private data for the object's whole life, across
// add-on objects, so what a list or device carries is taken for its record only when it is one of
// the current add-on object's live records and names that very object.
#include <gtest/gtest.h>

#include <thread>

#include "core/core_addon.hpp"
#include "core/core_entry.hpp"
#include "sim/game/sim_game.hpp"
#include "support/game_fixture.hpp"
#include "tracking/tracking_bound_tables.hpp"
#include "tracking/tracking_descriptors.hpp"

namespace {

class PrivateRecordsTest : public test::GameTest {
 protected:
  // The record as a thread with nothing cached finds it.
  template <typename F>
  static const void* looked_up(F&& look_up) {
    const void* found = nullptr;
    std::thread([&] { found = look_up(); }).join();
    return found;
  }
};

struct RecordCase {
  const char* label;
  const void* (*record)(sim::Game& g, int which);  // the current object's record of the first or second object
  void (*carry)(sim::Game& g, uint64_t value);     // puts a value into the first object's private data
};

const RecordCase record_cases[] = {
    {"a list's bound tables",
     [](sim::Game& g, int which) -> const void* { return tracking::bound_tables_of(g.lists[which]); },
     [](sim::Game& g, uint64_t v) { g.lists[0]->set_private_data(tracking::bound_tables_id, v); }},
    {"a device's descriptor tracker",
     [](sim::Game& g, int which) -> const void* {
       return tracking::tracker_of(which == 0 ? static_cast<host::device*>(g.device)
                                              : static_cast<host::device*>(g.host.create_device()));
     },
     [](sim::Game& g, uint64_t v) { g.device->set_private_data(tracking::descriptor_tracker_id, v); }},
};

TEST_F(PrivateRecordsTest, AnEarlierAddOnObjectsRecordIsNeverFollowed) {
  sim::GameOptions o;
  o.threads = 2;  // two lists
  for (const RecordCase& c : record_cases) {
    SCOPED_TRACE(c.label);
    sim::Game& g = make_game(o);  // its objects made under the current add-on object
    const void* before = looked_up([&] { return c.record(g, 0); });
    ASSERT_NE(before, nullptr);
    // The host unloads the add-on and loads it again; the object made before still carries the
    // old add-on object's record (alive until the next replacement, then freed).
    core::on_process_detach();
    ASSERT_TRUE(attach());
    EXPECT_EQ(looked_up([&] { return c.record(g, 0); }), nullptr) << "the old object's record was taken";
    core::on_process_detach();
    ASSERT_TRUE(attach());
    EXPECT_EQ(looked_up([&] { return c.record(g, 0); }), nullptr) << "a freed record was taken";
  }
}

TEST_F(PrivateRecordsTest, TheCurrentObjectsRecordOfAnotherHostObjectIsNotTaken) {
  sim::GameOptions o;
  o.threads = 2;
  sim::Game& g = make_game(o);
  for (const RecordCase& c : record_cases) {
    SCOPED_TRACE(c.label);
    // As when memory of a freed record came back as the record of another list or device: the
    // first object carries a live record that is not its own.
    const void* other = looked_up([&] { return c.record(g, 1); });
    ASSERT_NE(other, nullptr);
    const void* own = looked_up([&] { return c.record(g, 0); });
    ASSERT_NE(own, nullptr);
    c.carry(g, reinterpret_cast<uintptr_t>(other));
    EXPECT_EQ(looked_up([&] { return c.record(g, 0); }), nullptr) << "another object's record was taken";
    c.carry(g, reinterpret_cast<uintptr_t>(own));
    EXPECT_EQ(looked_up([&] { return c.record(g, 0); }), own);
  }
}

}  // namespace
