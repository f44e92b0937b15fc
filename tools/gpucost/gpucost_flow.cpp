#include "tools/gpucost/gpucost_flow.hpp"

#include <algorithm>
#include <memory>
#include <set>

namespace gpucost {
namespace {

constexpr int deepest_call = 32;             // nested function calls followed
constexpr uint64_t longest_loop = 1u << 20;  // iterations a constant-bound loop is followed for

using Stops = std::set<uint32_t>;
using Flows = std::map<uint32_t, double>;  // weight that arrived at each stop

// The targets of a conditional branch: (true, false).
std::pair<uint32_t, uint32_t> targets(const Instruction& branch) {
  if (branch.operands.size() < 3) return {0, 0};
  return {branch.operands[1], branch.operands[2]};
}

std::vector<uint32_t> successors(const Block& b) {
  const Instruction& t = b.terminator;
  if (t.opcode == op::Branch && !t.operands.empty()) return {t.operands[0]};
  if (t.opcode == op::BranchConditional) {
    const auto [a, c] = targets(t);
    return a == c ? std::vector<uint32_t>{a} : std::vector<uint32_t>{a, c};
  }
  if (t.opcode == op::Switch && t.operands.size() >= 2) {
    std::vector<uint32_t> out = {t.operands[1]};
    for (size_t i = 3; i < t.operands.size(); i += 2)
      if (std::find(out.begin(), out.end(), t.operands[i]) == out.end()) out.push_back(t.operands[i]);
    return out;
  }
  return {};
}

class Walker {
 public:
  Walker(const Module& m, const SourceMap& s, const std::vector<Rule>& r, EntryCount* out)
      : module_(m), source_(s), rules_(r), out_(*out) {
    out_.rule_uses.assign(rules_.size(), 0);
  }

  bool function(const Function& f, double weight, std::string* error) {
    if (++depth_ > deepest_call) {
      *error = "function calls nested deeper than the model follows";
      return false;
    }
    if (f.blocks.empty()) return --depth_, true;
    auto& costs = costs_[f.id];
    if (!costs) costs = std::make_unique<InstructionCosts>(module_, f);
    Flows ignored;
    const bool ok = walk(f, f.blocks.front().label, weight, {}, &ignored, error);
    --depth_;
    return ok;
  }

 private:
  const Module& module_;
  const SourceMap& source_;
  const std::vector<Rule>& rules_;
  EntryCount& out_;
  std::map<uint32_t, std::unique_ptr<InstructionCosts>> costs_;  // per function
  std::vector<size_t> open_loops_;          // indices into out_.loops of the loops being walked, outermost first
  std::map<size_t, uint32_t> loop_merges_;  // loop index -> its merge block
  int depth_ = 0;                           // function calls being followed

  const Block* block(const Function& f, uint32_t label) const {
    const auto i = f.index.find(label);
    return i == f.index.end() ? nullptr : &f.blocks[i->second];
  }

  // A place without a function matches its text in any function.
  bool matches(const Place& p, uint32_t line) const {
    return !p.text.empty() && (p.function.empty() || source_.function(line) == p.function) &&
           source_.code(line).find(p.text) != std::string::npos;
  }

  bool within(const Place& p) const {
    if (p.text.empty()) return true;
    for (size_t i : open_loops_)
      if (matches(p, out_.loops[i].line)) return true;
    return false;
  }

  // The rule of this kind for the construct at `line`: one whose enclosing loop matches before
  // one that names none.
  int rule_for(Rule::Kind kind, uint32_t line) {
    int general = -1;
    for (size_t i = 0; i < rules_.size(); ++i) {
      const Rule& r = rules_[i];
      if (r.kind != kind || !matches(r.place, line) || !within(r.within)) continue;
      if (!r.within.text.empty()) {
        ++out_.rule_uses[i];
        return static_cast<int>(i);
      }
      if (general < 0) general = static_cast<int>(i);
    }
    if (general >= 0) ++out_.rule_uses[static_cast<size_t>(general)];
    return general;
  }

  // The last line a block's instructions carry (its merge and terminator included), 0 none.
  static uint32_t last_line(const Block& b) {
    if (b.merge.line != 0) return b.merge.line;
    if (b.terminator.line != 0) return b.terminator.line;
    for (auto it = b.body.rbegin(); it != b.body.rend(); ++it)
      if (it->line != 0) return it->line;
    return 0;
  }

  static uint32_t first_line(const Block& b) {
    for (const Instruction& in : b.body)
      if (in.line != 0) return in.line;
    return b.merge.line != 0 ? b.merge.line : b.terminator.line;
  }

  bool says_if(uint32_t line) const {
    const std::string code = source_.code(line);
    return code.rfind("if (", 0) == 0 || code.find("} else if (") == 0;
  }

  // The source line of the if a block's branch comes from. The branch carries the line of the
  // last instruction before it, which is the if's own line when the condition is worked out there
  // (and the line of a conditional break, continue or return, or of a ?: or && that branches),
  // but the line of the statement before when the condition is a value from earlier. Then the if
  // is the first one after that line, or (the block carrying no line) the one just above the first
  // line of the arm the condition leads to; both are looked for a few lines away only, and in the
  // same function.
  uint32_t branch_line(const Function& f, const Block& b) const {
    constexpr uint32_t reach = 4;
    const uint32_t own = last_line(b);
    if (own != 0) {
      const std::string code = source_.code(own);
      for (const char* word : {"if (", "while (", "for (", "break", "continue", "return", "?", "&&", "||"})
        if (code.find(word) != std::string::npos) return own;
      for (uint32_t l = own + 1; l <= own + reach && l <= source_.lines(); ++l)
        if (source_.function(l) == source_.function(own) && says_if(l)) return l;
    }
    const auto [yes, no] = targets(b.terminator);
    const Block* arm = block(f, yes);
    const uint32_t start = arm != nullptr ? first_line(*arm) : 0;
    for (uint32_t l = start; l != 0 && l + reach > start; --l)
      if (source_.function(l) == source_.function(start) && says_if(l)) return l;
    return own != 0 ? own : start;
  }

  bool add(const Function& f, const Block& b, double weight, std::string* error) {
    const InstructionCosts& costs = *costs_[f.id];
    // An instruction without a line of its own (the optimiser's) belongs with the one before it.
    uint32_t line = 0;
    for (const Instruction& in : b.body)
      if (in.line != 0) {
        line = in.line;
        break;
      }
    auto count = [&](const Instruction& in) {
      if (in.line != 0) line = in.line;
      const Cost c = costs.of(in) * weight;
      const std::string part = source_.part(line);
      out_.total += c;
      out_.parts[part] += c;
      for (size_t i : open_loops_) {
        out_.loops[i].per_iteration += c;
        out_.loops[i].per_iteration_parts[part] += c;
      }
    };
    for (const Instruction& in : b.body) {
      count(in);
      if (in.opcode == op::FunctionCall && !in.operands.empty()) {
        const auto callee = module_.functions.find(in.operands[0]);
        if (callee != module_.functions.end() && !function(callee->second, weight, error)) return false;
      }
    }
    count(b.merge);
    count(b.terminator);
    return true;
  }

  // The iterations of a loop with constant bounds and a counter stepped by a constant: found from
  // its exit test (in the header or the block it branches to), the counter's OpPhi in the header
  // and the counter's step. False when the loop is not of that form.
  bool constant_trips(const Function& f, const Block& header, uint32_t merge, uint64_t* trips,
                      uint32_t* test_label) const {
    const Block* test = &header;
    if (header.terminator.opcode == op::Branch && !header.terminator.operands.empty())
      test = block(f, header.terminator.operands[0]);
    if (test == nullptr || test->terminator.opcode != op::BranchConditional) return false;
    const auto [yes, no] = targets(test->terminator);
    if (yes != merge && no != merge) return false;
    *test_label = test->label;
    const bool stay_when_true = no == merge;
    const auto cond = module_.defs.find(test->terminator.operands[0]);
    if (cond == module_.defs.end() || cond->second->operands.size() < 2) return false;
    const Instruction& compare = *cond->second;
    if (compare.opcode < op::IEqual || compare.opcode > op::SLessThanEqual) return false;
    // One side the counter's OpPhi in the header, the other a constant.
    auto phi_of = [&](uint32_t id) -> const Instruction* {
      const auto d = module_.defs.find(id);
      if (d == module_.defs.end() || d->second->opcode != op::Phi) return nullptr;
      for (const Instruction& in : header.body)
        if (&in == d->second) return d->second;
      return nullptr;
    };
    const Instruction* phi = phi_of(compare.operands[0]);
    bool counter_first = true;
    if (phi == nullptr) {
      phi = phi_of(compare.operands[1]);
      counter_first = false;
    }
    const auto bound_it = module_.constants.find(compare.operands[counter_first ? 1 : 0]);
    if (phi == nullptr || bound_it == module_.constants.end() || phi->operands.size() != 4) return false;
    const uint32_t bound = static_cast<uint32_t>(bound_it->second);
    // The phi's two values: a constant from before the loop and the counter's next value.
    uint32_t start = 0, next = 0;
    bool have_start = false;
    for (size_t i = 0; i < 4; i += 2) {
      const auto c = module_.constants.find(phi->operands[i]);
      if (c != module_.constants.end() && !have_start) {
        start = static_cast<uint32_t>(c->second);
        have_start = true;
      } else {
        next = phi->operands[i];
      }
    }
    const auto step_it = module_.defs.find(next);
    if (!have_start || step_it == module_.defs.end() || step_it->second->operands.size() < 2) return false;
    const Instruction& step = *step_it->second;
    if (step.operands[0] != phi->result) return false;
    const auto amount_it = module_.constants.find(step.operands[1]);
    if (amount_it == module_.constants.end()) return false;
    const uint32_t amount = static_cast<uint32_t>(amount_it->second);
    auto stays = [&](uint32_t v) {
      const uint32_t a = counter_first ? v : bound, b = counter_first ? bound : v;
      const int32_t sa = static_cast<int32_t>(a), sb = static_cast<int32_t>(b);
      bool holds = false;
      switch (compare.opcode) {
        case op::IEqual:
          holds = a == b;
          break;
        case op::INotEqual:
          holds = a != b;
          break;
        case op::UGreaterThan:
          holds = a > b;
          break;
        case op::SGreaterThan:
          holds = sa > sb;
          break;
        case op::UGreaterThanEqual:
          holds = a >= b;
          break;
        case op::SGreaterThanEqual:
          holds = sa >= sb;
          break;
        case op::ULessThan:
          holds = a < b;
          break;
        case op::SLessThan:
          holds = sa < sb;
          break;
        case op::ULessThanEqual:
          holds = a <= b;
          break;
        default:
          holds = sa <= sb;
          break;
      }
      return holds == stay_when_true;
    };
    uint64_t n = 0;
    for (uint32_t v = start; stays(v); ++n) {
      if (n >= longest_loop) return false;
      switch (step.opcode) {
        case op::IAdd:
          v += amount;
          break;
        case op::ISub:
          v -= amount;
          break;
        case op::ShiftLeftLogical:
          v <<= (amount & 31u);
          break;
        case op::ShiftRightLogical:
          v >>= (amount & 31u);
          break;
        case op::ShiftRightArithmetic:
          v = static_cast<uint32_t>(static_cast<int32_t>(v) >> (amount & 31u));
          break;
        default:
          return false;
      }
    }
    *trips = n;
    return true;
  }

  // Whether anything in the loop but its exit test leaves it: a break, or a return out of it.
  bool leaves_early(const Function& f, uint32_t header, uint32_t merge, uint32_t test_label, const Stops& outer) const {
    std::set<uint32_t> seen = {header};
    std::vector<uint32_t> todo;
    for (uint32_t s : successors(*block(f, header))) todo.push_back(s);
    while (!todo.empty()) {
      const uint32_t label = todo.back();
      todo.pop_back();
      if (label == merge || outer.count(label) != 0 || !seen.insert(label).second) continue;
      const Block* b = block(f, label);
      if (b == nullptr) continue;
      for (uint32_t s : successors(*b)) {
        if ((s == merge || outer.count(s) != 0) && label != test_label) return true;
        todo.push_back(s);
      }
    }
    return false;
  }

  std::string open_loop_names() const {
    std::string s;
    for (size_t i : open_loops_) {
      if (!s.empty()) s += " > ";
      s += out_.loops[i].function + ": " + out_.loops[i].code;
    }
    return s;
  }

  bool loop(const Function& f, const Block& header, double weight, const Stops& stops, std::string* error) {
    const uint32_t merge = header.merge.operands.size() > 0 ? header.merge.operands[0] : 0;
    const uint32_t cont = header.merge.operands.size() > 1 ? header.merge.operands[1] : 0;
    LoopCount lc;
    lc.line = last_line(header);
    lc.function = source_.function(lc.line);
    lc.code = source_.code(lc.line);
    lc.within = open_loop_names();
    lc.entries = weight;
    uint64_t bound = 0;
    uint32_t test_label = 0;
    const bool bounded = constant_trips(f, header, merge, &bound, &test_label);
    const bool early = leaves_early(f, header.label, merge, test_label, stops);
    lc.rule = rule_for(Rule::loop, lc.line);
    if (lc.rule >= 0) {
      lc.trips = rules_[static_cast<size_t>(lc.rule)].value;
      lc.source = "rule";
    } else if (bounded && !early) {
      lc.trips = static_cast<double>(bound);
      lc.source = "program";
    } else {
      lc.trips = bounded ? static_cast<double>(bound) : default_trips;
      lc.source = "UNKNOWN";
      out_.unknown.push_back("loop at line " + std::to_string(lc.line) + " (" + lc.function + ": " + lc.code +
                             (lc.within.empty() ? "" : ", inside " + lc.within) + ") has no rule: counted " +
                             std::to_string(static_cast<long long>(lc.trips)) +
                             (bounded ? " times, its constant bound" : " times, the default"));
    }
    const size_t index = out_.loops.size();
    out_.loops.push_back(lc);
    loop_merges_[index] = merge;
    open_loops_.push_back(index);
    const double inside = weight * out_.loops[index].trips;
    bool ok = add(f, header, inside, error);
    Stops inner = stops;
    inner.insert({merge, cont, header.label});
    Flows arrived;
    for (uint32_t s : successors(header))
      if (ok && s != merge) ok = walk(f, s, inside, inner, &arrived, error);
    if (ok && cont != header.label) {
      Stops continuing = stops;
      continuing.insert({merge, header.label});
      ok = walk(f, cont, inside, continuing, &arrived, error);
    }
    open_loops_.pop_back();
    LoopCount& done = out_.loops[index];
    if (inside > 0) {
      done.per_iteration = done.per_iteration * (1.0 / inside);
      for (auto& [part, c] : done.per_iteration_parts) c = c * (1.0 / inside);
    }
    return ok;
  }

  // Walks from `start` until a block in `stops`; the weight that reached each stop through arms
  // of known share is added to `arrived`.
  bool walk(const Function& f, uint32_t start, double weight, const Stops& stops, Flows* arrived, std::string* error) {
    uint32_t label = start;
    for (int guard = 0; guard < 1000000; ++guard) {
      if (stops.count(label) != 0) {
        (*arrived)[label] += weight;
        return true;
      }
      const Block* b = block(f, label);
      if (b == nullptr) {
        *error = "a branch to a block the function does not have";
        return false;
      }
      if (b->merge.opcode == op::LoopMerge) {
        if (!loop(f, *b, weight, stops, error)) return false;
        label = b->merge.operands[0];
        continue;
      }
      if (!add(f, *b, weight, error)) return false;
      const double before_arms = out_.total.ops();
      const Instruction& t = b->terminator;
      if (b->merge.opcode == op::SelectionMerge) {
        const uint32_t merge = b->merge.operands.empty() ? 0 : b->merge.operands[0];
        BranchCount bc;
        bc.line = branch_line(f, *b);
        bc.function = source_.function(bc.line);
        bc.code = source_.code(bc.line);
        bc.entries = weight;
        std::vector<std::pair<uint32_t, double>> arms;  // target, share (-1 in full)
        if (t.opcode == op::BranchConditional) {
          bc.rule = rule_for(Rule::branch, bc.line);
          const auto [yes, no] = targets(t);
          const double share = bc.rule >= 0 ? std::clamp(rules_[static_cast<size_t>(bc.rule)].value, 0.0, 1.0) : -1;
          bc.share = share;
          if (yes == no) {
            arms.push_back({yes, 1.0});
          } else {
            arms.push_back({yes, share});
            arms.push_back({no, share < 0 ? -1 : 1.0 - share});
          }
        } else {
          const std::vector<uint32_t> all = successors(*b);
          for (uint32_t s : all) arms.push_back({s, all.size() == 1 ? 1.0 : -1.0});
          if (all.size() == 1) bc.share = 1;
        }
        Stops inner = stops;
        inner.insert(merge);
        double exited = 0;
        for (const auto& [target, share] : arms) {
          const bool known = share >= 0;
          const double w = weight * (known ? share : 1.0);
          if (target == merge) continue;
          Flows a;
          if (!walk(f, target, w, inner, &a, error)) return false;
          for (const auto& [to, flow] : a) {
            if (to == merge || !known) continue;
            (*arrived)[to] += flow;
            exited += flow;
          }
        }
        bc.arm_ops = out_.total.ops() - before_arms;
        if (t.opcode == op::BranchConditional) out_.branches.push_back(bc);
        weight = std::max(weight - exited, 0.0);
        label = merge;
        continue;
      }
      switch (t.opcode) {
        case op::Branch:
          label = t.operands.empty() ? 0 : t.operands[0];
          continue;
        case op::BranchConditional: {
          // A conditional break, continue or early return: one target leaves the construct.
          const auto [yes, no] = targets(t);
          const bool yes_leaves = stops.count(yes) != 0, no_leaves = stops.count(no) != 0;
          if (yes_leaves && no_leaves) return true;  // both leave: nothing follows here
          const uint32_t stay = yes_leaves ? no : yes;
          const uint32_t leave = yes_leaves ? yes : no;
          const uint32_t line = branch_line(f, *b);
          // The loop's own exit test is counted by its trip count.
          const bool loop_test =
              !open_loops_.empty() && out_.loops[open_loops_.back()].line == line && leave == innermost_merge();
          if (!yes_leaves && !no_leaves) {
            *error = "a conditional branch without a merge whose targets both stay";
            return false;
          }
          if (!loop_test) {
            BranchCount bc;
            bc.line = line;
            bc.function = source_.function(line);
            bc.code = source_.code(line);
            bc.entries = weight;
            bc.rule = rule_for(Rule::branch, line);
            if (bc.rule >= 0) {
              const double share = std::clamp(rules_[static_cast<size_t>(bc.rule)].value, 0.0, 1.0);
              bc.share = share;
              const double leaving = weight * (yes_leaves ? share : 1.0 - share);
              (*arrived)[leave] += leaving;
              weight -= leaving;
            }
            out_.branches.push_back(bc);
          }
          label = stay;
          continue;
        }
        case op::Switch:
          label = successors(*b).empty() ? 0 : successors(*b).front();
          continue;
        default:  // a return, kill or unreachable: the lane leaves the function
          return true;
      }
    }
    *error = "a walk that does not end";
    return false;
  }

  uint32_t innermost_merge() const { return open_loops_.empty() ? 0 : loop_merges_.at(open_loops_.back()); }
};

}  // namespace

bool count_entry(const Module& module, const SourceMap& source, const std::vector<Rule>& rules,
                 const std::string& entry_point, EntryCount* out, std::string* error) {
  *out = {};
  const auto e = module.entries.find(entry_point);
  if (e == module.entries.end()) {
    *error = "the module has no entry point " + entry_point;
    return false;
  }
  const auto f = module.functions.find(e->second);
  if (f == module.functions.end()) {
    *error = "the entry point's function is missing";
    return false;
  }
  Walker walker(module, source, rules, out);
  return walker.function(f->second, 1.0, error);
}

}  // namespace gpucost
