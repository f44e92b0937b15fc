// The program as a whole: each entry point compiles and makes a pipeline with the light's
// layout; a program with an error fails with the compiler's message, source name and line first.
#include <regex>
#include <sstream>

#include "gpu/gpu_program.hpp"
#include "sim/gpu/sim_spirv.hpp"

namespace gpu {
namespace {

const char* const entry_points[] = {"CSScatter", "CSComposite", "CSCopyGlobals", "CSPickLights"};

TEST_F(GpuTest, EveryEntryPointMakesAPipelineWithTheLightLayout) {
  for (const char* entry : entry_points) {
    SCOPED_TRACE(entry);
    EXPECT_NE(pipeline(program_text(), entry), nullptr);
  }
}

TEST(ProgramStorageImages, EachGetsTheFormatOfItsTexture) {
  // CSComposite writes all three storage images; glslang gives Output and GlowOut one type.
  CompiledEntry entry = compile_entry(program_text(), "CSComposite");
  ASSERT_TRUE(entry.ok) << entry.messages;
  EXPECT_EQ(storage_image_format(entry.spirv, 33), spv_format::rg16f);           // AccumOut
  EXPECT_EQ(storage_image_format(entry.spirv, 35), spv_format::r11f_g11f_b10f);  // GlowOut

  const std::string both = program_text() +
                           "\n[numthreads(1, 1, 1)]\nvoid CSBoth(uint3 id : SV_DispatchThreadID) {\n"
                           "  Output[id.xy] = float4(1.0, 2.0, 3.0, 4.0);\n"
                           "  GlowOut[id.xy] = float3(1.0, 2.0, 3.0);\n}\n";
  entry = compile_entry(both, "CSBoth");
  ASSERT_TRUE(entry.ok) << entry.messages;
  EXPECT_EQ(storage_image_format(entry.spirv, 32), spv_format::rgba16f);
  EXPECT_EQ(storage_image_format(entry.spirv, 35), spv_format::r11f_g11f_b10f);
}

// The program with `line` put before its line `at` (counted from 1).
std::string with_line_at(const std::string& program, int at, const std::string& line) {
  std::istringstream in(program);
  std::ostringstream out;
  std::string l;
  for (int n = 1; std::getline(in, l); ++n) {
    if (n == at) out << line << "\n";
    out << l << "\n";
  }
  return out.str();
}

TEST(ProgramErrors, FailWithTheSourceNameAndLine) {
  const std::string program = program_text();
  // The line of CSCopyGlobals's body, where an error reaches every entry point's compile or
  // only that one's.
  int body_line = 0;
  {
    std::istringstream in(program);
    std::string l;
    for (int n = 1; std::getline(in, l); ++n)
      if (l.find("void CSCopyGlobals(") != std::string::npos) body_line = n + 1;
  }
  ASSERT_GT(body_line, 0);
  struct Case {
    const char* label;
    int line;
    std::string text;
  } cases[] = {
      {"syntax error at file scope", 5, "float4 Broken = ;"},
      {"unknown name in a body", body_line + 1, "  GlobalsOut.Store(0u, NoSuchValue);"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    CompiledEntry entry = compile_entry(with_line_at(program, c.line, c.text), "CSCopyGlobals");
    EXPECT_FALSE(entry.ok);
    const std::regex expected("^Sunweft\\.hlsl:" + std::to_string(c.line) + ": error: .+");
    EXPECT_TRUE(std::regex_search(entry.messages, expected)) << entry.messages;
  }
}

}  // namespace
}  // namespace gpu
