#include "tools/gpucost/gpucost_spirv.hpp"

namespace gpucost {
namespace {

constexpr uint32_t spirv_magic = 0x07230203u;
constexpr uint32_t header_words = 5;
constexpr uint32_t decoration_block = 2, decoration_buffer_block = 3, decoration_builtin = 11, decoration_binding = 33,
                   decoration_no_contraction = 42;

// Opcodes whose instructions have neither a result type nor a result id.
constexpr uint16_t no_result[] = {0,   2,   3,   4,   5,   6,   8,   10,  14,  15,  16,  17,  39,   56,   62,  63,
                                  64,  71,  72,  74,  75,  99,  218, 219, 220, 221, 224, 225, 228,  246,  247, 249,
                                  250, 251, 252, 253, 254, 255, 256, 257, 317, 330, 331, 332, 4416, 5632, 5633};

// The debug instructions: two compiles with and without debug information differ only in these.
constexpr uint16_t debug_opcodes[] = {
    op::SourceContinued, op::Source, op::SourceExtension, op::Name,           op::MemberName,
    op::String,          op::Line,   op::NoLine,          op::ModuleProcessed};

template <size_t n>
bool listed(const uint16_t (&list)[n], uint16_t opcode) {
  for (uint16_t o : list)
    if (o == opcode) return true;
  return false;
}

// Opcodes whose instructions have a result id but no result type: the types, OpString, the
// import of an extended instruction set, OpLabel, OpDecorationGroup.
bool has_result_only(uint16_t opcode) {
  if (opcode >= op::TypeVoid && opcode <= 38) return true;  // OpTypeVoid .. OpTypePipe, not OpTypeForwardPointer
  return opcode == op::String || opcode == op::ExtInstImport || opcode == op::Label || opcode == op::DecorationGroup ||
         opcode == 322 || opcode == 327;  // OpTypePipeStorage, OpTypeNamedBarrier
}

// A literal string's text (its words hold the bytes in order, ending with a NUL).
std::string literal_string(const std::vector<uint32_t>& words, size_t first) {
  std::string s;
  for (size_t i = first; i < words.size(); ++i) {
    for (int b = 0; b < 4; ++b) {
      const char c = static_cast<char>((words[i] >> (8 * b)) & 0xFFu);
      if (c == '\0') return s;
      s.push_back(c);
    }
  }
  return s;
}

bool is_terminator(uint16_t opcode) {
  return opcode == op::Branch || opcode == op::BranchConditional || opcode == op::Switch || opcode == op::Kill ||
         opcode == op::Return || opcode == op::ReturnValue || opcode == op::Unreachable ||
         opcode == op::TerminateInvocation;
}

void note_type(Module* m, const Instruction& in) {
  Type t;
  t.opcode = in.opcode;
  const std::vector<uint32_t>& o = in.operands;
  switch (in.opcode) {
    case op::TypeInt:
    case op::TypeFloat:
      t.width = o.empty() ? 32 : o[0];
      break;
    case op::TypeVector:
      if (o.size() >= 2) t.element = o[0], t.components = o[1];
      break;
    case op::TypeMatrix:
      if (o.size() >= 2) {
        t.element = o[0];
        const auto column = m->types.find(o[0]);
        t.components = o[1] * (column == m->types.end() ? 1 : column->second.components);
      }
      break;
    case op::TypeArray:
    case op::TypeRuntimeArray:
      if (!o.empty()) t.element = o[0];
      break;
    case op::TypeStruct:
      t.members = o;
      break;
    case op::TypePointer:
      if (o.size() >= 2) t.storage = o[0], t.element = o[1];
      break;
    default:
      break;
  }
  m->types[in.result] = t;
}

}  // namespace

bool read_module(const std::vector<uint32_t>& words, Module* module, std::string* error) {
  *module = {};
  if (words.size() < header_words || words[0] != spirv_magic) {
    *error = "not a SPIR-V module";
    return false;
  }
  Module& m = *module;
  Function* function = nullptr;
  Block* block = nullptr;
  uint32_t line = 0;
  for (size_t at = header_words; at < words.size();) {
    const uint32_t first = words[at];
    const uint16_t opcode = static_cast<uint16_t>(first & 0xFFFFu);
    const uint32_t count = first >> 16;
    if (count == 0 || at + count > words.size()) {
      *error = "an instruction runs past the module's end at word " + std::to_string(at);
      return false;
    }
    const std::vector<uint32_t> raw(words.begin() + static_cast<std::ptrdiff_t>(at + 1),
                                    words.begin() + static_cast<std::ptrdiff_t>(at + count));
    at += count;

    Instruction in;
    in.opcode = opcode;
    size_t skip = 0;
    if (!listed(no_result, opcode)) {
      if (has_result_only(opcode)) {
        if (raw.empty()) continue;
        in.result = raw[0];
        skip = 1;
      } else {
        if (raw.size() < 2) continue;
        in.type = raw[0];
        in.result = raw[1];
        skip = 2;
      }
    }
    in.operands.assign(raw.begin() + static_cast<std::ptrdiff_t>(skip), raw.end());

    switch (opcode) {
      case op::Line:
        line = raw.size() >= 2 ? raw[1] : 0;
        continue;
      case op::NoLine:
        line = 0;
        continue;
      case op::Name:
        if (!raw.empty()) m.names[raw[0]] = literal_string(raw, 1);
        continue;
      case op::ExtInstImport:
        if (literal_string(in.operands, 0) == "GLSL.std.450") m.glsl_std = in.result;
        continue;
      case op::EntryPoint:
        if (raw.size() >= 3) m.entries[literal_string(raw, 2)] = raw[1];
        continue;
      case op::Decorate:
        if (raw.size() >= 2) {
          if (raw[1] == decoration_block) m.decorations[raw[0]] |= decoration::block;
          if (raw[1] == decoration_buffer_block) m.decorations[raw[0]] |= decoration::buffer_block;
          if (raw[1] == decoration_no_contraction) m.decorations[raw[0]] |= decoration::no_contraction;
          if (raw[1] == decoration_binding && raw.size() >= 3)
            m.variables[raw[0]].binding = static_cast<int32_t>(raw[2]);
          if (raw[1] == decoration_builtin && raw.size() >= 3) m.builtins[raw[0]] = raw[2];
        }
        continue;
      case op::Constant:
        m.constants[in.result] =
            in.operands.empty() ? 0 : in.operands[0] | (in.operands.size() > 1 ? uint64_t{in.operands[1]} << 32 : 0);
        m.constant_types[in.result] = in.type;
        continue;
      case op::ConstantComposite:
        m.composites[in.result] = in.operands;
        m.constant_types[in.result] = in.type;
        continue;
      case op::ConstantTrue:
      case op::ConstantFalse:
      case op::ConstantNull:
        m.constants[in.result] = opcode == op::ConstantTrue ? 1 : 0;
        m.constant_types[in.result] = in.type;
        continue;
      default:
        break;
    }
    if (opcode >= op::TypeVoid && opcode <= op::TypeFunction) {
      note_type(&m, in);
      continue;
    }
    if (opcode == op::Variable) {
      Variable& v = m.variables[in.result];  // keeps a binding decorated before
      v.type = in.type;
      v.storage = in.operands.empty() ? 0 : in.operands[0];
      if (function == nullptr) continue;  // module scope
    }
    if (opcode == op::Function) {
      function = &m.functions[in.result];
      function->id = in.result;
      block = nullptr;
      continue;
    }
    if (opcode == op::FunctionEnd) {
      if (block != nullptr) {
        *error = "a block without a terminator ends a function";
        return false;
      }
      function = nullptr;
      continue;
    }
    if (function == nullptr) continue;
    if (opcode == op::FunctionParameter) continue;
    if (opcode == op::Label) {
      line = 0;  // an OpLine holds until the block ends
      function->index[in.result] = function->blocks.size();
      function->blocks.push_back(Block{});
      block = &function->blocks.back();
      block->label = in.result;
      continue;
    }
    if (block == nullptr) {
      *error = "an instruction outside a block";
      return false;
    }
    in.line = line;
    if (opcode == op::LoopMerge || opcode == op::SelectionMerge) {
      block->merge = in;
    } else if (is_terminator(opcode)) {
      block->terminator = in;
      block = nullptr;
    } else {
      block->body.push_back(in);
    }
  }
  if (function != nullptr) {
    *error = "the module ends inside a function";
    return false;
  }
  for (auto& [id, f] : m.functions) {
    for (const Block& b : f.blocks) {
      for (const Instruction& in : b.body)
        if (in.result != 0) m.defs[in.result] = &in;
    }
  }
  return true;
}

std::map<uint16_t, uint32_t> code_opcode_counts(const std::vector<uint32_t>& words) {
  std::map<uint16_t, uint32_t> counts;
  for (size_t at = header_words; at < words.size();) {
    const uint32_t count = words[at] >> 16;
    const uint16_t opcode = static_cast<uint16_t>(words[at] & 0xFFFFu);
    if (count == 0) break;
    if (!listed(debug_opcodes, opcode)) ++counts[opcode];
    at += count;
  }
  return counts;
}

}  // namespace gpucost
