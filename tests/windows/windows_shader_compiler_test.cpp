// The Win32 shader compiler layer: d3dcompiler_47.dll loaded from the system folder by its full
// path (not the copy beside the executable that a load by name finds first), the file and its
// version named, its blobs read and released, and a target the compiler does not know told from
// an error in the program; here against the unit tests' own compiler beside the executable
// (windows_test_compiler_module.cpp), which answers as D3DCompile and D3DDisassemble answer.
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <string>

#include "platform/os.hpp"
#include "platform/shader_compiler.hpp"

namespace {

std::string lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

std::string utf8_of(const wchar_t* text, size_t n) {
  return os::utf16_to_utf8(std::u16string(reinterpret_cast<const char16_t*>(text), n));
}

std::string executable_folder() {
  wchar_t path[MAX_PATH];
  const DWORD n = GetModuleFileNameW(nullptr, path, MAX_PATH);
  return os::folder_of(utf8_of(path, n));
}

// Puts the stand-in back for the tests after the one that changed the folder.
class WindowsShaderCompilerFolder : public ::testing::Test {
 protected:
  void TearDown() override { shader_compiler::use_compiler_folder_for_tests(executable_folder()); }
};

TEST_F(WindowsShaderCompilerFolder, TheSystemFoldersCompilerIsLoadedByItsFullPathAndNamedWithItsVersion) {
  wchar_t system[MAX_PATH];
  const UINT n = GetSystemDirectoryW(system, MAX_PATH);
  ASSERT_TRUE(n > 0 && n < MAX_PATH);
  const std::string system_file = utf8_of(system, n) + "\\d3dcompiler_47.dll";

  shader_compiler::use_compiler_folder_for_tests("");  // as the add-on runs in the game
  const shader_compiler::compiler_description d = shader_compiler::describe_compiler();
  EXPECT_EQ(lower(d.file), lower(system_file)) << "a load by name finds the copy beside the executable first";
  ASSERT_TRUE(d.loaded) << d.file;
  EXPECT_FALSE(d.version.empty()) << "the system's compiler carries its version";
  EXPECT_EQ(std::count(d.version.begin(), d.version.end(), '.'), 3) << d.version;

  shader_compiler::use_compiler_folder_for_tests(executable_folder());
  const shader_compiler::compiler_description stand_in = shader_compiler::describe_compiler();
  EXPECT_EQ(lower(stand_in.file), lower(executable_folder() + "D3DCOMPILER_47.dll"));
  EXPECT_TRUE(stand_in.loaded);
  EXPECT_EQ(stand_in.version, "") << "the stand-in has no version resource";
}

TEST_F(WindowsShaderCompilerFolder, AFolderWithoutTheCompilerSaysWhichFileCouldNotBeLoaded) {
  const std::string folder = executable_folder() + "no-such-folder\\";
  shader_compiler::use_compiler_folder_for_tests(folder);
  EXPECT_FALSE(shader_compiler::describe_compiler().loaded);
  shader_compiler::compile_output out;
  shader_compiler::compile("", 0, "Test.hlsl", "CSMain", "cs_5_1", 0, &out);
  EXPECT_FALSE(out.ok);
  EXPECT_EQ(out.messages, folder + "d3dcompiler_47.dll or its D3DCompile could not be loaded");
}

using RefuseFn = void(WINAPI*)(const char* target, int how);

TEST(WindowsShaderCompiler, ATargetTheCompilerDoesNotKnowIsToldFromAnErrorInTheProgram) {
  // The stand-in by its full path: the system's compiler may be loaded too, under the same name.
  const shader_compiler::compiler_description d = shader_compiler::describe_compiler();  // loads it
  ASSERT_TRUE(d.loaded) << d.file;
  const std::u16string wide = os::utf8_to_utf16(d.file);
  HMODULE stand_in = GetModuleHandleW(reinterpret_cast<const wchar_t*>(wide.c_str()));
  ASSERT_NE(stand_in, nullptr) << d.file;
  RefuseFn refuse = nullptr;
  FARPROC proc = GetProcAddress(stand_in, "SunweftTestRefuseTarget");
  ASSERT_NE(proc, nullptr);
  std::memcpy(&refuse, &proc, sizeof(refuse));
  const std::string source = "[numthreads(1, 1, 1)] void CSMain(uint3 id : SV_DispatchThreadID) {}\n";
  struct Case {
    const char* label;
    int how;            // the stand-in's refusal of cs_5_1
    const char* entry;  // the entry point asked for
    bool refused;
  } cases[] = {
      {"not implemented, without a message (Wine's)", 1, "CSMain", true},
      {"a message naming the profile (an old copy)", 2, "CSMain", true},
      {"an invalid argument", 3, "CSMain", true},
      {"cs_5_1 known, an entry point the program lacks", 0, "CSOther", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    refuse(c.how == 0 ? nullptr : "cs_5_1", c.how);
    shader_compiler::compile_output out;
    shader_compiler::compile(source.data(), source.size(), "Test.hlsl", c.entry, "cs_5_1", 0, &out);
    EXPECT_FALSE(out.ok);
    EXPECT_EQ(out.target_refused, c.refused) << out.messages;
    shader_compiler::compile(source.data(), source.size(), "Test.hlsl", "CSMain", "cs_5_0", 0, &out);
    EXPECT_TRUE(out.ok) << "cs_5_0 is known";
    EXPECT_FALSE(out.target_refused);
  }
  refuse(nullptr, 0);
}

TEST(WindowsShaderCompiler, CodeAndMessagesComeOutOfTheCompilersBlobs) {
  const std::string source =
      "RWTexture2D<float4> Output : register(u0);\n[numthreads(8, 8, 1)] void CSMain(uint3 id : SV_DispatchThreadID) "
      "{}\n";
  shader_compiler::compile_output out;
  shader_compiler::compile(source.data(), source.size(), "Test.hlsl", "CSMain", "cs_5_1", 0, &out);
  ASSERT_TRUE(out.ok) << out.messages;
  ASSERT_GE(out.code.size(), 4u);
  EXPECT_EQ(std::memcmp(out.code.data(), "SWTC", 4), 0);
  EXPECT_FALSE(out.has_messages);

  std::string text;
  ASSERT_TRUE(shader_compiler::disassemble(out.code.data(), out.code.size(), &text));
  EXPECT_NE(text.find("CSMain cs_5_1"), std::string::npos) << text;
  const uint8_t other[] = {'D', 'X', 'I', 'L', 0, 0, 0, 0, 1};
  EXPECT_FALSE(shader_compiler::disassemble(other, sizeof(other), &text));
  EXPECT_TRUE(text.empty());

  shader_compiler::compile(source.data(), source.size(), "Test.hlsl", "CSOther", "cs_5_1", 0, &out);
  EXPECT_FALSE(out.ok);
  EXPECT_TRUE(out.code.empty());
  ASSERT_TRUE(out.has_messages);
  EXPECT_EQ(out.messages, "Test.hlsl(1,1): error X3501: 'CSOther': entrypoint not found\n");
}

}  // namespace
