// What one SPIR-V instruction costs a lane, by the unit of a graphics card that does the work.
//
// The units: `fp` 32-bit float arithmetic, compares, minima and maxima; `integer` integer and
// logic operations, selects and branches; `special` the special-function unit's reciprocals,
// square roots, exponentials, logarithms, sines and cosines; `convert` conversions between floats
// and integers and bit scans (on an RTX 4060 class card they run at a quarter of the integer
// rate); `shared` words moved to and from group-shared memory. A vector operation counts once per
// component. Texel reads count once each (a Gather is one read), so do buffer loads (a Load4,
// four word loads in SPIR-V at an index and the three after it in one block, is one read), image
// and buffer writes (a Store4 likewise one), and barriers.
//
// Rules, each an approximation of what a GPU compiler makes of the instruction (a card's own
// compiler does not publish its output; these are the usual code sequences):
// - Register moves cost nothing: OpPhi, composite construction and extraction, shuffles, copies,
//   bit casts, access chains, loads and stores of a lane's own variables, loads of constant-buffer
//   fields at fixed offsets.
// - A float negation or absolute value is an operand modifier (free), and so is a clamp to 0..1
//   (saturate). A float add whose operand is a multiply used only there fuses into a multiply-add:
//   the add is free (not where either is `precise`, NoContraction in SPIR-V).
// - A division is a reciprocal and a multiply; sqrt, rsqrt, exp2, log2, sin and cos one special
//   function each (exp, log, sin and cos with a multiply for the base or the range); pow is log2,
//   a multiply and exp2; tan is sin, cos and a division; atan (no hardware for it) is a
//   reciprocal and about 14 multiply-adds, compares and selects, atan2 about 18.
// - An integer division or remainder by a power of two is one shift or mask; by anything else
//   about 20 instructions.
// - A constant-buffer load at a varying offset is one integer operation (the constant cache).
// - Work on values that are the same in every lane (gpucost_uniform.hpp) is done once a warp and
//   counted apart (`uniform`), not as the lanes' operations; so is a branch on such a value. A
//   division by such a value is one multiply (its reciprocal is the warp's).
#pragma once

#include <cstdint>
#include <map>
#include <set>

#include "tools/gpucost/gpucost_spirv.hpp"
#include "tools/gpucost/gpucost_uniform.hpp"

namespace gpucost {

struct Cost {
  double fp = 0;        // float operations
  double integer = 0;   // integer, logic, select, branch
  double special = 0;   // special-function unit
  double convert = 0;   // conversions and bit scans
  double shared = 0;    // words of group-shared memory read or written (atomics one each)
  double reads = 0;     // texel reads and buffer loads
  double writes = 0;    // image and buffer writes, buffer atomics
  double barriers = 0;  // group barriers
  double uniform = 0;   // operations on values the same in every lane: once a warp, not priced

  // Arithmetic, logic and conversion operations of the lanes: what the hand counts call operations.
  double ops() const { return fp + integer + special + convert; }
  Cost& operator+=(const Cost& o);
  Cost operator*(double w) const;
  Cost operator-(const Cost& o) const;
};

// The instructions' costs in one function of the module: the uses of each result are counted
// once, for the multiply-add rule and for the loads that a Load4 merges.
class InstructionCosts {
 public:
  InstructionCosts(const Module& module, const Function& function);
  Cost of(const Instruction& in) const;

 private:
  const Module& module_;
  std::map<uint32_t, uint32_t> uses_;       // result id -> how many operands name it
  Uniformity uniformity_;                   // which results are the same in every lane
  std::set<const Instruction*> continued_;  // buffer accesses that continue a vector access before them

  uint32_t components(uint32_t type) const;
  double operand_components(uint32_t id, double otherwise) const;
  bool precise(uint32_t id) const;
  bool constant(uint32_t id, uint64_t* value) const;
  const Instruction* def(uint32_t id) const;
  uint32_t pointer_storage(uint32_t pointer, bool* buffer, bool* dynamic) const;
  uint32_t buffer_index(const Instruction& in, uint32_t* base) const;
  Cost ext(const Instruction& in) const;
  Cost lanes(const Instruction& in) const;
};

}  // namespace gpucost
