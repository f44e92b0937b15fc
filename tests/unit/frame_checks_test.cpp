// The checks of what the light assumes of the game's inputs, on the simulated game: each row damages
// one input the way a game patch could, and the light stays out of the frame with exactly that
// check's text and values; once the input is whole again the light is back (the checks are made
// again when an input changes). A frame that passes renders as before (every other test of the
// frame's sequence shows that).
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <mutex>
#include <string>
#include <vector>

#include "core/core_addon.hpp"
#include "frame/frame_checks.hpp"
#include "frame/frame_injection.hpp"
#include "frame/frame_view.hpp"
#include "sim/game/sim_game.hpp"
#include "support/game_fixture.hpp"

namespace {

constexpr char rendered[] =
    "In the frame: after DLSS, before bloom and tone mapping (image state 0x80, shadow map state 0x80)";
constexpr float nan = std::numeric_limits<float>::quiet_NaN();

float from_bits(uint32_t u) {
  float f = 0;
  std::memcpy(&f, &u, sizeof(f));
  return f;
}

// The game's b12 rows as the light reads them back: on the CPU device the GPU's copy does not
// run, so they are placed where the read-back puts them, before each post-processing draw.
void place_fog_rows(const std::function<void(frame::float4* rows)>& edit) {
  frame::FrameModule& f = addon().frame;
  std::lock_guard<std::mutex> lock(f.frame_data_lock);
  frame::FrameData& d = f.frame_data;
  for (int r = 39; r <= 50; ++r) d.globals[r] = {};
  d.globals[39] = {1.1f, 0.8f, 0.5f, 0};  // toward the sun, across, away: the evening's colours
  d.globals[40] = {0.5f, 0.56f, 0.66f, 0};
  d.globals[41] = {0.34f, 0.4f, 0.54f, 0};
  d.globals[43] = {0.0009f, 0.03f, 0, 0};
  if (edit) edit(d.globals);
  d.globals_valid = true;
}

// Light 0 of the game's list with atlas shadows in six places, or a cube.
std::vector<float> one_light(uint32_t face0_place, bool cube, uint32_t which_cube) {
  std::vector<float> b13(3520 * 4, 0.0f);
  b13[67 * 4 + 1] = from_bits(1);
  const int l = 98;
  const float at[4] = {101.0f, 201.0f, 31.0f, 4.0f};  // near the camera, radius 4
  for (int k = 0; k < 4; ++k) b13[l * 4 + k] = b13[(l + 1) * 4 + k] = at[k];
  b13[(l + 3) * 4 + 0] = 40.0f, b13[(l + 3) * 4 + 1] = 30.0f, b13[(l + 3) * 4 + 2] = 10.0f;  // a fire, no spot
  b13[(l + 5) * 4 + 1] = 1.0f;                                                               // faces' scale
  b13[(l + 5) * 4 + 2] = cube ? 0.0f : 1.0f;                                                 // in the atlas
  b13[(l + 5) * 4 + 3] = 0.8f;
  b13[(l + 6) * 4 + 0] = cube ? 1.0f : 0.0f;
  b13[(l + 6) * 4 + 1] = from_bits(which_cube);
  const uint32_t places[6] = {face0_place,       8u | (32u << 20),  16u | (32u << 20),
                              24u | (32u << 20), 32u | (32u << 20), 40u | (32u << 20)};
  for (int f = 0; f < 4; ++f) b13[(l + 7) * 4 + f] = from_bits(places[f]);
  b13[(l + 8) * 4 + 0] = from_bits(places[4]);
  b13[(l + 8) * 4 + 1] = from_bits(places[5]);
  return b13;
}

class InputChecks : public test::GameTest {
 protected:
  std::string status() {
    std::lock_guard<std::mutex> lock(addon().frame.injection.lock);
    return addon().frame.injection.light_status.c_str();
  }
  // Frames until what the game pushed has reached the injection (it reads the last frame's).
  void play(sim::Game& g, int frames) {
    for (int i = 0; i < frames; ++i) {
      if (fog_) place_fog_rows(fog_edit_);
      g.play_frame();
    }
  }
  bool fog_ = false;                              // the fog rows are placed before each frame
  std::function<void(frame::float4*)> fog_edit_;  // and damaged so
};

struct DamageCase {
  const char* label;
  std::function<void(sim::Game&, std::function<void(frame::float4*)>*)> damage;  // what a patch changed
  const char* status;                                                            // the light status then
};

TEST_F(InputChecks, EachDamagedInputLeavesTheLightOutWithItsCheckAndValuesUntilItIsWholeAgain) {
  using Rows = std::vector<float>;
  const DamageCase cases[] = {
      {"a cascade's matrix with a NaN",
       [](sim::Game& g, auto*) {
         g.edit_cascade_constants = [](uint32_t c, Rows* r) { (*r)[5] = c == 2 ? nan : (*r)[5]; };
       },
       "Cascade 2's matrix holds a value that is not a number: the light is left out"},
      {"a flat cascade",
       [](sim::Game& g, auto*) {
         g.edit_cascade_constants = [](uint32_t c, Rows* r) {
           if (c == 1) (*r)[5] = (*r)[7] = 0.0f;  // its y row gone
         };
       },
       "Cascade 1's matrix cannot be inverted: the light is left out"},
      {"a far cascade smaller than the one before it",
       [](sim::Game& g, auto*) {
         g.edit_cascade_constants = [](uint32_t c, Rows* r) {
           if (c != 3) return;
           for (int k : {0, 1, 3, 4, 5, 7}) (*r)[k] *= 8.0f;  // 160 m across instead of 1280
         };
       },
       "Cascade 2 is not inside cascade 3 (a corner at -2.00, -2.00 of it): the light is left out"},
      {"the camera's position not a number",
       [](sim::Game& g, auto*) { g.edit_view_constants = [](Rows*, Rows* b1) { (*b1)[36 * 4 + 1] = nan; }; },
       "The camera's position or view matrix holds a value that is not a number, or cannot be inverted: the light is "
       "left out"},
      {"a near plane 50 m away",
       [](sim::Game& g, auto*) { g.edit_view_constants = [](Rows*, Rows* b1) { (*b1)[47 * 4 + 3] = 50.0f; }; },
       "The camera's near plane is 50 m away, not 0.01 to 10 m: the light is left out"},
      {"a depth that does not fall with distance",
       [](sim::Game& g, auto*) {
         g.edit_view_constants = [](Rows*, Rows* b1) {
           const float z[4] = {0.75f, 0.0f, 0.0f, 0.05f};  // 0.75 + 0.05 / distance
           std::memcpy(&(*b1)[47 * 4], z, sizeof(z));
         };
       },
       "The depth does not fall with distance (0.2 m at depth 1, -0.2 m at depth 0.5): the light is left out"},
      {"a fog density past any the game uses",
       [](sim::Game&, std::function<void(frame::float4*)>* fog) { *fog = [](frame::float4* r) { r[43].x = 0.2f; }; },
       "The game's fog density is 0.2 per metre, not 0 to 0.05: the light is left out"},
      {"a fog that thickens with height",
       [](sim::Game&, std::function<void(frame::float4*)>* fog) { *fog = [](frame::float4* r) { r[43].y = -0.5f; }; },
       "The game's fog height falloff is -0.5 per metre, not 0 to 1: the light is left out"},
      {"a haze colour below black",
       [](sim::Game&, std::function<void(frame::float4*)>* fog) {
         *fog = [](frame::float4* r) { r[40] = {5.0f, -1.0f, 2.0f, 0.0f}; };
       },
       "The game's haze colour across is 5 -1 2, not 0 to 1000: the light is left out"},
      {"a fire's shadow place past the atlas's edge",
       [](sim::Game& g, auto*) {
         const Rows b13 = one_light(255u | (2u << 20), false, 0);  // 1020 texels in, 8 wide
         g.device->write_buffer(g.lights_buffer, 0, b13.data(), b13.size() * sizeof(float));
       },
       "Light 0's shadow place for cube face 0 (1020, 0, 8 texels wide, layer 0) is outside the 1024x1024 atlas of 1 "
       "layer(s): the light is left out"},
      {"a fire's shadow place on a second layer of a one-layer atlas",
       [](sim::Game& g, auto*) {
         const Rows b13 = one_light(0u | (32u << 20) | (1u << 30), false, 0);
         g.device->write_buffer(g.lights_buffer, 0, b13.data(), b13.size() * sizeof(float));
       },
       "Light 0's shadow place for cube face 0 (0, 0, 128 texels wide, layer 1) is outside the 1024x1024 atlas of 1 "
       "layer(s): the light is left out"},
      {"a fire's cube past the cube maps",
       [](sim::Game& g, auto*) {
         const Rows b13 = one_light(0, true, 10);  // the game's 60 layers hold cubes 0 to 9
         g.device->write_buffer(g.lights_buffer, 0, b13.data(), b13.size() * sizeof(float));
       },
       "Light 0's cube shadow map 10 is past the 10 cubes the cube maps hold: the light is left out"},
  };
  addon().settings.FireShadows = true;  // the point-light shadows are read (the fires glow by default)
  sim::Game& g = make_game();
  const std::vector<float> whole_b13(3520 * 4, 0.0f);
  g.device->write_buffer(g.lights_buffer, 0, whole_b13.data(), whole_b13.size() * sizeof(float));
  fog_ = true;
  play(g, 3);
  ASSERT_EQ(status(), rendered) << "the whole frame renders";
  for (const DamageCase& c : cases) {
    SCOPED_TRACE(c.label);
    c.damage(g, &fog_edit_);
    play(g, 2);
    EXPECT_EQ(status(), c.status);
    EXPECT_FALSE(record(g.lists[0]).injection.light_constants_pending) << "a light left out records nothing";

    g.edit_view_constants = nullptr;
    g.edit_cascade_constants = nullptr;
    fog_edit_ = nullptr;
    g.device->write_buffer(g.lights_buffer, 0, whole_b13.data(), whole_b13.size() * sizeof(float));
    play(g, 2);
    EXPECT_EQ(status(), rendered) << "whole again, the light is back";
  }
}

// The checks on their own: a cascade that misses the next one only in depth is inside it (only the
// square counts), and the cascades not seen yet are not looked at.
TEST(InputChecksAlone, OnlyTheSquaresOfTheSeenCascadesCount) {
  frame::CheckedInputs in;
  for (int c = 0; c < 4; ++c) {
    const float s = 1.0f / static_cast<float>(10 << (2 * c));
    in.cascades[c][0] = {s, 0, 0, 0};
    in.cascades[c][1] = {0, s, 0, 0};
    in.cascades[c][2] = {0, 0, 0.001f, 0.5f};
    in.cascades[c][3] = {0, 0, 0, 1};
    in.cascade_seen[c] = 1;
  }
  in.view[0] = {1, 0, 0, 0};
  in.view[1] = {0, 0, 1, 0};
  in.view[2] = {0, 0, 0, 0.2f};
  in.view[3] = {0, 1, 0, 0};
  struct Case {
    const char* label;
    std::function<void(frame::CheckedInputs&)> change;
    const char* text;  // empty: passed
  };
  const Case cases[] = {
      {"nested squares", nullptr, ""},
      {"cascade 1 shifted along the sun only", [](frame::CheckedInputs& i) { i.cascades[1][2].w = 40.0f; }, ""},
      {"cascade 2 unseen and broken",
       [](frame::CheckedInputs& i) {
         i.cascade_seen[2] = 0;
         i.cascades[2][0] = {0, 0, 0, 0};
       },
       ""},
      {"cascade 1 moved off cascade 2, cascade 2 unseen: against cascade 3",
       [](frame::CheckedInputs& i) {
         i.cascade_seen[2] = 0;
         i.cascades[3][0].w = 0.99f;  // its square shifted by 0.99 of its half: cascade 1's corner outside
       },
       "Cascade 1 is not inside cascade 3"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    frame::CheckedInputs changed = in;
    if (c.change) c.change(changed);
    const frame::CheckOutcome o = frame::check_light_inputs(changed, nullptr, 0);
    if (std::string(c.text).empty()) {
      EXPECT_TRUE(o.passed) << o.text.c_str();
    } else {
      EXPECT_FALSE(o.passed);
      EXPECT_NE(std::string(o.text.c_str()).find(c.text), std::string::npos) << o.text.c_str();
    }
  }
}

}  // namespace
