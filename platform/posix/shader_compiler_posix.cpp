// The shader compiler on Linux: libshaderc (glslang's HLSL front end) compiles the program into
// SPIR-V for Vulkan 1.1, with the registers mapped to bindings of one set (b at 0, t at 16, u at
// 32); the SPIR-V tools disassemble SPIR-V. Of D3DCompile's flags only D3DCOMPILE_DEBUG has a
// counterpart: the module then carries the source and a line for its instructions (OpSource,
// OpLine), and the same instructions otherwise.
#include "platform/shader_compiler.hpp"
#include "platform/shader_compiler_seams.hpp"

#include <glslang/build_info.h>
#include <shaderc/shaderc.h>
#include <spirv-tools/libspirv.h>

#include <cstring>
#include <string>

#include "platform/shader_compiler_seams.hpp"

namespace shader_compiler {
namespace {
constexpr uint32_t debug_flag = 0x1;  // D3DCOMPILE_DEBUG; the optimisation level is fixed below
}  // namespace

void compile(const char* source, size_t source_size, const char* source_name, const char* entry_point,
             const char* target, uint32_t flags, compile_output* out) {
  if (compile_function stand_in = seams::test_compiler()) {
    stand_in(source, source_size, source_name, entry_point, target, flags, out);
    return;
  }
  system_compile(source, source_size, source_name, entry_point, target, flags, out);
}

compiler_description describe_compiler() {
  compiler_description d;
  d.loaded = true;  // linked in
  d.file = "libshaderc";
  d.version = "glslang " + std::to_string(GLSLANG_VERSION_MAJOR) + "." + std::to_string(GLSLANG_VERSION_MINOR) + "." +
              std::to_string(GLSLANG_VERSION_PATCH);
  return d;
}

void system_compile(const char* source, size_t source_size, const char* source_name, const char* entry_point,
                    const char* target, uint32_t flags, compile_output* out) {
  *out = {};
  if (seams::refused(out)) return;
  shaderc_shader_kind kind = shaderc_compute_shader;
  if (target != nullptr && std::strncmp(target, "ps_", 3) == 0) kind = shaderc_fragment_shader;
  if (target != nullptr && std::strncmp(target, "vs_", 3) == 0) kind = shaderc_vertex_shader;

  shaderc_compiler_t compiler = shaderc_compiler_initialize();
  shaderc_compile_options_t options = shaderc_compile_options_initialize();
  if (compiler == nullptr || options == nullptr) {
    out->has_messages = true;
    out->messages = "the shader compiler could not be started";
    if (options != nullptr) shaderc_compile_options_release(options);
    if (compiler != nullptr) shaderc_compiler_release(compiler);
    return;
  }
  shaderc_compile_options_set_source_language(options, shaderc_source_language_hlsl);
  shaderc_compile_options_set_target_env(options, shaderc_target_env_vulkan, shaderc_env_version_vulkan_1_1);
  shaderc_compile_options_set_optimization_level(options, shaderc_optimization_level_performance);
  if ((flags & debug_flag) != 0) shaderc_compile_options_set_generate_debug_info(options);
  shaderc_compile_options_set_hlsl_io_mapping(options, true);
  shaderc_compile_options_set_binding_base(options, shaderc_uniform_kind_buffer, 0);
  shaderc_compile_options_set_binding_base(options, shaderc_uniform_kind_texture, 16);
  shaderc_compile_options_set_binding_base(options, shaderc_uniform_kind_image, 32);
  shaderc_compile_options_set_binding_base(options, shaderc_uniform_kind_storage_buffer, 32);
  shaderc_compile_options_set_binding_base(options, shaderc_uniform_kind_unordered_access_view, 32);
  shaderc_compile_options_set_binding_base(options, shaderc_uniform_kind_sampler, 48);

  shaderc_compilation_result_t result = shaderc_compile_into_spv(
      compiler, source == nullptr ? "" : source, source == nullptr ? 0 : source_size, kind,
      source_name == nullptr ? "shader" : source_name, entry_point == nullptr ? "main" : entry_point, options);
  const char* messages = shaderc_result_get_error_message(result);
  if (messages != nullptr && messages[0] != '\0') {
    out->has_messages = true;
    out->messages = messages;
  }
  if (shaderc_result_get_compilation_status(result) == shaderc_compilation_status_success &&
      shaderc_result_get_length(result) > 0) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(shaderc_result_get_bytes(result));
    out->code.assign(bytes, bytes + shaderc_result_get_length(result));
    out->ok = true;
  }
  shaderc_result_release(result);
  shaderc_compile_options_release(options);
  shaderc_compiler_release(compiler);
}

bool disassemble(const void* code, size_t code_size, std::string* text) {
  text->clear();
  if (code == nullptr || code_size < 20 || code_size % 4 != 0) return false;
  uint32_t magic = 0;
  std::memcpy(&magic, code, sizeof(magic));
  if (magic != 0x07230203u) return false;  // not SPIR-V (a DXBC or DXIL container)
  spv_context context = spvContextCreate(SPV_ENV_VULKAN_1_1);
  if (context == nullptr) return false;
  spv_text result = nullptr;
  spv_diagnostic diagnostic = nullptr;
  spv_result_t status = spvBinaryToText(context, static_cast<const uint32_t*>(code), code_size / 4,
                                        SPV_BINARY_TO_TEXT_OPTION_FRIENDLY_NAMES, &result, &diagnostic);
  bool ok = status == SPV_SUCCESS && result != nullptr;
  if (ok) text->assign(result->str, result->length);
  spvTextDestroy(result);
  spvDiagnosticDestroy(diagnostic);
  spvContextDestroy(context);
  return ok;
}

}  // namespace shader_compiler
