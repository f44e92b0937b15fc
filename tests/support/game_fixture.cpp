#include "support/game_fixture.hpp"

#include "core/core_addon.hpp"
#include "core/core_timing.hpp"
#include "frame/frame_command_list.hpp"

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
  auto lock = core::lock_counted(addon().frame.lists_lock);
  const frame::CommandListState* s = frame::FindList_locked(list);
  if (s == nullptr) return false;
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

}  // namespace test
