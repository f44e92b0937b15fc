#include "support/game_fixture.hpp"

#include <cstring>

#include "core/core_addon.hpp"
#include "frame/frame_list_table.hpp"

namespace test {

void GameTest::SetUp() {
  AddonTest::SetUp();
  ASSERT_TRUE(attach());
}

void GameTest::TearDown() {
  game_.reset();
  AddonTest::TearDown();
}

sim::Game& GameTest::make_game(const sim::GameOptions& options) {
  game_ = std::make_unique<sim::Game>(*host, options);
  return *game_;
}

bool GameTest::record_of(sim::CommandList* list, frame::CommandListState* out) {
  frame::LockedList s = frame::find_list(list);
  if (!s) return false;
  *out = *s;
  return true;
}

frame::CommandListState GameTest::record(sim::CommandList* list) {
  frame::CommandListState s;
  EXPECT_TRUE(record_of(list, &s)) << "the list has no record";
  return s;
}

size_t GameTest::log_lines_containing(const std::string& part) const {
  size_t n = 0;
  for (const auto& l : host->log()) n += l.text.find(part) != std::string::npos;
  return n;
}

void GameTest::set_light_constants(sim::CommandList* list, uint64_t slot, const renderer::Constants& constants) {
  frame::LockedList s = frame::list_state(list);
  s->injection.light_constants_pending = true;
  s->injection.light_constants_slot = slot;
  static_assert(sizeof(s->injection.light_constants) == sizeof(constants));
  std::memcpy(static_cast<void*>(s->injection.light_constants), &constants, sizeof(constants));
}

}  // namespace test
