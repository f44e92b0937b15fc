// The add-on attached to the simulated host, with the simulated game made on demand: the fixture
// of the frame analysis's tests.
#pragma once

#include <memory>
#include <string>

#include "frame/frame_command_list.hpp"
#include "sim/sim_game.hpp"
#include "support/addon_fixture.hpp"

namespace test {

class GameTest : public AddonTest {
 protected:
  void SetUp() override;
  void TearDown() override;

  sim::Game& make_game(const sim::GameOptions& options = {});
  // A copy of the list's record; false when it has none.
  bool record_of(sim::CommandList* list, frame::CommandListState* out);
  // A copy of the list's record, which must exist.
  frame::CommandListState record(sim::CommandList* list);
  size_t log_lines_containing(const std::string& part) const;

  std::unique_ptr<sim::Game> game_;
};

}  // namespace test
