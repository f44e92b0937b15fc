// The GPU cost model (tools/gpucost): small programs compiled by the platform's compiler as the
// model compiles the add-on's, counted with and without rules, so that each check compares two
// counts of one construct (a loop run more often, a branch taken less) rather than a compiler's
// exact instructions; the source map's names; the card's limits; and the model's rules against
// today's program.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "platform/shader_compiler.hpp"
#include "renderer/renderer_embedded_source.hpp"
#include "tools/gpucost/gpucost_cards.hpp"
#include "tools/gpucost/gpucost_flow.hpp"
#include "tools/gpucost/gpucost_scenes.hpp"
#include "tools/gpucost/gpucost_source.hpp"
#include "tools/gpucost/gpucost_spirv.hpp"

namespace {

using gpucost::Cost;
using gpucost::EntryCount;
using gpucost::Rule;

constexpr uint32_t optimised = 0x8000, debug = 0x1;

// A compute program around `body`: x is the lane's own value, Count and Threshold come from the
// constant buffer, and x is stored back at the end.
std::string program(const std::string& body, const std::string& functions = "") {
  return "cbuffer Constants : register(b0) { uint Count; float Threshold; float2 Spare; };\n"
         "RWByteAddressBuffer Data : register(u2);\n" +
         functions +
         "\n[numthreads(64, 1, 1)]\n"
         "void CSMain(uint3 id : SV_DispatchThreadID) {\n"
         "  float x = asfloat(Data.Load(id.x * 4u));\n" +
         body +
         "\n  Data.Store(id.x * 4u, asuint(x));\n"
         "}\n";
}

std::vector<uint32_t> compiled(const std::string& source, uint32_t flags, const char* entry = "CSMain") {
  shader_compiler::compile_output out;
  shader_compiler::compile(source.data(), source.size(), "Fixture.hlsl", entry, "cs_5_1", flags, &out);
  EXPECT_TRUE(out.ok) << out.messages;
  std::vector<uint32_t> words(out.code.size() / 4);
  if (!words.empty()) std::memcpy(words.data(), out.code.data(), words.size() * 4);
  return words;
}

EntryCount counted(const std::string& source, const std::vector<Rule>& rules, const char* entry = "CSMain") {
  gpucost::Module module;
  std::string error;
  EntryCount count;
  EXPECT_TRUE(gpucost::read_module(compiled(source, optimised | debug, entry), &module, &error)) << error;
  EXPECT_TRUE(gpucost::count_entry(module, gpucost::SourceMap(source), rules, entry, &count, &error)) << error;
  return count;
}

Rule loop(const char* text, double trips, const char* within = "") {
  Rule r;
  r.kind = Rule::loop;
  r.place.text = text;
  r.within.text = within;
  r.value = trips;
  return r;
}

Rule branch(const char* text, double share) {
  Rule r;
  r.kind = Rule::branch;
  r.place.text = text;
  r.value = share;
  return r;
}

// Enough float work that an arm or an iteration stands out from the rest.
const char* const heavy = "x = sqrt(abs(x) + 1.0) * 1.25 + sin(x) * 0.5; x = x * x - 0.25 * x + 0.125;";

TEST(GpuCostLoops, TripCountsComeFromTheProgramRulesOrADefaultThatIsReported) {
  const std::string constant = program(std::string("[loop] for (uint i = 0u; i < 5u; ++i) { ") + heavy + " }");
  const std::string constant_ten = program(std::string("[loop] for (uint i = 0u; i < 10u; ++i) { ") + heavy + " }");
  const std::string from_constants = program(std::string("[loop] for (uint i = 0u; i < Count; ++i) { ") + heavy + " }");
  const std::string leaving =
      program(std::string("[loop] for (uint i = 0u; i < 16u; ++i) { if (x > Threshold) break; ") + heavy + " }");
  struct Case {
    const char* label;
    const std::string* source;
    std::vector<Rule> rules;
    double trips;
    const char* source_of_count;
    size_t unknown;
  };
  const Case cases[] = {
      {"constant bounds count themselves", &constant, {}, 5, "program", 0},
      {"a bound from the constants needs a rule: the default, reported",
       &from_constants,
       {},
       gpucost::default_trips,
       "UNKNOWN",
       1},
      {"a rule gives the count", &from_constants, {loop("i < Count", 3)}, 3, "rule", 0},
      {"a rule wins over constant bounds", &constant, {loop("i < 5u", 2)}, 2, "rule", 0},
      {"leaving early: the constant bound, reported", &leaving, {}, 16, "UNKNOWN", 1},
      {"leaving early with a rule", &leaving, {loop("i < 16u", 4)}, 4, "rule", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const EntryCount e = counted(*c.source, c.rules);
    ASSERT_EQ(e.loops.size(), 1u);
    EXPECT_EQ(e.loops[0].trips, c.trips);
    EXPECT_EQ(e.loops[0].source, c.source_of_count);
    EXPECT_EQ(e.unknown.size(), c.unknown);
    EXPECT_EQ(e.loops[0].function, "CSMain");
  }
  // Five more iterations cost five iterations more.
  const EntryCount five = counted(constant, {}), ten = counted(constant_ten, {});
  EXPECT_NEAR(ten.total.ops() - five.total.ops(), 5 * five.loops[0].per_iteration.ops(), 1e-9);
  EXPECT_GT(five.loops[0].per_iteration.ops(), 5);
  const EntryCount three = counted(from_constants, {loop("i < Count", 3)}),
                   six = counted(from_constants, {loop("i < Count", 6)});
  EXPECT_NEAR(six.total.ops() - three.total.ops(), 3 * three.loops[0].per_iteration.ops(), 1e-9);
}

// One function's loop inlined in two places: each place gets the rule that names its enclosing
// loop, or the one that names none.
TEST(GpuCostLoops, ARuleCanNameTheLoopItLiesIn) {
  const std::string functions = std::string("float Halve(float v) {\n  [loop] for (uint j = 0u; j < Count; ++j) { ") +
                                "v = v * 0.5 + sqrt(abs(v)); }\n  return v;\n}\n";
  const std::string source =
      program("[loop] for (uint i = 0u; i < Count + 1u; ++i) {\n    x = Halve(x) + 1.0;\n  }\n  x = Halve(x * 3.0);",
              functions);
  const EntryCount e =
      counted(source, {loop("i < Count + 1u", 4), loop("j < Count", 2, "i < Count + 1u"), loop("j < Count", 7)});
  ASSERT_EQ(e.loops.size(), 3u);
  struct Case {
    const char* label;
    size_t loop;
    const char* function;
    double entries, trips;
  };
  const Case cases[] = {{"the outer loop", 0, "CSMain", 1, 4},
                        {"the inner loop inside it: its own rule", 1, "Halve", 4, 2},
                        {"the inner loop after it: the general rule", 2, "Halve", 1, 7}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const gpucost::LoopCount& l = e.loops[c.loop];
    EXPECT_EQ(l.function, c.function);
    EXPECT_EQ(l.entries, c.entries);
    EXPECT_EQ(l.trips, c.trips);
  }
  EXPECT_FALSE(e.loops[1].within.empty());
  EXPECT_TRUE(e.unknown.empty());
  EXPECT_EQ(e.rule_uses, (std::vector<int>{1, 1, 1}));
}

// Shares of a branch: an if's arm, an if-else's two, an early return's rest; without a rule
// every way is counted in full.
TEST(GpuCostBranches, ArmsRunByTheirShare) {
  const std::string arm = program(std::string("if (x > Threshold) { ") + heavy + " }");
  const std::string two_arms = program(std::string("if (x > Threshold) { ") + heavy + " } else { x = sqrt(x) + 2.0; }");
  const std::string early = program(
      "x = Rest(x);", std::string("float Rest(float v) {\n  if (v < Threshold) return 0.0;\n  float x = v;\n  ") +
                          heavy + "\n  return x;\n}\n");
  struct Case {
    const char* label;
    const std::string* source;
    const char* text;
  };
  const Case cases[] = {{"an if's arm", &arm, "if (x > Threshold)"},
                        {"an if and its else", &two_arms, "if (x > Threshold)"},
                        {"what follows an early return", &early, "if (v < Threshold) return"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const double none = counted(*c.source, {}).total.ops();
    const double never = counted(*c.source, {branch(c.text, 0)}).total.ops();
    const double always = counted(*c.source, {branch(c.text, 1)}).total.ops();
    const double quarter = counted(*c.source, {branch(c.text, 0.25)}).total.ops();
    EXPECT_NE(never, always);
    EXPECT_NEAR(quarter, 0.75 * never + 0.25 * always, 1e-9);  // linear in the share
    EXPECT_GE(none, std::max(never, always) - 1e-9);           // both ways in full
  }
  // The early return taken by every warp leaves only the test: less than a quarter of the rest.
  const double returned = counted(early, {branch("if (v < Threshold) return", 1)}).total.ops();
  const double stayed = counted(early, {branch("if (v < Threshold) return", 0)}).total.ops();
  EXPECT_LT(returned, stayed * 0.5);
}

// Work the same in every lane is the warp's: a value from the constants, or one chosen by a branch
// on the constants; a value chosen by a branch on the lane's own data is the lane's.
TEST(GpuCostUniformity, WorkOnValuesTheSameInEveryLaneIsNotTheLanes) {
  const std::string math = "v = sqrt(v * 1.5 + 2.0) * sin(v) + v * v; v = exp(v) * v - log(v + 3.0);";
  struct Case {
    const char* label;
    std::string body;
    bool lanes;  // the math is the lanes' work
  };
  const Case cases[] = {
      {"from the constants", "float v = float(Count); " + math + " x += v;", false},
      {"from the lane's data", "float v = x; " + math + " x += v;", true},
      {"chosen by a branch on the constants",
       "float v = 1.0; if (Count > 3u) { v = Threshold; Data.Store(4u, 1u); } " + math + " x += v;", false},
      {"chosen by a branch on the lane's data",
       "float v = 1.0; if (x > 3.0) { v = Threshold; Data.Store(4u, 1u); } " + math + " x += v;", true},
      {"a loop counter of a loop every lane runs alike",
       "[loop] for (uint i = 0u; i < Count; ++i) { float v = float(i); " + math + " x += v; }", false},
  };
  const double base = counted(program("x += 1.0;"), {}).total.ops();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const EntryCount e = counted(program(c.body), {loop("i < Count", 1)});
    if (c.lanes) {
      EXPECT_GE(e.total.ops(), base + 10);
    } else {
      EXPECT_LE(e.total.ops(), base + 2);
      EXPECT_GE(e.total.uniform, 10);
    }
  }
}

// Reads as glslang writes them: a Load4 is four word loads at an index and the three after it,
// one read however many of its words are used; a texel read or a gather is one.
TEST(GpuCostInstructions, ReadsAsTheCompilerWritesThem) {
  const std::string textures =
      "Texture2D<float> Depth : register(t1);\n"
      "SamplerState Point : register(s0);\n";
  struct Case {
    const char* label;
    std::string body, other;  // the same program but for one construct
    double reads;             // what the first reads more than the second
  };
  const Case cases[] = {
      {"a Load4 is one read", "x += dot(asfloat(Data.Load4(id.x * 16u)), float4(1.0, 2.0, 3.0, 4.0));", "x += 1.0;", 1},
      {"one word of a Load4 is one read too", "x += asfloat(Data.Load4(id.x * 16u)).y;", "x += 1.0;", 1},
      {"two words of one Load4 are one read",
       "x += asfloat(Data.Load4(id.x * 16u)).y * asfloat(Data.Load4(id.x * 16u)).z;", "x += 1.0;", 1},
      {"two Load4s are two", "x += asfloat(Data.Load4(id.x * 16u)).y + asfloat(Data.Load4(id.x * 16u + 64u)).z;",
       "x += 1.0;", 2},
      {"a texel read is one", "x += Depth.Load(int3(id.xy, 0));", "x += 1.0;", 1},
      {"a gather of four texels is one read", "x += Depth.GatherRed(Point, float2(x, 0.5)).w;", "x += 1.0;", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const Cost a = counted(program(c.body, textures), {}).total;
    const Cost b = counted(program(c.other, textures), {}).total;
    EXPECT_EQ(a.reads - b.reads, c.reads);
  }
}

// A module written word by word: a lane's float x (from its invocation id), a float4 of it, a
// lane's uint, and constants, then the instructions of one case. The ids of the fixture:
namespace ids {
constexpr uint32_t void_t = 1, fn_t = 2, float_t = 3, float4_t = 4, uint_t = 5, uint3_t = 6, input_ptr = 7,
                   invocation = 8, bool_t = 9, glsl = 10, zero = 20, one = 21, two = 22, eight = 23, seven = 24,
                   function = 30, label = 31, lane_uint3 = 40, lane_uint = 41, x = 42, x4 = 43, first_case = 100;
}  // namespace ids

struct Words {
  std::vector<uint32_t> w = {0x07230203u, 0x00010000u, 0, 1000, 0};
  void op(uint16_t opcode, std::vector<uint32_t> operands) {
    w.push_back(static_cast<uint32_t>(operands.size() + 1) << 16 | opcode);
    w.insert(w.end(), operands.begin(), operands.end());
  }
};

struct Op {
  uint16_t opcode;
  std::vector<uint32_t> words;  // result type, result id, operands
};

Cost cost_of_last(const std::vector<Op>& ops, const std::vector<uint32_t>& precise) {
  using namespace ids;
  namespace op = gpucost::op;
  constexpr uint32_t builtin = 11, no_contraction = 42;  // decorations
  Words s;
  s.op(op::ExtInstImport, {glsl, 0x4C534C47u, 0x6474732Eu, 0x3035342Eu, 0});  // "GLSL.std.450"
  s.op(op::Decorate, {invocation, builtin, gpucost::builtin::GlobalInvocationId});
  for (uint32_t id : precise) s.op(op::Decorate, {id, no_contraction});
  s.op(op::TypeVoid, {void_t});
  s.op(op::TypeFunction, {fn_t, void_t});
  s.op(op::TypeFloat, {float_t, 32});
  s.op(op::TypeVector, {float4_t, float_t, 4});
  s.op(op::TypeInt, {uint_t, 32, 0});
  s.op(op::TypeVector, {uint3_t, uint_t, 3});
  s.op(op::TypePointer, {input_ptr, gpucost::storage::Input, uint3_t});
  s.op(op::TypeBool, {bool_t});
  s.op(op::Constant, {float_t, zero, 0x00000000u});
  s.op(op::Constant, {float_t, one, 0x3F800000u});
  s.op(op::Constant, {float_t, two, 0x40000000u});
  s.op(op::Constant, {uint_t, eight, 8});
  s.op(op::Constant, {uint_t, seven, 7});
  s.op(op::Variable, {input_ptr, invocation, gpucost::storage::Input});
  s.op(op::Function, {void_t, function, 0, fn_t});
  s.op(op::Label, {label});
  s.op(op::Load, {uint3_t, lane_uint3, invocation});
  s.op(op::CompositeExtract, {uint_t, lane_uint, lane_uint3, 0});
  s.op(op::ConvertUToF, {float_t, x, lane_uint});
  s.op(op::CompositeConstruct, {float4_t, x4, x, x, x, x});
  for (const Op& o : ops) s.op(o.opcode, o.words);
  s.op(op::Return, {});
  s.op(op::FunctionEnd, {});
  gpucost::Module m;
  std::string error;
  EXPECT_TRUE(gpucost::read_module(s.w, &m, &error)) << error;
  const gpucost::InstructionCosts costs(m, m.functions.at(function));
  const uint32_t last = ops.back().words[1];
  return costs.of(*m.defs.at(last));
}

// Each rule of gpucost_ops.hpp on one instruction: the unit, the components, the fused add, the
// saturate, the divisions and the warp's own work.
TEST(GpuCostInstructions, OperationsByUnit) {
  using namespace ids;
  namespace op = gpucost::op;
  namespace g = gpucost::glsl;
  const uint32_t a = first_case, b = first_case + 1, c = first_case + 2;
  struct Case {
    const char* label;
    std::vector<Op> ops;  // the last one's cost is checked
    double fp, integer, special, convert, uniform;
    std::vector<uint32_t> precise = {};  // results decorated NoContraction
  };
  const Case cases[] = {
      {"a float multiply", {{op::FMul, {float_t, a, x, x}}}, 1, 0, 0, 0, 0},
      {"a float4 multiply: four", {{op::FMul, {float4_t, a, x4, x4}}}, 4, 0, 0, 0, 0},
      {"a float4 dot: four", {{op::Dot, {float_t, a, x4, x4}}}, 4, 0, 0, 0, 0},
      {"an add of a multiply used only there: a multiply-add",
       {{op::FMul, {float_t, a, x, x}}, {op::FAdd, {float_t, b, a, x}}},
       0,
       0,
       0,
       0,
       0},
      {"a precise multiply and add stay two",
       {{op::FMul, {float_t, a, x, x}}, {op::FAdd, {float_t, b, a, x}}},
       1,
       0,
       0,
       0,
       0,
       {a, b}},
      {"an add of a multiply used twice",
       {{op::FMul, {float_t, a, x, x}}, {op::FSub, {float_t, c, a, two}}, {op::FAdd, {float_t, b, a, c}}},
       1,
       0,
       0,
       0,
       0},
      {"a negation is an operand modifier", {{op::FNegate, {float_t, a, x}}}, 0, 0, 0, 0, 0},
      {"exp: a multiply and a special function", {{op::ExtInst, {float_t, a, glsl, g::Exp, x}}}, 1, 0, 1, 0, 0},
      {"atan: a reciprocal and a polynomial", {{op::ExtInst, {float_t, a, glsl, g::Atan, x}}}, 14, 0, 1, 0, 0},
      {"normalize of a float4", {{op::ExtInst, {float4_t, a, glsl, g::Normalize, x4}}}, 8, 0, 1, 0, 0},
      {"a clamp to 0..1 is a saturate modifier",
       {{op::ExtInst, {float_t, a, glsl, g::FClamp, x, zero, one}}},
       0,
       0,
       0,
       0,
       0},
      {"a clamp to other bounds", {{op::ExtInst, {float_t, a, glsl, g::FClamp, x, zero, two}}}, 2, 0, 0, 0, 0},
      {"a division by a lane's value", {{op::FDiv, {float_t, a, one, x}}}, 1, 0, 1, 0, 0},
      {"a division by a value of the warp: a multiply", {{op::FDiv, {float_t, a, x, two}}}, 1, 0, 0, 0, 1},
      {"an integer division by a power of two: a shift", {{op::UDiv, {uint_t, a, lane_uint, eight}}}, 0, 1, 0, 0, 0},
      {"an integer division by anything else", {{op::UDiv, {uint_t, a, lane_uint, seven}}}, 0, 20, 0, 0, 0},
      {"a conversion", {{op::ConvertUToF, {float_t, a, lane_uint}}}, 0, 0, 0, 1, 0},
      {"a compare and a select",
       {{op::FOrdLessThan, {bool_t, a, x, one}}, {op::Select, {float_t, b, a, x, one}}},
       0,
       1,
       0,
       0,
       0},
      {"work on constants is the warp's",
       {{op::FMul, {float4_t, a, x4, x4}}, {op::FMul, {float_t, b, two, one}}},
       0,
       0,
       0,
       0,
       1},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.label);
    const Cost got = cost_of_last(k.ops, k.precise);
    EXPECT_EQ(got.fp, k.fp);
    EXPECT_EQ(got.integer, k.integer);
    EXPECT_EQ(got.special, k.special);
    EXPECT_EQ(got.convert, k.convert);
    EXPECT_EQ(got.uniform, k.uniform);
  }
}

// The compile with debug information carries lines and the same instructions as the add-on's.
TEST(GpuCostCompile, DebugInformationAddsLinesAndNothingElse) {
  const std::string source = program(std::string("if (x > Threshold) { ") + heavy + " }");
  const std::vector<uint32_t> with = compiled(source, optimised | debug), without = compiled(source, optimised);
  EXPECT_EQ(gpucost::code_opcode_counts(with), gpucost::code_opcode_counts(without));
  EXPECT_NE(gpucost::code_opcode_counts(with), gpucost::code_opcode_counts(compiled(program("x += 1.0;"), optimised)));
  auto lines = [](const std::vector<uint32_t>& words) {
    gpucost::Module m;
    std::string error;
    EXPECT_TRUE(gpucost::read_module(words, &m, &error)) << error;
    size_t n = 0;
    for (const auto& [id, f] : m.functions)
      for (const gpucost::Block& b : f.blocks)
        for (const gpucost::Instruction& in : b.body) n += in.line != 0;
    return n;
  };
  EXPECT_GT(lines(with), 5u);
  EXPECT_EQ(lines(without), 0u);
  gpucost::Module m;
  std::string error;
  EXPECT_FALSE(gpucost::read_module({1, 2, 3, 4, 5, 6}, &m, &error));
  std::vector<uint32_t> cut = with;
  cut.resize(cut.size() - 3);
  EXPECT_FALSE(gpucost::read_module(cut, &m, &error));
}

TEST(GpuCostSource, NamesTheFunctionAndPartOfALine) {
  const std::string text =
      "cbuffer C : register(b0) {\n"                      // 1
      "  float4 Rows[4];\n"                               // 2
      "};\n"                                              // 3
      "[numthreads(8, 8, 1)]\n"                           // 4
      "void CSMain(uint3 id : SV_DispatchThreadID) {\n"   // 5
      "  // ---- The first step ----\n"                   // 6
      "  float a = 1.0;   // a comment { with a brace\n"  // 7
      "  if (a > 0.0) {\n"                                // 8
      "    a = 2.0;\n"                                    // 9
      "  }\n"                                             // 10
      "}\n"                                               // 11
      "float Helper(float x)\n"                           // 12
      "{\n"                                               // 13
      "  return x *   2.0;\n"                             // 14
      "}\n";                                              // 15
  const gpucost::SourceMap map(text);
  struct Case {
    uint32_t line;
    const char* function;
    const char* part;
    const char* code;
  };
  const Case cases[] = {{2, "", "(outside functions)", "float4 Rows[4];"},
                        {4, "", "(outside functions)", "[numthreads(8, 8, 1)]"},
                        {5, "CSMain", "CSMain", "void CSMain(uint3 id : SV_DispatchThreadID) {"},
                        {7, "CSMain", "CSMain: The first step", "float a = 1.0;"},
                        {9, "CSMain", "CSMain: The first step", "a = 2.0;"},
                        {11, "CSMain", "CSMain: The first step", "}"},
                        {13, "Helper", "Helper", "{"},
                        {14, "Helper", "Helper", "return x * 2.0;"},
                        {99, "", "(no line)", ""}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(map.function(c.line), c.function);
    EXPECT_EQ(map.part(c.line), c.part);
    EXPECT_EQ(map.code(c.line), c.code);
  }
}

// Which limit a pass meets on a card, and the one-group pass on its slowest warp's path.
TEST(GpuCostCards, APassTakesTheLongestOfItsLimits) {
  const gpucost::Card& card = gpucost::rtx4060;
  const double clock = card.clock_ghz * 1e9, mps = card.multiprocessors;
  Cost floats, specials, reads, uniform;
  floats.fp = 1000;
  specials.special = 100;
  reads.reads = 100;
  reads.fp = 1;
  uniform.uniform = 1000;
  struct Case {
    const char* label;
    uint64_t groups;
    uint32_t lanes;
    Cost per_lane;
    double bytes;
    const char* bound;
    double ms;  // the limit's time before the derating
  };
  const double lanes = 10000.0 * 64;
  const Case cases[] = {
      {"floats at the lanes' rate", 10000, 64, floats, 0, "arithmetic",
       1000 * lanes / (mps * card.lanes) / clock * 1e3},
      {"special functions at their unit's rate", 10000, 64, specials, 0, "arithmetic",
       100 * lanes / (mps * card.special_lanes) / clock * 1e3},
      {"reads at a texel a clock per texture unit", 10000, 64, reads, 0, "texture",
       100 * lanes / (mps * card.texture_units) / clock * 1e3},
      {"bytes at the memory's bandwidth", 10000, 64, Cost{}, 1e9, "memory", 1e9 / (card.bandwidth_gbs * 1e9) * 1e3},
      {"the warp's work beside the lanes costs nothing", 10000, 64, uniform, 1, "memory",
       1 / (card.bandwidth_gbs * 1e9) * 1e3},
      {"one group: its path at a dependent operation's latency", 1, 512, floats, 0, "arithmetic",
       1000 * card.dependent_cycles / clock * 1e3},
      {"one group: the warp's work waits on the path too", 1, 512, uniform, 0, "arithmetic",
       1000 * card.dependent_cycles / clock * 1e3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    gpucost::PassWork w;
    w.groups = c.groups;
    w.group_lanes = c.lanes;
    w.per_lane = c.per_lane;
    w.bytes = c.bytes;
    const gpucost::PassTime t = gpucost::price_pass(card, w);
    EXPECT_STREQ(t.bound, c.bound);
    EXPECT_NEAR(t.estimate_ms, c.ms / gpucost::derating, c.ms * 1e-9);
  }
}

// The model's rules describe today's program: every rule matches a construct, no loop goes
// without a count, and the counted compile is the add-on's, for every frame the model prices.
TEST(GpuCostScenes, TheRulesFitTheProgram) {
  const std::string source = renderer::embedded_source;
  const gpucost::SourceMap map(source);
  std::map<std::string, gpucost::Module> modules;
  for (const char* entry : {"CSScatter", "CSPickLights", "CSComposite", "CSCopyGlobals"}) {
    SCOPED_TRACE(entry);
    const std::vector<uint32_t> with = compiled(source, optimised | debug, entry);
    EXPECT_EQ(gpucost::code_opcode_counts(with), gpucost::code_opcode_counts(compiled(source, optimised, entry)));
    std::string error;
    ASSERT_TRUE(gpucost::read_module(with, &modules[entry], &error)) << error;
  }
  const gpucost::Defaults defaults = gpucost::defaults_from_settings();
  for (const gpucost::Scenario& s : gpucost::scenarios()) {
    const gpucost::Frame f = gpucost::frame_for(defaults, s);
    for (const gpucost::EntryPass& pass : gpucost::entry_passes(f)) {
      SCOPED_TRACE(s.title + ", " + pass.entry);
      const std::vector<Rule> rules = gpucost::rules_for(pass.entry, f);
      EntryCount e;
      std::string error;
      ASSERT_TRUE(gpucost::count_entry(modules.at(pass.entry), map, rules, pass.entry, &e, &error)) << error;
      for (const std::string& u : e.unknown) ADD_FAILURE() << u;
      for (size_t i = 0; i < rules.size(); ++i) EXPECT_GT(e.rule_uses[i], 0) << rules[i].place.text;
      EXPECT_GT(e.total.ops(), 0);
    }
  }
}

}  // namespace
