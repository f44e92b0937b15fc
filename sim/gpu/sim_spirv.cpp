/*
 * Retypes storage images inside a SPIR-V module and answers queries about its bindings and compute
 * entry point. parse cuts the word stream into instructions, and read_module indexes them by id;
 * compute_entry_point needs only parse. The index is rebuilt on every call, so no state outlives
 * one. set_storage_image_formats overwrites words in place but queues new instructions until the
 * end, because inserting at once would shift the offsets the index holds. It reports a malformed
 * module through its error string, while the queries return 0 or an empty result.
 */
#include "sim/gpu/sim_spirv.hpp"

#include <algorithm>
#include <cstddef>

namespace gpu {
namespace {

constexpr uint32_t magic = 0x07230203u;
constexpr uint16_t op_decorate = 71;
constexpr uint16_t op_type_image = 25;
constexpr uint16_t op_type_pointer = 32;
constexpr uint16_t op_variable = 59;
constexpr uint16_t op_load = 61;
constexpr uint16_t op_entry_point = 15;
constexpr uint32_t execution_model_gl_compute = 5;
constexpr uint32_t decoration_binding = 33;
constexpr uint32_t decoration_descriptor_set = 34;
constexpr uint32_t storage_uniform_constant = 0;
constexpr size_t image_sampled_word = 7;  // OpTypeImage: 1 for sampled, 2 for storage
constexpr size_t image_format_word = 8;

// Offsets count words in the vector that was parsed and hold only while no word is inserted or
// removed.
struct Inst {
  size_t at;       // index of its first word
  uint16_t op;     // opcode
  uint16_t words;  // word count
};

// Checks only the framing, not what the instructions mean. On failure the output may already hold
// the instructions read so far.
bool parse(const std::vector<uint32_t>& spirv, std::vector<Inst>* out, std::string* error) {
  if (spirv.size() < 5 || spirv[0] != magic) {
    *error = "not a SPIR-V module";
    return false;
  }
  // The header takes five words. Each instruction then starts with its word count in the high half
  // and its opcode in the low half: 0x0004003B is a four-word OpVariable (59).
  for (size_t at = 5; at < spirv.size();) {
    auto words = static_cast<uint16_t>(spirv[at] >> 16);
    auto op = static_cast<uint16_t>(spirv[at] & 0xFFFFu);
    // A zero count would never advance the loop, and a count past the end would let later reads
    // leave the vector.
    if (words == 0 || at + words > spirv.size()) {
      *error = "a SPIR-V instruction runs past the module's end";
      return false;
    }
    out->push_back({at, op, words});
    at += words;
  }
  return true;
}

// What the module says about its storage image variables.
struct Module {
  std::vector<Inst> insts;
  std::map<uint32_t, uint32_t> binding;                         // variable id -> binding
  std::map<uint32_t, uint32_t> set;                             // variable id -> descriptor set
  std::map<uint32_t, size_t> image;                             // image type id -> instruction index
  std::map<uint32_t, size_t> pointer;                           // pointer type id -> instruction index
  // SPIR-V forbids declaring the same image type twice under different ids, so this finds a type
  // to reuse before one is added.
  std::map<std::vector<uint32_t>, uint32_t> image_by_operands;  // operands after the result id -> id
  std::map<uint32_t, uint32_t> constant_pointer_to;             // image type id -> UniformConstant pointer id
};

bool read_module(const std::vector<uint32_t>& spirv, Module* m, std::string* error) {
  if (!parse(spirv, &m->insts, error)) return false;
  for (size_t i = 0; i < m->insts.size(); ++i) {
    const Inst& in = m->insts[i];
    const uint32_t* w = spirv.data() + in.at;
    // Target id, decoration, then value. Decorations without a value have only three words and are
    // skipped.
    if (in.op == op_decorate && in.words >= 4) {
      if (w[2] == decoration_binding) m->binding[w[1]] = w[3];
      if (w[2] == decoration_descriptor_set) m->set[w[1]] = w[3];
    } else if (in.op == op_type_image && in.words > image_format_word) {
      // At least nine words are present here, so later reads of words 7 and 8 stay inside the
      // instruction.
      m->image[w[1]] = i;
      m->image_by_operands[std::vector<uint32_t>(w + 2, w + in.words)] = w[1];
    } else if (in.op == op_type_pointer && in.words == 4) {
      m->pointer[w[1]] = i;
      if (w[2] == storage_uniform_constant && !m->constant_pointer_to.count(w[3])) m->constant_pointer_to[w[3]] = w[1];
    }
  }
  return true;
}

// The image type instruction behind a UniformConstant variable's pointer type, or null.
const Inst* image_of_variable(const std::vector<uint32_t>& spirv, const Module& m, uint32_t pointer_type) {
  auto p = m.pointer.find(pointer_type);
  if (p == m.pointer.end()) return nullptr;
  const uint32_t* pw = spirv.data() + m.insts[p->second].at;
  if (pw[2] != storage_uniform_constant) return nullptr;
  // A pointer to anything but a plain image type, such as an array of images, has no entry here
  // and gives null, so callers pass over that variable.
  auto t = m.image.find(pw[3]);
  return t == m.image.end() ? nullptr : &m.insts[t->second];
}

}  // namespace

// The map goes from binding to SPIR-V image format number. Entries that match no storage image in
// set 0 are ignored without an error; false means the module could not be parsed, and it is then
// unchanged.
bool set_storage_image_formats(std::vector<uint32_t>* spirv, const std::map<uint32_t, uint32_t>& formats,
                               std::string* error) {
  Module m;
  if (!read_module(*spirv, &m, error)) return false;
  std::vector<uint32_t>& s = *spirv;
  // The header's bound is greater than every id in use, so it is itself the first free id. With a
  // bound of 40, a new image type takes 40, its pointer 41, and the header ends at 42.
  uint32_t bound = s[3];
  std::map<size_t, std::vector<uint32_t>> inserted_after;  // instruction index -> new instructions
  std::map<uint32_t, uint32_t> new_image_of;               // retyped variable id -> its image type

  for (size_t i = 0; i < m.insts.size(); ++i) {
    const Inst& in = m.insts[i];
    if (in.op != op_variable || in.words < 4 || s[in.at + 3] != storage_uniform_constant) continue;
    uint32_t var = s[in.at + 2];
    auto b = m.binding.find(var);
    // A variable without a set decoration counts as set 0.
    if (b == m.binding.end() || (m.set.count(var) && m.set[var] != 0)) continue;
    auto f = formats.find(b->second);
    if (f == formats.end()) continue;
    const Inst* image = image_of_variable(s, m, s[in.at + 1]);
    if (image == nullptr || s[image->at + image_sampled_word] != 2) continue;  // not a storage image
    if (s[image->at + image_format_word] == f->second) continue;

    // The image type with the wanted format: an existing one, or a new one placed after the
    // variable's pointer type (which precedes the variable and every later one).
    std::vector<uint32_t> operands(s.begin() + static_cast<ptrdiff_t>(image->at) + 2,
                                   s.begin() + static_cast<ptrdiff_t>(image->at + image->words));
    // The copy starts at word 2 of the instruction, so the format, word 8, sits at index 6.
    operands[image_format_word - 2] = f->second;
    // An instruction index, not a word offset, as the rebuilding loop at the end expects.
    size_t place = m.pointer[s[in.at + 1]];
    uint32_t image_id;
    auto existing = m.image_by_operands.find(operands);
    if (existing != m.image_by_operands.end()) {
      image_id = existing->second;
    } else {
      image_id = bound++;
      auto& out = inserted_after[place];
      out.push_back((static_cast<uint32_t>(image->words) << 16) | op_type_image);
      out.push_back(image_id);
      out.insert(out.end(), operands.begin(), operands.end());
      // Recorded so that a later variable wanting the same type reuses this id instead of
      // declaring a duplicate.
      m.image_by_operands[operands] = image_id;
    }
    uint32_t pointer_id;
    auto existing_pointer = m.constant_pointer_to.find(image_id);
    if (existing_pointer != m.constant_pointer_to.end()) {
      pointer_id = existing_pointer->second;
    } else {
      pointer_id = bound++;
      auto& out = inserted_after[place];
      out.insert(out.end(), {(4u << 16) | op_type_pointer, pointer_id, storage_uniform_constant, image_id});
      m.constant_pointer_to[image_id] = pointer_id;
    }
    // Only the type id changes, not the length, so the parsed offsets stay valid.
    s[in.at + 1] = pointer_id;
    new_image_of[var] = image_id;
  }

  // Loads of a retyped variable yield its new image type.
  for (const Inst& in : m.insts) {
    // SPIR-V requires a load's result type to equal the type its pointer points to, so leaving the
    // old image type here would make the module invalid.
    if (in.op != op_load || in.words < 4) continue;
    auto v = new_image_of.find(s[in.at + 3]);
    if (v != new_image_of.end()) s[in.at + 1] = v->second;
  }

  // New ids are taken only along with queued instructions, so with none queued the bound is
  // unchanged and the edits in place are enough.
  if (inserted_after.empty()) return true;
  std::vector<uint32_t> out(s.begin(), s.begin() + 5);
  out[3] = bound;
  for (size_t i = 0; i < m.insts.size(); ++i) {
    const Inst& in = m.insts[i];
    out.insert(out.end(), s.begin() + static_cast<ptrdiff_t>(in.at),
               s.begin() + static_cast<ptrdiff_t>(in.at + in.words));
    // Within one queue an image type was added before the pointer that names it, so each is
    // declared before it is used.
    auto extra = inserted_after.find(i);
    if (extra != inserted_after.end()) out.insert(out.end(), extra->second.begin(), extra->second.end());
  }
  s.swap(out);
  return true;
}

// 0 can mean an unreadable module, no storage image at this binding, or one declared with format
// Unknown; the caller cannot tell these apart.
uint32_t storage_image_format(const std::vector<uint32_t>& spirv, uint32_t binding) {
  Module m;
  std::string error;
  if (!read_module(spirv, &m, &error)) return 0;
  for (const Inst& in : m.insts) {
    if (in.op != op_variable || in.words < 4) continue;
    auto b = m.binding.find(spirv[in.at + 2]);
    if (b == m.binding.end() || b->second != binding) continue;
    const Inst* image = image_of_variable(spirv, m, spirv[in.at + 1]);
    if (image != nullptr && spirv[image->at + image_sampled_word] == 2) return spirv[image->at + image_format_word];
  }
  return 0;
}

// Sorted, but duplicates stay: two storage images declared at one binding list it twice.
std::vector<uint32_t> storage_image_bindings(const std::vector<uint32_t>& spirv) {
  std::vector<uint32_t> out;
  Module m;
  std::string error;
  if (!read_module(spirv, &m, &error)) return out;
  for (const Inst& in : m.insts) {
    if (in.op != op_variable || in.words < 4 || spirv[in.at + 3] != storage_uniform_constant) continue;
    const uint32_t var = spirv[in.at + 2];
    auto b = m.binding.find(var);
    if (b == m.binding.end() || (m.set.count(var) && m.set[var] != 0)) continue;
    const Inst* image = image_of_variable(spirv, m, spirv[in.at + 1]);
    if (image != nullptr && spirv[image->at + image_sampled_word] == 2) out.push_back(b->second);
  }
  std::sort(out.begin(), out.end());
  return out;
}

// Covers every decorated variable whatever its kind, buffers and samplers included.
std::vector<uint32_t> declared_bindings(const std::vector<uint32_t>& spirv) {
  std::vector<uint32_t> out;
  Module m;
  std::string error;
  if (!read_module(spirv, &m, &error)) return out;
  for (const auto& [var, binding] : m.binding)
    if (m.set.count(var) == 0 || m.set[var] == 0) out.push_back(binding);
  std::sort(out.begin(), out.end());
  // std::unique drops only adjacent repeats, so the sort must come first: 3, 0, 3 becomes 0, 3.
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

// The first compute entry point wins; the result is empty when there is none or the module cannot
// be parsed.
std::string compute_entry_point(const std::vector<uint32_t>& spirv) {
  std::vector<Inst> insts;
  std::string error;
  if (!parse(spirv, &insts, &error)) return {};
  for (const Inst& in : insts) {
    // OpEntryPoint: execution model, function id, then the name as a NUL-terminated literal.
    if (in.op != op_entry_point || in.words < 4 || spirv[in.at + 1] != execution_model_gl_compute) continue;
    std::string name;
    for (size_t w = in.at + 3; w < in.at + in.words; ++w) {
      // Characters are packed lowest byte first: the word 0x6E69616D spells "main", and the NUL
      // follows in the next word. Interface ids come after the name, so the scan must stop at the
      // NUL.
      for (int byte = 0; byte < 4; ++byte) {
        const char c = static_cast<char>((spirv[w] >> (8 * byte)) & 0xFFu);
        if (c == '\0') return name;
        name.push_back(c);
      }
    }
    return {};  // no terminating NUL: not a valid name
  }
  return {};
}

}  // namespace gpu
