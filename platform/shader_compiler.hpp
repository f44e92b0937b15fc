// The system's shader compiler: D3DCompile and D3DDisassemble. On Windows, d3dcompiler_47.dll
// loaded at run time from the system folder by its full path (a copy already in the process or in
// the game's folder, found first by its name alone, may be an old one that does not know cs_5_1);
// on Linux, libshaderc compiling the same HLSL into SPIR-V (registers mapped to bindings of one
// descriptor set: b at 0, t at 16, u at 32).
//
// Contract:
// - `compile` reports the compiler's messages exactly as it writes them, source name and line
//   first ("Sunweft.hlsl:12: error: ..."). `messages` is set (maybe empty) only when the compiler
//   returned a message text; `has_messages` tells.
// - `flags` are D3DCompile's. On Linux only D3DCOMPILE_DEBUG (0x1) counts: the SPIR-V then
//   carries OpSource and OpLine, with the instructions of a compile without it.
// - `target_refused` is set when the compile failed because the compiler does not know the
//   target itself (on Windows: D3DCompile answered E_INVALIDARG or E_NOTIMPL, or its messages
//   name the target, as an old compiler's do for a profile it does not know); a caller may then
//   try an older target. libshaderc ignores the target, so it never sets it.
// - `describe_compiler` loads the compiler when it is not loaded yet and says which it is.
// - `disassemble` fails for code this platform's disassembler does not read (DXIL on Windows;
//   anything but SPIR-V on Linux).
// - Every function may be called from any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace shader_compiler {

struct compile_output {
  bool ok = false;              // compiled and produced code
  std::vector<uint8_t> code;    // the bytecode (DXBC on Windows, SPIR-V on Linux)
  bool has_messages = false;    // the compiler returned a message text
  std::string messages;         // that text
  bool target_refused = false;  // the compiler does not know the target (see the contract)
};

void compile(const char* source, size_t source_size, const char* source_name, const char* entry_point,
             const char* target, uint32_t flags, compile_output* out);

// Which compiler compiles.
struct compiler_description {
  bool loaded = false;  // it could be loaded, with its compile function
  std::string file;     // the file it was loaded from, or tried (UTF-8); "libshaderc" on Linux
  std::string version;  // its version ("10.0.22621.2506"; "glslang 12.0.0" on Linux); empty when unknown
};
compiler_description describe_compiler();

bool disassemble(const void* code, size_t code_size, std::string* text);

// ---- Test seams -----------------------------------------------------------------------------
// While a function is installed, `compile` calls it instead of the system's compiler (null puts
// the system's back). Install it before any thread compiles and take it away after the last.
using compile_function = void (*)(const char* source, size_t source_size, const char* source_name,
                                  const char* entry_point, const char* target, uint32_t flags, compile_output* out);
void install_test_compiler(compile_function function);
// The system's compiler itself, whatever is installed: for a test's stand-in that adds to it.
void system_compile(const char* source, size_t source_size, const char* source_name, const char* entry_point,
                    const char* target, uint32_t flags, compile_output* out);
// Windows only: the folder (ending with a separator; empty for the system folder again) that the
// compiler library is loaded from from now on, as the tests load their stand-in compiler.
void use_compiler_folder_for_tests(const std::string& folder);
// A test's stand-in for the compiler's own failures (out of memory, a driver's refusal): while a
// refusal is installed it is asked before each compile, and a compile it refuses does not reach
// the compiler: not ok, no code, and `refused_compile_message` as its messages.
// Pitfall: install it (and remove it, with null) while no compile runs; it is read without a lock.
using compile_refusal = bool (*)(void* context);
void install_compile_refusal(compile_refusal refuse, void* context);
inline constexpr const char refused_compile_message[] = "the compiler refused to compile (a test's refusal)";

}  // namespace shader_compiler
