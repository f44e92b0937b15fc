// The system's shader compiler: D3DCompile and D3DDisassemble. On Windows, D3DCOMPILER_47.dll
// loaded at run time; on Linux, libshaderc compiling the same HLSL into SPIR-V (registers mapped
// to bindings of one descriptor set: b at 0, t at 16, u at 32).
//
// Contract:
// - `compile` reports the compiler's messages exactly as it writes them, source name and line
//   first ("Sunweft.hlsl:12: error: ..."). `messages` is set (maybe empty) only when the compiler
//   returned a message text; `has_messages` tells.
// - `flags` are D3DCompile's. On Linux only D3DCOMPILE_DEBUG (0x1) counts: the SPIR-V then
//   carries OpSource and OpLine, with the instructions of a compile without it.
// - `disassemble` fails for code this platform's disassembler does not read (DXIL on Windows;
//   anything but SPIR-V on Linux).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace shader_compiler {

struct compile_output {
  bool ok = false;             // compiled and produced code
  std::vector<uint8_t> code;   // the bytecode (DXBC on Windows, SPIR-V on Linux)
  bool has_messages = false;   // the compiler returned a message text
  std::string messages;        // that text
};

void compile(const char* source, size_t source_size, const char* source_name, const char* entry_point,
             const char* target, uint32_t flags, compile_output* out);

bool disassemble(const void* code, size_t code_size, std::string* text);

// ---- Test seam -------------------------------------------------------------------------------
// A test's stand-in for the compiler's own failures (out of memory, a driver's refusal): while a
// refusal is installed it is asked before each compile, and a compile it refuses does not reach
// the compiler: not ok, no code, and `refused_compile_message` as its messages.
// Pitfall: install it (and remove it, with null) while no compile runs; it is read without a lock.
using compile_refusal = bool (*)(void* context);
void install_compile_refusal(compile_refusal refuse, void* context);
inline constexpr const char refused_compile_message[] = "the compiler refused to compile (a test's refusal)";

}  // namespace shader_compiler
