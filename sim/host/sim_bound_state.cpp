/*
 * Replays recorded commands to work out which pipeline and root parameters are bound at a given
 * point. BoundState::apply folds one command at a time into the state, so commands must be fed in
 * recording order, starting from an empty state. game_uses runs two such replays side by side, one
 * over all commands and one without the add-on's, and state_differences turns a mismatch between
 * them into text. ComputeParamsSet::apply keeps a lighter record, one bit per compute parameter,
 * which unset_parameters reads to name what was not set.
 */
#include "sim/host/sim_bound_state.hpp"

#include <cstdio>

namespace sim {
namespace {

// Order counts: the same ranges in another order compare as different.
bool same_ranges(const std::vector<host::buffer_range>& a, const std::vector<host::buffer_range>& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (a[i].buffer != b[i].buffer || a[i].offset != b[i].offset || a[i].size != b[i].size) return false;
  return true;
}

// The parameter of `root` at `index` for `layout`; a new layout clears the root first.
BoundParam& param_of(BoundRoot& root, uint64_t layout, uint32_t index) {
  if (root.layout != layout) {
    root.params.clear();
    root.layout = layout;
  }
  // An index not seen before is created here as a default parameter, a table with handle 0, so
  // callers set its kind straight away.
  return root.params[index];
}

// The roots a stage mask reaches.
template <typename F>
void for_roots(BoundState& s, uint32_t stages, F&& f) {
  // A mask with both kinds of stage runs `f` twice, compute first; a mask with neither leaves the
  // state untouched.
  if (stages & host::stage::compute) f(s.compute);
  if (stages & host::stage::all_graphics) f(s.graphics);
}

std::string describe(const BoundParam& p) {
  // Appended piece by piece: GCC 12 misjudges chains of temporary strings as overlapping copies.
  std::string out;
  switch (p.kind) {
    case BoundParam::Kind::table:
      out.append("table ").append(hex_text(p.table));
      break;
    case BoundParam::Kind::descriptors:
      out.append("descriptors of type ").append(std::to_string(static_cast<uint32_t>(p.type)));
      out.append(" from ").append(std::to_string(p.first));
      for (uint64_t h : p.handles) out.append(" ").append(hex_text(h));
      for (const auto& r : p.ranges) {
        out.append(" {").append(hex_text(r.buffer.handle)).append(", ").append(std::to_string(r.offset));
        out.append(", ").append(std::to_string(r.size)).append("}");
      }
      break;
    case BoundParam::Kind::constants:
      out.append("constants");
      for (uint32_t v : p.values) out.append(" ").append(hex_text(v));
      break;
  }
  return out;
}

const char* use_name(CommandKind kind) {
  // Any kind other than the first two reads as an indexed draw, which holds because game_uses
  // records just those three kinds.
  return kind == CommandKind::dispatch ? "dispatch" : kind == CommandKind::draw ? "draw" : "indexed draw";
}

}  // namespace

bool operator==(const BoundParam& a, const BoundParam& b) {
  if (a.kind != b.kind) return false;
  // Only the fields that belong to the shared kind are compared; the others have no meaning for
  // it.
  switch (a.kind) {
    case BoundParam::Kind::table:
      return a.table == b.table;
    case BoundParam::Kind::descriptors:
      return a.type == b.type && a.first == b.first && a.handles == b.handles && same_ranges(a.ranges, b.ranges);
    case BoundParam::Kind::constants:
      return a.values == b.values;
  }
  return false;
}

bool operator==(const BoundRoot& a, const BoundRoot& b) { return a.layout == b.layout && a.params == b.params; }

void BoundState::apply(const Command& c) {
  switch (c.kind) {
    case CommandKind::bind_pipeline:
      pipeline = c.pipeline;
      break;
    case CommandKind::bind_descriptor_tables:
      for_roots(*this, c.stages, [&](BoundRoot& root) {
        // Stops at the shorter of `count` and the handles. With first 2 and two handles,
        // parameters 2 and 3 are set; with nothing to set, param_of is not called and the root
        // keeps its layout.
        for (uint32_t i = 0; i < c.count && i < c.handles.size(); ++i) {
          BoundParam& p = param_of(root, c.layout, c.first + i);
          p = BoundParam{};
          p.kind = BoundParam::Kind::table;
          p.table = c.handles[i];
        }
      });
      break;
    case CommandKind::push_descriptors:
      for_roots(*this, c.stages, [&](BoundRoot& root) {
        BoundParam& p = param_of(root, c.layout, c.param);
        p = BoundParam{};
        p.kind = BoundParam::Kind::descriptors;
        p.type = c.descriptor_type;
        p.first = c.first;
        p.handles = c.handles;
        p.ranges = c.ranges;
      });
      break;
    case CommandKind::push_constants:
      for_roots(*this, c.stages, [&](BoundRoot& root) {
        BoundParam& p = param_of(root, c.layout, c.param);
        // A parameter just created by param_of is a table by default, so it is turned into empty
        // constants here; one that already holds constants keeps them for the partial write below.
        if (p.kind != BoundParam::Kind::constants) {
          p = BoundParam{};
          p.kind = BoundParam::Kind::constants;
        }
        // Grows but never shrinks, filling gaps with 0. Pushing {7, 8} at first 2 into an empty
        // parameter gives 0, 0, 7, 8; pushing {5} at first 0 afterwards gives 5, 0, 7, 8.
        if (p.values.size() < c.first + c.values.size()) p.values.resize(c.first + c.values.size(), 0);
        for (size_t i = 0; i < c.values.size(); ++i) p.values[c.first + i] = c.values[i];
      });
      break;
    default:
      break;
  }
}

void ComputeParamsSet::apply(const Command& c) {
  auto set_param = [&](uint32_t index) {
    if (c.layout != layout) {  // a new root signature: nothing of the old one is left
      layout = c.layout;
      set = 0;
    }
    // An index at or past `followed` gets no bit, though it can still have switched the layout
    // above.
    if (index < followed) set |= uint64_t{1} << index;
  };
  switch (c.kind) {
    case CommandKind::bind_pipeline:
      pipeline = c.pipeline;
      break;
    case CommandKind::push_descriptors:
    case CommandKind::push_constants:
      if (c.stages & host::stage::compute) set_param(c.param);
      break;
    case CommandKind::bind_descriptor_tables:
      if (c.stages & host::stage::compute)
        for (uint32_t i = 0; i < c.count && i < c.handles.size(); ++i) set_param(c.first + i);
      break;
    default:
      break;
  }
}

std::string unset_parameters(const ComputeParamsSet& s, uint64_t layout, uint32_t count, uint64_t fixed_params) {
  std::string missing;
  for (uint32_t i = 0; i < count; ++i) {
    // The test against 64 keeps the shift within the mask's width.
    if (i < 64 && (fixed_params >> i & 1u) != 0) continue;  // the layout's own static samplers
    // The bits count only for the layout they were gathered under, so under another layout each
    // parameter not in `fixed_params` is missing. With count 3, bit 0 set and fixed_params 2,
    // index 0 is set, 1 is skipped and 2 is reported.
    const bool is_set = s.layout == layout && i < ComputeParamsSet::followed && (s.set >> i & 1u) != 0;
    if (is_set) continue;
    missing.append(missing.empty() ? "" : ", ").append(std::to_string(i));
  }
  if (missing.empty()) return {};
  std::string out =
      "parameter(s) " + missing + " of layout " + hex_text(layout) + " not set since the layout was bound";
  if (s.layout != layout) out += " (the compute root holds layout " + hex_text(s.layout) + ")";
  return out;
}

std::vector<GameUse> game_uses(const std::vector<Command>& commands) {
  std::vector<GameUse> uses;
  BoundState seen, game;
  for (size_t i = 0; i < commands.size(); ++i) {
    const Command& c = commands[i];
    const bool use =
        c.kind == CommandKind::dispatch || c.kind == CommandKind::draw || c.kind == CommandKind::draw_indexed;
    // The states are copied before the command is applied, so each use keeps its own snapshot. If
    // the game binds pipeline 1, the add-on binds 2 and the game then dispatches, `seen` holds 2
    // and `game` holds 1.
    if (use && !c.by_addon) uses.push_back({i, c.kind, seen, game});
    seen.apply(c);
    if (!c.by_addon) game.apply(c);
  }
  return uses;
}

std::vector<std::string> state_differences(const GameUse& use) {
  std::vector<std::string> out;
  const std::string at = std::string(use_name(use.kind)) + " at command " + std::to_string(use.command) + ": ";
  if (use.seen.pipeline != use.game.pipeline)
    out.push_back(at + "pipeline " + hex_text(use.seen.pipeline) + ", the game bound " + hex_text(use.game.pipeline));
  // Only the root this kind of use reads is compared, so a change left in the other root is not
  // reported.
  const bool compute = use.kind == CommandKind::dispatch;
  const BoundRoot& seen = compute ? use.seen.compute : use.seen.graphics;
  const BoundRoot& game = compute ? use.game.compute : use.game.graphics;
  const std::string root = compute ? "compute " : "graphics ";
  if (seen.layout != game.layout)
    out.push_back(at + root + "layout " + hex_text(seen.layout) + ", the game's " + hex_text(game.layout));
  // Parameters are still compared when the layouts differ, so one foreign layout can yield a line
  // for itself and one for each game parameter it cleared.
  for (const auto& [index, p] : game.params) {
    auto it = seen.params.find(index);
    if (it == seen.params.end()) {
      out.push_back(at + root + "parameter " + std::to_string(index) + " unbound, the game bound " + describe(p));
    } else if (!(it->second == p)) {
      out.push_back(at + root + "parameter " + std::to_string(index) + " holds " + describe(it->second) +
                    ", the game bound " + describe(p));
    }
  }
  // The loop above walks the game's parameters only, so those present just in `seen` need this
  // second pass.
  for (const auto& [index, p] : seen.params)
    if (game.params.count(index) == 0)
      out.push_back(at + root + "parameter " + std::to_string(index) + " holds " + describe(p) +
                    ", which the game never bound");
  return out;
}

}  // namespace sim
