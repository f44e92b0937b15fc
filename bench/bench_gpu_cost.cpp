// The GPU cost model: what the light costs a player on two graphics cards, worked out from the
// compiled shader program instead of by hand. The program is compiled as the add-on compiles it
// on Linux (the platform's compiler, target cs_5_1, the add-on's optimisation flags) with debug
// information, so that each instruction carries its source line; the instructions are checked
// to be those of the add-on's own compile. Each entry point's SPIR-V is then counted per lane
// (tools/gpucost: operations by unit, texel reads, writes, barriers), its loops weighted by the
// trip counts and its branches by the shares that the settings' defaults and the scene give
// (tools/gpucost/gpucost_scenes.cpp), each pass's memory traffic added from the formats and sizes
// of what it reads and writes, and each card's published figures applied: per pass the largest of
// its arithmetic, texture and memory time, over the derating of docs/performance.md. The effect
// is the sum of the passes between the renderer's two timestamps.
//
// The goals are estimates for the whole effect at the default settings, one line per goal and
// card, as the ratio of the estimate to its budget. They are expected to be missed until the
// program changes to meet them: the model measures, it is not tuned.
//
// --details prints every branch with the share it was counted with, and where each pass's
// operations go by part of the program. Before the tables it says, as WARNING lines, what the
// model could not count as it should: a loop no rule names, a rule that names nothing, a compile
// with debug information whose instructions are not the add-on's.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "bench/bench_support.hpp"
#include "platform/shader_compiler.hpp"
#include "renderer/renderer_embedded_source.hpp"
#include "tools/gpucost/gpucost_cards.hpp"
#include "tools/gpucost/gpucost_flow.hpp"
#include "tools/gpucost/gpucost_scenes.hpp"
#include "tools/gpucost/gpucost_shadows.hpp"
#include "tools/gpucost/gpucost_source.hpp"
#include "tools/gpucost/gpucost_spirv.hpp"

namespace {

using gpucost::Cost;
using gpucost::EntryCount;

constexpr const char* entry_points[] = {"CSScatter", "CSComposite", "CSCopyGlobals", "CSPickLights"};
constexpr const char* compile_target = "cs_5_1";  // as the add-on's shader build
constexpr uint32_t compile_flags = 0x8000;        // the add-on's: optimisation level 3
constexpr uint32_t debug_flag = 0x1;              // D3DCOMPILE_DEBUG: OpSource and OpLine

struct Program {
  std::string source;
  std::map<std::string, gpucost::Module> modules;  // by entry point
  std::vector<std::string> problems;               // said loudly before the tables
};

bool compile(const std::string& source, const char* entry, uint32_t flags, std::vector<uint32_t>* words,
             std::string* why) {
  shader_compiler::compile_output out;
  shader_compiler::compile(source.data(), source.size(), "Sunweft.hlsl", entry, compile_target, flags, &out);
  if (!out.ok || out.code.size() % 4 != 0) {
    *why = std::string(entry) + " did not compile: " + out.messages;
    return false;
  }
  words->resize(out.code.size() / 4);
  std::memcpy(words->data(), out.code.data(), out.code.size());
  return true;
}

bool load(Program* p, std::string* why) {
  p->source = renderer::embedded_source;
  for (const char* entry : entry_points) {
    std::vector<uint32_t> counted, shipped;
    if (!compile(p->source, entry, compile_flags | debug_flag, &counted, why) ||
        !compile(p->source, entry, compile_flags, &shipped, why))
      return false;
    if (gpucost::code_opcode_counts(counted) != gpucost::code_opcode_counts(shipped))
      p->problems.push_back(std::string(entry) +
                            ": the compile with debug information has other instructions than the add-on's; the "
                            "counts are of the former");
    if (!gpucost::read_module(counted, &p->modules[entry], why)) {
      *why = std::string(entry) + ": " + *why;
      return false;
    }
  }
  return true;
}

struct Counted {
  gpucost::Frame frame;
  std::map<std::string, EntryCount> entries;  // by entry point
};

bool count(const Program& p, const gpucost::SourceMap& source, const gpucost::Frame& f, Counted* out,
           std::set<std::string>* unknown, std::set<std::string>* unused, std::string* why) {
  out->frame = f;
  for (const gpucost::EntryPass& pass : gpucost::entry_passes(f)) {
    const std::vector<gpucost::Rule> rules = gpucost::rules_for(pass.entry, f);
    EntryCount& c = out->entries[pass.entry];
    if (!gpucost::count_entry(p.modules.at(pass.entry), source, rules, pass.entry, &c, why)) return false;
    for (const std::string& u : c.unknown) unknown->insert(std::string(pass.entry) + ": " + u);
    for (size_t i = 0; i < rules.size(); ++i)
      if (c.rule_uses[i] == 0)
        unused->insert(std::string(pass.entry) + ": the rule for \"" + rules[i].place.text + "\" matches nothing");
  }
  return true;
}

// ---- Tables ----------------------------------------------------------------------------------

std::string si(double v, const char* unit) {
  char text[32];
  if (v >= 1e9) {
    std::snprintf(text, sizeof(text), "%.2f G%s", v / 1e9, unit);
  } else if (v >= 1e6) {
    std::snprintf(text, sizeof(text), "%.1f M%s", v / 1e6, unit);
  } else if (v >= 1e3) {
    std::snprintf(text, sizeof(text), "%.1f k%s", v / 1e3, unit);
  } else {
    std::snprintf(text, sizeof(text), "%.0f %s", v, unit);
  }
  return text;
}

// Prints the table of one frame on one card; returns the effect's estimate. Per lane: its
// operations, the warp's own (uniform) ones, its texel reads; for the pass: all lanes' operations
// and reads, its bytes, the time of each limit and the estimate.
double print_table(const Counted& c, const gpucost::Card& card) {
  const gpucost::Frame& f = c.frame;
  std::printf("\n%s: light %ux%u, depth %ux%u -- %s (%u x %.0f lanes at %.3f GHz, %.0f texture units, %.0f GB/s)\n",
              f.scenario.title.c_str(), f.light_width, f.light_height, f.scenario.depth_width, f.scenario.depth_height,
              card.title, card.multiprocessors, card.lanes, card.clock_ghz, card.multiprocessors * card.texture_units,
              card.bandwidth_gbs);
  std::printf("  the cascades' footprint (of %.1f MB each): %.2f, %.2f, %.2f, %.2f MB\n",
              gpucost::cascade_layer_bytes / 1e6, f.shadow_bytes[0] / 1e6, f.shadow_bytes[1] / 1e6,
              f.shadow_bytes[2] / 1e6, f.shadow_bytes[3] / 1e6);
  std::printf("  %-12s %7s %8s %7s %8s %9s %9s %9s %8s %7s %7s %8s  %s\n", "pass", "groups", "ops/ln", "warp/ln",
              "reads/ln", "lane ops", "reads", "bytes", "arith ms", "tex ms", "mem ms", "estimate", "bound");
  double total = 0;
  for (const gpucost::EntryPass& pass : gpucost::entry_passes(f)) {
    gpucost::PassWork w = gpucost::work_of(pass.entry, f);
    w.per_lane = c.entries.at(pass.entry).total;
    const gpucost::PassTime t = gpucost::price_pass(card, w);
    total += t.estimate_ms;
    std::printf("  %-12s %7llu %8.1f %7.1f %8.2f %9s %9s %9s %8.3f %7.3f %7.3f %8.3f  %s\n", pass.name,
                static_cast<unsigned long long>(w.groups), w.per_lane.ops(), w.per_lane.uniform, w.per_lane.reads,
                si(t.lane_ops, "").c_str(), si(t.reads, "").c_str(), si(w.bytes, "B").c_str(), t.arithmetic_ms,
                t.texture_ms, t.memory_ms, t.estimate_ms, t.bound);
  }
  std::printf("  %-12s %99.3f ms: the sum of each pass's largest time over %.2f\n", "the effect", total,
              gpucost::derating);
  return total;
}

// A loop's part of a lane's count: its entries times its trips times one iteration.
Cost loop_share(const gpucost::LoopCount& l) { return l.per_iteration * (l.entries * l.trips); }

// The first loop of the walk whose line holds `text`.
const gpucost::LoopCount* first_loop(const EntryCount& c, const char* text) {
  for (const gpucost::LoopCount& l : c.loops)
    if (l.code.find(text) != std::string::npos) return &l;
  return nullptr;
}

Cost parts_of(const std::map<std::string, Cost>& parts, const char* function) {
  Cost sum;
  for (const auto& [name, cost] : parts)
    if (name.rfind(function, 0) == 0) sum += cost;
  return sum;
}

constexpr double not_given = -1;  // the hand table has no figure

void check_row(const char* what, double model_ops, double hand_ops, double model_reads, double hand_reads) {
  auto gap = [](double model, double hand) { return (model - hand) / hand * 100.0; };
  const bool far =
      std::abs(gap(model_ops, hand_ops)) > 10 || (hand_reads > 0 && std::abs(gap(model_reads, hand_reads)) > 10);
  char reads[16] = "     -";
  if (hand_reads != not_given) std::snprintf(reads, sizeof(reads), "%6.0f", hand_reads);
  std::printf("  %-62s %7.0f %7.0f %+6.0f%%  %7.1f %s%s\n", what, model_ops, hand_ops, gap(model_ops, hand_ops),
              model_reads, reads, far ? "   more than 10 % apart" : "");
}

// The hand counts of docs/performance.md ("Estimate at 3840x2160 and 1920x1080 with the default
// settings") beside the model's, per part: the first check of the model.
void missing(const char* what, const char* text) {
  std::printf("  %-62s no loop holds \"%s\": the program changed\n", what, text);
}

void print_check(const Counted& defaults, const Counted& upscaled, const Counted& town, const Counted& plain,
                 const Counted& no_dust) {
  std::printf("\nThe model beside the hand counts of docs/performance.md (per lane; reads are texel reads):\n");
  std::printf("  %-62s %7s %7s %7s  %7s %6s\n", "part", "ops", "hand", "gap", "reads", "hand");
  const EntryCount& scatter = defaults.entries.at("CSScatter");
  const char* const march = "i < steps";
  const char* const level = "i < levels";
  Cost marches;
  for (const gpucost::LoopCount& l : scatter.loops)
    if (l.code.find(march) != std::string::npos && l.within.empty()) marches += loop_share(l);
  const Cost setup = scatter.total - marches;
  check_row("scatter: ray set-up, history, sums (all but the marches)", setup.ops(), 300, setup.reads, 5);
  const gpucost::LoopCount* step = first_loop(scatter, march);
  const gpucost::LoopCount* terrain_level = first_loop(scatter, level);
  if (step != nullptr && terrain_level != nullptr) {
    const Cost own = step->per_iteration - parts_of(step->per_iteration_parts, terrain_level->function.c_str());
    check_row("scatter: one step without the terrain", own.ops(), 60, own.reads, 4);
    check_row("scatter: one terrain level", terrain_level->per_iteration.ops(), 45, terrain_level->per_iteration.reads,
              1);
    const Cost steps = step->per_iteration * step->trips;
    check_row("scatter: the steps of one march", steps.ops(), 2650, steps.reads, 145);
  } else {
    missing("scatter: one step, one terrain level", step == nullptr ? march : level);
  }
  check_row("scatter: a texel, steady state", scatter.total.ops(), 2950, scatter.total.reads, 150);
  const Cost& plain_pixel = plain.entries.at("CSComposite").total;
  check_row("composite without glow and dust: corners, 9x4 texels, upsample", plain_pixel.ops(), 720, plain_pixel.reads,
            18);
  const char* const lights = "mask != 0u";
  if (const gpucost::LoopCount* glow = first_loop(defaults.entries.at("CSComposite"), lights)) {
    check_row("composite: the glow of one light", glow->per_iteration.ops(), 350, glow->per_iteration.reads, not_given);
  } else {
    missing("composite: the glow of one light", lights);
  }
  const Cost dust = defaults.entries.at("CSComposite").total - no_dust.entries.at("CSComposite").total;
  check_row("composite: the dust", dust.ops(), 250, dust.reads, not_given);
  const Cost& pixel = defaults.entries.at("CSComposite").total;
  check_row("composite: a pixel, the campfire and the dust", pixel.ops(), 1320, pixel.reads, 21);
  const Cost& up = upscaled.entries.at("CSComposite").total;
  check_row("composite: the same under an upscaler", up.ops(), 1540, up.reads, not_given);
  const Cost more = town.entries.at("CSComposite").total - pixel;
  check_row("composite: 32 lights in view instead of the campfire (added)", more.ops(), 2450, more.reads, not_given);
}

void print_loops(const Counted& c) {
  std::printf("\nLoops of %s, as counted (trips per entry; where the count comes from):\n",
              c.frame.scenario.title.c_str());
  for (const gpucost::EntryPass& pass : gpucost::entry_passes(c.frame)) {
    const EntryCount& e = c.entries.at(pass.entry);
    const std::vector<gpucost::Rule> rules = gpucost::rules_for(pass.entry, c.frame);
    for (const gpucost::LoopCount& l : e.loops) {
      const std::string why = l.rule >= 0             ? rules[static_cast<size_t>(l.rule)].why
                              : l.source == "program" ? "its constant bounds"
                                                      : "NO RULE";
      std::printf(
          "  %-13s line %4u %-20s entries %6.3f x %6.2f trips; a trip %6.1f ops, %5.1f warp's, %4.2f reads  (%s: %s)\n",
          pass.entry, l.line, l.function.c_str(), l.entries, l.trips, l.per_iteration.ops(), l.per_iteration.uniform,
          l.per_iteration.reads, l.source.c_str(), why.c_str());
    }
  }
}

void print_details(const Counted& c) {
  for (const gpucost::EntryPass& pass : gpucost::entry_passes(c.frame)) {
    const EntryCount& e = c.entries.at(pass.entry);
    std::printf("\nBranches of %s (%s): share of warps the condition holds in, or both ways in full:\n", pass.entry,
                c.frame.scenario.title.c_str());
    for (const gpucost::BranchCount& b : e.branches) {
      if (b.entries <= 0) continue;
      char share[16];
      std::snprintf(share, sizeof(share), b.share < 0 ? "both" : "%.3f", b.share);
      std::printf("  line %4u %-24s reached %8.3f  %-6s arms %9.1f ops  %s\n", b.line, b.function.c_str(), b.entries,
                  share, b.arm_ops, b.code.c_str());
    }
    std::printf("Where a lane's operations go in %s:\n", pass.entry);
    for (const auto& [part, cost] : e.parts)
      if (cost.ops() >= 0.5 || cost.reads >= 0.05)
        std::printf("  %-66s %9.1f ops %7.2f reads\n", part.c_str(), cost.ops(), cost.reads);
  }
}

}  // namespace

int main(int argc, char** argv) {
  bool details = false;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--details") == 0) {
      details = true;
    } else if (std::strncmp(argv[i], "--benchmark", 11) == 0) {
      // ./dev.sh bench hands every benchmark the same flags; Google Benchmark's mean nothing here.
    } else {
      std::fprintf(stderr, "usage: %s [--details]\n", argv[0]);
      return 2;
    }
  }
  Program program;
  std::string why;
  if (!load(&program, &why)) {
    std::fprintf(stderr, "the program cannot be counted: %s\n", why.c_str());
    return 1;
  }
  const gpucost::SourceMap source(program.source);
  const gpucost::Defaults defaults = gpucost::defaults_from_settings();
  char resolution[16] = "auto";
  if (defaults.light_resolution != 0) std::snprintf(resolution, sizeof(resolution), "1/%d", defaults.light_resolution);
  std::printf("The defaults: %d steps, light at %s, glow %s, fire shadows %s, dust %s.\n", defaults.steps, resolution,
              defaults.lights ? "on" : "off", defaults.fire_shadows ? "on" : "off", defaults.dust ? "on" : "off");

  std::set<std::string> unknown, unused;
  std::vector<Counted> frames;
  for (const gpucost::Scenario& s : gpucost::scenarios()) {
    Counted c;
    if (!count(program, source, gpucost::frame_for(defaults, s), &c, &unknown, &unused, &why)) {
      std::fprintf(stderr, "%s: %s\n", s.title.c_str(), why.c_str());
      return 1;
    }
    gpucost::add_shadow_footprint(&c.frame);
    frames.push_back(c);
  }
  // The variants the hand counts name: the composite without the glow and the dust, and without the dust.
  gpucost::Defaults plain_defaults = defaults, no_dust_defaults = defaults;
  plain_defaults.lights = plain_defaults.dust = false;
  no_dust_defaults.dust = false;
  Counted plain, no_dust;
  std::set<std::string> ignored;
  if (!count(program, source, gpucost::frame_for(plain_defaults, frames[0].frame.scenario), &plain, &ignored, &ignored,
             &why) ||
      !count(program, source, gpucost::frame_for(no_dust_defaults, frames[0].frame.scenario), &no_dust, &ignored,
             &ignored, &why)) {
    std::fprintf(stderr, "%s\n", why.c_str());
    return 1;
  }

  for (const std::string& p : program.problems) std::printf("WARNING: %s\n", p.c_str());
  for (const std::string& u : unknown) std::printf("WARNING, UNKNOWN LOOP: %s\n", u.c_str());
  for (const std::string& u : unused) std::printf("WARNING: %s\n", u.c_str());

  std::vector<std::pair<std::string, double>> goals;
  for (const gpucost::Card* card : {&gpucost::rtx4060, &gpucost::rx6700xt}) {
    for (const Counted& c : frames) {
      const double ms = print_table(c, *card);
      goals.push_back({c.frame.scenario.goal + " " + card->name, ms / c.frame.scenario.budget_ms});
    }
  }
  print_check(frames[0], frames[1], frames[4], plain, no_dust);
  print_loops(frames[0]);
  if (details) {
    print_details(frames[0]);
    print_details(frames[4]);
  }
  std::printf("\n");
  for (const auto& [name, ratio] : goals) bench::print_goal(name.c_str(), ratio, 1);
  return 0;
}
