// The simulated game: the shaders it makes carry the hashes asked for, and a frame plays through.
#include <gtest/gtest.h>

#include "sim/sim_game.hpp"

namespace {

TEST(SimGame, BytecodeCarriesTheAskedHash) {
  const char check[] = "123456789";
  EXPECT_EQ(sim::crc32_of(check, 9), 0xCBF43926u);
  for (uint32_t h : {0x9A6F318Eu, 0x146B747Cu, 0x382CDBDBu, 0u, 0xFFFFFFFFu}) {
    for (size_t size : {4u, 5u, 96u}) {
      auto code = sim::bytecode_with_hash(h, size);
      EXPECT_EQ(code.size(), size);
      EXPECT_EQ(sim::crc32_of(code.data(), code.size()), h) << std::hex << h << " size " << size;
    }
  }
}

TEST(SimGame, FramePlaysOnSeveralThreads) {
  sim::Host host;
  sim::GameOptions o;
  o.threads = 4;
  o.filler_draws = 40;
  sim::Game game(host, o);
  game.play_frame();
  size_t draws = 0;
  for (auto* l : game.lists)
    for (const auto& c : l->commands()) draws += c.kind == sim::CommandKind::draw || c.kind == sim::CommandKind::draw_indexed;
  EXPECT_EQ(draws, 8u + 16u + 1u + 40u);
  EXPECT_EQ(game.frame, 1u);
}

}  // namespace
