// The shadow-debug feed of "Gloamveil.fx" on the simulated game's frames: every uniform set and
// every texture bound, the copies it records into the host's effects list, the technique following
// the switch, and each refusal with its status.
#include <gtest/gtest.h>

#include <cmath>
#include <mutex>
#include <string>
#include <vector>

#include "diagnostics/diagnostics_developer.hpp"
#include "diagnostics/diagnostics_shadow_debug.hpp"
#include "sim/host/sim_command_text.hpp"
#include "support/command_sequence.hpp"
#include "support/game_fixture.hpp"

namespace test {
namespace {

constexpr const char* effect = "Gloamveil.fx";
const std::vector<std::string> uniform_order = {"GLMV_InvViewProj", "GLMV_CameraPos", "GLMV_Cascades", "GLMV_SunDir",
                                                "GLMV_SunColor",    "GLMV_Fog",       "GLMV_March",    "GLMV_Params"};

class ShadowDebugFeed : public GameTest {
 protected:
  void SetUp() override {
    GameTest::SetUp();
    make_game();
    runtime = game_->runtime;
    for (const std::string& name : uniform_order) runtime->add_uniform(effect, name);
    runtime->add_technique(effect, "GLMV_ShadowDebug", false);
  }
  diagnostics::DeveloperState& dev() { return addon().developer; }
  std::string status() { return diagnostics::FeedStatus().c_str(); }
  void switch_on() {
    dev().ShadowDebugView = true;
    dev().DebugColours = 1;
    dev().DepthBias = 0.001f;
    dev().TintStrength = 0.25f;
  }
  // The frames the feed needs: the view of the game's first frame is not handed over, the
  // second's is.
  void play_until_data() {
    play();
    play();
  }
  // The game's frames played so far are forgotten by the runtime's record; then one more.
  void play() {
    runtime->forget_writes();
    game_->play_frame();
  }
  std::vector<std::string> uniforms_set() {
    std::vector<std::string> out;
    for (const auto& w : runtime->uniform_writes()) out.push_back(w.variable.substr(w.variable.find('/') + 1));
    return out;
  }
  std::vector<float> values(const std::string& name) { return runtime->uniform_values(effect, name); }
  // What the feed recorded into the host's effects list, the game's resources and the copies named.
  std::vector<std::string> recorded() {
    const frame::DepthCopyState& d = addon().frame.depth_copy;
    sim::HandleNames n{
        {game_->shadow_map.handle, "shadow"}, {game_->depth.handle, "depth"}, {d.depth_copy.handle, "depth.copy"}};
    for (int i = 0; i < 4; ++i) n[d.cascade_copies[i].resource.handle] = "csm" + std::to_string(i);
    return sim::command_texts(game_->effects_list->addon_commands(), n);
  }
  void change_frame_data(void (*change)(frame::FrameData&)) {
    std::lock_guard<std::mutex> guard(addon().frame.frame_data_lock);
    change(addon().frame.frame_data);
  }

  sim::EffectRuntime* runtime = nullptr;
};

TEST_F(ShadowDebugFeed, SetsEveryUniformAndBindsEveryTextureFromTheGamesFrame) {
  play_until_data();
  switch_on();
  play();
  ASSERT_EQ(status().rfind("Running, depth from the game's copy. Data age in frames: view ", 0), 0u) << status();
  EXPECT_EQ(uniforms_set(), uniform_order);
  for (const auto& w : runtime->uniform_writes()) EXPECT_EQ(w.array_index, 0u) << w.variable;

  const frame::FrameData data = addon().frame.frame_data;
  EXPECT_EQ(values("GLMV_Params"), (std::vector<float>{1.0f, 1.0f, 0.001f, 0.25f}));
  EXPECT_EQ(values("GLMV_Fog"), (std::vector<float>{0.003f, 60.0f, 0.6f, 0.15f}));
  EXPECT_EQ(values("GLMV_March"), (std::vector<float>{600.0f, 32.0f, 0.0f, 0.0f}));
  const frame::float4 camera = data.view_b1[36], sun = data.view_b0[9], colour = data.view_b0[10];
  EXPECT_EQ(values("GLMV_CameraPos"), (std::vector<float>{camera.x, camera.y, camera.z, camera.w}));
  EXPECT_EQ(values("GLMV_SunDir"), (std::vector<float>{sun.x, sun.y, sun.z, sun.w}));
  EXPECT_EQ(values("GLMV_SunColor"), (std::vector<float>{colour.x, colour.y, colour.z, colour.w}));
  const std::vector<float> cascades = values("GLMV_Cascades");
  ASSERT_EQ(cascades.size(), 64u);
  for (int c = 0; c < 4; ++c)
    for (int r = 0; r < 4; ++r) {
      const frame::float4& row = data.cascades[c][r];
      const float* got = &cascades[static_cast<size_t>(c * 16 + r * 4)];
      EXPECT_EQ((std::vector<float>(got, got + 4)), (std::vector<float>{row.x, row.y, row.z, row.w}))
          << "cascade " << c << " row " << r;
    }
  // The inverse times the game's matrix is the identity.
  const std::vector<float> inverse = values("GLMV_InvViewProj");
  ASSERT_EQ(inverse.size(), 16u);
  const frame::float4* m = &data.view_b1[45];
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) {
      double sum = 0;
      for (int k = 0; k < 4; ++k) {
        const frame::float4& row = m[k];
        const float mk[4] = {row.x, row.y, row.z, row.w};
        sum += static_cast<double>(inverse[static_cast<size_t>(i * 4 + k)]) * mk[j];
      }
      EXPECT_NEAR(sum, i == j ? 1.0 : 0.0, 1e-4) << i << ", " << j;
    }

  const frame::DepthCopyState& d = addon().frame.depth_copy;
  for (int i = 0; i < 4; ++i) {
    const std::string semantic = "GLMV_CSM" + std::to_string(i);
    EXPECT_EQ(runtime->texture_binding(semantic).handle, d.cascade_copies[i].view.handle) << semantic;
    EXPECT_EQ(runtime->texture_binding_srgb(semantic).handle, d.cascade_copies[i].view.handle) << semantic;
  }
  EXPECT_EQ(runtime->texture_binding("GLMV_DEPTH").handle, d.depth_copy_view.handle);
  EXPECT_EQ(runtime->texture_binding_srgb("GLMV_DEPTH").handle, d.depth_copy_view.handle);
  EXPECT_NE(d.depth_copy_view.handle, 0u);

  EXPECT_TRUE(sequence_is(recorded(), {
                                          "barrier shadow 0x80>0x800, csm0 0xC0>0x400, csm1 0xC0>0x400, "
                                          "csm2 0xC0>0x400, csm3 0xC0>0x400",
                                          "copy_texture shadow[0] > csm0[0]",
                                          "copy_texture shadow[1] > csm1[0]",
                                          "copy_texture shadow[2] > csm2[0]",
                                          "copy_texture shadow[3] > csm3[0]",
                                          "barrier shadow 0x800>0x80, csm0 0x400>0xC0, csm1 0x400>0xC0, "
                                          "csm2 0x400>0xC0, csm3 0x400>0xC0",
                                      }));
}

TEST_F(ShadowDebugFeed, WithTheSwitchOffNothingIsSetNorCopied) {
  play();
  play();
  EXPECT_TRUE(runtime->uniform_writes().empty());
  EXPECT_TRUE(runtime->binding_writes().empty());
  EXPECT_TRUE(game_->effects_list->addon_commands().empty());
  EXPECT_EQ(status(), "Waiting for the first frame.");
}

TEST_F(ShadowDebugFeed, ARuntimeTheAddOnDoesNotKeepIsNotFed) {
  play();
  switch_on();
  sim::EffectRuntime* other = host->create_effect_runtime(game_->device, game_->queue, 640, 480);
  other->add_uniform(effect, "GLMV_Params");
  addon().frame.effect_runtime = runtime;  // the first runtime stays the one served
  sim::CommandList* effects = host->create_command_list(game_->device);
  host->present(game_->queue, game_->swapchain, other, effects);
  EXPECT_TRUE(other->uniform_writes().empty());
  EXPECT_TRUE(effects->addon_commands().empty());
}

TEST_F(ShadowDebugFeed, BeforeTheFirstFrameItSaysWhatIsMissing) {
  switch_on();
  host->present(game_->queue, game_->swapchain, runtime, game_->effects_list);
  EXPECT_EQ(status(), "No data yet: view no, cascade 0 no, shadow map no, depth no");
  EXPECT_EQ(uniforms_set(), (std::vector<std::string>{"GLMV_Params"}));
  EXPECT_EQ(values("GLMV_Params"), (std::vector<float>{0.0f, 1.0f, 0.001f, 0.25f}));
  EXPECT_TRUE(game_->effects_list->addon_commands().empty());
}

TEST_F(ShadowDebugFeed, ACascadeNeverSeenKeepsItsMatrixButNotItsLastFloat) {
  play_until_data();
  switch_on();
  change_frame_data([](frame::FrameData& d) {
    d.cascade_frame[3] = 0;
    d.cascades[3][3] = {1.0f, 2.0f, 3.0f, 4.0f};
  });
  game_->present();  // no frame of the game: the frame data stays as changed
  ASSERT_EQ(status().rfind("Running, ", 0), 0u) << status();
  EXPECT_EQ(status().substr(status().size() - 2), " 0") << "its age prints as 0: " << status();
  const std::vector<float> cascades = values("GLMV_Cascades");
  ASSERT_EQ(cascades.size(), 64u);
  EXPECT_EQ((std::vector<float>(cascades.begin() + 60, cascades.end())), (std::vector<float>{1.0f, 2.0f, 3.0f, 0.0f}));
}

TEST_F(ShadowDebugFeed, AnOldGameDepthCopyIsReplacedByACopyAtTheEndOfTheFrame) {
  play_until_data();
  switch_on();
  game_->options.depth_copy = false;  // the game stops copying its depth
  const uint64_t copied = addon().frame.depth_copy.depth_copy_frame;
  ASSERT_NE(copied, 0u);
  while (addon().frame.frame_number.load() < copied + 7) play();
  play();  // its feed runs after the present has counted the frame: the copy is 8 frames old
  ASSERT_EQ(addon().frame.frame_number.load(), copied + 8);
  EXPECT_EQ(status().rfind("Running, depth from the game's copy.", 0), 0u) << "8 frames old: " << status();
  play();
  EXPECT_EQ(status().rfind("Running, depth copied at the end of the frame.", 0), 0u) << "9 frames old: " << status();
  const std::vector<std::string> rows = recorded();
  EXPECT_TRUE(any_row_contains(rows, "depth 0x10>0x800, depth.copy 0xC0>0x400")) << rows.front();
  EXPECT_TRUE(any_row_contains(rows, "copy depth > depth.copy"));
  EXPECT_TRUE(any_row_contains(rows, "depth 0x800>0x10, depth.copy 0x400>0xC0"));
}

TEST_F(ShadowDebugFeed, AMainViewThatCannotBeInvertedIsRefused) {
  play_until_data();
  switch_on();
  change_frame_data([](frame::FrameData& d) {
    for (int r = 45; r < 49; ++r) d.view_b1[r] = {};
  });
  game_->present();
  EXPECT_EQ(status(), "Main view matrix not invertible");
  EXPECT_EQ(values("GLMV_Params")[0], 0.0f);
}

TEST_F(ShadowDebugFeed, ADepthWithoutAKnownStateIsNotCopied) {
  play_until_data();
  switch_on();
  {
    std::lock_guard<std::mutex> lock(addon().frame.bookkeeping.executed_lock);
    addon().frame.bookkeeping.executed_states.erase(game_->depth.handle);
  }
  {
    std::lock_guard<std::mutex> lock(addon().frame.depth_copy.lock);
    addon().frame.depth_copy.depth_copy_frame = 0;  // as if the game never copied it
  }
  runtime->forget_writes();
  game_->present();
  EXPECT_EQ(status(), "Depth buffer state unknown yet");
  EXPECT_EQ(uniforms_set(), (std::vector<std::string>{"GLMV_Params"}));
}

TEST_F(ShadowDebugFeed, TheTechniqueFollowsTheSwitchAndTheHostsReload) {
  switch_on();
  host->fire<host::event::reshade_reloaded_effects>(static_cast<host::effect_runtime*>(runtime));
  EXPECT_TRUE(runtime->technique_enabled(effect, "GLMV_ShadowDebug"));
  host->fire<host::event::reshade_reloaded_effects>(static_cast<host::effect_runtime*>(runtime));
  EXPECT_EQ(runtime->technique_writes().size(), 1u) << "set only when it differs";

  dev().ShadowDebugView = false;
  diagnostics::sync_shadow_debug_technique(runtime);
  EXPECT_FALSE(runtime->technique_enabled(effect, "GLMV_ShadowDebug"));
}

TEST_F(ShadowDebugFeed, AnEffectWithoutTheUniformsIsFedTheRest) {
  sim::EffectRuntime* bare = host->create_effect_runtime(game_->device, game_->queue, 640, 480);
  addon().frame.effect_runtime = bare;
  play_until_data();
  switch_on();
  host->present(game_->queue, game_->swapchain, bare, game_->effects_list);
  EXPECT_EQ(status().rfind("Running, ", 0), 0u) << status();
  EXPECT_TRUE(bare->uniform_writes().empty());
  EXPECT_EQ(bare->binding_writes().size(), 5u);
}

TEST_F(ShadowDebugFeed, WithTheLightOffTheDepthIsStillCopiedForTheFeed) {
  addon().settings.Enabled = false;
  switch_on();
  play();
  play();
  EXPECT_NE(addon().frame.depth_copy.depth_copy_frame, 0u) << "the game's copy of the second frame";
}

}  // namespace
}  // namespace test
