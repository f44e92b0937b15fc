// The shader dump: which hashes "DumpShaders" lists, the files beside the add-on and the log line.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cctype>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/os.hpp"
#include "platform/shader_compiler.hpp"
#include "sim/game/sim_game.hpp"
#include "support/addon_fixture.hpp"
#include "tracking/tracking_pipelines.hpp"

namespace {

using Stage = host::pipeline_subobject_type;

std::string hex(uint32_t h) {
  char text[9];
  std::snprintf(text, sizeof(text), "%08X", h);
  return text;
}

std::string lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

bool exists(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0;
}

std::vector<char> contents(const std::string& path) {
  std::vector<char> bytes;
  os::read_file(path, &bytes);
  return bytes;
}

std::string saved_line(uint32_t hash, size_t size, bool disassembled) {
  char line[160];
  std::snprintf(line, sizeof(line), "Sunweft: shader %08X saved (%zu bytes), disassembly %s", hash, size,
                disassembled ? "written" : "not possible here (DXIL)");
  return line;
}

class ShaderDump : public test::AddonTest {
 protected:
  // The folder the dump writes into; tests that need it missing skip this.
  void make_folder() { ASSERT_EQ(::mkdir((addon_dir + "Sunweft").c_str(), 0755), 0); }
  std::string base(uint32_t hash) const { return addon_dir + "Sunweft/shader_" + hex(hash); }
  void listed(const std::string& value) { host->set_config("Sunweft", "DumpShaders", value); }
  host::pipeline create(Stage stage, const std::vector<uint8_t>& code) {
    return device->game_create_shader_pipeline(stage, code);
  }
  void start() {
    ASSERT_TRUE(attach());
    device = host->create_device();
  }
  sim::Device* device = nullptr;
};

// ---- Which hashes the setting lists --------------------------------------------------------

struct ListCase {
  const char* label;
  std::string value;  // the setting; "<none>" leaves it unset
  uint32_t hash;      // the shader created
  bool dumped;
};

class DumpList : public ShaderDump, public ::testing::WithParamInterface<ListCase> {};

TEST_P(DumpList, MatchesEightHexDigitsAsAPlainSubstringInAnyCase) {
  const ListCase& c = GetParam();
  make_folder();
  if (c.value != "<none>") listed(c.value);
  start();
  std::vector<uint8_t> code = sim::bytecode_with_hash(c.hash, 48);
  create(Stage::pixel_shader, code);
  EXPECT_EQ(exists(base(c.hash) + ".bin"), c.dumped);
  EXPECT_EQ(host->log_has(saved_line(c.hash, code.size(), false)), c.dumped);
  if (c.dumped) {
    EXPECT_EQ(contents(base(c.hash) + ".bin"), std::vector<char>(code.begin(), code.end()));
  }
}

const std::string filler(250, '-');

INSTANTIATE_TEST_SUITE_P(
    Table, DumpList,
    ::testing::Values(ListCase{"lower_case_first_of_two", "3a1b2c4d, DEADBEEF", 0x3A1B2C4D, true},
                      ListCase{"upper_case_second_of_two", "3a1b2c4d, DEADBEEF", 0xDEADBEEF, true},
                      ListCase{"mixed_case", "DeAdBeEf", 0xDEADBEEF, true},
                      ListCase{"inside_longer_digits_left", "1234ABCD56", 0x234ABCD5, true},
                      ListCase{"inside_longer_digits_right", "1234ABCD56", 0x34ABCD56, true},
                      ListCase{"inside_longer_digits_start", "1234ABCD56", 0x1234ABCD, true},
                      ListCase{"semicolons_and_words", "pp:382cdbdb;x", 0x382CDBDB, true},
                      ListCase{"split_by_a_separator", "1234ABC D", 0x1234ABCD, false},
                      ListCase{"seven_digits", "1234ABC", 0x1234ABC0, false},
                      ListCase{"other_hash", "DEADBEEF", 0x3A1B2C4D, false},
                      ListCase{"empty_value", "", 0x3A1B2C4D, false}, ListCase{"not_set", "<none>", 0x3A1B2C4D, false},
                      ListCase{"ends_at_character_255", std::string(247, ' ') + "CAFEF00D", 0xCAFEF00D, true},
                      ListCase{"cut_by_the_255_characters", filler + "CAFEF00D", 0xCAFEF00D, false}),
    [](const auto& p) { return std::string(p.param.label); });

// ---- Files and the log line ------------------------------------------------------------------

TEST_F(ShaderDump, AContainerTheDisassemblerCannotReadGetsItsBinButNoText) {
  // A DXIL-like container: 100 bytes starting with "DXBC", not SPIR-V.
  std::vector<uint8_t> code(100, 0x11);
  code[0] = 'D', code[1] = 'X', code[2] = 'B', code[3] = 'C';
  const uint32_t hash = tracking::shader_hash(code.data(), code.size());
  make_folder();
  listed(hex(hash));
  start();
  create(Stage::compute_shader, code);
  EXPECT_EQ(contents(base(hash) + ".bin"), std::vector<char>(code.begin(), code.end()));
  EXPECT_FALSE(exists(base(hash) + ".txt"));
  EXPECT_TRUE(
      host->log_has("Sunweft: shader " + hex(hash) + " saved (100 bytes), disassembly not possible here (DXIL)"));
}

TEST_F(ShaderDump, SpirvCodeGetsItsDisassembly) {
  const char source[] =
      "RWByteAddressBuffer Out : register(u0);\n"
      "[numthreads(8, 1, 1)] void CSMain(uint3 id : SV_DispatchThreadID) { Out.Store(id.x * 4, id.x); }\n";
  shader_compiler::compile_output out;
  shader_compiler::compile(source, sizeof(source) - 1, "dump_test.hlsl", "CSMain", "cs_5_1", 0, &out);
  ASSERT_TRUE(out.ok) << out.messages;
  const uint32_t hash = tracking::shader_hash(out.code.data(), out.code.size());
  make_folder();
  listed(lower(hex(hash)));
  start();
  create(Stage::compute_shader, out.code);
  EXPECT_EQ(contents(base(hash) + ".bin"), std::vector<char>(out.code.begin(), out.code.end()));
  std::vector<char> text = contents(base(hash) + ".txt");
  const std::string disassembly(text.begin(), text.end());
  EXPECT_NE(disassembly.find("OpEntryPoint GLCompute"), std::string::npos) << disassembly.substr(0, 200);
  EXPECT_TRUE(host->log_has(saved_line(hash, out.code.size(), true)));
}

TEST_F(ShaderDump, EveryPipelineWithTheShaderDumpsAndLogsAgain) {
  make_folder();
  listed("7E57C0DE");
  start();
  std::vector<uint8_t> code = sim::bytecode_with_hash(0x7E57C0DE, 32);
  create(Stage::pixel_shader, code);
  ASSERT_EQ(std::remove((base(0x7E57C0DE) + ".bin").c_str()), 0);
  create(Stage::pixel_shader, code);
  EXPECT_TRUE(exists(base(0x7E57C0DE) + ".bin"));
  size_t lines = 0;
  for (const sim::LogLine& l : host->log())
    if (l.text == saved_line(0x7E57C0DE, 32, false)) {
      ++lines;
      EXPECT_EQ(l.level, 3);
    }
  EXPECT_EQ(lines, 2u);
}

TEST_F(ShaderDump, TheSettingIsReadAgainForEveryShader) {
  make_folder();
  start();
  std::vector<uint8_t> code = sim::bytecode_with_hash(0x5E771465, 32);
  create(Stage::pixel_shader, code);
  EXPECT_FALSE(exists(base(0x5E771465) + ".bin"));
  listed("5E771465");
  create(Stage::pixel_shader, code);
  EXPECT_TRUE(exists(base(0x5E771465) + ".bin"));
}

TEST_F(ShaderDump, EachStageOfAPipelineIsOffered) {
  make_folder();
  listed("000000A1 000000B2");
  start();
  std::vector<uint8_t> vs = sim::bytecode_with_hash(0xA1), ps = sim::bytecode_with_hash(0xB2);
  host::shader_desc d[2] = {{vs.data(), vs.size(), nullptr}, {ps.data(), ps.size(), nullptr}};
  host::pipeline_subobject so[2] = {{Stage::vertex_shader, 1, &d[0]}, {Stage::pixel_shader, 1, &d[1]}};
  device->game_create_pipeline({}, 2, so);
  EXPECT_TRUE(exists(base(0xA1) + ".bin"));
  EXPECT_TRUE(exists(base(0xB2) + ".bin"));
}

TEST_F(ShaderDump, WithoutTheFolderNothingIsWrittenOrCreated) {
  listed("DEADBEEF");
  start();
  std::vector<uint8_t> code = sim::bytecode_with_hash(0xDEADBEEF, 16);
  create(Stage::pixel_shader, code);
  EXPECT_FALSE(exists(addon_dir + "Sunweft"));
  // The info line stands as it always has; a warning tells that the file could not be written.
  EXPECT_TRUE(host->log_has(saved_line(0xDEADBEEF, 16, false)));
  bool warned = false;
  for (const sim::LogLine& l : host->log())
    warned = warned || (l.level == 2 && l.text.find("shader DEADBEEF could not be written") != std::string::npos);
  EXPECT_TRUE(warned);
}

}  // namespace
