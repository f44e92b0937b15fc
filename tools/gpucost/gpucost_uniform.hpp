// Which values of a function are the same in every lane of a warp (uniform) and which may differ
// (divergent), as a GPU's compiler finds them: uniform work is done once per warp (by a Radeon's
// scalar unit; by a GeForce's uniform datapath, or hoisted out of the lanes' loops), so the cost
// model does not price it as the lanes' work.
//
// A value is divergent when it comes from the lane's own ids (the thread and dispatch-thread ids
// and index), from a lane's own variables, an atomic's result or a call; when any operand is
// divergent; or, for an OpPhi, when lanes may reach its block along different paths: the merge of
// a branch whose condition is divergent, and the blocks that a divergent branch inside a
// construct leaves it for (a break's loop merge and header, a continue's target, the end of an
// inlined function left by an early return). Everything else (constants, constant-buffer fields,
// group ids, loads from one address of group-shared memory or a buffer, loop counters of loops
// that every lane runs alike) is uniform.
//
// Contract: the analysis is conservative where it cannot tell (a value it does not know is
// divergent); it never throws.
#pragma once

#include <cstdint>
#include <set>

#include "tools/gpucost/gpucost_spirv.hpp"

namespace gpucost {

class Uniformity {
 public:
  Uniformity(const Module& module, const Function& function);
  bool divergent(uint32_t id) const { return divergent_.count(id) != 0; }
  bool uniform(uint32_t id) const { return divergent_.count(id) == 0; }

 private:
  std::set<uint32_t> divergent_;  // result ids that may differ between the lanes of a warp
};

}  // namespace gpucost
