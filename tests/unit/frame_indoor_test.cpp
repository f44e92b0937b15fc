// The indoor estimate, one injection's step at a time: the shares eased toward what the light
// measured (toward open with the sun at the horizon), the guess from them, the companion module's
// answer with its age, "taken as indoors", the fire glow's own factor by moonlight, and the
// companion found by its name among the loaded modules at most every 5 seconds.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "core/core_addon.hpp"
#include "frame/frame_companion.hpp"
#include "frame/frame_indoor.hpp"
#include "platform/os.hpp"
#include "support/addon_fixture.hpp"

namespace {

class IndoorTest : public test::AddonTest {
 protected:
  void SetUp() override {
    test::AddonTest::SetUp();
    ASSERT_TRUE(attach());
  }
  frame::IndoorState& in() { return addon().frame.indoor; }
  // What the scatter pass measured, as the renderer read it back (below 0: nothing yet).
  void measured(float sunlit, float open) {
    addon().renderer.sunlit_share = sunlit;
    addon().renderer.open_share = open;
  }
  void load_companion(int32_t interior, uint64_t age) {
    ASSERT_TRUE(host->load_companion_module());
    host->companion.interior = interior;
    host->companion.age = age;
  }
};

constexpr float sun_up = 0.3f;

TEST_F(IndoorTest, WithTheSunAtTheHorizonBothSharesEaseTowardOpenWhateverWasMeasured) {
  in().eased_sunlit_share = 0.0f;
  in().eased_open_share = 0.0f;
  measured(0.0f, 0.0f);  // a dark, closed place by what the light saw
  float last = frame::OutdoorFactor(0.049f, false).outdoor;
  EXPECT_FLOAT_EQ(in().eased_sunlit_share, 0.05f);
  EXPECT_FLOAT_EQ(in().eased_open_share, 0.05f);
  EXPECT_FLOAT_EQ(in().sun_height, 0.049f);
  for (int i = 0; i < 60; ++i) {
    const float now = frame::OutdoorFactor(0.049f, false).outdoor;
    EXPECT_GE(now, last);
    last = now;
  }
  EXPECT_GT(last, 0.99f) << "outdoors";
  EXPECT_NE(frame::indoor_shares_text(0.0f, 0.0f).horizon, nullptr);

  frame::OutdoorFactor(0.05f, false);  // the sun up: the measured shares count again
  EXPECT_LT(in().eased_sunlit_share, 0.96f);
  EXPECT_EQ(frame::indoor_shares_text(0.0f, 0.0f).horizon, nullptr);
}

TEST_F(IndoorTest, TheGuessComesFromTheEasedSharesAsItStands) {
  struct Case {
    const char* label;
    float open, sunlit;  // eased shares
    float outdoor;
  };
  const Case cases[] = {
      {"open 0.2, sunlit 0.05: max(S(0.5), S(0))", 0.2f, 0.05f, 0.5f},
      {"closed and dark", 0.0f, 0.0f, 0.0f},
      {"closed but sunlit air in view", 0.0f, 0.3f, 1.0f},
      {"open enough", 0.3f, 0.0f, 1.0f},
  };
  measured(-1.0f, -1.0f);  // nothing measured: the eased shares stay
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    in().eased_open_share = c.open;
    in().eased_sunlit_share = c.sunlit;
    EXPECT_FLOAT_EQ(frame::OutdoorFactor(sun_up, false).outdoor, c.outdoor);
    EXPECT_FLOAT_EQ(in().outdoor_factor, c.outdoor);
    EXPECT_FLOAT_EQ(in().eased_outdoor, c.outdoor) << "both paths write the eased value";
    EXPECT_EQ(in().companion_verdict, -1);
  }
}

TEST_F(IndoorTest, TheCompanionsOutdoorsWithNoLightAroundIsTakenAsIndoorsEasing5PercentAStep) {
  load_companion(0, 0);
  measured(-1.0f, -1.0f);
  in().eased_sunlit_share = 0.01f;
  in().eased_open_share = 0.02f;
  const float expected[] = {0.95f, 0.9025f, 0.857375f};
  for (float e : expected) {
    const frame::OutdoorFactors f = frame::OutdoorFactor(sun_up, false);
    EXPECT_FLOAT_EQ(f.outdoor, e);
    EXPECT_TRUE(in().taken_as_indoors);
    EXPECT_EQ(in().companion_verdict, 1);
  }
  EXPECT_FLOAT_EQ(in().fire_glow_outdoor_factor, 0.729f) << "the fire glow toward indoors, 10 % a step";
  EXPECT_STREQ(frame::indoors_text(false, 0),
               "the game says outdoors, but no light reaches the air around: taken as indoors");

  in().eased_open_share = 0.5f;  // light around again: the companion's outdoors stands
  frame::OutdoorFactor(sun_up, false);
  EXPECT_FALSE(in().taken_as_indoors);
  EXPECT_EQ(in().companion_verdict, 0);
  EXPECT_FLOAT_EQ(in().outdoor_factor, 0.857375f + 0.05f * (1.0f - 0.857375f));
}

TEST_F(IndoorTest, ACompanionAnswerCountsOnlyWhileItsAgeIsBelow2000) {
  struct Case {
    const char* label;
    int32_t interior;
    uint64_t age;
    int32_t verdict;  // what the estimate then keeps
    float outdoor;    // after one step from outdoors (the guess from open shares is 1)
  };
  const Case cases[] = {
      {"indoors, fresh", 1, 0, 1, 0.95f},
      {"indoors, 1999 old", 1, 1999, 1, 0.95f},
      {"indoors, 2000 old: no answer", 1, 2000, -1, 1.0f},
      {"outdoors as 2", 2, 10, 2, 1.0f},
      {"no answer", -1, 0, -1, 1.0f},
  };
  ASSERT_TRUE(host->load_companion_module());
  measured(-1.0f, -1.0f);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    host->companion.interior = c.interior;
    host->companion.age = c.age;
    in().eased_outdoor = 1.0f;
    EXPECT_FLOAT_EQ(frame::OutdoorFactor(sun_up, false).outdoor, c.outdoor);
    EXPECT_EQ(in().companion_verdict, c.verdict);
  }
}

TEST_F(IndoorTest, TheFireGlowTakesItsOutdoorStrengthByMoonlightWithoutACompanion) {
  struct Case {
    const char* label;
    bool moonlight;
    bool companion_indoors;  // the companion is loaded and says indoors
    float fire_glow;         // after one step from 1
  };
  const Case cases[] = {
      {"moonlight, no companion: target 1", true, false, 1.0f},
      {"sunlight, no companion: the guess, 0", false, false, 0.9f},
      {"moonlight, the companion says indoors: target 0", true, true, 0.9f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    if (c.companion_indoors) {
      load_companion(1, 0);
      host->advance_ms(frame::companion_lookup_ms);  // until the next look for it
    }
    measured(-1.0f, -1.0f);
    in().eased_open_share = 0.0f;  // closed and dark by the shares
    in().eased_sunlit_share = 0.0f;
    in().fire_glow_outdoor_factor = 1.0f;
    EXPECT_FLOAT_EQ(frame::OutdoorFactor(sun_up, c.moonlight).fire_glow, c.fire_glow);
    EXPECT_EQ(in().moonlight, c.moonlight);
  }
  in().companion_verdict = -1;
  in().moonlight = true;
  EXPECT_NE(frame::indoor_shares_text(0.5f, 0.5f).moonlight, nullptr);
}

TEST_F(IndoorTest, TheCompanionIsFoundByNameAtMostEveryFiveSeconds) {
  if (os::loaded_module(frame::companion_module_name) != nullptr)
    GTEST_SKIP() << "an earlier test of this process loaded the companion (ctest runs each test alone)";
  measured(-1.0f, -1.0f);
  frame::OutdoorFactor(sun_up, false);  // looked for: not loaded
  EXPECT_STREQ(frame::indoors_text(false, 0),
               "guessed from the shadows (the companion, Sunweft.asi, is not installed)");
  load_companion(1, 0);  // the game's plug-in loader loads it now
  host->advance_ms(4999);
  frame::OutdoorFactor(sun_up, false);
  EXPECT_EQ(in().companion_verdict, -1) << "not looked for again yet";
  EXPECT_EQ(host->companion.interior_calls.load(), 0u);
  host->advance_ms(1);
  frame::OutdoorFactor(sun_up, false);
  EXPECT_EQ(in().companion_verdict, 1);
  EXPECT_EQ(host->companion.interior_calls.load(), 1u);
  EXPECT_STREQ(frame::indoors_text(false, 0), "told by the game: indoors (companion)");
}

TEST_F(IndoorTest, TheCompanionsStateWordsTheGuessWhileItHasNoAnswer) {
  struct Case {
    const char* label;
    int32_t state;
    const char* text;
  };
  const Case cases[] = {
      {"no Witcher Native Bridge", -1, "guessed: the companion found no Witcher Native Bridge"},
      {"an older Witcher Native Bridge", -2, "guessed: the companion needs a newer Witcher Native Bridge"},
      {"its script not answered yet", 3,
       "guessed: the companion's script has not told yet (its mod folder missing, or not in the world yet)"},
  };
  load_companion(-1, 0);
  measured(-1.0f, -1.0f);
  frame::OutdoorFactor(sun_up, false);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    host->companion.state = c.state;
    int state = 0;
    ASSERT_TRUE(frame::ask_companion_state(&state));
    EXPECT_STREQ(frame::indoors_text(true, state), c.text);
  }
}

}  // namespace
