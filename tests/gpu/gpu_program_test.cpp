// The program as a whole: each entry point compiles and makes a pipeline with the light's
// layout; a program with an error fails with the compiler's message, source name and line first;
// the index at its top lists its section banners, in order.
#include <regex>
#include <set>
#include <sstream>
#include <vector>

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

// What keeps a program's index from agreeing with its sections, or "" when it agrees. The index
// is the lines "//   [SEC:TAG] ..." above the first banner; a banner is a line "// ---- [SEC:TAG]
// Title ----". The index lists every banner's tag once, in the banners' order, and every line
// that begins with "// ----" is a banner with a tag.
std::string index_disagreement(const std::string& program) {
  const std::regex index_entry(R"(^//\s+\[SEC:([A-Z0-9-]+)\])");
  const std::regex banner(R"(^// ---- \[SEC:([A-Z0-9-]+)\] \S)");
  std::vector<std::string> listed;
  std::vector<std::string> opened;
  std::istringstream in(program);
  std::string l;
  for (int n = 1; std::getline(in, l); ++n) {
    std::smatch m;
    if (l.rfind("// ----", 0) == 0) {
      if (!std::regex_search(l, m, banner)) return "line " + std::to_string(n) + ": a banner without a tag";
      opened.push_back(m[1]);
    } else if (opened.empty() && std::regex_search(l, m, index_entry)) {
      listed.push_back(m[1]);
    }
  }
  if (listed.empty()) return "no index";
  std::set<std::string> seen;
  for (const std::string& tag : listed)
    if (!seen.insert(tag).second) return "the index lists " + tag + " twice";
  for (size_t i = 0; i < listed.size() || i < opened.size(); ++i) {
    const std::string in_index = i < listed.size() ? listed[i] : "(nothing)";
    const std::string in_file = i < opened.size() ? opened[i] : "(nothing)";
    if (in_index != in_file)
      return "section " + std::to_string(i + 1) + ": the index lists " + in_index + ", the file opens " + in_file;
  }
  return "";
}

TEST(ProgramIndex, ListsEverySectionInTheOrderOfTheFile) { EXPECT_EQ(index_disagreement(program_text()), ""); }

TEST(ProgramIndex, DisagreementsAreFound) {
  const std::string index = "// Index\n//   [SEC:ONE]  the first\n//   [SEC:TWO]  the second\n\n";
  const std::string one = "// ---- [SEC:ONE] The first ----\nfloat A;\n";
  const std::string two = "// ---- [SEC:TWO] The second ----\nfloat B;\n";
  struct Case {
    const char* label;
    std::string program;
    bool agrees;
  } cases[] = {
      {"index and banners alike", index + one + two, true},
      {"a section the index lacks", index + one + two + "// ---- [SEC:THREE] The third ----\n", false},
      {"an index line without its section", index + one, false},
      {"sections in another order", index + two + one, false},
      {"one tag on two banners", index + one + two + one, false},
      {"a tag listed twice", "//   [SEC:ONE]\n" + index + one + one + two, false},
      {"a banner without a tag", index + one + "// ---- The middle ----\n" + two, false},
      {"a tag in a comment is no banner", index + one + "// see [SEC:TWO]\n", false},
      {"no index", one + two, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const std::string found = index_disagreement(c.program);
    if (c.agrees) {
      EXPECT_EQ(found, "");
    } else {
      EXPECT_NE(found, "");
    }
  }
}

}  // namespace
}  // namespace gpu
