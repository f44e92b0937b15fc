// Bound descriptor tables per command list: what bindings, resets and destruction leave in the
// list's record.
#include <gtest/gtest.h>

#include <vector>

#include "core/core_addon.hpp"
#include "support/addon_fixture.hpp"
#include "tracking/tracking_bound_tables.hpp"

namespace {

using Tables = std::vector<host::descriptor_table>;
constexpr uint32_t graphics = host::stage::all_graphics;
constexpr uint32_t compute = host::stage::compute;

class BoundTablesTest : public test::AddonTest {
 protected:
  void start() {
    ASSERT_TRUE(attach());
    device = host->create_device();
    list = host->create_command_list(device);
    record = tracking::bound_tables_of(list);
    ASSERT_NE(record, nullptr);
  }
  void bind(uint32_t stages, uint64_t layout, uint32_t first, const Tables& tables) {
    list->game_bind_descriptor_tables(stages, {layout}, first, static_cast<uint32_t>(tables.size()), tables.data());
  }
  Tables tables_of(uint32_t stages) {
    const tracking::BoundEntry* e = record->find(stages);
    return e == nullptr ? Tables{} : e->tables;
  }

  sim::Device* device = nullptr;
  sim::CommandList* list = nullptr;
  tracking::BoundTables* record = nullptr;
};

// ---- Bindings, as a sequence of steps on one list ----------------------------------------------

struct Bind {
  uint32_t stages;
  uint64_t layout;
  uint32_t first;
  Tables tables;
};

struct BindCase {
  const char* label;
  std::vector<Bind> binds;
  uint32_t stages;  // the entry looked at afterwards
  uint64_t layout;
  Tables expected;
};

class Bindings : public BoundTablesTest, public ::testing::WithParamInterface<BindCase> {};

TEST_P(Bindings, LeaveTheTablesByParameterIndex) {
  const BindCase& c = GetParam();
  start();
  for (const Bind& b : c.binds) bind(b.stages, b.layout, b.first, b.tables);
  const tracking::BoundEntry* e = record->find(c.stages);
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->layout.handle, c.layout);
  EXPECT_EQ(e->tables, c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Table, Bindings,
    ::testing::Values(
        BindCase{"first_two_count_two_on_empty",
                 {{graphics, 7, 2, {{0x22}, {0x33}}}},
                 graphics,
                 7,
                 {{0}, {0}, {0x22}, {0x33}}},
        BindCase{"later_binding_overwrites_and_never_shrinks",
                 {{graphics, 7, 0, {{0x1}, {0x2}, {0x3}}}, {graphics, 7, 1, {{0x9}}}},
                 graphics,
                 7,
                 {{0x1}, {0x9}, {0x3}}},
        BindCase{"another_layout_drops_earlier_tables",
                 {{compute, 7, 0, {{0x1}, {0x2}, {0x3}}}, {compute, 8, 1, {{0x9}}}},
                 compute,
                 8,
                 {{0}, {0x9}}},
        BindCase{"graphics_untouched_by_compute",
                 {{graphics, 7, 0, {{0x1}}}, {compute, 8, 0, {{0x2}, {0x3}}}},
                 graphics,
                 7,
                 {{0x1}}},
        BindCase{"compute_untouched_by_graphics",
                 {{compute, 8, 0, {{0x2}, {0x3}}}, {graphics, 7, 0, {{0x1}}}},
                 compute,
                 8,
                 {{0x2}, {0x3}}},
        BindCase{
            "no_tables_still_takes_the_layout", {{graphics, 7, 0, {{0x1}}}, {graphics, 9, 3, {}}}, graphics, 9, {}},
        // The event fuzzer's find: a first index of any value grew the list to it (4 billion
        // entries asked for). A root signature holds at most 64 parameters.
        BindCase{"up_to_the_64th_parameter_is_kept",
                 {{graphics, 7, 62, {{0x62}, {0x63}}}},
                 graphics,
                 7,
                 [] {
                   Tables kept(64);
                   kept[62] = {0x62};
                   kept[63] = {0x63};
                   return kept;
                 }()},
        BindCase{"past_the_64th_parameter_is_not_kept",
                 {{graphics, 7, 0, {{0x1}}}, {graphics, 7, 63, {{0x2}, {0x3}}}, {graphics, 7, 0xFFFFFFF0u, {{0x4}}}},
                 graphics,
                 7,
                 {{0x1}}}),
    [](const auto& p) { return std::string(p.param.label); });

TEST_F(BoundTablesTest, EntriesKeepTheOrderOfTheirFirstBinding) {
  start();
  bind(compute, 8, 0, {{0x2}});
  bind(graphics, 7, 0, {{0x1}});
  bind(compute | host::stage::vertex, 9, 0, {{0x3}});
  ASSERT_EQ(record->entries.size(), 3u);
  EXPECT_EQ(record->entries[0].stages, compute);
  EXPECT_EQ(record->entries[1].stages, graphics);
  EXPECT_EQ(record->entries[2].stages, compute | host::stage::vertex);
  EXPECT_EQ(record->find(host::stage::pixel), nullptr);  // looked up by the exact mask only
}

TEST_F(BoundTablesTest, AfterAResetNothingIsFoundUntilTheNextBinding) {
  start();
  bind(graphics, 7, 0, {{0x1}, {0x2}});
  bind(compute, 8, 0, {{0x3}});
  list->game_reset();
  EXPECT_TRUE(record->entries.empty());
  EXPECT_EQ(record->find(graphics), nullptr);
  bind(graphics, 7, 1, {{0x5}});
  EXPECT_EQ(tables_of(graphics), (Tables{{0}, {0x5}}));  // nothing left over from before the reset
  EXPECT_EQ(record->find(compute), nullptr);
}

TEST_F(BoundTablesTest, AListCreatedBeforeRegistrationIsSkipped) {
  sim::Device* d = host->create_device();
  sim::CommandList* early = host->create_command_list(d);
  ASSERT_TRUE(attach());
  Tables t = {{0x1}};
  early->game_bind_descriptor_tables(graphics, {7}, 0, 1, t.data());
  early->game_reset();
  EXPECT_EQ(tracking::bound_tables_of(early), nullptr);
  host->destroy_command_list(early);
}

TEST_F(BoundTablesTest, DestroyFreesTheRecordAndClearsThePrivateData) {
  start();
  bind(graphics, 7, 0, {{0x1}});  // this thread now has the record cached
  host->destroy_command_list(list);
  {
    std::lock_guard<std::mutex> g(addon().tracking.bound_tables.live_lock);
    EXPECT_TRUE(addon().tracking.bound_tables.live.empty());
  }
  // The next list (the simulated host may put it where the old one was) binds into a record of
  // its own, never into the freed one the cache named.
  list = host->create_command_list(device);
  record = tracking::bound_tables_of(list);
  ASSERT_NE(record, nullptr);
  bind(graphics, 8, 0, {{0x2}});
  EXPECT_EQ(tables_of(graphics), (Tables{{0x2}}));
}

TEST_F(BoundTablesTest, HandlersCountUnderBoundTables) {
  start();
  addon().base.timing.on.store(true);
  base::HandlerTiming* mine = base::thread_timing();
  auto& calls = mine->counters[base::category_count + static_cast<int>(base::Category::bound_tables)];
  const uint64_t before = calls.load();
  bind(graphics, 7, 0, {{0x1}});
  list->game_reset();
  addon().base.timing.on.store(false);
  EXPECT_EQ(calls.load() - before, 2u);
}

}  // namespace
