// A stand-in for the platform's shader compiler in the override program's fuzz target. The
// system's HLSL compiler on Linux (glslang's front end) ends the process on some malformed
// programs, which says nothing of the add-on; this one answers every text at once and as
// variously as a compiler does, from the text itself:
// - each line holding "#error" gives a message "<name>:<line>: error: <the rest of the line>"
//   (any bytes, any length) and the compile fails;
// - each line holding "#warning" gives a warning message the same way;
// - without errors, the compile succeeds when the text holds "void <entry point>(", producing
//   code made from the text's first bytes; otherwise it fails with no message at all, as a
//   missing entry point does.
#include <cstring>
#include <string>
#include <string_view>

#include "platform/shader_compiler.hpp"

namespace shader_compiler {

void compile(const char* source, size_t source_size, const char* source_name, const char* entry_point, const char*,
             uint32_t, compile_output* out) {
  *out = {};
  const std::string_view text(source == nullptr ? "" : source, source == nullptr ? 0 : source_size);
  const std::string name = source_name == nullptr ? "shader" : source_name;
  bool error = false;
  size_t line_start = 0;
  for (int line = 1; line_start <= text.size(); ++line) {
    size_t end = text.find('\n', line_start);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view l = text.substr(line_start, end - line_start);
    for (const char* kind : {"#error", "#warning"}) {
      const size_t at = l.find(kind);
      if (at == std::string_view::npos) continue;
      const bool is_error = kind[1] == 'e';
      error = error || is_error;
      out->has_messages = true;
      out->messages += name + ":" + std::to_string(line) + (is_error ? ": error: " : ": warning: ");
      out->messages.append(l.substr(at + std::strlen(kind)));
      out->messages += "\n";
    }
    line_start = end + 1;
  }
  if (error) return;
  const std::string wanted = std::string("void ") + (entry_point == nullptr ? "main" : entry_point) + "(";
  if (text.find(wanted) == std::string_view::npos) return;
  out->code.assign(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(std::min<size_t>(text.size(), 64)));
  out->code.push_back(0x5E);
  out->ok = true;
}

void system_compile(const char* source, size_t source_size, const char* source_name, const char* entry_point,
                    const char* target, uint32_t flags, compile_output* out) {
  compile(source, source_size, source_name, entry_point, target, flags, out);
}

compiler_description describe_compiler() {
  compiler_description d;
  d.loaded = true;
  d.file = "the fuzz target's stand-in compiler";
  return d;
}

bool disassemble(const void*, size_t, std::string* text) {
  text->clear();
  return false;
}

}  // namespace shader_compiler
