// The shader program as the GPU tests run it: compiled one entry point at a time exactly as the
// add-on compiles it (source name "Sunweft.hlsl", target cs_5_1, the same compiler layer), its
// storage images given their real formats, on a Vulkan device opened once per test.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sim/sim_vulkan.hpp"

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

// A test with a Vulkan device. Skips only when the system has no Vulkan device at all; fails
// when the device cannot run the program, and at the end when the validation layer objected.
class GpuTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Compiles and makes the pipeline of one entry point; fails the test (and answers null) when
  // either step fails.
  Pipeline* pipeline(const std::string& source, const char* entry_point);

  Vulkan vk;
};

}  // namespace gpu
