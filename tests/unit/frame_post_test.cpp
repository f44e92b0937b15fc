// The post-processing draw: found by the remembered or known pixel shader or by its inputs, the
// image it reads and the counters around it, and the candidates logged when it is not seen.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "core/core_addon.hpp"
#include "frame/frame_injection.hpp"
#include "frame/frame_post.hpp"
#include "sim/game/sim_game.hpp"
#include "support/game_fixture.hpp"

namespace {

constexpr uint32_t unknown_post_shader = 0x7A11C0DEu;
constexpr uint32_t filler_shader = 0x0F111E12u;  // the simulated game's filler draws' pixel shader

class FramePostTest : public test::GameTest {
 protected:
  // Points descriptor `binding` of the post-processing draw's table at a new 2D texture.
  host::resource put_post_input(sim::Game& g, uint32_t binding, uint32_t width, uint32_t height, uint32_t format) {
    host::resource t = g.device->make_texture(width, height, 1, format, host::usage::shader_resource);
    host::resource_view_desc vd;
    vd.type = host::resource_view_type::texture_2d;
    vd.format = format;
    host::resource_view v = g.device->make_view(t, host::usage::shader_resource, vd);
    host::descriptor_table_update u{g.post_table, binding, 0, 1, host::descriptor_type::shader_resource_view, &v};
    g.device->game_update_descriptors(1, &u);
    return t;
  }
  uint32_t injections() const { return addon().frame.injection.inject_calls.load(); }
};

TEST_F(FramePostTest, TheKnownShadersDrawIsThePostProcessingDrawAndTheLightGoesIn) {
  sim::Game& g = make_game();
  addon().frame.frame_number.store(5);
  sim::CommandList* list = g.lists[0];
  list->game_reset();
  g.record_post(list);
  const frame::CommandListState s = record(list);
  EXPECT_TRUE(s.recognition.post_draw_in_batch);
  EXPECT_TRUE(s.recognition.post_draw_recorded);
  EXPECT_TRUE(s.injection.light_recorded);
  EXPECT_EQ(s.injection.light_image, g.image.handle);
  const frame::PostState& p = addon().frame.post;
  EXPECT_EQ(p.last_post_shader.load(), 0x382CDBDBu);
  EXPECT_EQ(p.post_draw_frame.load(), 5u);
  EXPECT_EQ(injections(), 1u);
  EXPECT_EQ(addon().frame.counters.image_changes.load(), 1u);
  EXPECT_EQ(addon().frame.counters.second_post_draws.load(), 0u);
  EXPECT_TRUE(p.post_shader_verdicts.empty()) << "the known shader needs no verdict";
  std::lock_guard<std::mutex> lock(addon().frame.post.lock);
  EXPECT_EQ(p.post_image, g.image.handle);
  EXPECT_EQ(p.post_image_streak, 0u);
}

TEST_F(FramePostTest, TheRememberedShaderCountsButNotWithoutAPipeline) {
  sim::GameOptions o;
  o.post_shader = unknown_post_shader;
  o.exposure_width = 2;  // not recognised by its inputs
  settings::settings().PostShader = unknown_post_shader;
  sim::Game& g = make_game(o);
  sim::CommandList* list = g.lists[0];

  list->game_reset();
  list->game_bind_descriptor_tables(host::stage::all_graphics, g.graphics_layout, 0, 1, &g.post_table);
  list->game_draw(3);
  EXPECT_FALSE(record(list).recognition.post_draw_in_batch) << "without a pipeline there is no pixel shader to compare";
  EXPECT_EQ(addon().frame.post.last_post_shader.load(), 0u);
  EXPECT_FALSE(addon().frame.post.post_shader_verdicts.contains(0)) << "shader 0 is never judged";
  g.record_post(list);
  EXPECT_TRUE(record(list).recognition.post_draw_in_batch);
  EXPECT_EQ(addon().frame.post.last_post_shader.load(), unknown_post_shader);
  EXPECT_EQ(injections(), 1u);
}

struct InputsCase {
  const char* label;
  uint32_t image_width, image_height, exposure_width, exposure_height, image_format;
  bool post;
};

TEST_F(FramePostTest, AnUnknownShaderIsFoundByItsInputsAndTheVerdictIsFinal) {
  const InputsCase cases[] = {
      {"1024x600 RGBA16F and 1x1", 1024, 600, 1, 1, host::fmt::r16g16b16a16_float, true},
      {"RGBA16 typeless", 2560, 1440, 1, 1, host::fmt::r16g16b16a16_typeless, true},
      {"t1 of 2x1", 1024, 600, 2, 1, host::fmt::r16g16b16a16_float, false},
      {"t1 of 1x2", 1920, 1080, 1, 2, host::fmt::r16g16b16a16_float, false},
      {"t0 1023 wide", 1023, 600, 1, 1, host::fmt::r16g16b16a16_float, false},
      {"t0 in R11G11B10", 1920, 1080, 1, 1, host::fmt::r11g11b10_float, false},
  };
  uint32_t shader = unknown_post_shader;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    sim::GameOptions o;
    o.post_shader = ++shader;
    o.image_width = c.image_width;
    o.image_height = c.image_height;
    o.exposure_width = c.exposure_width;
    o.exposure_height = c.exposure_height;
    sim::Game& g = make_game(o);
    if (c.image_format != host::fmt::r16g16b16a16_float)
      put_post_input(g, 0, c.image_width, c.image_height, c.image_format);
    sim::CommandList* list = g.lists[0];
    list->game_reset();
    g.record_post(list);
    char line[96];
    std::snprintf(line, sizeof line, "Sunweft: post-processing draw found by its inputs: pixel shader %08X", shader);
    EXPECT_EQ(host->log_has(line), c.post);
    EXPECT_EQ(record(list).recognition.post_draw_in_batch, c.post);
    bool verdict = false;
    ASSERT_TRUE(addon().frame.post.post_shader_verdicts.find(shader, &verdict));
    EXPECT_EQ(verdict, c.post);
    if (!c.post) {
      put_post_input(g, 0, 1920, 1080, host::fmt::r16g16b16a16_float);
      put_post_input(g, 1, 1, 1, host::fmt::r32_float);
      list->game_reset();
      g.record_post(list);
      EXPECT_FALSE(record(list).recognition.post_draw_in_batch) << "a verdict is not made again";
    }
  }
}

TEST_F(FramePostTest, WithoutAT0NoVerdictIsMadeAndTheNextDrawTriesAgain) {
  sim::GameOptions o;
  o.post_shader = unknown_post_shader;
  sim::Game& g = make_game(o);
  sim::CommandList* list = g.lists[0];
  list->game_reset();
  list->game_bind_pipeline(host::pipeline_stage::all, g.post_pipeline);
  list->game_draw(3);
  EXPECT_FALSE(addon().frame.post.post_shader_verdicts.contains(unknown_post_shader));
  list->game_bind_descriptor_tables(host::stage::all_graphics, g.graphics_layout, 0, 1, &g.post_table);
  list->game_draw(3);
  EXPECT_TRUE(record(list).recognition.post_draw_in_batch);
}

TEST_F(FramePostTest, ASecondPostDrawCountsAndTakesTheLightOnlyForAnotherImage) {
  sim::Game& g = make_game();
  sim::CommandList* list = g.lists[0];
  list->game_reset();
  g.record_post(list);
  g.record_post(list);
  EXPECT_EQ(addon().frame.counters.second_post_draws.load(), 1u);
  EXPECT_EQ(injections(), 1u) << "the same image takes the light once per list";
  {
    std::lock_guard<std::mutex> lock(addon().frame.post.lock);
    EXPECT_EQ(addon().frame.post.post_image_streak, 1u);
  }
  const host::resource other = put_post_input(g, 0, 1920, 1080, host::fmt::r16g16b16a16_float);
  g.record_post(list);
  EXPECT_EQ(addon().frame.counters.second_post_draws.load(), 2u);
  EXPECT_EQ(addon().frame.counters.image_changes.load(), 2u);
  EXPECT_EQ(injections(), 2u);
  EXPECT_EQ(record(list).injection.light_image, other.handle);
  std::lock_guard<std::mutex> lock(addon().frame.post.lock);
  EXPECT_EQ(addon().frame.post.post_image, other.handle);
  EXPECT_EQ(addon().frame.post.post_image_streak, 0u);
}

// A pipeline bind reads the image without the post lock: it is published once the streak reaches
// the least the bind injects after, and taken back when the draws move to another image.
TEST_F(FramePostTest, TheImageForTheBindIsPublishedAfterTheStreakAndWithdrawnWhenTheImageChanges) {
  sim::Game& g = make_game();
  sim::CommandList* list = g.lists[0];
  list->game_reset();
  frame::PostState& p = addon().frame.post;
  for (uint32_t draws = 1; draws <= frame::renodx_streak_least + 2; ++draws) {
    SCOPED_TRACE(draws);
    g.record_post(list);
    uint64_t image = 0;
    {
      std::lock_guard<std::mutex> lock(p.lock);
      image = p.post_image;
    }
    ASSERT_NE(image, 0u);
    // The first draw on an image starts its streak at 0.
    EXPECT_EQ(p.steady_post_image.load(), draws - 1 >= frame::renodx_streak_least ? image : 0u);
  }
  put_post_input(g, 0, 1920, 1080, host::fmt::r16g16b16a16_float);
  g.record_post(list);
  EXPECT_EQ(p.steady_post_image.load(), 0u);
}

TEST_F(FramePostTest, TheStreakStopsAt1000) {
  sim::Game& g = make_game();
  {
    std::lock_guard<std::mutex> lock(addon().frame.post.lock);
    addon().frame.post.post_image = g.image.handle;
    addon().frame.post.post_image_streak = 999;
  }
  sim::CommandList* list = g.lists[0];
  for (int i = 0; i < 3; ++i) {
    list->game_reset();
    g.record_post(list);
  }
  std::lock_guard<std::mutex> lock(addon().frame.post.lock);
  EXPECT_EQ(addon().frame.post.post_image_streak, 1000u);
  EXPECT_EQ(addon().frame.counters.image_changes.load(), 0u);
}

TEST_F(FramePostTest, AListResetWhileDisabledMarksTheDrawButTakesNoImageAndNoLight) {
  sim::Game& g = make_game();
  sim::CommandList* list = g.lists[0];
  settings::settings().Enabled = false;
  list->game_reset();
  settings::settings().Enabled = true;
  g.record_post(list);
  const frame::CommandListState s = record(list);
  EXPECT_TRUE(s.recognition.post_draw_in_batch);
  EXPECT_FALSE(s.recognition.post_draw_recorded);
  EXPECT_FALSE(s.injection.light_recorded);
  EXPECT_EQ(addon().frame.post.last_post_shader.load(), 0x382CDBDBu);
  EXPECT_EQ(injections(), 0u);
  EXPECT_EQ(addon().frame.counters.image_changes.load(), 0u);
  std::lock_guard<std::mutex> lock(addon().frame.post.lock);
  EXPECT_EQ(addon().frame.post.post_image, 0u);
}

// ---- A draw after quiet draws -----------------------------------------------------------------------
// A thread that drew with nothing to do answers the same draw again without looking at the list:
// whatever changed since, on this thread or another, must still be seen by the next draw.

struct AfterQuietDrawsCase {
  const char* label;
  void (*change)(sim::Game& g, sim::CommandList* list);  // between the quiet draws and the next one
  void (*draw)(sim::Game& g, sim::CommandList* list);
  bool post_draw;        // the next draw is the post-processing draw (and the light goes in)
  bool cascade_pending;  // a cascade is still pending after it
};

void bind_post(sim::Game& g, sim::CommandList* list) {
  list->game_bind_pipeline(host::pipeline_stage::all, g.post_pipeline);
  list->game_bind_descriptor_tables(host::stage::all_graphics, g.graphics_layout, 0, 1, &g.post_table);
}
void draw_post(sim::Game&, sim::CommandList* list) { list->game_draw(3); }
void draw_filler(sim::Game&, sim::CommandList* list) { list->game_draw_indexed(300); }

TEST_F(FramePostTest, ADrawAfterQuietDrawsSeesWhatChangedSince) {
  const AfterQuietDrawsCase cases[] = {
      {"the post-processing pipeline bound", bind_post, draw_post, true, false},
      {"the post-processing pipeline bound on another thread",
       [](sim::Game& g, sim::CommandList* list) { std::thread([&] { bind_post(g, list); }).join(); }, draw_post, true,
       false},
      {"the setting names the quiet draws' shader",
       [](sim::Game&, sim::CommandList*) { settings::settings().PostShader = filler_shader; }, draw_filler, true,
       false},
      {"a shadow-map layer bound",
       [](sim::Game& g, sim::CommandList* list) { list->game_bind_render_targets(0, nullptr, g.shadow_dsvs[0]); },
       draw_filler, false, false},
      {"nothing", [](sim::Game&, sim::CommandList*) {}, draw_filler, false, false},
  };
  sim::Game& g = make_game();
  sim::CommandList* list = g.lists[0];
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    settings::settings().PostShader = 0x382CDBDBu;
    list->game_reset();
    list->game_bind_pipeline(host::pipeline_stage::all, g.filler_pipeline);
    list->game_bind_descriptor_tables(host::stage::all_graphics, g.graphics_layout, 0, 1, &g.gbuffer_table);
    for (int i = 0; i < 3; ++i) draw_filler(g, list);  // the second and third are quiet
    ASSERT_TRUE(addon().frame.post.post_shader_verdicts.contains(filler_shader)) << "the draws were not quiet";
    const uint32_t before = injections();
    c.change(g, list);
    c.draw(g, list);
    const frame::CommandListState s = record(list);
    EXPECT_EQ(s.recognition.post_draw_in_batch, c.post_draw);
    EXPECT_EQ(injections() - before, c.post_draw ? 1u : 0u);
    EXPECT_EQ(s.recognition.cascade_pending != -1, c.cascade_pending) << "a pending cascade is taken at the next draw";
  }
}

// ---- Candidates ------------------------------------------------------------------------------------

class FramePostCandidateTest : public FramePostTest {
 protected:
  // A game whose post-processing draw is not recognised (unknown shader, exposure 2x1).
  sim::Game& make_unrecognised_game() {
    sim::GameOptions o;
    o.post_shader = unknown_post_shader;
    o.exposure_width = 2;
    return make_game(o);
  }
  std::string candidate_line(uint32_t m, uint32_t w, uint32_t h) const {
    char line[160];
    std::snprintf(line, sizeof line,
                  "Sunweft: post-processing draw (pixel shader 382CDBDB) not seen; a candidate: pixel shader %08X "
                  "reads a %ux%u RGBA16F image",
                  m, w, h);
    return line;
  }
  size_t candidate_lines() const {
    size_t n = 0;
    for (const auto& l : host->log()) n += l.text.find("a candidate") != std::string::npos;
    return n;
  }
};

TEST_F(FramePostCandidateTest, AfterMoreThan300FramesEachNewCandidateIsLoggedOnce) {
  sim::Game& g = make_unrecognised_game();
  sim::CommandList* list = g.lists[0];
  addon().frame.frame_number.store(300);
  list->game_reset();
  g.record_post(list);
  EXPECT_EQ(candidate_lines(), 0u) << "300 frames are not more than 300";

  addon().frame.frame_number.store(301);
  g.record_post(list);
  g.record_post(list);
  EXPECT_TRUE(host->log_has(candidate_line(unknown_post_shader, 1920, 1080)));
  EXPECT_EQ(candidate_lines(), 1u);

  addon().frame.post.post_draw_frame.store(290);  // seen 11 frames ago
  list->game_bind_pipeline(host::pipeline_stage::all, g.filler_pipeline);
  list->game_draw(3);
  EXPECT_EQ(candidate_lines(), 1u);
}

TEST_F(FramePostCandidateTest, AShaderWhoseT0DoesNotQualifyAtItsFirstDrawIsNeverLogged) {
  sim::Game& g = make_unrecognised_game();
  sim::CommandList* list = g.lists[0];
  addon().frame.frame_number.store(1000);
  list->game_reset();
  list->game_bind_pipeline(host::pipeline_stage::all, g.gbuffer_pipeline);
  list->game_bind_descriptor_tables(host::stage::all_graphics, g.graphics_layout, 0, 1, &g.gbuffer_table);
  list->game_draw(3);  // t0 is the 1x1 exposure
  host::descriptor_table_update u{g.gbuffer_table, 0, 0, 1, host::descriptor_type::shader_resource_view, &g.image_srv};
  g.device->game_update_descriptors(1, &u);
  list->game_draw(3);
  EXPECT_EQ(candidate_lines(), 0u);
  EXPECT_TRUE(addon().frame.post.candidate_hashes.contains(0x6B0FF3E1u));
}

TEST_F(FramePostCandidateTest, NoCandidatesWhileDisabled) {
  sim::Game& g = make_unrecognised_game();
  addon().frame.frame_number.store(1000);
  settings::settings().Enabled = false;
  g.lists[0]->game_reset();
  g.record_post(g.lists[0]);
  EXPECT_EQ(candidate_lines(), 0u);
  EXPECT_TRUE(addon().frame.post.candidate_hashes.empty());
}

// ---- The limits of 4096 ----------------------------------------------------------------------------

TEST_F(FramePostCandidateTest, VerdictsAndCandidatesStopGrowingAt4096) {
  sim::GameOptions o;
  o.post_shader = unknown_post_shader;
  sim::Game& g = make_game(o);
  for (uint32_t h = 1; h <= frame::post_table_limit; ++h) addon().frame.post.post_shader_verdicts.insert(h, false);
  sim::CommandList* list = g.lists[0];
  list->game_reset();
  g.record_post(list);
  EXPECT_TRUE(record(list).recognition.post_draw_in_batch) << "recognised all the same";
  EXPECT_FALSE(host->log_contains("found by its inputs")) << "a verdict not kept is not logged at every draw";
  EXPECT_EQ(addon().frame.post.post_shader_verdicts.size(), frame::post_table_limit);

  // Candidates: a set of 4096 still takes one more, a set of 4097 does not.
  sim::Game& u = make_unrecognised_game();
  addon().frame.frame_number.store(1000);
  addon().frame.post.post_draw_frame.store(0);
  addon().frame.post.post_shader_verdicts.clear();
  for (uint32_t h = 1; h <= frame::post_table_limit; ++h) addon().frame.post.candidate_hashes.insert(h, true);
  u.lists[0]->game_reset();
  u.record_post(u.lists[0]);
  EXPECT_EQ(candidate_lines(), 1u);
  EXPECT_EQ(addon().frame.post.candidate_hashes.size(), frame::post_table_limit + 1);
  u.lists[0]->game_bind_pipeline(host::pipeline_stage::all, u.filler_pipeline);
  host::descriptor_table_update w{u.gbuffer_table, 0, 0, 1, host::descriptor_type::shader_resource_view, &u.image_srv};
  u.device->game_update_descriptors(1, &w);
  u.lists[0]->game_bind_descriptor_tables(host::stage::all_graphics, u.graphics_layout, 0, 1, &u.gbuffer_table);
  u.lists[0]->game_draw(3);
  EXPECT_EQ(candidate_lines(), 1u);
  EXPECT_FALSE(addon().frame.post.candidate_hashes.contains(0x0F111E12u));
}

}  // namespace
