#include "gpu/gpu_compile.hpp"

#include <cstring>
#include <map>

#include "platform/shader_compiler.hpp"
#include "renderer/renderer_embedded_source.hpp"
#include "sim/gpu/sim_spirv.hpp"

namespace gpu {

std::string program_text() { return std::string(renderer::embedded_source); }

CompiledEntry compile_entry(const std::string& source, const char* entry_point) {
  CompiledEntry entry;
  shader_compiler::compile_output out;
  shader_compiler::compile(source.data(), source.size(), "Sunweft.hlsl", entry_point, "cs_5_1", 0x8000, &out);
  entry.messages = out.messages;
  if (!out.ok) return entry;
  if (out.code.size() % 4 != 0) {
    entry.messages = "the compiler's code is not whole 32-bit words";
    return entry;
  }
  entry.spirv.resize(out.code.size() / 4);
  std::memcpy(entry.spirv.data(), out.code.data(), out.code.size());
  std::string error;
  const std::map<uint32_t, uint32_t> formats = {
      {32, spv_format::rgba16f}, {33, spv_format::rg16f}, {35, spv_format::r11f_g11f_b10f}};
  if (!set_storage_image_formats(&entry.spirv, formats, &error)) {
    entry.messages = error;
    return entry;
  }
  entry.ok = true;
  return entry;
}

}  // namespace gpu
