// The shader program compiled as the add-on compiles it (source name "Sunweft.hlsl", target
// cs_5_1, the same compiler layer), one entry point at a time, its storage images given their
// real formats. No test framework: the benchmarks use it too.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace gpu {

// The program the add-on embeds.
std::string program_text();

struct CompiledEntry {
  bool ok = false;              // compiled, and the formats were set
  std::vector<uint32_t> spirv;  // the module, storage image formats set
  std::string messages;         // the compiler's messages (or why the module could not be fixed up)
};

// Compiles `entry_point` of `source` as the add-on does; the storage images get the formats of
// the light's textures: u0 R16G16B16A16_FLOAT, u1 R16G16_FLOAT, u3 R11G11B10_FLOAT.
CompiledEntry compile_entry(const std::string& source, const char* entry_point);

}  // namespace gpu
