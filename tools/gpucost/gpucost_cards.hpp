// Graphics cards by their published figures, and the time of a compute pass on one: the largest
// of its arithmetic, texture and memory time, over a derating for what real shaders reach.
//
// A pass that fills the card (at least one group per multiprocessor) is priced by throughput:
// - arithmetic: the lanes' operations over the multiprocessors' issue rate, and no faster than
//   each unit's own rate (integer, special-function, conversion, group-shared memory);
// - texture: the reads at one texel a clock per texture unit;
// - memory: its unique bytes at the card's memory bandwidth.
// A pass of fewer groups than multiprocessors (the lights pass: one group) runs on the path of
// its slowest warp instead: every operation of a lane, the warp's uniform ones included, waits
// for the one before it, `dependent_cycles` each, and its reads and bytes are priced on the
// multiprocessors it has. (Its rules give the shares of that path: a branch any warp takes.)
// Work done once a warp (Cost::uniform) is not priced in a pass that fills the card: the scalar
// unit or uniform datapath does it beside the lanes.
#pragma once

#include <cstdint>
#include <string>

#include "tools/gpucost/gpucost_ops.hpp"

namespace gpucost {

struct Card {
  const char* name;          // as goal lines name it ("rtx4060")
  const char* title;         // as tables name it
  uint32_t multiprocessors;  // SMs or compute units
  double clock_ghz;          // boost clock
  double lanes;              // 32-bit float operations issued a clock, per multiprocessor
  double integer_lanes;      // integer and logic operations a clock
  double special_lanes;      // special-function results a clock
  double convert_lanes;      // conversions and bit scans a clock
  double shared_words;       // 4-byte words of group-shared memory a clock
  double texture_units;      // per multiprocessor, one texel read a clock each
  double bandwidth_gbs;      // memory, GB/s
  double dependent_cycles;   // clocks between two dependent operations of one warp
};

// GeForce RTX 4060 class: 24 SMs of 128 lanes (3072) at 2.46 GHz, 96 texture units, 272 GB/s.
extern const Card rtx4060;
// Radeon RX 6700 XT class: 40 compute units of 64 lanes (2560) at 2.581 GHz, 160 texture units,
// 384 GB/s.
extern const Card rx6700xt;

inline constexpr double derating = 0.75;  // the share of a card's figures a real shader reaches

struct PassWork {
  std::string name;          // the entry point
  uint64_t groups = 0;       // thread groups dispatched
  uint32_t group_lanes = 0;  // threads a group
  Cost per_lane;             // a lane's work, as counted
  double bytes = 0;          // unique memory traffic
};

struct PassTime {
  double lane_ops = 0;       // operations of all lanes
  double reads = 0;          // texel reads of all lanes
  double arithmetic_ms = 0;  // the operations at the card's rates (or on the slowest warp's path)
  double texture_ms = 0;     // the reads at the texture units' rate
  double memory_ms = 0;      // the bytes at the memory's bandwidth
  double estimate_ms = 0;    // the largest of the three over `derating`
  const char* bound = "";    // which of the three it is
};

PassTime price_pass(const Card& card, const PassWork& work);

}  // namespace gpucost
