// The shader build's retirement of replaced objects, and its failures to make pipelines.
#include "unit/renderer_build_support.hpp"

namespace test {
namespace {

TEST_F(RendererBuildTest, ARetiredPipelineIsDestroyedAtThe17thPresent) {
  build();  // build 1: the embedded program
  Pipelines old = pipelines();
  save("sub", program(), 10);
  build();  // build 2: the file's program; the old pipelines retired with tag 2
  ASSERT_EQ(addon().renderer.retired_pipelines.size(), 4u);
  for (int present = 1; present <= 16; ++present) {
    build();
    ASSERT_TRUE(all_exist(old)) << "destroyed at the " << present << "th present after retirement";
  }
  build();  // the 17th
  EXPECT_TRUE(none_exist(old));
  EXPECT_TRUE(addon().renderer.retired_pipelines.empty());
  EXPECT_TRUE(all_exist(pipelines()));
  EXPECT_EQ(device->live_pipelines(), 4u);
}

TEST_F(RendererBuildTest, RetiredTexturesGoInOrderWithTheirViews) {
  build();
  renderer::Renderer& r = addon().renderer;
  auto texture = [&](bool views) {
    renderer::RetiredTexture t;
    t.texture = device->make_texture(64, 64, 1, host::fmt::r16g16b16a16_float,
                                     host::usage::shader_resource | host::usage::unordered_access);
    if (views) {
      host::resource_view_desc d;
      d.type = host::resource_view_type::texture_2d;
      d.format = host::fmt::r16g16b16a16_float;
      t.srv = device->make_view(t.texture, host::usage::shader_resource, d);
      t.uav = device->make_view(t.texture, host::usage::unordered_access, d);
    }
    return t;
  };
  renderer::RetiredTexture a = texture(true), b = texture(false), c = texture(true);
  {
    std::lock_guard<std::mutex> guard(r.lock);
    a.tag = b.tag = r.build_count;  // retired at build 1
    r.retired_textures.push_back(a);
    r.retired_textures.push_back(b);
  }
  build();
  {
    std::lock_guard<std::mutex> guard(r.lock);
    c.tag = r.build_count;  // retired at build 2
    r.retired_textures.push_back(c);
  }
  for (int i = 0; i < 15; ++i) build();  // build 17: a and b are 16 builds old
  EXPECT_TRUE(device->resource_exists(a.texture) && device->view_exists(a.srv) && device->view_exists(a.uav));
  EXPECT_TRUE(device->resource_exists(b.texture));

  build();  // build 18: a and b go, c stays
  EXPECT_FALSE(device->resource_exists(a.texture));
  EXPECT_FALSE(device->view_exists(a.srv));
  EXPECT_FALSE(device->view_exists(a.uav));
  EXPECT_FALSE(device->resource_exists(b.texture));
  ASSERT_EQ(r.retired_textures.size(), 1u);
  EXPECT_EQ(r.retired_textures[0].texture, c.texture);
  EXPECT_TRUE(device->resource_exists(c.texture) && device->view_exists(c.srv));

  build();
  EXPECT_FALSE(device->resource_exists(c.texture));
  EXPECT_TRUE(r.retired_textures.empty());
}

TEST_F(RendererBuildTest, PipelineFailureOfAnOverrideKeepsThePipelinesAndWaitsForTheNextSave) {
  build();
  Pipelines embedded = pipelines();
  save("sub", program(), 10);
  device->pipeline_creations_before_failing = 2;  // the third of the four fails
  device->fail_pipeline_creations = 1;
  build();
  EXPECT_EQ(status(), "Could not create the compute pipelines");
  EXPECT_EQ(pipelines(), embedded);
  EXPECT_EQ(device->live_pipelines(), 4u) << "the one made in the attempt is destroyed";
  EXPECT_TRUE(addon().renderer.retired_pipelines.empty());
  EXPECT_EQ(log_lines_containing("pipelines", 1), 0u);

  build();  // the same saved version is not tried again
  EXPECT_EQ(status(), "Could not create the compute pipelines");
  EXPECT_EQ(pipelines(), embedded);

  touch("sub", 11);
  build();
  EXPECT_EQ(status(), "Shaders compiled.");
  EXPECT_NE(pipelines(), embedded);
}

TEST_F(RendererBuildTest, FailuresOfTheEmbeddedProgramAreTriedAgainAtTheNextPresent) {
  device->fail_layout_creations = 1;
  build();
  EXPECT_EQ(status(), "Could not create the compute pipelines");
  EXPECT_TRUE(none_exist(pipelines()));
  EXPECT_EQ(device->live_layouts(), 0u);

  device->fail_pipeline_creations = 1;
  build();
  EXPECT_EQ(status(), "Could not create the compute pipelines");
  EXPECT_EQ(device->live_pipelines(), 0u);
  EXPECT_EQ(device->live_layouts(), 1u) << "the layout made is kept for the next try";

  build();
  EXPECT_EQ(status(), "Shaders compiled (built into the add-on).");
  EXPECT_TRUE(all_exist(pipelines()));
  EXPECT_EQ(device->live_layouts(), 1u);
}

}  // namespace
}  // namespace test
