/*
 * Prices one SPIR-V instruction at a time for a single function, as a Cost split by hardware unit.
 * Constructing InstructionCosts walks the function's blocks and records how often each id is used
 * and which buffer accesses continue an earlier one; after that, pricing only reads this state.
 * Pricing starts in of(), which takes the plain per-lane figure from lanes() (and from ext() for
 * GLSL.std.450 calls) and then moves work that is the same in every lane to the uniform count. The
 * Cost operators let a caller sum, weight and subtract these figures.
 */
#include "tools/gpucost/gpucost_ops.hpp"

#include <cstring>

namespace gpucost {
namespace {

constexpr double integer_division = 20.0;  // instructions of a division by a value not a power of two
// Float operations per component, charged beside one special-function operation per component: an
// atan of a two-component vector comes to special 2 and fp 28.
constexpr double atan_fp = 14.0, atan2_fp = 18.0, asin_fp = 12.0, smoothstep_fp = 6.0;

Cost fp(double n) {
  Cost c;
  c.fp = n;
  return c;
}
Cost integer(double n) {
  Cost c;
  c.integer = n;
  return c;
}
// The special count comes first and the float count second, the reverse of the field order in
// Cost; swapping them still compiles.
Cost special(double n, double fp_ops) {
  Cost c;
  c.special = n;
  c.fp = fp_ops;
  return c;
}

// This and the range tests below rely on the SPIR-V opcode numbers being contiguous between the
// two ends, so they hold only while the constants keep the standard's values.
bool is_float_compare(uint16_t opcode) { return opcode >= op::FOrdEqual && opcode <= op::FUnordGreaterThanEqual; }
bool is_integer_compare(uint16_t opcode) { return opcode >= op::IEqual && opcode <= op::SLessThanEqual; }
bool is_image_read(uint16_t opcode) {
  return (opcode >= op::ImageSampleImplicitLod && opcode <= op::ImageSampleProjDrefExplicitLod) ||
         opcode == op::ImageFetch || opcode == op::ImageGather || opcode == op::ImageDrefGather ||
         opcode == op::ImageRead;
}
bool is_atomic(uint16_t opcode) { return opcode >= op::AtomicLoad && opcode <= op::AtomicXor; }

// Clearing the lowest set bit leaves 0 only for a power of two: 8 & 7 is 0, while 12 & 11 is 8.
// Zero is excluded first because it would pass the bit test; 1 counts as a power.
bool power_of_two(uint64_t v) { return v != 0 && (v & (v - 1)) == 0; }

}  // namespace

// A new field of Cost has to be added here and in operator*, since operator- is built from these
// two; a field left out would silently drop from totals.
Cost& Cost::operator+=(const Cost& o) {
  fp += o.fp;
  integer += o.integer;
  special += o.special;
  convert += o.convert;
  shared += o.shared;
  reads += o.reads;
  writes += o.writes;
  barriers += o.barriers;
  uniform += o.uniform;
  return *this;
}

Cost Cost::operator*(double w) const {
  Cost c = *this;
  c.fp *= w;
  c.integer *= w;
  c.special *= w;
  c.convert *= w;
  c.shared *= w;
  c.reads *= w;
  c.writes *= w;
  c.barriers *= w;
  c.uniform *= w;
  return c;
}

// Nothing is clamped at zero, so a field goes negative where the subtracted cost is larger.
Cost Cost::operator-(const Cost& o) const {
  Cost c = *this;
  c += o * -1.0;
  return c;
}

// The set of continued accesses holds the addresses of this function's instructions. The
// function's blocks must therefore stay in place while this object is used, and of() must be given
// those same instructions, since a copy would not be recognised as a continuation.
InstructionCosts::InstructionCosts(const Module& module, const Function& function)
    : module_(module), uniformity_(module, function) {
  auto count = [&](const Instruction& in) {
    for (uint32_t id : in.operands) ++uses_[id];
  };
  for (const Block& b : function.blocks) {
    for (const Instruction& in : b.body) count(in);
    // Merge and terminator operands count as uses too: a product that is added once and also
    // returned has two uses, so it must not fuse into the add.
    count(b.merge);
    count(b.terminator);
    // Buffer words at an index and up to three after it, in one block: one vector access.
    std::map<std::pair<uint16_t, uint32_t>, bool> begun;  // (load or store, base index) seen
    for (const Instruction& in : b.body) {
      if ((in.opcode != op::Load && in.opcode != op::Store) || in.operands.empty()) continue;
      bool buffer = false, dynamic = false;
      pointer_storage(in.operands[0], &buffer, &dynamic);
      uint32_t base = 0;
      // A returned index of 0 can mean "no index" because SPIR-V ids are never 0.
      if (!buffer || buffer_index(in, &base) == 0) continue;
      // The first access with a given base stays out of the set and carries the charge; later ones
      // are free. Loads at i, i+1, i+2 and i+3 all have base i, so they cost 1 + 0 + 0 + 0 reads.
      // Loads and stores are keyed apart, and the map starts anew in each block.
      if (!begun.emplace(std::make_pair(in.opcode, base), true).second) continued_.insert(&in);
    }
  }
}

// A struct counts the sum of its members, recursively, so one with a three-component vector and a
// scalar gives 4. An unknown type counts as 1.
uint32_t InstructionCosts::components(uint32_t type) const {
  const auto t = module_.types.find(type);
  if (t == module_.types.end()) return 1;
  if (t->second.opcode == op::TypeStruct) {
    uint32_t n = 0;
    for (uint32_t m : t->second.members) n += components(m);
    return n;
  }
  return t->second.components;
}

bool InstructionCosts::precise(uint32_t id) const {
  const auto d = module_.decorations.find(id);
  return d != module_.decorations.end() && (d->second & decoration::no_contraction) != 0;
}

// Needed where the result type hides the size of the work: a dot product yields a scalar but works
// on whole vectors. The fallback is used when the id is neither an instruction's result nor a
// typed constant.
double InstructionCosts::operand_components(uint32_t id, double otherwise) const {
  if (const Instruction* d = def(id)) return components(d->type);
  const auto c = module_.constant_types.find(id);
  return c != module_.constant_types.end() ? components(c->second) : otherwise;
}

// Leaves the value untouched when the id is not a known constant, so callers must test the result
// first.
bool InstructionCosts::constant(uint32_t id, uint64_t* value) const {
  const auto c = module_.constants.find(id);
  if (c == module_.constants.end()) return false;
  *value = c->second;
  return true;
}

const Instruction* InstructionCosts::def(uint32_t id) const {
  const auto d = module_.defs.find(id);
  return d == module_.defs.end() ? nullptr : d->second;
}

// The storage class a pointer points into, whether that is a buffer (a BufferBlock struct or
// storage-buffer memory) and whether an index on the way is not a constant.
uint32_t InstructionCosts::pointer_storage(uint32_t pointer, bool* buffer, bool* dynamic) const {
  *buffer = false;
  *dynamic = false;
  // Follows access chains back to the variable they start from. The limit ends the walk on a very
  // deep or circular chain, which then counts as a lane's own memory.
  for (int depth = 0; depth < 16; ++depth) {
    const auto v = module_.variables.find(pointer);
    if (v != module_.variables.end() && v->second.type != 0) {
      const auto pt = module_.types.find(v->second.type);
      if (pt != module_.types.end()) {
        // The variable's type is a pointer, so the BufferBlock decoration is looked up on the type
        // it points to.
        const auto decorations = module_.decorations.find(pt->second.element);
        *buffer = v->second.storage == storage::StorageBuffer ||
                  (decorations != module_.decorations.end() && (decorations->second & decoration::buffer_block) != 0);
      }
      return v->second.storage;
    }
    const Instruction* d = def(pointer);
    // A pointer that comes from anything but an access chain is treated as the lane's own memory,
    // which makes its loads and stores free.
    if (d == nullptr || (d->opcode != op::AccessChain && d->opcode != op::InBoundsAccessChain) || d->operands.empty())
      return storage::Function;
    uint64_t ignored = 0;
    // Operand 0 is the base pointer and the rest are indices. The flag is kept across nested
    // chains, so one varying index anywhere on the way is enough.
    for (size_t i = 1; i < d->operands.size(); ++i)
      if (!constant(d->operands[i], &ignored)) *dynamic = true;
    pointer = d->operands[0];
  }
  return storage::Function;
}

// The word index of a buffer access, and in `base` the index it counts from: the index itself, or
// for an index + 1, 2 or 3 (how a Load4 or Store4 of a byte-address buffer comes out of
// glslang) the index it adds to. 0 when the access has no index.
uint32_t InstructionCosts::buffer_index(const Instruction& in, uint32_t* base) const {
  const Instruction* d = def(in.operands[0]);
  if (d == nullptr || (d->opcode != op::AccessChain && d->opcode != op::InBoundsAccessChain) || d->operands.size() < 2)
    return 0;
  const uint32_t index = d->operands.back();
  *base = index;
  const Instruction* add = def(index);
  if (add != nullptr && add->opcode == op::IAdd && add->operands.size() >= 2) {
    // The constant may stand on either side of the add. An index of i + 2 gives base i; i + 4
    // keeps its own id as the base and so begins a new vector access.
    for (size_t i = 0; i < 2; ++i) {
      uint64_t v = 0;
      if (constant(add->operands[i], &v) && v >= 1 && v <= 3) *base = add->operands[1 - i];
    }
  }
  return index;
}

Cost InstructionCosts::ext(const Instruction& in) const {
  const double n = components(in.type);
  // Operand 0 names the instruction set, operand 1 the function's number, and the arguments start
  // at operand 2.
  const uint32_t number = in.operands.size() > 1 ? in.operands[1] : 0;
  const double m = in.operands.size() > 2 ? operand_components(in.operands[2], n) : n;  // the first argument's size
  // True when the operand equals the wanted value in every component. A composite constant is
  // split into its parts, and the low 32 bits of each are reinterpreted as a float, so this fits
  // 32-bit floats.
  auto constant_all = [&](size_t operand, double want) {
    if (in.operands.size() <= operand) return false;
    const uint32_t id = in.operands[operand];
    std::vector<uint32_t> parts = {id};
    const auto composite = module_.composites.find(id);
    if (composite != module_.composites.end()) parts = composite->second;
    for (uint32_t p : parts) {
      uint64_t bits = 0;
      if (!constant(p, &bits)) return false;
      float f = 0;
      const uint32_t b32 = static_cast<uint32_t>(bits);
      std::memcpy(&f, &b32, sizeof(f));
      if (f != static_cast<float>(want)) return false;
    }
    return true;
  };
  switch (number) {
    case glsl::FAbs:
      return {};
    case glsl::SAbs:
      return integer(n);
    case glsl::FSign:
      return fp(2 * n);
    case glsl::SSign:
      return integer(2 * n);
    case glsl::Round:
    case glsl::RoundEven:
    case glsl::Trunc:
    case glsl::Floor:
    case glsl::Ceil:
    case glsl::FMin:
    case glsl::FMax:
    case glsl::NMin:
    case glsl::NMax:
    case glsl::Fma:
    case glsl::Ldexp:
      return fp(n);
    case glsl::Fract:
    case glsl::FMix:
    case glsl::Step:
      return fp(2 * n);
    case glsl::Sin:
    case glsl::Cos:
    case glsl::Exp:
    case glsl::Log:
      return special(n, n);
    case glsl::Tan:
      return special(3 * n, 2 * n);
    case glsl::Asin:
    case glsl::Acos:
      return special(n, asin_fp * n);
    case glsl::Atan:
      return special(n, atan_fp * n);
    case glsl::Atan2:
      return special(n, atan2_fp * n);
    case glsl::Pow:
      return special(2 * n, n);
    case glsl::Exp2:
    case glsl::Log2:
    case glsl::Sqrt:
    case glsl::InverseSqrt:
      return special(n, 0);
    case glsl::UMin:
    case glsl::UMax:
    case glsl::SMin:
    case glsl::SMax:
      return integer(n);
    case glsl::UClamp:
    case glsl::SClamp:
      return integer(2 * n);
    case glsl::FClamp:
    case glsl::NClamp:
      // Operands 3 and 4 are the lower and upper bound. Any other bounds cost a minimum and a
      // maximum: 6 float operations for three components.
      if (constant_all(3, 0.0) && constant_all(4, 1.0)) return {};  // saturate: an operand modifier
      return fp(2 * n);
    case glsl::SmoothStep:
      return special(n, smoothstep_fp * n);
    case glsl::Length:
      // The result is a scalar, so the size comes from the argument: a three-component length is 3
      // float operations for the dot product and 1 square root. Distance adds the subtraction,
      // giving 6 and 1.
      return special(1, m);
    case glsl::Distance:
      return special(1, 2 * m);
    case glsl::Normalize:
      return special(1, 2 * n);
    case glsl::Cross:
      return fp(6);
    case glsl::Reflect:
      return fp(3 * n + 1);
    case glsl::FindILsb:
    case glsl::FindSMsb:
    case glsl::FindUMsb: {
      Cost c;
      c.convert = n;
      return c;
    }
    default:
      return fp(n);
  }
}

Cost InstructionCosts::of(const Instruction& in) const {
  Cost c = lanes(in);
  // Memory accesses and barriers stay charged to the lanes even when their result is uniform:
  // ops() leaves those fields out, so moving them to the uniform count would lose them.
  const bool memory = c.reads != 0 || c.writes != 0 || c.shared != 0 || c.barriers != 0;
  const uint16_t opcode = in.opcode;
  bool same_in_every_lane = in.result != 0 && uniformity_.uniform(in.result) && in.opcode != op::FunctionCall;
  // Branches and switches have no result to look up, so their condition or selector, operand 0,
  // decides instead.
  if ((opcode == op::BranchConditional || opcode == op::Switch) && !in.operands.empty())
    same_in_every_lane = uniformity_.uniform(in.operands[0]);
  if (same_in_every_lane && !memory) {
    Cost u;
    u.uniform = c.ops();
    return u;
  }
  // Reached only when the quotient itself varies. Three components over a uniform divisor cost fp
  // 3 and uniform 3, instead of fp 3 and special 3 for the lanes.
  if (opcode == op::FDiv && in.operands.size() > 1 && uniformity_.uniform(in.operands[1])) {
    Cost d = fp(in.type != 0 ? components(in.type) : 1);  // times the warp's reciprocal
    d.uniform = c.special;
    return d;
  }
  return c;
}

Cost InstructionCosts::lanes(const Instruction& in) const {
  const double n = in.type != 0 ? components(in.type) : 1;
  const std::vector<uint32_t>& o = in.operands;
  const uint16_t opcode = in.opcode;
  // The opcode ranges are tested before the switch, so a case added below for one of these opcodes
  // would never be reached.
  if (is_float_compare(opcode)) return fp(n);
  if (is_integer_compare(opcode)) return integer(n);
  if (is_image_read(opcode)) {
    Cost c;
    c.reads = 1;
    return c;
  }
  // An atomic on a buffer counts as one write whatever it does, a plain atomic load included.
  if (is_atomic(opcode)) {
    bool buffer = false, dynamic = false;
    const uint32_t s = o.empty() ? storage::Function : pointer_storage(o[0], &buffer, &dynamic);
    Cost c;
    if (s == storage::Workgroup) c.shared = 1;
    if (buffer) c.writes = 1;
    return c;
  }
  switch (opcode) {
    case op::FAdd:
    case op::FSub: {
      if (precise(in.result)) return fp(n);
      for (uint32_t id : o) {
        const Instruction* d = def(id);
        const auto u = uses_.find(id);
        // The product keeps its own charge and only the add becomes free. With a*b + c*d one
        // product fuses and the other stays separate, 2 operations a component in all. A product
        // used elsewhere has to be computed anyway, so the add is then charged.
        if (d != nullptr && (d->opcode == op::FMul || d->opcode == op::VectorTimesScalar) && d->type == in.type &&
            u != uses_.end() && u->second == 1 && !precise(id))
          return {};  // a multiply-add
      }
      return fp(n);
    }
    case op::FMul:
    case op::VectorTimesScalar:
    case op::MatrixTimesScalar:
      return fp(n);
    case op::FDiv:
      return special(n, n);
    case op::FRem:
    case op::FMod:
      return special(n, 3 * n);
    case op::FNegate:
      return {};
    case op::MatrixTimesVector:
    case op::VectorTimesMatrix:
      return fp(o.empty() ? 4 * n : operand_components(o[0], 4 * n));
    case op::MatrixTimesMatrix:
      return fp(4 * n);
    case op::Dot:
      return fp(o.empty() ? 3 : operand_components(o[0], 3));
    case op::IAdd:
    case op::ISub:
    case op::IMul:
    case op::SNegate:
    case op::ShiftRightLogical:
    case op::ShiftRightArithmetic:
    case op::ShiftLeftLogical:
    case op::BitwiseOr:
    case op::BitwiseXor:
    case op::BitwiseAnd:
    case op::Not:
    case op::BitFieldInsert:
    case op::BitFieldSExtract:
    case op::BitFieldUExtract:
    case op::LogicalEqual:
    case op::LogicalNotEqual:
    case op::LogicalOr:
    case op::LogicalAnd:
    case op::LogicalNot:
    case op::Select:
      return integer(n);
    case op::BitReverse:
    case op::BitCount: {
      Cost c;
      c.convert = n;
      return c;
    }
    case op::UDiv:
    case op::SDiv:
    case op::UMod:
    case op::SRem:
    case op::SMod: {
      uint64_t divisor = 0;
      // A constant power of two costs one operation a component, so dividing by 8 is 1 while
      // dividing a scalar by 12 is 20. A divisor not known here takes the long sequence as well.
      if (o.size() > 1 && constant(o[1], &divisor) && power_of_two(divisor)) return integer(n);
      return integer(integer_division * n);
    }
    case op::Any:
    case op::All: {
      const double m = o.empty() ? 2 : operand_components(o[0], 2);
      // Joining m flags takes m - 1 logic operations: 2 for three components, none for one.
      return integer(m > 1 ? m - 1 : 0);
    }
    case op::IsNan:
    case op::IsInf:
      return fp(n);
    case op::ConvertFToU:
    case op::ConvertFToS:
    case op::ConvertSToF:
    case op::ConvertUToF: {
      Cost c;
      c.convert = n;
      return c;
    }
    case op::UConvert:
    case op::SConvert:
      return integer(n);
    case op::FConvert:
      return fp(n);
    case op::Load: {
      bool buffer = false, dynamic = false;
      const uint32_t s = o.empty() ? storage::Function : pointer_storage(o[0], &buffer, &dynamic);
      Cost c;
      if (s == storage::Workgroup) c.shared = n;
      // The buffer test has to come first: a BufferBlock struct lives in the Uniform storage class
      // and would otherwise be priced as a constant-buffer load.
      if (buffer) {
        c.reads = continued_.count(&in) != 0 ? 0 : 1;
      } else if ((s == storage::Uniform || s == storage::PushConstant) && dynamic) {
        c.integer = 1;
      }
      return c;
    }
    case op::Store: {
      bool buffer = false, dynamic = false;
      const uint32_t s = o.empty() ? storage::Function : pointer_storage(o[0], &buffer, &dynamic);
      Cost c;
      // A store has no result type, so n is 1 here and the word count has to come from the stored
      // value, operand 1.
      if (s == storage::Workgroup) c.shared = o.size() > 1 ? operand_components(o[1], 1) : 1;
      if (buffer) c.writes = continued_.count(&in) != 0 ? 0 : 1;
      return c;
    }
    case op::ImageWrite: {
      Cost c;
      c.writes = 1;
      return c;
    }
    case op::ImageQuerySize:
    case op::ImageQuerySizeLod:
    case op::ImageQueryLevels:
      return integer(1);
    case op::ControlBarrier: {
      Cost c;
      c.barriers = 1;
      return c;
    }
    case op::BranchConditional:
    case op::Switch:
      return integer(1);
    case op::ExtInst:
      // Calls into other extended instruction sets cost nothing, as their numbers mean something
      // else than the GLSL ones.
      if (!o.empty() && o[0] == module_.glsl_std) return ext(in);
      return {};
    case op::Phi:
    case op::CompositeConstruct:
    case op::CompositeExtract:
    case op::CompositeInsert:
    case op::VectorShuffle:
    case op::CopyObject:
    case op::Bitcast:
    case op::AccessChain:
    case op::InBoundsAccessChain:
    case op::SampledImage:
    case op::Image:
    case op::Undef:
    case op::Variable:
    case op::Branch:
    case op::Return:
    case op::ReturnValue:
    case op::Kill:
    case op::Unreachable:
    case op::TerminateInvocation:
    case op::MemoryBarrier:
    // Only the call itself is free here; the work of the called function is not part of this
    // figure.
    case op::FunctionCall:
    case op::LoopMerge:
    case op::SelectionMerge:
    case 0:
      return {};
    default:
      // An opcode with no result type falls through as free, so a new kind of store or barrier
      // needs its own case to be counted.
      return in.type != 0 ? integer(n) : Cost{};  // not known to the model: one operation a component
  }
}

}  // namespace gpucost
