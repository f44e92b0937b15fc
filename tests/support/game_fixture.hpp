// The add-on attached to the simulated host, with the simulated game made on demand: the fixture
// of the frame analysis's tests.
#pragma once

#include <memory>
#include <string>

#include "frame/frame_command_list.hpp"
#include "renderer/renderer_constants.hpp"
#include "sim/game/sim_game.hpp"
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
  // Marks the light as recorded into the list with these constants at this slot, as the
  // injection point does after a render, so that the list's execute rewrites them.
  void set_light_constants(sim::CommandList* list, uint64_t slot, const renderer::Constants& constants);

  std::unique_ptr<sim::Game> game_;
};

}  // namespace test
