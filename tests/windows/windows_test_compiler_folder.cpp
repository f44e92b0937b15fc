// The Windows tests' shader compiler: the add-on's compiler layer loads d3dcompiler_47.dll from
// the system folder by its full path, where Wine's own compiler cannot build the light's program;
// every test of an executable that links this file gets the stand-in beside the executable
// (windows_test_compiler_module.cpp) instead.
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "platform/os.hpp"
#include "platform/shader_compiler.hpp"

namespace {

class StandInCompiler : public ::testing::Environment {
 public:
  void SetUp() override {
    wchar_t path[MAX_PATH];
    const DWORD n = GetModuleFileNameW(nullptr, path, MAX_PATH);
    ASSERT_TRUE(n > 0 && n < MAX_PATH);
    const std::u16string wide(reinterpret_cast<const char16_t*>(path), n);
    shader_compiler::use_compiler_folder_for_tests(os::folder_of(os::utf16_to_utf8(wide)));
  }
};

::testing::Environment* const stand_in_compiler = ::testing::AddGlobalTestEnvironment(new StandInCompiler);

}  // namespace
