#include "tools/gpucost/gpucost_cards.hpp"

#include <algorithm>

namespace gpucost {

// NVIDIA's figures for the GeForce RTX 4060 (AD107: 24 SMs, 3072 CUDA cores, 2460 MHz boost, 96
// texture units, 128-bit GDDR6 at 17 Gbps); the rates a clock per SM are those of compute
// capability 8.9 in the CUDA C++ Programming Guide's table of arithmetic instructions (128
// float, 64 integer, 16 special-function and 16 conversion results).
const Card rtx4060 = {"rtx4060", "GeForce RTX 4060 class", 24, 2.46, 128, 64, 16, 16, 32, 4, 272, 4};

// AMD's figures for the Radeon RX 6700 XT (Navi 22: 40 compute units, 2560 stream processors,
// 2581 MHz boost, 160 texture units, 192-bit GDDR6 at 16 Gbps); a compute unit's two SIMD32 run
// float, integer and conversion operations at full rate and transcendental ones at a quarter.
const Card rx6700xt = {"rx6700xt", "Radeon RX 6700 XT class", 40, 2.581, 64, 64, 16, 64, 32, 4, 384, 4};

PassTime price_pass(const Card& card, const PassWork& work) {
  PassTime t;
  const double lanes = static_cast<double>(work.groups) * work.group_lanes;
  const Cost& c = work.per_lane;
  t.lane_ops = c.ops() * lanes;
  t.reads = c.reads * lanes;
  const double hz = card.clock_ghz * 1e9;
  const double used = std::min<double>(static_cast<double>(work.groups), card.multiprocessors);
  if (used <= 0) return t;
  // Clocks per multiprocessor for all lanes' work, by the busiest unit.
  const double clocks = std::max({c.ops() / card.lanes, c.integer / card.integer_lanes, c.special / card.special_lanes,
                                  c.convert / card.convert_lanes, c.shared / card.shared_words}) *
                        lanes / used;
  double arithmetic_s = clocks / hz;
  // On the slowest warp's path the work done once a warp waits its turn too.
  if (static_cast<double>(work.groups) < card.multiprocessors)
    arithmetic_s = std::max(arithmetic_s, (c.ops() + c.uniform) * card.dependent_cycles / hz);
  t.arithmetic_ms = arithmetic_s * 1e3;
  t.texture_ms = t.reads / (used * card.texture_units * hz) * 1e3;
  t.memory_ms = work.bytes / (card.bandwidth_gbs * 1e9) * 1e3;
  const double most = std::max({t.arithmetic_ms, t.texture_ms, t.memory_ms});
  t.bound = most == t.texture_ms ? "texture" : most == t.memory_ms ? "memory" : "arithmetic";
  t.estimate_ms = most / derating;
  return t;
}

}  // namespace gpucost
