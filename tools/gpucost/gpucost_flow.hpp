// The cost per lane of one entry point: its instructions' costs (gpucost_ops.hpp), each block
// weighted by how often a lane runs it, from the structured control flow of the module.
//
// How often a block runs:
// - A loop's body runs its trip count times for each entry into the loop. The count comes from
//   the table of rules (below) when a rule names the loop; else from the program itself when its
//   bounds are constants and nothing leaves it early (`for (uint k = 0u; k < 4u; ++k)` without a
//   break: 4). A loop that neither gives is counted LOUDLY (EntryCount::unknown): with its
//   constant bound when it has one (as if it never left early), else default_trips times.
// - A branch (an if, a conditional break, continue or early return) follows a rule's share: the
//   share of warps in which the condition holds for the lanes, so the arm the condition leads to
//   runs `share` times and the other `1 - share` times; what follows an early exit runs less by
//   the share that left. Without a rule both arms are counted in full (a warp whose lanes go both
//   ways runs both), and what follows an exit is counted in full too.
// - A switch with one target (how the inliner wraps a function with early returns) runs it.
//
// A rule names a construct by where it stands in the source (gpucost_source.hpp): the function
// that holds its line and a piece of the line's code, optionally inside an enclosing loop named
// the same way (a function inlined in two places gets a count for each). The share of a branch
// is that of the SPIR-V branch's first target, which glslang makes the if's own condition.
//
// Contract: count_entry never throws; it reports a missing entry point or a walk deeper than it
// follows through the error text.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "tools/gpucost/gpucost_ops.hpp"
#include "tools/gpucost/gpucost_source.hpp"
#include "tools/gpucost/gpucost_spirv.hpp"

namespace gpucost {

inline constexpr double default_trips = 8.0;  // a loop nobody knows, without a constant bound

// Where a construct stands: a piece of its line's code, and the function holding the line (empty:
// any function).
struct Place {
  std::string function;  // empty: any
  std::string text;      // a piece of the line's code, as SourceMap::code gives it
};

struct Rule {
  enum Kind { loop, branch };
  Kind kind = loop;  // what it names
  Place place;       // the construct
  Place within;      // an enclosing loop it must lie in; no text: anywhere
  double value = 0;  // loop: iterations per entry; branch: the share of warps whose condition holds
  std::string why;   // where the value comes from (printed beside the counts)
};

struct LoopCount {
  std::string function;                             // where the loop's line is
  std::string code;                                 // the line's code
  uint32_t line = 0;                                // its number
  std::string within;                               // the enclosing loops, outermost first ("F: code > G: code")
  double entries = 0;                               // how often a lane enters the loop
  double trips = 0;                                 // iterations per entry, as counted
  std::string source;                               // "rule", "program" (its constant bounds) or "UNKNOWN"
  int rule = -1;                                    // the rule that gave the count
  Cost per_iteration;                               // one iteration's cost (its nested loops included)
  std::map<std::string, Cost> per_iteration_parts;  // that cost by part of the program
};

struct BranchCount {
  std::string function;  // where the branch's if is
  std::string code;      // that line's code
  uint32_t line = 0;     // its number
  double entries = 0;    // how often a lane reaches the branch
  double share = -1;     // the share used; -1 when both ways were counted in full
  int rule = -1;         // the rule that gave the share
  double arm_ops = 0;    // the operations of its arms in all, as counted (their nested constructs too)
};

struct EntryCount {
  Cost total;                         // per lane
  std::map<std::string, Cost> parts;  // by part of the program (SourceMap::part)
  std::vector<LoopCount> loops;       // in the order the walk met them
  std::vector<BranchCount> branches;  // in the order the walk met them
  std::vector<std::string> unknown;   // loops no rule and no constant bound gave a count
  std::vector<int> rule_uses;         // per rule: the constructs it matched
};

bool count_entry(const Module& module, const SourceMap& source, const std::vector<Rule>& rules,
                 const std::string& entry_point, EntryCount* out, std::string* error);

}  // namespace gpucost
