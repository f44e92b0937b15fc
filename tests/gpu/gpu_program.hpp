// The shader program as the GPU tests run it: compiled one entry point at a time exactly as the
// add-on compiles it (gpu_compile.hpp), on a Vulkan device opened once per test.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gpu/gpu_compile.hpp"
#include "sim/gpu/sim_vulkan.hpp"

namespace gpu {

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
