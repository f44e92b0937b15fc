#include "tracking/tracking_shader_dump.hpp"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>

#include "base/base_host.hpp"
#include "base/base_state.hpp"
#include "platform/os.hpp"
#include "platform/shader_compiler.hpp"
#include "tracking/tracking_module.hpp"

namespace tracking {
namespace {

// Reads "DumpShaders" (at most 255 characters) and tells whether it lists the hash text.
bool listed_in_setting(const char* hash_text) {
  char value[256] = {};
  size_t size = sizeof(value);
  if (!base::get_config_value(nullptr, "Sunweft", "DumpShaders", value, &size)) return false;
  value[size < sizeof(value) ? size : sizeof(value) - 1] = '\0';
  for (char* c = value; *c != '\0'; ++c) *c = static_cast<char>(std::toupper(static_cast<unsigned char>(*c)));
  return std::strstr(value, hash_text) != nullptr;
}

}  // namespace

void dump_shader_if_listed(uint32_t hash, const void* code, size_t code_size) {
  char hash_text[9];
  std::snprintf(hash_text, sizeof(hash_text), "%08X", hash);
  if (!listed_in_setting(hash_text)) return;

  const std::string base = os::folder_of(os::module_file_name(base::base_state().addon_module)) + "Sunweft" +
                           os::path_separator() + "shader_" + hash_text;
  const bool saved = os::write_file(base + ".bin", code, code_size);

  std::string text;
  const bool disassembled = shader_compiler::disassemble(code, code_size, &text);
  base::logf(3, "Sunweft: shader %08X saved (%zu bytes), disassembly %s", hash, code_size,
             disassembled ? "written" : "not possible here (DXIL)");
  // The line above says "saved" as it always has; when the file could not be written the
  // developer also learns why nothing appeared.
  if (!saved)
    base::logf(
        2, "Sunweft: shader %08X could not be written to %s.bin (the folder \"Sunweft\" must exist beside the add-on)",
        hash, base.c_str());
  if (disassembled && !text.empty() && !os::write_file(base + ".txt", text.data(), text.size()))
    base::logf(2, "Sunweft: the disassembly of shader %08X could not be written to %s.txt", hash, base.c_str());
}

}  // namespace tracking
