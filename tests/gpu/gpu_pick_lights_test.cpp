// CSPickLights: the game's lights followed from frame to frame into a steady list of 64, faded in
// and out, kept while their fire's other light is listed, the 32 that matter most picked for the
// camera, with the shadow records the game's rows give them.
#include <algorithm>
#include <cmath>
#include <limits>

#include "gpu/gpu_light_fixture.hpp"
#include "gpu/gpu_light_list.hpp"

namespace gpu {
namespace {

constexpr float nan = std::numeric_limits<float>::quiet_NaN();
constexpr float inf = std::numeric_limits<float>::infinity();

bool near_vec(Vec3 a, Vec3 b, float tolerance = 1e-4f) {
  return std::fabs(a.x - b.x) <= tolerance * (1.0f + std::fabs(b.x)) &&
         std::fabs(a.y - b.y) <= tolerance * (1.0f + std::fabs(b.y)) &&
         std::fabs(a.z - b.z) <= tolerance * (1.0f + std::fabs(b.z));
}

class PickLightsTest : public LightPassTest {
 protected:
  // One frame of the lights pass over the game's list; `fresh` as when the buffer was just made.
  LightsBuffer frame(const std::vector<GameLight>& lights, bool fresh = false, int64_t count = -1) {
    c.Params.y = fresh ? 1.0f : 0.0f;
    EXPECT_TRUE(run_pick_lights(lighting_rows(lights, count)));
    return LightsBuffer::decode(lights_buffer);
  }
  Vec3 ahead(float x, float y = 0.0f, float z = 0.0f) const { return camera.position + Vec3{x, y, z}; }
  static GameLight fire(Vec3 at, float radius, Vec3 colour) {
    GameLight g;
    g.position = at;
    g.radius = radius;
    g.colour = colour;
    return g;
  }
};

TEST_F(PickLightsTest, ALightFadesInIsFollowedAndFadesOutWhenTheGameDropsIt) {
  const Vec3 colour{60.0f, 30.0f, 10.0f};
  GameLight torch = fire(ahead(10.0f), 5.0f, colour);

  LightsBuffer b = frame({torch}, true);
  ASSERT_EQ(b.tracked_in_use().size(), 1u);
  Vec3 expected = colour * 0.6f;  // a new light starts at 0.6 of its colour
  for (int f = 0; f < 4; ++f) {
    SCOPED_TRACE("frame " + std::to_string(f + 1) + " in the list");
    if (f > 0) {
      b = frame({torch});
      expected = expected + (colour - expected) * 0.3f;  // and moves 0.3 of the way each frame
    }
    const auto in_use = b.tracked_in_use();
    ASSERT_EQ(in_use.size(), 1u);
    EXPECT_TRUE(near_vec(in_use[0].colour, expected));
    EXPECT_EQ(in_use[0].missing, 0.0f);
    const auto picked = b.picked_list();
    ASSERT_EQ(picked.size(), 1u);
    EXPECT_TRUE(near_vec(picked[0].position, torch.position));
    EXPECT_EQ(picked[0].radius, 5.0f);
    EXPECT_TRUE(near_vec(picked[0].glow, glow_colour(expected)));
  }

  // Carried along: it stays the same light of ours and reports how it moved.
  torch.position = torch.position + Vec3{0.6f, -0.3f, 0.2f};
  torch.radius = 5.5f;
  b = frame({torch});
  ASSERT_EQ(b.picked_list().size(), 1u);
  EXPECT_TRUE(near_vec(b.picked[0].motion, {0.6f, -0.3f, 0.2f}));
  EXPECT_TRUE(near_vec(b.picked[0].position, torch.position));
  expected = expected + (colour - expected) * 0.3f;
  EXPECT_TRUE(near_vec(b.tracked_in_use()[0].colour, expected));

  // Gone from the list (no light of the same fire left): it fades 0.93 a frame, then is let go.
  for (int missing = 1; missing <= 62; ++missing) {
    SCOPED_TRACE("frame " + std::to_string(missing) + " missing");
    b = frame({});
    const auto in_use = b.tracked_in_use();
    if (missing > 60) {
      EXPECT_TRUE(in_use.empty());
      EXPECT_TRUE(b.picked_list().empty());
      continue;
    }
    expected = expected * 0.93f;
    ASSERT_EQ(in_use.size(), 1u);
    EXPECT_TRUE(near_vec(in_use[0].colour, expected, 1e-3f));
    EXPECT_EQ(in_use[0].missing, static_cast<float>(missing));
    ASSERT_EQ(b.picked_list().size(), 1u) << "a fading light still glows";
    EXPECT_TRUE(near_vec(b.picked[0].motion, {0.0f, 0.0f, 0.0f}));
  }
}

TEST_F(PickLightsTest, WithManyLightsTheStrongestArePickedInAnOrderThatHoldsWhileTheCameraTurns) {
  std::vector<GameLight> lights;
  for (int i = 0; i < 48; ++i) {  // a town: lights all around, of different brightness and reach
    const float angle = static_cast<float>(i) * 2.39996f;
    const float distance = 4.0f + static_cast<float>((i * 37) % 60);
    lights.push_back(fire(ahead(distance * std::cos(angle), distance * std::sin(angle), 1.0f), 2.0f + (i % 5),
                          Vec3{20.0f + 7.0f * (i % 9), 12.0f, 4.0f}));
  }
  frame(lights, true);
  const LightsBuffer first = frame(lights);
  const auto picked = first.picked_list();
  ASSERT_EQ(picked.size(), 32u);

  // The 32 of highest score, by the tracked colours, largest first.
  std::vector<std::pair<float, size_t>> scores;
  for (size_t t = 0; t < first.tracked.size(); ++t) {
    const TrackedLight& l = first.tracked[t];
    if (l.radius > 0.0f) scores.push_back({light_score(camera.position, l.position, l.radius, l.colour), t});
  }
  ASSERT_EQ(scores.size(), 48u);
  std::sort(scores.begin(), scores.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
  for (size_t i = 0; i < 32; ++i) {
    SCOPED_TRACE("picked " + std::to_string(i));
    EXPECT_TRUE(near_vec(picked[i].position, first.tracked[scores[i].second].position));
  }

  Camera turned = camera;
  for (int step = 1; step <= 6; ++step) {
    SCOPED_TRACE("turned by " + std::to_string(step * 50) + " degrees");
    const float a = static_cast<float>(step) * 0.8727f;
    turned.look({std::cos(a), std::sin(a), 0.1f * static_cast<float>(step % 3)});
    aim(turned);
    const LightsBuffer now = frame(lights);
    const auto again = now.picked_list();
    ASSERT_EQ(again.size(), 32u);
    for (size_t i = 0; i < 32; ++i) EXPECT_TRUE(near_vec(again[i].position, picked[i].position)) << "entry " << i;
  }
}

TEST_F(PickLightsTest, NewLightsTakeEmptyPlacesAndPushOutOnlyMuchWeakerOnesEightAFrame) {
  std::vector<GameLight> lights;
  for (int i = 0; i < 70; ++i)  // more than the 64 places: the 6 weakest wait
    lights.push_back(fire(ahead(20.0f + static_cast<float>(i), 0.0f, 3.0f), 3.0f, Vec3{40.0f - 0.4f * i, 20.0f, 5.0f}));
  LightsBuffer b = frame(lights, true);
  auto tracked = b.tracked_in_use();
  ASSERT_EQ(tracked.size(), 64u);
  for (const TrackedLight& t : tracked) EXPECT_LT(t.position.x - camera.position.x, 84.5f) << "one of the 64 strongest";

  // Ten fires come into view, far brighter than the weakest of ours: eight replace one a frame.
  std::vector<GameLight> more = lights;
  for (int i = 0; i < 10; ++i) more.push_back(fire(ahead(-10.0f, 5.0f * i, 0.0f), 4.0f, Vec3{200.0f, 90.0f, 30.0f}));
  auto bright = [](const LightsBuffer& lb) {
    int n = 0;
    for (const TrackedLight& t : lb.tracked_in_use()) n += t.position.x < 100.0f ? 1 : 0;
    return n;
  };
  b = frame(more);
  EXPECT_EQ(bright(b), 8);
  EXPECT_EQ(b.tracked_in_use().size(), 64u);
  b = frame(more);
  EXPECT_EQ(bright(b), 10);

  // A light no stronger than twice the weakest waits for a place.
  std::vector<GameLight> dim = lights;
  dim.push_back(fire(ahead(-30.0f, 0.0f, 0.0f), 0.5f, Vec3{5.0f, 2.0f, 1.0f}));
  lights_buffer.assign(lights_buffer.size(), 0);
  frame(lights, true);
  b = frame(dim);
  for (const TrackedLight& t : b.tracked_in_use()) EXPECT_GT(t.position.x, camera.position.x) << "the dim one waits";
}

TEST_F(PickLightsTest, ShadowRecordsFollowTheGamesRows) {
  const std::array<uint32_t, 6> places = {atlas_place(0, 0, 16),  atlas_place(16, 0, 16), atlas_place(32, 0, 16),
                                          atlas_place(48, 0, 16), atlas_place(0, 16, 8),  atlas_place(8, 16, 8, 1)};
  struct Case {
    const char* label;
    bool spot, atlas, cube;
    uint32_t which_cube;
    float darkness;
    uint32_t flags;  // 0: no shadow record at all
  } cases[] = {
      {"shadows in the atlas", false, true, false, 0, 0.85f, 1u | (217u << 16)},
      {"a cube shadow map, cube 3", false, false, true, 3, 0.5f, 2u | (3u << 8) | (128u << 16)},
      {"both; which cube clamped to 255, darkness to 1", false, true, true, 900, 7.0f, 3u | (255u << 8) | (255u << 16)},
      {"no shadows: no record", false, false, false, 2, 0.85f, 0u},
      {"a spot light: no record", true, true, true, 2, 0.85f, 0u},
      {"a darkness that is not a number counts as none", false, true, false, 0, nan, 1u},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.label);
    GameLight g = fire(ahead(8.0f), 6.0f, {50.0f, 25.0f, 8.0f});
    g.spot = k.spot;
    g.atlas = k.atlas;
    g.cube = k.cube;
    g.which_cube = k.which_cube;
    g.darkness = k.darkness;
    g.face_scale = 1.25f;
    g.places = places;
    const LightsBuffer b = frame({g}, true);
    ASSERT_EQ(b.picked_list().size(), 1u);
    ShadowRecord expected;
    if (k.flags != 0) {
      for (int f = 0; f < 4; ++f) expected.a[f] = places[f];
      expected.b = {places[4], places[5], 0x3FA00000u, k.flags};  // 1.25's bits
    }
    EXPECT_TRUE(b.picked[0].shadow == expected) << "flags " << std::hex << b.picked[0].shadow.flags();
    EXPECT_TRUE(b.tracked_in_use()[0].shadow == expected);
  }
}

TEST_F(PickLightsTest, AFiresShadowsAreKeptWhileItsOtherLightIsListedAndItsPlacesAreFree) {
  // A fire as the game lists it: a large light with atlas shadows, a small spot light in it.
  GameLight big = fire(ahead(9.0f), 6.0f, {60.0f, 30.0f, 9.0f});
  big.atlas = true;
  big.darkness = 1.0f;
  big.places = {atlas_place(0, 0, 16),  atlas_place(16, 0, 16), atlas_place(32, 0, 16),
                atlas_place(48, 0, 16), atlas_place(64, 0, 16), atlas_place(80, 0, 16)};
  GameLight small = fire(big.position + Vec3{0.0f, 0.0f, 0.3f}, 1.5f, {30.0f, 15.0f, 4.0f});
  small.spot = true;
  GameLight other = fire(ahead(30.0f, 10.0f), 6.0f, {60.0f, 30.0f, 9.0f});
  other.atlas = true;
  other.places = {atlas_place(0, 64, 16), 0, 0, 0, 0, 0};
  frame({big, small, other}, true);
  const Vec3 colour = [&] {
    const LightsBuffer b = frame({big, small, other});
    for (const TrackedLight& t : b.tracked_in_use())
      if (t.radius == 6.0f && t.position.x < camera.position.x + 10.0f) return t.colour;
    return Vec3{};
  }();

  struct Case {
    const char* label;
    bool other_takes_a_place;  // the other light's atlas place moves onto one of ours
    bool kept;
  } cases[] = {
      {"its places free: kept as it was, shadows and all", false, true},
      {"another listed light now uses one of its places: it fades without shadows", true, false},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.label);
    const std::vector<uint8_t> before = lights_buffer;
    GameLight moved = other;
    if (k.other_takes_a_place) moved.places[0] = atlas_place(40, 8, 8);  // inside big's third face
    const LightsBuffer b = frame({small, moved});
    lights_buffer = before;
    const TrackedLight* ours = nullptr;
    for (const TrackedLight& t : b.tracked)
      if (t.radius == 6.0f && t.position.x < camera.position.x + 10.0f) ours = &t;
    ASSERT_NE(ours, nullptr);
    if (k.kept) {
      EXPECT_TRUE(near_vec(ours->colour, colour, 1e-6f));
      EXPECT_EQ(ours->missing, 0.0f);
      EXPECT_EQ(ours->shadow.flags(), 1u | (255u << 16) | 4u);
      EXPECT_EQ(ours->shadow.a[2], big.places[2]);
    } else {
      EXPECT_TRUE(near_vec(ours->colour, colour * 0.93f, 1e-5f));
      EXPECT_EQ(ours->missing, 1.0f);
      EXPECT_EQ(ours->shadow.flags(), 0u);
    }
    // The picked entry carries the same record.
    bool found = false;
    for (const PickedLight& p : b.picked_list()) {
      if (near_vec(p.position, ours->position)) {
        found = true;
        EXPECT_TRUE(p.shadow == ours->shadow);
      }
    }
    EXPECT_TRUE(found);
  }
}

TEST_F(PickLightsTest, WhatTheListHoldsDecidesWhatIsTracked) {
  struct Case {
    const char* label;
    std::vector<TrackedLight> ours;  // last frame's tracked lights (in places 0, 1, ...)
    std::vector<GameLight> listed;
    std::vector<Vec3> expected;  // the tracked positions afterwards, in any order
  };
  const Vec3 here = ahead(12.0f), there = ahead(12.0f, 0.5f);
  auto tracked = [](Vec3 at, float radius, Vec3 colour, float missing = 0.0f) {
    TrackedLight t;
    t.position = at;
    t.radius = radius;
    t.colour = colour;
    t.missing = missing;
    return t;
  };
  const Vec3 warm{50.0f, 25.0f, 8.0f};
  const Case cases[] = {
      {"two of ours on one light: the brighter keeps it, the other is let go",
       {tracked(here, 4.0f, warm * 0.5f), tracked(here, 4.0f, warm)},
       {fire(here, 4.0f, warm)},
       {here}},
      {"the other looks again and finds a free light nearby",
       {tracked(here, 4.0f, warm * 0.5f), tracked(here, 4.0f, warm)},
       {fire(here, 4.0f, warm), fire(there, 4.2f, warm)},
       {here, there}},
      {"a spot light is not the same light as a plain one: ours fades, the spot is new",
       {tracked(here, 4.0f, warm)},
       {[&] {
         GameLight g = fire(here, 4.0f, warm);
         g.spot = true;
         return g;
       }()},
       {here, here}},
      {"a game light of colour (1, 1, 1) never glows", {}, {fire(here, 4.0f, {1.0f, 1.0f, 1.0f})}, {}},
      {"one more than 120 m beyond its radius is never picked anew", {}, {fire(ahead(131.0f), 10.0f, warm)}, {}},
      {"one just within is", {}, {fire(ahead(129.0f), 10.0f, warm)}, {ahead(129.0f)}},
      {"a tracked light of radius 100 or more is cleared", {tracked(ahead(50.0f), 100.0f, warm)}, {}, {}},
      {"a tracked light whose colour is not a number is cleared", {tracked(here, 4.0f, {nan, 1.0f, 1.0f})}, {}, {}},
      {"a tracked light of infinite colour is cleared", {tracked(here, 4.0f, {inf, 1.0f, 1.0f})}, {}, {}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.label);
    LightsBuffer last;
    for (size_t t = 0; t < k.ours.size(); ++t) last.tracked[t] = k.ours[t];
    lights_buffer = last.encode();
    const LightsBuffer b = frame(k.listed);
    const auto in_use = b.tracked_in_use();
    ASSERT_EQ(in_use.size(), k.expected.size());
    for (const Vec3& e : k.expected) {
      const bool found = std::any_of(in_use.begin(), in_use.end(), [&](const TrackedLight& t) {
        return near_vec(t.position, e) && std::isfinite(t.colour.x);
      });
      EXPECT_TRUE(found) << "no tracked light at " << e.x << ", " << e.y << ", " << e.z;
    }
  }
}

TEST_F(PickLightsTest, ANewBufferStartsEmptyAndACountAbove342ReadsOnly342Lights) {
  // What the buffer holds when it was just made is no list: every place starts empty and the
  // best 64 of the game's lights start at 0.6 of their colour.
  LightsBuffer stale;
  for (uint32_t t = 0; t < tracked_count; ++t) {
    stale.tracked[t].position = ahead(-50.0f, static_cast<float>(t));
    stale.tracked[t].radius = 5.0f;
    stale.tracked[t].colour = {50.0f, 25.0f, 8.0f};
  }
  std::vector<GameLight> lights;
  for (int i = 0; i < 342; ++i)
    lights.push_back(fire(ahead(6.0f + 0.2f * i, 0.0f, 1.0f), 3.0f, Vec3{30.0f + 0.1f * i, 10.0f, 3.0f}));
  lights[341].colour = {30000.0f, 12000.0f, 3000.0f};  // the last the rows hold, and the strongest
  for (const int64_t count : {int64_t{343}, int64_t{100000}, int64_t{0xFFFFFFFF}}) {
    SCOPED_TRACE("count " + std::to_string(count));
    lights_buffer = stale.encode();
    const LightsBuffer b = frame(lights, true, count);
    const auto in_use = b.tracked_in_use();
    ASSERT_EQ(in_use.size(), 64u);
    for (const TrackedLight& t : in_use) {
      const bool listed = std::any_of(lights.begin(), lights.end(), [&](const GameLight& g) {
        return near_vec(t.position, g.position) && near_vec(t.colour, g.colour * 0.6f);
      });
      EXPECT_TRUE(listed) << "at " << t.position.x;
      EXPECT_EQ(t.missing, 0.0f);
    }
    ASSERT_FALSE(b.picked_list().empty());
    EXPECT_TRUE(near_vec(b.picked[0].position, lights[341].position)) << "the last light the rows hold is read";
  }
}

}  // namespace
}  // namespace gpu
