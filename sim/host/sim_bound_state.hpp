// What a Direct3D 12 command list has bound at a point of its recording, worked out from the
// commands the simulated list kept: the one pipeline slot and the two roots (compute and
// graphics), each with its layout (the root signature) and its parameters. The GPU backend runs
// dispatches with it; tests ask it whether the game's dispatches and draws still see what the
// game bound after the add-on recorded its own work in between.
//
// Rules (Direct3D 12's, as the host's command list sets them):
// - bind_pipeline replaces the pipeline (graphics and compute pipelines share the one slot) and
//   leaves both roots alone.
// - A table bind, a descriptor push or a constants push sets a parameter of the compute root when
//   its stage mask has the compute stage, of the graphics root when it has a graphics stage, of
//   both when it has both.
// - Setting a parameter with a layout other than the root's changes the root's layout first,
//   which clears every parameter the root had (a new root signature).
// - A descriptor push replaces the whole parameter; a constants push writes its values from
//   `first` on and keeps the others.
//
// Pitfall: a list starts with nothing bound; state does not carry over from one list to another.
//
// ComputeParamsSet follows the same rules for the compute root alone, as bits, cheaply enough to
// be kept while commands are recorded: the simulated list checks each of the add-on's dispatches
// with it (a parameter that nothing set since its layout was bound is stale or undefined in
// Direct3D 12: garbage, or a page fault and a removed device).
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "platform/host_api.hpp"
#include "sim/host/sim_command_list.hpp"

namespace sim {

struct BoundParam {
  enum class Kind : uint8_t { table, descriptors, constants };
  Kind kind = Kind::table;                                      // what the parameter holds
  uint64_t table = 0;                                           // table: the descriptor table
  host::descriptor_type type = host::descriptor_type::sampler;  // descriptors: their type
  uint32_t first = 0;                                           // descriptors: first descriptor of the range written
  std::vector<uint64_t> handles;                                // descriptors: views or samplers
  std::vector<host::buffer_range> ranges;                       // descriptors: constant buffers
  std::vector<uint32_t> values;                                 // constants: 32-bit values from the first on
};
bool operator==(const BoundParam& a, const BoundParam& b);

struct BoundRoot {
  uint64_t layout = 0;                    // the root signature the parameters belong to
  std::map<uint32_t, BoundParam> params;  // by parameter index
};
bool operator==(const BoundRoot& a, const BoundRoot& b);

struct BoundState {
  uint64_t pipeline = 0;  // the one pipeline slot
  BoundRoot compute;      // the compute root
  BoundRoot graphics;     // the graphics root

  // Applies one recorded command (commands that bind nothing change nothing).
  void apply(const Command& command);
};

// Why a dispatch whose pipeline has layout `layout` of `count` parameters may read a parameter
// that nothing set since that layout was bound, given what `s` holds; empty when every one is
// set.
std::string unset_parameters(const ComputeParamsSet& s, uint64_t layout, uint32_t count, uint64_t fixed_params = 0);

// One of the game's dispatches or draws, with what it sees and what the game bound for it.
struct GameUse {
  size_t command = 0;                        // its index among the list's commands
  CommandKind kind = CommandKind::dispatch;  // dispatch, draw or draw_indexed
  BoundState seen;                           // after every command recorded before it
  BoundState game;                           // after the game's own commands before it alone
};

// Every dispatch and draw of the game among `commands`, in order.
std::vector<GameUse> game_uses(const std::vector<Command>& commands);

// One line for each way the use sees other than the game bound: the pipeline, and the compute
// root for a dispatch or the graphics root for a draw (layout, then each parameter). Empty when
// the use sees the game's own state.
std::vector<std::string> state_differences(const GameUse& use);

}  // namespace sim
