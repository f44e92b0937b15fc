// The add-on's depth copy, recorded at the game's own depth copy, and the cascade copies: formats,
// remaking on a change, retiring and destroying more than 16 presents later, releasing at once.
#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <vector>

#include "frame/frame_bookkeeping.hpp"
#include "frame/frame_depth_copy.hpp"
#include "settings/settings_model.hpp"
#include "sim/game/sim_game.hpp"
#include "support/addon_fixture.hpp"

namespace {

using sim::CommandKind;

class DepthCopyTest : public test::AddonTest {
 protected:
  void SetUp() override {
    AddonTest::SetUp();
    device = host->create_device();
    queue = host->create_queue(device);
    list = host->create_command_list(device);
  }
  host::resource make_depth(uint32_t w, uint32_t h, uint32_t format, uint32_t layers = 1) {
    return device->make_texture(w, h, layers, format, host::usage::depth_stencil | host::usage::copy_source, "depth");
  }
  // The game's copy of `source`, as the host reports it to the add-on.
  void game_copy(host::resource source) { frame::on_copy_resource(list, source, host::resource{}); }
  void present() { frame::on_present(queue, nullptr, nullptr, nullptr, 0, nullptr); }
  frame::DepthCopyState& copies() { return addon().frame.depth_copy; }
  std::vector<sim::Command> recorded() { return list->addon_commands(); }

  sim::Device* device = nullptr;
  sim::CommandQueue* queue = nullptr;
  sim::CommandList* list = nullptr;
};

TEST_F(DepthCopyTest, CopyOfTheMainDepthRecordsBarriersAndTheCopy) {
  host::resource depth = make_depth(2560, 1440, host::fmt::d32_float);
  addon().frame.main_depth = depth.handle;
  addon().frame.frame_number = 12;
  game_copy(depth);
  frame::DepthCopyState& d = copies();
  ASSERT_NE(d.depth_copy.handle, 0u);
  EXPECT_EQ(d.depth_copy_frame, 12u);
  auto cmds = recorded();
  ASSERT_EQ(cmds.size(), 3u);
  EXPECT_EQ(cmds[0].kind, CommandKind::barrier);
  EXPECT_EQ(cmds[0].handles, std::vector<uint64_t>{d.depth_copy.handle});
  EXPECT_EQ(cmds[0].values, (std::vector<uint32_t>{0xC0, 0x400}));
  EXPECT_EQ(cmds[1].kind, CommandKind::copy_resource);
  EXPECT_EQ(cmds[1].source, depth.handle);
  EXPECT_EQ(cmds[1].dest, d.depth_copy.handle);
  EXPECT_EQ(cmds[2].values, (std::vector<uint32_t>{0x400, 0xC0}));

  host::resource_desc desc = device->resource_desc_of(d.depth_copy);
  EXPECT_EQ(desc.texture.width, 2560u);
  EXPECT_EQ(desc.texture.height, 1440u);
  EXPECT_EQ(desc.texture.format, 39u);
  EXPECT_EQ(desc.texture.depth_or_layers, 1u);
  EXPECT_EQ(desc.texture.levels, 1u);
  EXPECT_EQ(desc.heap, host::memory_heap::gpu_only);
  EXPECT_EQ(desc.usage, 0x4C0u);
  host::resource view_of = device->resource_of(d.depth_copy_view);
  EXPECT_EQ(view_of.handle, d.depth_copy.handle);
  EXPECT_TRUE(host->log_has("Sunweft: depth copy made for 2560x1440, format 40"));
}

TEST_F(DepthCopyTest, NoCopyForOtherResourcesOrWhileDisabled) {
  host::resource depth = make_depth(1920, 1080, host::fmt::d32_float);
  host::resource other = make_depth(1920, 1080, host::fmt::d32_float);
  game_copy(other);  // no main depth known yet
  addon().frame.main_depth = depth.handle;
  game_copy(other);
  game_copy(host::resource{});
  settings::settings().Enabled = false;
  game_copy(depth);
  frame::on_copy_texture_region(list, depth, 0, nullptr, other, 0, nullptr, host::filter_mode::min_mag_mip_point);
  EXPECT_TRUE(recorded().empty());
  EXPECT_EQ(copies().depth_copy.handle, 0u);
  EXPECT_EQ(copies().depth_copy_frame, 0u);
}

TEST_F(DepthCopyTest, TextureRegionCopyTakesTheSameWay) {
  host::resource depth = make_depth(1920, 1080, host::fmt::d32_float);
  addon().frame.main_depth = depth.handle;
  addon().frame.frame_number = 3;
  EXPECT_FALSE(frame::on_copy_texture_region(list, depth, 0, nullptr, host::resource{}, 0, nullptr,
                                             host::filter_mode::min_mag_mip_point));
  EXPECT_EQ(recorded().size(), 3u);
  EXPECT_EQ(copies().depth_copy_frame, 3u);
}

TEST_F(DepthCopyTest, TwoGameCopiesInOneFrameCopyTwiceIntoTheSameTexture) {
  host::resource depth = make_depth(1920, 1080, host::fmt::d32_float);
  addon().frame.main_depth = depth.handle;
  addon().frame.frame_number = 7;
  game_copy(depth);
  const uint64_t first = copies().depth_copy.handle;
  game_copy(depth);
  auto cmds = recorded();
  ASSERT_EQ(cmds.size(), 6u);
  EXPECT_EQ(cmds[1].dest, first);
  EXPECT_EQ(cmds[4].dest, first);
  EXPECT_EQ(copies().depth_copy.handle, first);
  EXPECT_EQ(copies().depth_copy_frame, 7u);
  EXPECT_TRUE(copies().retired.empty());
}

TEST_F(DepthCopyTest, ResolutionChangeRetiresTheOldCopyUntilThe17thPresent) {
  host::resource big = make_depth(2560, 1440, host::fmt::d32_float);
  host::resource small = make_depth(1920, 1080, host::fmt::d32_float);
  addon().frame.main_depth = big.handle;
  game_copy(big);
  const host::resource old_copy = copies().depth_copy;
  const host::resource_view old_view = copies().depth_copy_view;
  present();
  addon().frame.main_depth = small.handle;
  game_copy(small);
  EXPECT_TRUE(host->log_has("Sunweft: depth copy made for 1920x1080, format 40"));
  ASSERT_EQ(copies().retired.size(), 1u);
  EXPECT_EQ(copies().retired[0].resource, old_copy);
  EXPECT_NE(copies().depth_copy, old_copy);
  host::resource_desc desc = device->resource_desc_of(copies().depth_copy);
  EXPECT_EQ(desc.texture.width, 1920u);

  for (int p = 1; p <= 16; ++p) present();
  EXPECT_TRUE(device->resource_exists(old_copy)) << "destroyed before the 17th present";
  EXPECT_TRUE(device->view_exists(old_view));
  present();
  EXPECT_FALSE(device->resource_exists(old_copy));
  EXPECT_FALSE(device->view_exists(old_view));
  EXPECT_TRUE(copies().retired.empty());
  EXPECT_TRUE(device->resource_exists(copies().depth_copy));
}

TEST_F(DepthCopyTest, FormatFamiliesGiveTheirCopyAndViewFormats) {
  struct Case {
    const char* label;
    uint32_t depth_format;
    bool made;
    uint32_t copy_format, view_format;
  } cases[] = {
      {"D32 with stencil", 20, true, 19, 21},
      {"R32G8X24 typeless", 19, true, 19, 21},
      {"D32", 40, true, 39, 41},
      {"R32 float", 41, true, 39, 41},
      {"D24S8", 45, true, 44, 46},
      {"D16", 55, true, 53, 56},
      {"R16 typeless", 53, true, 53, 56},
      {"R16 float is no depth", 54, false, 0, 0},
      {"RGBA16F is no depth", 10, false, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    addon_reset();
    host::resource depth = make_depth(800, 600, c.depth_format);
    addon().frame.main_depth = depth.handle;
    list->clear_commands();
    game_copy(depth);
    frame::DepthCopyState& d = copies();
    ASSERT_EQ(d.depth_copy.handle != 0, c.made);
    EXPECT_EQ(recorded().size(), c.made ? 3u : 0u);
    if (!c.made) continue;
    host::resource_desc desc = device->resource_desc_of(d.depth_copy);
    EXPECT_EQ(desc.texture.format, c.copy_format);
    host::resource_view_desc vd = device->view_desc_of(d.depth_copy_view);
    EXPECT_EQ(vd.format, c.view_format);
    EXPECT_EQ(vd.type, host::resource_view_type::texture_2d);
    EXPECT_EQ(vd.texture.layers, 1u);
    EXPECT_EQ(vd.texture.levels, 1u);
  }
}

TEST_F(DepthCopyTest, FailedCreationLeavesNothingAndTriesAgain) {
  host::resource depth = make_depth(1920, 1080, host::fmt::d32_float);
  addon().frame.main_depth = depth.handle;
  const size_t resources = device->live_resources(), views = device->live_views();
  device->fail_view_creations = 1;
  game_copy(depth);
  EXPECT_EQ(copies().depth_copy.handle, 0u);
  EXPECT_EQ(copies().depth_copy_desc.texture.width, 0u);
  EXPECT_TRUE(recorded().empty());
  EXPECT_EQ(device->live_resources(), resources) << "a half-made copy was left behind";
  device->fail_resource_creations = 1;
  game_copy(depth);
  EXPECT_EQ(copies().depth_copy.handle, 0u);
  EXPECT_EQ(device->live_views(), views);
  game_copy(depth);
  EXPECT_NE(copies().depth_copy.handle, 0u);
  EXPECT_EQ(recorded().size(), 3u);
}

TEST_F(DepthCopyTest, CascadeCopiesAreKeptWhileTheShadowMapStays) {
  host::resource shadows = make_depth(2048, 2048, host::fmt::r32_typeless, 4);
  host::resource_desc desc = device->resource_desc_of(shadows);
  frame::DepthCopyState& d = copies();
  std::lock_guard<std::mutex> lock(d.lock);
  ASSERT_TRUE(frame::EnsureCascadeCopies_depth_copy_locked(device, desc));
  frame::CascadeCopy first[4];
  for (int i = 0; i < 4; ++i) {
    first[i] = d.cascade_copies[i];
    host::resource_desc c = device->resource_desc_of(first[i].resource);
    EXPECT_EQ(c.texture.format, 39u);
    EXPECT_EQ(c.texture.depth_or_layers, 1u);
    EXPECT_EQ(c.texture.width, 2048u);
    host::resource_view_desc vd = device->view_desc_of(first[i].view);
    EXPECT_EQ(vd.format, 41u);
  }
  ASSERT_TRUE(frame::EnsureCascadeCopies_depth_copy_locked(device, desc));
  EXPECT_EQ(d.cascade_copies[3].resource, first[3].resource);
  EXPECT_TRUE(d.retired.empty());
  EXPECT_FALSE(host->log_contains("depth copy made"));

  desc.texture.width = desc.texture.height = 4096;
  ASSERT_TRUE(frame::EnsureCascadeCopies_depth_copy_locked(device, desc));
  ASSERT_EQ(d.retired.size(), 4u);
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(d.retired[i].resource, first[i].resource);
    EXPECT_EQ(d.retired[i].view, first[i].view);
    EXPECT_TRUE(device->resource_exists(first[i].resource));
  }
  desc.texture.format = host::fmt::r16g16b16a16_float;
  EXPECT_FALSE(frame::EnsureCascadeCopies_depth_copy_locked(device, desc));
  EXPECT_EQ(d.cascade_copies[0].resource.handle, 0u);
  EXPECT_EQ(d.cascade_copies_desc.texture.width, 0u);
}

TEST_F(DepthCopyTest, CascadeCopyFailingLeavesNone) {
  host::resource shadows = make_depth(2048, 2048, host::fmt::d32_float, 4);
  host::resource_desc desc = device->resource_desc_of(shadows);
  const size_t resources = device->live_resources(), views = device->live_views();
  frame::DepthCopyState& d = copies();
  std::lock_guard<std::mutex> lock(d.lock);
  device->fail_view_creations = 1;
  EXPECT_FALSE(frame::EnsureCascadeCopies_depth_copy_locked(device, desc));
  for (const frame::CascadeCopy& c : d.cascade_copies) EXPECT_EQ(c.resource.handle, 0u);
  EXPECT_EQ(device->live_resources(), resources);
  EXPECT_EQ(device->live_views(), views);
  ASSERT_TRUE(frame::EnsureCascadeCopies_depth_copy_locked(device, desc));
  EXPECT_EQ(device->live_resources(), resources + 4);
  EXPECT_EQ(device->live_views(), views + 4);
}

TEST_F(DepthCopyTest, ReleaseDestroysEveryCopyAtOnce) {
  host::resource depth = make_depth(2560, 1440, host::fmt::d32_float);
  host::resource smaller = make_depth(1280, 720, host::fmt::d32_float);
  host::resource shadows = make_depth(2048, 2048, host::fmt::d32_float, 4);
  const size_t resources = device->live_resources(), views = device->live_views();
  addon().frame.main_depth = depth.handle;
  game_copy(depth);
  addon().frame.main_depth = smaller.handle;
  game_copy(smaller);  // the first copy is retired, not yet destroyed
  {
    host::resource_desc desc = device->resource_desc_of(shadows);
    std::lock_guard<std::mutex> lock(copies().lock);
    ASSERT_TRUE(frame::EnsureCascadeCopies_depth_copy_locked(device, desc));
  }
  EXPECT_EQ(device->live_resources(), resources + 6);
  frame::ReleaseCopies(device);
  EXPECT_EQ(device->live_resources(), resources);
  EXPECT_EQ(device->live_views(), views);
  EXPECT_TRUE(copies().retired.empty());
  EXPECT_EQ(copies().depth_copy.handle, 0u);
  EXPECT_EQ(copies().depth_copy_desc.texture.width, 0u);
  EXPECT_EQ(copies().cascade_copies_desc.texture.width, 0u);
  // The next game copy makes a new one.
  game_copy(smaller);
  EXPECT_NE(copies().depth_copy.handle, 0u);
}

TEST_F(DepthCopyTest, GameFramesCopyTheirDepthEveryFrame) {
  ASSERT_TRUE(attach());
  sim::GameOptions o;
  o.render_width = 2560;
  o.render_height = 1440;
  auto game = std::make_unique<sim::Game>(*host, o);
  for (int f = 0; f < 3; ++f) game->play_frame();
  frame::DepthCopyState& d = copies();
  std::lock_guard<std::mutex> lock(d.lock);
  EXPECT_EQ(d.depth_copy_frame, 2u);
  EXPECT_EQ(d.depth_copy_desc.texture.width, 2560u);
  EXPECT_EQ(addon().frame.main_depth.load(), game->depth.handle);
  size_t copied = 0;
  for (const sim::Command& c : game->lists[0]->addon_commands())
    if (c.kind == CommandKind::copy_resource && c.source == game->depth.handle && c.dest == d.depth_copy.handle)
      ++copied;
  EXPECT_EQ(copied, 1u);  // the list holds the last frame's commands
  size_t lines = 0;
  for (const sim::LogLine& l : host->log()) lines += l.text == "Sunweft: depth copy made for 2560x1440, format 40";
  EXPECT_EQ(lines, 1u);
}

}  // namespace
