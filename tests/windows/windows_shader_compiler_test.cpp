// The Win32 shader compiler layer: D3DCOMPILER_47.dll loaded by name and its blobs read and
// released, here against the unit tests' own compiler beside the executable
// (windows_test_compiler_module.cpp), which answers as D3DCompile and D3DDisassemble answer.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/shader_compiler.hpp"

namespace {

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
