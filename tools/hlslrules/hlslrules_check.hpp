// The game's shader compiler's rules, checked on the program's text. In the game the program is
// compiled by D3DCompile for cs_5_1; the tests compile it with glslang, which accepts constructs
// that compiler refuses or compiles otherwise. The rules the program's header lists that can be
// seen in its text are checked here, so that a construct the game's compiler would refuse fails a
// test on a machine without that compiler.
//
// Contract:
// - Check reads one HLSL text (the whole program, or a snippet of top-level declarations and
//   functions) and answers every finding, in the order of the text, each with its rule and line.
// - It knows HLSL's statements and declarations well enough for the program: comments, the
//   preprocessor's lines, attributes, declarations of types, resources, constant buffers, group-
//   shared memory, static constants and functions, and the statements inside functions. It is no
//   compiler: what it cannot read it skips without a finding, so a check that must hold is also
//   given a snippet that breaks it (tests/unit/tools_hlslrules_test.cpp).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace hlslrules {

enum class Rule {
  include,                 // #include: the add-on compiles without an include handler
  global_variable,         // a global that is not static, a resource, a constant buffer or group-shared
  sixteen_or_64_bit,       // half, double, float16_t, int64_t, ...: not in shader model 5.1 (or not alike in both)
  shader_model_6,          // wave and quad intrinsics
  hlsl_2021,               // select(), and(), or(), templates
  gradient,                // Sample without a level, ddx, ddy, fwidth, clip, discard: no gradients in a compute shader
  loop_without_attribute,  // every loop says [unroll] or [loop]
  unroll_unbounded,        // an [unroll] loop whose bound is not a constant
  array_store_in_loop,     // a local array element written inside a [loop] at an index not fixed by unrolling
  barrier_in_branch,       // a group barrier inside an if or else
  read_in_short_circuit,   // a texture or buffer read in an operand of &&, || or ?:
  integer_literal,         // an Interlocked operation's value written without its u
  group_shared_size,       // the group-shared memory past 32768 bytes
  thread_group_size,       // numthreads past 1024 threads, or z past 64
};

const char* rule_name(Rule rule);

struct Finding {
  Rule rule;         // what is broken
  uint32_t line;     // 1-based, in the text given
  std::string what;  // the construct, in words
};

std::vector<Finding> check_program(const std::string& text);

}  // namespace hlslrules
