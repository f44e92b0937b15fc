// The game's shader compiler's rules read from the program's text: each rule flags the construct
// that breaks it and leaves alone the ones next to it that keep it; the program as it is breaks
// none, and the same program with one fault planted into it breaks that one.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <string>
#include <vector>

#include "renderer/renderer_embedded_source.hpp"
#include "tools/hlslrules/hlslrules_check.hpp"

namespace {

using hlslrules::Rule;

// Turns findings into the tail of a failure message. Each finding starts with its own newline, so
// the list begins below whatever the assertion printed before it; an empty vector gives an empty
// string.
std::string described_findings(const std::vector<hlslrules::Finding>& findings) {
  std::string s;
  for (const auto& f : findings) s += "\n  line " + std::to_string(f.line) + ": " + f.what;
  return s;
}

// Keeps only the rule of each finding, in the order the checker returned them and with repeats
// kept, so comparing the result with a case's list checks order and count as well as which rules
// were broken.
std::vector<Rule> rules_of(const std::vector<hlslrules::Finding>& findings) {
  std::vector<Rule> rules;
  for (const auto& f : findings) rules.push_back(f.rule);
  return rules;
}

// A piece of shader text and the findings it must give. The struct holds bare pointers, and gtest
// copies the cases when it generates the tests, so label and text have to be string literals or
// something else that lives as long.
struct SnippetCase {
  // Becomes the test's name once everything but letters and digits is an underscore. Two labels
  // that differ only in punctuation would therefore collide, and gtest refuses duplicate names.
  const char* label;
  const char* text;
  // One entry per finding, not per rule: the snippet with double, min16float and float16_t2 lists
  // sixteen_or_64_bit four times, since float16_t2 stands there twice, as the type and as the
  // constructor.
  std::vector<Rule> rules;  // what it breaks, in the order of the text; none: it keeps every rule
};

// Most breaking snippets have a near twin that must stay clean, so a new case is best added as
// such a pair. The size cases sit right on the limits: 4096 * 4 + 512 * 16 + 170 * 12 + 1538 * 4
// is 32768 bytes, which passes only if a float3 counts as 12 bytes, while 8193 uints take 32772.
// Likewise 32 * 32 * 1 is 1024 threads and passes, and 65 along z fails although the group has
// just 65 threads.
const std::vector<SnippetCase> snippet_cases = {
    // Loops.
    {"a loop without an attribute", "void f() { for (uint i = 0u; i < 4u; ++i) { } }", {Rule::loop_without_attribute}},
    {"a while loop without an attribute",
     "void f(uint m) { while (m != 0u) { m >>= 1u; } }",
     {Rule::loop_without_attribute}},
    {"loops with their attributes",
     "void f(uint n) { [unroll] for (uint i = 0u; i < 4u; ++i) { } [loop] while (n != 0u) { n >>= 1u; } }",
     {}},
    {"an unrolled loop up to a variable",
     "void f(uint n) { [unroll] for (uint i = 0u; i < n; ++i) { } }",
     {Rule::unroll_unbounded}},
    {"an unrolled loop up to static constants",
     "static const uint N = 4u;\nvoid f() { [unroll] for (uint i = 0u; i < N * 2u; ++i) { } }",
     {}},
    {"an unrolled count down to a literal", "void f() { [unroll] for (int c = 3; c >= 0; --c) { } }", {}},
    {"an unrolled loop with its count given", "void f(uint n) { [unroll(8)] for (uint i = 0u; i < n; ++i) { } }", {}},
    // Local arrays written in loops.
    {"a local array written at a loop's index",
     "void f(uint n) { float a[4]; [loop] for (uint i = 0u; i < n; ++i) { a[i & 3u] = 1.0; } }",
     {Rule::array_store_in_loop}},
    {"a local array added to at a loop's index",
     "void f(uint n) { float a[4] = {0.0, 0.0, 0.0, 0.0}; [loop] for (uint i = 0u; i < n; ++i) a[i % 4u] += 1.0; }",
     {Rule::array_store_in_loop}},
    {"a struct's array written at a loop's index",
     "struct S { float v[4]; };\nvoid f(inout S s, uint n) { [loop] for (uint i = 0u; i < n; ++i) { s.v[i & 3u] = "
     "0.0; } }",
     {Rule::array_store_in_loop}},
    {"a local array written at an unrolled counter inside a loop",
     "void f(uint n) { float a[4]; [loop] for (uint i = 0u; i < n; ++i) { [unroll] for (uint c = 0u; c < 4u; ++c) "
     "a[c] = float(i); } }",
     {}},
    {"a local array written at a constant inside a loop",
     "static const uint K = 2u;\nvoid f(uint n) { float a[4]; [loop] for (uint i = 0u; i < n; ++i) { a[K] = 1.0; "
     "a[1] = 2.0; } }",
     {}},
    {"a local array read at a loop's index",
     "float f(uint n) { float a[4] = {1.0, 2.0, 3.0, 4.0}; float s = 0.0; [loop] for (uint i = 0u; i < n; ++i) s += "
     "a[i & 3u]; return s; }",
     {}},
    {"a varying store in a function called inside a loop",
     "void g(inout float a[4], uint k) { a[k] = 1.0; }\nvoid f(uint n) { float a[4]; [loop] for (uint i = 0u; i < n; "
     "++i) { g(a, i & 3u); } }",
     {Rule::array_store_in_loop}},
    {"the same function called outside any loop",
     "void g(inout float a[4], uint k) { a[k] = 1.0; }\nvoid f(uint n) { float a[4]; g(a, n & 3u); }",
     {}},
    {"a group-shared array written at a loop's index",
     "groupshared float G[64];\nvoid f(uint n) { [loop] for (uint i = 0u; i < n; ++i) { G[i & 63u] = 1.0; } }",
     {}},
    // Barriers.
    {"a barrier in an if",
     "void f(uint i) { if (i == 0u) { GroupMemoryBarrierWithGroupSync(); } }",
     {Rule::barrier_in_branch}},
    {"a barrier in an else",
     "void f(uint i) { if (i == 0u) { } else AllMemoryBarrierWithGroupSync(); }",
     {Rule::barrier_in_branch}},
    {"barriers in uniform loops and after an if",
     "void f(uint i) { [loop] for (uint k = 2u; k <= 512u; k <<= 1u) { GroupMemoryBarrierWithGroupSync(); } if (i == "
     "0u) { } GroupMemoryBarrierWithGroupSync(); }",
     {}},
    // Reads that && || ?: do not skip.
    {"a read on the right of &&",
     "Texture2D<float> T : register(t0);\nbool f(bool b) { return b && T.Load(int3(0, 0, 0)) > 0.5; }",
     {Rule::read_in_short_circuit}},
    {"a read in an if's condition right of ||",
     "ByteAddressBuffer B : register(t1);\nvoid f(bool b) { if (b || B.Load(0u) != 0u) { } }",
     {Rule::read_in_short_circuit}},
    {"a read in a choice of ?:",
     "Texture2DArray<float> T : register(t0);\nSamplerState S : register(s0);\nfloat f(bool b) { return b ? "
     "T.GatherRed(S, float3(0.5, 0.5, 0.0)).x : 0.0; }",
     {Rule::read_in_short_circuit}},
    {"a writable texture read in a choice",
     "RWTexture2D<float4> O : register(u0);\nfloat f(bool b) { return b ? O[uint2(0u, 0u)].x : 0.0; }",
     {Rule::read_in_short_circuit}},
    {"a read left of && and a read under an if",
     "Texture2D<float> T : register(t0);\nfloat f(bool b) { float v = 0.0; if (T.Load(int3(0, 0, 0)) > 0.5 && b) v = "
     "1.0; if (b) v = T.Load(int3(1, 0, 0)); return v; }",
     {}},
    // Literals.
    {"an Interlocked value without its u",
     "groupshared uint X;\nvoid f() { InterlockedAdd(X, 1); }",
     {Rule::integer_literal}},
    {"a hexadecimal Interlocked value without its u",
     "groupshared uint X;\nvoid f() { InterlockedOr(X, 0x10); }",
     {Rule::integer_literal}},
    {"a buffer's Interlocked offset without its u",
     "RWByteAddressBuffer B : register(u2);\nvoid f() { B.InterlockedAdd(4, 1u); }",
     {Rule::integer_literal}},
    {"Interlocked values with their u and an expression",
     "groupshared uint X;\nvoid f(uint v) { uint o; InterlockedAdd(X, 1u, o); InterlockedMax(X, v * 2u); }",
     {}},
    // Sizes.
    {"32 KiB of group-shared memory",
     "groupshared uint A[4096];\ngroupshared float4 B[512];\ngroupshared float3 C[170];\ngroupshared float D[1538];",
     {}},
    {"a word more", "static const uint N = 8193u;\ngroupshared uint A[N];", {Rule::group_shared_size}},
    {"1024 threads", "[numthreads(32, 32, 1)]\nvoid f() { }", {}},
    {"1025 threads", "[numthreads(1025, 1, 1)]\nvoid f() { }", {Rule::thread_group_size}},
    {"65 along z", "[numthreads(1, 1, 65)]\nvoid f() { }", {Rule::thread_group_size}},
    // Shader model 5.1's types and intrinsics.
    {"half", "float f(half h) { return h; }", {Rule::sixteen_or_64_bit}},
    {"double, min16float and a 16-bit vector",
     "float f(double d) { min16float m = 1.0; float16_t2 v = float16_t2(1.0, 2.0); return float(d); }",
     {Rule::sixteen_or_64_bit, Rule::sixteen_or_64_bit, Rule::sixteen_or_64_bit, Rule::sixteen_or_64_bit}},
    {"a 64-bit integer", "uint f(uint64_t a) { return uint(a); }", {Rule::sixteen_or_64_bit}},
    {"wave and quad intrinsics",
     "float f(float x) { return WaveActiveSum(x) + QuadReadAcrossX(x); }",
     {Rule::shader_model_6, Rule::shader_model_6}},
    {"HLSL 2021's select", "float f(bool b) { return select(b, 1.0, 0.0); }", {Rule::hlsl_2021}},
    {"a template", "template <typename T> T f(T x) { return x; }", {Rule::hlsl_2021}},
    {"names that only look like them", "float f(float wave, float selected) { return wave + selected; }", {}},
    {"Sample without a level",
     "Texture2D<float> T : register(t0);\nSamplerState S : register(s0);\nfloat f() { return T.Sample(S, "
     "float2(0.5, 0.5)); }",
     {Rule::gradient}},
    {"ddx and clip", "float f(float x) { clip(x); return ddx(x); }", {Rule::gradient, Rule::gradient}},
    {"SampleLevel, Gather and Load",
     "Texture2D<float> T : register(t0);\nSamplerState S : register(s0);\nfloat f() { return T.SampleLevel(S, "
     "float2(0.5, 0.5), 0.0) + T.Gather(S, float2(0.5, 0.5)).x + T.Load(int3(0, 0, 0)); }",
     {}},
    // The build's text.
    {"an #include", "#include \"common.hlsl\"\nvoid f() { }", {Rule::include}},
    {"a #define", "#define STEPS 8\nvoid f() { }", {}},
    {"a global that is not static", "float g;\nconst float h = 1.0;", {Rule::global_variable, Rule::global_variable}},
    {"static globals, resources, constant buffers",
     "static const float G = 1.0;\nstatic float h;\ncbuffer C : register(b0) { float4 R[4]; };\nTexture2D<float> T : "
     "register(t0);\nRWByteAddressBuffer B : register(u2);",
     {}},
};

// Holds no state: it ties the parameter type to the suite name that TEST_P and the instantiation
// below both refer to.
class ProgramRules : public ::testing::TestWithParam<SnippetCase> {};

// Runs once per table entry. The vectors have to be equal, so a missed finding, an extra one and a
// different order all fail; the line numbers are not compared here, only printed on failure.
TEST_P(ProgramRules, FlagWhatBreaksThemAndNothingElse) {
  const SnippetCase& c = GetParam();
  const std::vector<hlslrules::Finding> found = hlslrules::check_program(c.text);
  EXPECT_EQ(rules_of(found), c.rules) << c.text << described_findings(found);
}

// Without this generator gtest would number the cases. With it the label "an #include" gives the
// test Snippets/ProgramRules.FlagWhatBreaksThemAndNothingElse/an__include, which can be picked
// with a filter.
INSTANTIATE_TEST_SUITE_P(Snippets, ProgramRules, ::testing::ValuesIn(snippet_cases), [](const auto& p) {
  std::string name = p.param.label;
  // gtest accepts only letters, digits and underscores in these names. The cast is needed because
  // isalnum is undefined for a negative char, which a label with a non-ASCII character could hold.
  for (char& ch : name)
    if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
  return name;
});

// The planted faults below lean on this: they expect exactly one finding, so a program that
// already breaks a rule makes them fail too.
TEST(ProgramRulesOfTheProgram, TheProgramKeepsEveryRule) {
  const std::vector<hlslrules::Finding> found = hlslrules::check_program(renderer::embedded_source);
  EXPECT_TRUE(found.empty()) << "the program breaks the game's compiler's rules:" << described_findings(found);
}

// The program with one fault planted: its text read through, functions and all, the fault is
// found where it was planted.
struct PlantedCase {
  const char* label;
  // Has to match character for character, indentation and newlines included. A text spanning two
  // lines, like the barrier with the if after it, singles out one place among similar ones.
  const char* from;  // the program's text, the first of it
  // The fault has to be on the first line of this text, because the expected line is worked out
  // from where the replacement starts.
  const char* to;    // in its place
  Rule rule;
};

TEST(ProgramRulesOfTheProgram, AFaultPlantedIntoTheProgramIsFound) {
  const PlantedCase cases[] = {
      {"the march's loop without [loop]", "[loop] for (uint i = 0u; i < steps; ++i) {",
       "for (uint i = 0u; i < steps; ++i) {", Rule::loop_without_attribute},
      {"the composite's last barrier under an if", "  GroupMemoryBarrierWithGroupSync();\n  if (!inside) return;",
       "  if (inside) GroupMemoryBarrierWithGroupSync();\n  if (!inside) return;", Rule::barrier_in_branch},
      {"the march's cascade biases written at the step", "    if (t >= change) {",
       "    biases[i & 3u] = 0.0;\n    if (t >= change) {", Rule::array_store_in_loop},
      {"a 64-bit counter in the lights pass", "uint count = min(asuint(GameRows[LIGHT_COUNT_ROW].y), MAX_GAME_LIGHTS);",
       "uint64_t count = min(asuint(GameRows[LIGHT_COUNT_ROW].y), MAX_GAME_LIGHTS);", Rule::sixteen_or_64_bit},
  };
  // Stays unchanged through the loop; each case plants its fault in a fresh copy, so faults never
  // add up.
  const std::string program = renderer::embedded_source;
  for (const PlantedCase& c : cases) {
    // Adds the label to any failure in this pass, since all the cases share one test. An ASSERT
    // that fails leaves the whole test, so the cases after it do not run.
    SCOPED_TRACE(c.label);
    const size_t at = program.find(c.from);
    // Fails when the shader was edited and the case no longer fits it. Going on with npos would
    // make replace throw.
    ASSERT_NE(at, std::string::npos) << "the program no longer holds: " << c.from;
    std::string planted = program;
    planted.replace(at, std::string(c.from).size(), c.to);
    const std::vector<hlslrules::Finding> found = hlslrules::check_program(planted);
    // Has to be an ASSERT, as found[0] is read next. Exactly one also shows that the fault sets
    // off no second rule.
    ASSERT_EQ(found.size(), 1u) << described_findings(found);
    EXPECT_EQ(found[0].rule, c.rule);
    const uint32_t line = static_cast<uint32_t>(std::count(program.begin(), program.begin() + at, '\n') + 1);
    EXPECT_EQ(found[0].line, line) << found[0].what;
  }
}

}  // namespace
