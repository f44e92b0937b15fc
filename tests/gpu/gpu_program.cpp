#include "gpu/gpu_program.hpp"

namespace gpu {

void GpuTest::SetUp() {
  std::string why;
  switch (vk.open(&why)) {
    case Vulkan::Opened::ok:
      break;
    case Vulkan::Opened::no_device:
      GTEST_SKIP() << why;
    case Vulkan::Opened::failed:
      FAIL() << why;
  }
}

void GpuTest::TearDown() {
  for (const auto& m : vk.validation_messages()) ADD_FAILURE() << "validation: " << m;
}

Pipeline* GpuTest::pipeline(const std::string& source, const char* entry_point) {
  CompiledEntry entry = compile_entry(source, entry_point);
  if (!entry.ok) {
    ADD_FAILURE() << entry_point << " did not compile: " << entry.messages;
    return nullptr;
  }
  std::string error;
  Pipeline* p = vk.make_pipeline(entry.spirv, entry_point, &error);
  if (p == nullptr) ADD_FAILURE() << entry_point << ": " << error;
  return p;
}

}  // namespace gpu
