#include "tools/gpucost/gpucost_uniform.hpp"

#include <algorithm>
#include <map>
#include <vector>

namespace gpucost {
namespace {

std::vector<uint32_t> successor_labels(const Block& b) {
  const Instruction& t = b.terminator;
  std::vector<uint32_t> out;
  if (t.opcode == op::Branch && !t.operands.empty()) out.push_back(t.operands[0]);
  if (t.opcode == op::BranchConditional && t.operands.size() >= 3) out = {t.operands[1], t.operands[2]};
  if (t.opcode == op::Switch && t.operands.size() >= 2) {
    out.push_back(t.operands[1]);
    for (size_t i = 3; i < t.operands.size(); i += 2) out.push_back(t.operands[i]);
  }
  return out;
}

// The lanes' own ids: every other built-in a compute shader reads is the same for a whole group.
bool lane_builtin(uint32_t value) {
  return value != builtin::WorkgroupId && value != builtin::NumWorkgroups && value != builtin::WorkgroupSize;
}

class Analysis {
 public:
  Analysis(const Module& m, const Function& f, std::set<uint32_t>* divergent) : m_(m), f_(f), divergent_(*divergent) {
    const size_t n = f.blocks.size();
    succ_.resize(n);
    preds_.resize(n);
    for (size_t i = 0; i < n; ++i) {
      for (uint32_t label : successor_labels(f.blocks[i])) {
        const auto j = f.index.find(label);
        if (j == f.index.end()) continue;
        succ_[i].push_back(j->second);
        preds_[j->second].push_back(i);
      }
      const Instruction& merge = f.blocks[i].merge;
      if (merge.opcode == op::LoopMerge && merge.operands.size() >= 2) {
        loop_merge_of_.insert(merge.operands[0]);
        continue_of_.insert(merge.operands[1]);
      }
      if (merge.opcode == op::SelectionMerge && !merge.operands.empty()) selection_merge_of_.insert(merge.operands[0]);
    }
    dominators();
  }

  void run() {
    for (bool changed = true; changed;) {
      changed = false;
      for (size_t b : order_) {
        for (const Instruction& in : f_.blocks[b].body) {
          if (in.result == 0 || divergent_.count(in.result) != 0) continue;
          if (diverges(in, f_.blocks[b].label)) {
            divergent_.insert(in.result);
            changed = true;
          }
        }
      }
      const size_t joins = joins_.size();
      for (size_t b : order_) mark_joins(b);
      if (joins_.size() != joins) changed = true;
    }
  }

 private:
  const Module& m_;
  const Function& f_;
  std::set<uint32_t>& divergent_;
  std::vector<std::vector<size_t>> succ_, preds_;
  std::vector<size_t> order_;                                            // reverse post-order of the reachable blocks
  std::vector<int64_t> idom_;                                            // immediate dominator, -1 unreachable
  std::set<uint32_t> loop_merge_of_, continue_of_, selection_merge_of_;  // labels of such blocks
  std::set<uint32_t> joins_;  // blocks that lanes may reach along different paths
  std::set<size_t> marked_;   // blocks whose divergent branch's joins are marked

  void dominators() {
    const size_t n = f_.blocks.size();
    idom_.assign(n, -1);
    if (n == 0) return;
    // Post-order by an explicit stack, then reversed.
    std::vector<bool> seen(n, false);
    std::vector<std::pair<size_t, size_t>> stack = {{0, 0}};
    seen[0] = true;
    std::vector<size_t> post;
    while (!stack.empty()) {
      auto& [b, next] = stack.back();
      if (next < succ_[b].size()) {
        const size_t s = succ_[b][next++];
        if (!seen[s]) {
          seen[s] = true;
          stack.push_back({s, 0});
        }
      } else {
        post.push_back(b);
        stack.pop_back();
      }
    }
    order_.assign(post.rbegin(), post.rend());
    std::vector<size_t> rank(n, 0);
    for (size_t i = 0; i < order_.size(); ++i) rank[order_[i]] = i;
    idom_[0] = 0;
    for (bool changed = true; changed;) {
      changed = false;
      for (size_t i = 1; i < order_.size(); ++i) {
        const size_t b = order_[i];
        int64_t best = -1;
        for (size_t p : preds_[b]) {
          if (idom_[p] < 0) continue;
          if (best < 0) {
            best = static_cast<int64_t>(p);
            continue;
          }
          size_t x = p, y = static_cast<size_t>(best);
          while (x != y) {
            while (rank[x] > rank[y]) x = static_cast<size_t>(idom_[x]);
            while (rank[y] > rank[x]) y = static_cast<size_t>(idom_[y]);
          }
          best = static_cast<int64_t>(x);
        }
        if (best >= 0 && idom_[b] != best) {
          idom_[b] = best;
          changed = true;
        }
      }
    }
  }

  bool dominates(size_t a, size_t b) const {
    if (idom_[b] < 0) return false;
    for (size_t x = b;; x = static_cast<size_t>(idom_[x])) {
      if (x == a) return true;
      if (x == 0) return false;
    }
  }

  bool named_divergent(uint32_t id) const { return divergent_.count(id) != 0; }

  // The variable a pointer leads to through access chains (0 when it is none).
  uint32_t root(uint32_t pointer) const {
    for (int depth = 0; depth < 16; ++depth) {
      if (m_.variables.count(pointer) != 0) return pointer;
      const auto d = m_.defs.find(pointer);
      if (d == m_.defs.end() || d->second->operands.empty() ||
          (d->second->opcode != op::AccessChain && d->second->opcode != op::InBoundsAccessChain))
        return 0;
      pointer = d->second->operands[0];
    }
    return 0;
  }

  bool diverges(const Instruction& in, uint32_t block) const {
    switch (in.opcode) {
      case op::FunctionCall:
        return true;
      case op::Variable:  // a lane's own variable: what is loaded from it is the lane's (below)
        return false;
      case op::ExtInst:  // the set and the instruction's number are literals
        for (size_t i = 2; i < in.operands.size(); ++i)
          if (named_divergent(in.operands[i])) return true;
        return false;
      case op::Phi: {
        if (joins_.count(block) != 0) return true;
        for (size_t i = 0; i < in.operands.size(); i += 2)
          if (named_divergent(in.operands[i])) return true;
        return false;
      }
      case op::Load: {
        if (in.operands.empty()) return true;
        const uint32_t var = root(in.operands[0]);
        if (var == 0) return true;
        const auto v = m_.variables.find(var);
        const uint32_t storage = v->second.storage;
        if (storage == storage::Function || storage == storage::Private || storage == storage::Output) return true;
        if (storage == storage::Input) {
          const auto b = m_.builtins.find(var);
          if (b == m_.builtins.end() || lane_builtin(b->second)) return true;
        }
        return named_divergent(in.operands[0]);
      }
      default:
        break;
    }
    if (in.opcode >= op::AtomicLoad && in.opcode <= op::AtomicXor) return true;
    for (uint32_t id : in.operands)
      if (named_divergent(id)) return true;
    return false;
  }

  void join(uint32_t label) { joins_.insert(label); }

  // A block that a branch leaves its construct for: lanes that went other ways meet there.
  void exit_to(uint32_t label) {
    if (loop_merge_of_.count(label) != 0 || continue_of_.count(label) != 0 || selection_merge_of_.count(label) != 0)
      join(label);
  }

  void mark_joins(size_t d) {
    if (marked_.count(d) != 0) return;
    const Block& b = f_.blocks[d];
    const Instruction& t = b.terminator;
    uint32_t condition = 0;
    if (t.opcode == op::BranchConditional && !t.operands.empty()) condition = t.operands[0];
    if (t.opcode == op::Switch && t.operands.size() > 2) condition = t.operands[0];
    if (condition == 0 || !named_divergent(condition)) return;
    marked_.insert(d);  // its joins stay what they are
    if (b.merge.opcode == op::SelectionMerge && !b.merge.operands.empty()) {
      const uint32_t merge_label = b.merge.operands[0];
      join(merge_label);
      const auto merge = f_.index.find(merge_label);
      const size_t m = merge == f_.index.end() ? f_.blocks.size() : merge->second;
      for (size_t x : order_) {
        if (x == m || !dominates(d, x) || (m < f_.blocks.size() && dominates(m, x))) continue;
        for (size_t y : succ_[x]) {
          if (y == m) continue;
          if (!dominates(d, y) || (m < f_.blocks.size() && dominates(m, y))) exit_to(f_.blocks[y].label);
        }
      }
      return;
    }
    // A loop's exit test or a conditional break, continue or return: its targets outside.
    if (b.merge.opcode == op::LoopMerge && !b.merge.operands.empty()) join(b.merge.operands[0]);
    for (size_t y : succ_[d]) exit_to(f_.blocks[y].label);
  }
};

}  // namespace

Uniformity::Uniformity(const Module& module, const Function& function) {
  Analysis a(module, function, &divergent_);
  a.run();
}

}  // namespace gpucost
