// The shader build: which source is compiled when, what the renderer status says, and what the
// pipelines and the layout look like.
#include <cstring>

#include "renderer/renderer_build.hpp"
#include "settings/settings_model.hpp"
#include "unit/renderer_build_support.hpp"

namespace test {
namespace {

bool code_names(const std::vector<uint8_t>& code, const char* entry) {
  const std::string bytes(code.begin(), code.end());
  return bytes.find(entry) != std::string::npos;
}

TEST_F(RendererBuildTest, FirstBuildCompilesTheEmbeddedProgramAndLaterOnesDoNot) {
  EXPECT_EQ(status(), "Shaders not compiled yet.");
  EXPECT_EQ(addon().renderer.override_path, addon_dir + "Sunweft/Sunweft.hlsl");
  EXPECT_EQ(addon().renderer.folder_override_path, addon_dir + "Sunweft.hlsl");

  build();
  EXPECT_EQ(status(), "Shaders compiled (built into the add-on).");
  Pipelines first = pipelines();
  ASSERT_TRUE(all_exist(first));
  EXPECT_TRUE(addon().renderer.built_from_embedded_source);
  EXPECT_EQ(device->live_pipelines(), 4u);
  EXPECT_EQ(device->live_layouts(), 1u);
  const char* entries[] = {"CSScatter", "CSComposite", "CSCopyGlobals", "CSPickLights"};
  for (int i = 0; i < 4; ++i) {
    std::vector<uint8_t> code = device->pipeline_code(first[i], host::pipeline_subobject_type::compute_shader);
    ASSERT_GE(code.size(), 20u) << entries[i];
    uint32_t magic = 0;
    std::memcpy(&magic, code.data(), 4);
    EXPECT_EQ(magic, 0x07230203u) << entries[i];  // SPIR-V from the platform's compiler
    EXPECT_TRUE(code_names(code, entries[i])) << "pipeline " << i << " should hold " << entries[i];
  }

  for (int i = 0; i < 5; ++i) build();
  EXPECT_EQ(pipelines(), first);
  EXPECT_EQ(device->live_pipelines(), 4u);
  EXPECT_EQ(device->live_layouts(), 1u);
  EXPECT_EQ(status(), "Shaders compiled (built into the add-on).");
  EXPECT_EQ(log_lines_containing("Shader", 1), 0u);
}

TEST_F(RendererBuildTest, LightLayoutHasTheSevenPushDescriptorParametersAndAStaticPointSampler) {
  build();
  std::vector<host::pipeline_layout_param> params = device->layout_params(addon().renderer.light_layout);
  ASSERT_EQ(params.size(), 8u);
  using T = host::descriptor_type;
  struct Expected {
    uint32_t reg, count;
    T type;
  } expected[7] = {
      {0, 1, T::constant_buffer}, {0, 8, T::shader_resource_view},         {0, 2, T::unordered_access_view},
      {1, 1, T::constant_buffer}, {2, 1, T::buffer_unordered_access_view}, {3, 1, T::unordered_access_view},
      {2, 1, T::constant_buffer}};
  for (size_t i = 0; i < 7; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(params[i].type, host::pipeline_layout_param_type::push_descriptors);
    const host::descriptor_range& r = params[i].push_descriptors;
    EXPECT_EQ(r.dx_register_index, expected[i].reg);
    EXPECT_EQ(r.dx_register_space, 0u);
    EXPECT_EQ(r.count, expected[i].count);
    EXPECT_EQ(r.type, expected[i].type);
    EXPECT_EQ(r.visibility, host::stage::compute);
    EXPECT_EQ(r.array_size, 1u);
  }
  // s0: one static sampler, the nearest texel with every coordinate clamped to the edges.
  const host::pipeline_layout_param& p = params[renderer::param_samplers];
  EXPECT_EQ(p.type, host::pipeline_layout_param_type::push_descriptors_with_static_samplers);
  ASSERT_EQ(p.descriptor_table_with_static_samplers.count, 1u);
  const host::descriptor_range_with_static_samplers& s = p.descriptor_table_with_static_samplers.ranges[0];
  EXPECT_EQ(s.range.type, T::sampler);
  EXPECT_EQ(s.range.dx_register_index, 0u);
  EXPECT_EQ(s.range.dx_register_space, 0u);
  EXPECT_EQ(s.range.count, 1u);
  EXPECT_EQ(s.range.visibility, host::stage::compute);
  ASSERT_NE(s.static_samplers, nullptr);
  EXPECT_EQ(s.static_samplers[0].filter, host::filter_mode::min_mag_mip_point);
  EXPECT_EQ(s.static_samplers[0].address_u, host::texture_address_mode::clamp);
  EXPECT_EQ(s.static_samplers[0].address_v, host::texture_address_mode::clamp);
  EXPECT_EQ(s.static_samplers[0].address_w, host::texture_address_mode::clamp);
}

TEST_F(RendererBuildTest, CountsBuildsAndKeepsTheLastKnownFrequency) {
  build(0);
  EXPECT_EQ(addon().renderer.timestamp_frequency, 0u);
  build(1000000000);
  build(0);
  EXPECT_EQ(addon().renderer.timestamp_frequency, 1000000000u);
  EXPECT_EQ(addon().renderer.build_count, 3u);
}

TEST_F(RendererBuildTest, OtherGraphicsApisAreLeftAlone) {
  sim::Device* vulkan = host->create_device(host::device_api::vulkan);
  renderer::BuildShaders(vulkan, 1000);
  renderer::BuildShaders(nullptr, 1000);
  EXPECT_EQ(addon().renderer.build_count, 0u);
  EXPECT_EQ(vulkan->live_pipelines(), 0u);
  EXPECT_EQ(status(), "Shaders not compiled yet.");
}

// Which of the two override files is compiled.
struct OverrideCase {
  const char* label;
  bool sub_file, sub_broken, folder_file, folder_broken;
  const char* status_start;
};

class RendererOverrideChoiceTest : public RendererBuildTest, public testing::WithParamInterface<OverrideCase> {};

TEST_P(RendererOverrideChoiceTest, SubfolderFirstThenFolder) {
  const OverrideCase& c = GetParam();
  if (c.sub_file) save("sub", c.sub_broken ? broken_program() : program(), 10);
  if (c.folder_file) save("folder", c.folder_broken ? broken_program() : program(), 20);
  build();
  EXPECT_EQ(status().rfind(c.status_start, 0), 0u) << status();
}

INSTANTIATE_TEST_SUITE_P(
    Files, RendererOverrideChoiceTest,
    testing::Values(OverrideCase{"FolderOnly", false, false, true, false, "Shaders compiled."},
                    OverrideCase{"FolderOnlyBroken", false, false, true, true, "Shader error: Sunweft.hlsl:3:"},
                    OverrideCase{"SubfolderOnlyBroken", true, true, false, false, "Shader error: Sunweft.hlsl:3:"},
                    OverrideCase{"SubfolderWinsOverBrokenFolder", true, false, true, true, "Shaders compiled."},
                    OverrideCase{"BrokenSubfolderWinsOverFolder", true, true, true, false, "Shader error: "}),
    [](const testing::TestParamInfo<OverrideCase>& row) { return std::string(row.param.label); });

TEST_F(RendererBuildTest, BrokenOverrideKeepsThePipelinesUntilSavedFixed) {
  build();
  Pipelines embedded = pipelines();

  save("sub", broken_program(), 10);
  build();
  EXPECT_EQ(status().rfind("Shader error: Sunweft.hlsl:3: error: ", 0), 0u) << status();
  EXPECT_EQ(log_lines_containing("Shader error: Sunweft.hlsl:3: error: ", 1), 1u);
  EXPECT_EQ(pipelines(), embedded);
  EXPECT_TRUE(all_exist(embedded));
  EXPECT_TRUE(addon().renderer.built_from_embedded_source);
  EXPECT_TRUE(addon().renderer.retired_pipelines.empty());

  // The same saved version is not compiled again (nor logged again) at later presents.
  for (int i = 0; i < 3; ++i) build();
  EXPECT_EQ(log_lines_containing("Shader error: ", 1), 1u);
  EXPECT_EQ(device->live_pipelines(), 4u);

  save("sub", program(), 11);
  build();
  EXPECT_EQ(status(), "Shaders compiled.");
  Pipelines fixed = pipelines();
  EXPECT_TRUE(all_exist(fixed));
  for (int i = 0; i < 4; ++i) EXPECT_NE(fixed[i], embedded[i]);
  EXPECT_TRUE(all_exist(embedded)) << "replaced pipelines are retired, not destroyed";
  EXPECT_EQ(addon().renderer.retired_pipelines.size(), 4u);
  EXPECT_FALSE(addon().renderer.built_from_embedded_source);
}

TEST_F(RendererBuildTest, ANewWriteTimeAloneRebuilds) {
  save("folder", program(), 10);
  build();
  Pipelines first = pipelines();
  ASSERT_TRUE(all_exist(first));
  for (int i = 0; i < 3; ++i) build();
  EXPECT_EQ(pipelines(), first);

  touch("folder", 11);
  build();
  Pipelines second = pipelines();
  EXPECT_TRUE(all_exist(second));
  EXPECT_NE(second[0], first[0]);
  EXPECT_EQ(status(), "Shaders compiled.");
}

TEST_F(RendererBuildTest, RemovingTheOverrideRebuildsTheEmbeddedProgram) {
  save("sub", program(), 10);
  build();
  Pipelines from_file = pipelines();
  std::filesystem::remove(path_of("sub"));
  build();
  EXPECT_EQ(status(), "Shaders compiled (built into the add-on).");
  Pipelines embedded = pipelines();
  EXPECT_NE(embedded[0], from_file[0]);
  build();
  EXPECT_EQ(pipelines(), embedded);
}

TEST_F(RendererBuildTest, WarningsFollowTheFullStop) {
  std::string warned = program() + "\n[unknownattr] void Unused() {}\n";
  save("sub", warned, 10);
  build();
  EXPECT_EQ(status().rfind("Shaders compiled. Warnings: Sunweft.hlsl:", 0), 0u) << status();
  EXPECT_NE(status().find("warning"), std::string::npos) << status();
  EXPECT_TRUE(all_exist(pipelines()));
}

TEST_F(RendererBuildTest, AnEmptyOverrideFailsAsACompileError) {
  save("sub", "", 10);
  build();
  EXPECT_EQ(status().rfind("Shader error: ", 0), 0u) << status();
  EXPECT_EQ(log_lines_containing("Shader error: ", 1), 1u);
  EXPECT_TRUE(none_exist(pipelines()));
}

TEST_F(RendererBuildTest, LongMessagesAreCutInTheStatusButWholeInTheLog) {
  std::string name(400, 'Q');
  save("sub", program() + "\n[numthreads(1, 1, 1)] void CSScatter2() { float x = " + name + "; }\n", 10);
  build();
  std::string s = status();
  EXPECT_EQ(s.size(), 255u);
  EXPECT_EQ(s.rfind("Shader error: Sunweft.hlsl:", 0), 0u) << s;
  bool whole = false;
  for (const auto& l : host->log())
    if (l.level == 1 && l.text.rfind("Shader error: ", 0) == 0 && l.text.find(name) != std::string::npos) whole = true;
  EXPECT_TRUE(whole) << "the log line should carry the compiler's whole message";
}

TEST_F(AddonTest, PresentsWhileDisabledCompileNothing) {
  host->set_config("Sunweft", "Enabled", "0");
  ASSERT_TRUE(attach());
  ASSERT_FALSE(settings::settings().Enabled);
  sim::Device* device = host->create_device(host::device_api::d3d12);
  sim::CommandQueue* queue = host->create_queue(device);
  sim::Swapchain* swapchain = host->create_swapchain(device, 1920, 1080);
  for (int i = 0; i < 20; ++i) host->present(queue, swapchain);
  EXPECT_EQ(device->live_pipelines(), 0u);
  EXPECT_EQ(device->live_layouts(), 0u);
  EXPECT_EQ(addon().renderer.build_count, 0u);
  EXPECT_EQ(renderer::renderer_status().c_str(), std::string("Shaders not compiled yet."));
}

}  // namespace
}  // namespace test
