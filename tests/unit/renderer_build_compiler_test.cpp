// The shader build and the compiler it gets: one that does not know cs_5_1 (an old copy of the
// system's, Wine's) compiles the program for cs_5_0, and Details says which compiler and which
// target. The compilers here stand in for the system's (the platform layer's test seam) and hand
// what they accept on to it.
#include <mutex>
#include <string>
#include <vector>

#include "platform/shader_compiler.hpp"
#include "renderer/renderer_build.hpp"
#include "unit/renderer_build_support.hpp"

namespace test {
namespace {

std::vector<std::string> targets_asked;  // every target a stand-in compiler was asked for, in order

void refusing(const char* target, shader_compiler::compile_output* out) {
  *out = {};
  out->has_messages = true;
  out->messages = std::string("error: unknown target profile ") + target + "\n";
  out->target_refused = true;
}

// Knows no cs_5_1: refuses it as the compiler does, compiles everything else.
void without_cs_5_1(const char* source, size_t size, const char* name, const char* entry, const char* target,
                    uint32_t flags, shader_compiler::compile_output* out) {
  targets_asked.push_back(target);
  if (std::string(target) == "cs_5_1") return refusing(target, out);
  shader_compiler::system_compile(source, size, name, entry, target, flags, out);
}

// Knows no compute target at all.
void without_compute(const char*, size_t, const char*, const char*, const char* target, uint32_t,
                     shader_compiler::compile_output* out) {
  targets_asked.push_back(target);
  refusing(target, out);
}

// Fails on the program itself (not its target): no second target is tried for that.
void with_program_error(const char*, size_t, const char* name, const char*, const char* target, uint32_t,
                        shader_compiler::compile_output* out) {
  targets_asked.push_back(target);
  *out = {};
  out->has_messages = true;
  out->messages = std::string(name) + ":3: error: cannot map expression to " + target + " instruction set\n";
}

// Compiles everything, as the system's compiler, noting the target.
void noting(const char* source, size_t size, const char* name, const char* entry, const char* target, uint32_t flags,
            shader_compiler::compile_output* out) {
  targets_asked.push_back(target);
  shader_compiler::system_compile(source, size, name, entry, target, flags, out);
}

class RendererBuildCompilerTest : public RendererBuildTest {
 protected:
  void TearDown() override {
    shader_compiler::install_test_compiler(nullptr);
    targets_asked.clear();
    RendererBuildTest::TearDown();
  }
  std::string compiler() const { return renderer::compiler_text().c_str(); }
};

TEST_F(RendererBuildCompilerTest, ACompilerThatDoesNotKnowCs51CompilesTheProgramForCs50AndDetailsSaysSo) {
  const std::string fell_back = "; it does not know cs_5_1: the program is compiled for cs_5_0";
  struct Case {
    const char* label;
    shader_compiler::compile_function compiler;
    std::vector<std::string> targets;  // asked for, in order, over the four entry points
    bool built;
    const char* status_start;
    bool says_fallback;
  } cases[] = {
      {"a compiler that knows cs_5_1",
       noting,
       {"cs_5_1", "cs_5_1", "cs_5_1", "cs_5_1"},
       true,
       "Shaders compiled",
       false},
      {"one that does not: the first entry point again, then the rest for cs_5_0",
       without_cs_5_1,
       {"cs_5_1", "cs_5_0", "cs_5_0", "cs_5_0", "cs_5_0"},
       true,
       "Shaders compiled (built into the add-on).",
       true},
      {"one that knows neither: the error of the second",
       without_compute,
       {"cs_5_1", "cs_5_0"},
       false,
       "Shader error: error: unknown target profile cs_5_0",
       true},
      {"an error in the program that names the target is no refusal",
       with_program_error,
       {"cs_5_1"},
       false,
       "Shader error: Sunweft.hlsl:3: error: cannot map expression to cs_5_1 instruction set",
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    {
      std::lock_guard<std::mutex> guard(addon().renderer.lock);
      renderer::forget_built_source_renderer_locked();  // the embedded program is built again at the next present
    }
    targets_asked.clear();
    shader_compiler::install_test_compiler(c.compiler);
    build();
    EXPECT_EQ(targets_asked, c.targets);
    EXPECT_EQ(status().rfind(c.status_start, 0), 0u) << status();
    if (c.built) {
      EXPECT_TRUE(all_exist(pipelines()));
      EXPECT_EQ(status().find("Warnings"), std::string::npos) << "what the compiler said of cs_5_1 is not kept";
    }
    const shader_compiler::compiler_description d = shader_compiler::describe_compiler();
    EXPECT_EQ(compiler().rfind(d.file, 0), 0u) << compiler();
    EXPECT_EQ(compiler().find(fell_back) != std::string::npos, c.says_fallback) << compiler();
  }
}

TEST_F(RendererBuildCompilerTest, BeforeAnyBuildTheCompilerIsNotLoadedYet) {
  EXPECT_EQ(compiler(), "not loaded yet");
  build();
  EXPECT_NE(compiler(), "not loaded yet");
  EXPECT_EQ(compiler().find("could not be loaded"), std::string::npos) << compiler();
}

}  // namespace
}  // namespace test
