#include "tools/gpucost/gpucost_scenes.hpp"

#include <algorithm>
#include <cmath>

#include "platform/host_types.hpp"
#include "renderer/renderer_resources.hpp"
#include "settings/settings_model.hpp"
#include "sim/scene/sim_scene.hpp"
#include "tools/gpucost/gpucost_shadows.hpp"

namespace gpucost {
namespace {

// ---- The scene's facts ---------------------------------------------------------------------
// The frames of the hand estimate in docs/performance.md: the built-in scene's campfire (its
// sphere meets most of the picture's rays) with the dust, or a town at night with 32 lights in
// view, eight of them crossing an average pixel's ray. The worst frame for the march: every step
// inside a cascade, the terrain below its top on half of the steps. A share below is of warps
// (32 lanes): the share of them in which the condition holds for the lanes.

constexpr double history_missing = 0.05;           // warps with a light texel come into view: the second march
constexpr double cascade_edges = 9;                // steps of a ray at which its warp chooses its cascade again
constexpr double terrain_tested = 0.5;             // steps below the terrain's top (terrain visibility asked)
constexpr double terrain_levels_walked = 1.5;      // levels looked into before the one holding the point
constexpr double glow_blended = 0.3;               // warps whose glow range is wide (edges): last frame's glow read
constexpr double depth_edges = 0.2;                // warps with a pixel at a depth edge: the 3x3 light texels
constexpr double corners_differ = 0.1;             // warps in which a light's sphere ends before some depth corner
constexpr double mote_near_fire[2] = {0.5, 0.25};  // campfire, town: a lit mote inside a light's sphere
constexpr double dust_walk_cells = 30;             // cells a pixel's own walk visits (the fallback, not taken)
constexpr double piece_cells = 2;                  // cells a 64th of the group's cone comes near
constexpr double listed_cells_rounds = 1;          // the group lists fewer cells than it has threads
constexpr double held_cells_rounds = 0.5;          // those holding a mote fill part of one warp of two
constexpr double mote_in_reach = 0.5;              // warps with a lane whose ray a listed mote is within reach of
constexpr double motes_per_cell = 0.27;            // the dust's clumping density, averaged
constexpr double camera_tan_half_y = 0.5625;       // the field of view: tan of half the vertical angle
constexpr uint32_t crossing_lights[2] = {1, 8};    // campfire, town: lights whose sphere the group's rays cross
constexpr uint32_t listed_lights[2] = {1, 32};     // picked lights, before the list's end
constexpr double game_lights = 342;                // the game's list: full, as in the lights pass's benchmark
constexpr double light_distance = 12;              // metres to the lights the rays pass (the campfire's 12 m)
constexpr double smoke_cells[2] = {1 / 0.9, 1 / (0.9 * 2.3)};  // the smoke's lattice cells, two octaves (metres)
constexpr double claims_lost[2] = {0, 0.5};                    // some tracked light lost its light to a brighter one
constexpr double shadows_kept[2] = {0, 1};      // some tracked light with shadows is missing from the list
constexpr double atlas_shadowed = 0.1;          // the game's lights with atlas shadows
constexpr double empty_places[2] = {0.1, 0.2};  // tracked places empty at the fill
constexpr double replace_tries[2] = {1, 3};     // new lights weighed against the weakest tracked one

// The game's inputs: the built-in scene's sizes and the game's formats.
constexpr double depth_bytes = 4;    // D32 depth
constexpr double terrain_bytes = 2;  // R16 terrain heights
constexpr double image_bytes = 8;    // the game's RGBA16F image
constexpr double sector_bytes = 32;  // the least a texel read fetches from memory
constexpr double lights_buffer_bytes = 6656;
constexpr double game_light_row_bytes = 10 * 16;
constexpr double globals_bytes = 5632;

double bytes_of(uint32_t format) {
  switch (format) {
    case host::fmt::r16g16b16a16_float:
      return 8;
    case host::fmt::r16g16_float:
    case host::fmt::r11g11b10_float:
    case host::fmt::r32_float:
    case host::fmt::d32_float:
      return 4;
    case host::fmt::r16_unorm:
      return 2;
    default:
      return 4;
  }
}

uint64_t groups_of(uint32_t size) { return (size + 7u) / 8u; }

Rule loop(const char* text, double trips, std::string why, const char* function = "") {
  return {Rule::loop, {function, text}, {}, trips, std::move(why)};
}
Rule branch(const char* text, double share, std::string why, const char* function = "") {
  return {Rule::branch, {function, text}, {}, share, std::move(why)};
}
double on(bool b) { return b ? 1.0 : 0.0; }

// The share of warps whose pixels' smoke points all lie in the lattice cell of `cell` metres that
// their group worked out: the points of a group's 8x8 pixels spread over about its diagonal at the
// light, and a segment of that length laid at random in the lattice crosses no plane of it on an
// axis with the chance 1 - length |d| / cell, |d| (the segment's component on the axis) a half on
// average.
double smoke_cell_shared(double pixel_angle, double cell) {
  const double spread = std::sqrt(2.0) * 8 * pixel_angle * light_distance;
  const double per_axis = std::max(0.0, 1.0 - 0.5 * spread / cell);
  return per_axis * per_axis * per_axis;
}

std::vector<Rule> scatter_rules(const Frame& f) {
  const double steps = f.defaults.steps;
  return {
      loop("i < steps", steps, "Steps, the settings' default"),
      loop("i < levels", terrain_levels_walked, "two terrain levels: a point stops at the first or the second"),
      branch("if (weight < 0.5)", history_missing, "warps with a texel come into view: a second march"),
      branch("if (t >= change)", std::min(1.0, cascade_edges / steps),
             "the first step and each cascade edge, twice for a warp whose rays cross it at different steps"),
      branch("if (cascade < 4u)", 1, "every step inside a cascade: the worst frame"),
      branch("if (cascades > 0.0 && z < top)", terrain_tested, "terrain below its top on half of the steps"),
      branch("if (levels == 0u) return 1.0;", 0, "the terrain's levels reach every tested point"),
      branch("if (!(dist < TerrainRows[35].x)) return 1.0;", 0, "the terrain's levels reach every tested point"),
      branch("if (u > 0.0 && u < 1.0 && v > 0.0 && v < 1.0)", 1.0 / terrain_levels_walked,
             "one of the levels walked holds the point"),
      branch("if (Frame.y != 0u)", 1, "a steady frame: last frame's light is there"),
      branch("if (PreviousUv(relative, previousUv) &&", 1, "the point was in view last frame"),
      branch("if (!(at.w > 0.0001)) return false;", 0, "the point was in front of last frame's camera"),
      branch("if (any(texelAt < int2(0, 0))", 0, "last frame's texels lie inside the texture"),
      branch("if (weight > 0.05)", 1, "the history blends"),
      branch("if (sums && group.x == 0u", 0, "only the first group tests the open air"),
      branch("if (index == 0u)", 0.5, "one lane: one of a group's two warps"),
      branch("if (sums && index == 0u)", 0.5, "one lane: one of a group's two warps"),
      branch("if (group.x == 0u && group.y == 0u)", 0, "only the first group"),
      branch("if (id.x < OutputSize.z && id.y < OutputSize.w)", 1, "every group lies inside the light texture"),
      branch("if (sums) {", 1, "the haze sums are on"),
      branch("if (sunLength2 < 0.0025)", 0, "the sun is not overhead"),
      branch("if (Terrain.x <= 0.5) return 0u;", 0, "the terrain shadows are bound"),
      branch("if (!TerrainShadowsForOurLight()) return 0u;", 0, "the terrain shadows are the sun's"),
      branch("if (levels == 0u) return", 0, "the terrain shadows have levels"),
      branch("if (!(TerrainRows[34].z >= 0.0))", 0, "the terrain rows are the game's"),
      branch("if (!(Cascades[c * 4u + 3u].w > 0.5))", 0, "all four cascades have been seen"),
      branch("if (d[k] != 0.0)", 1, "a ray moves along every axis of a cascade"),
  };
}

std::vector<Rule> composite_rules(const Frame& f) {
  const Defaults& d = f.defaults;
  const int town = f.scenario.town ? 1 : 0;
  const double lights = d.lights ? crossing_lights[town] : 0;
  const double listed = f.lights_in_list();
  const char* grid = f.upscaled() ? "under an upscaler every depth corner weighs"
                                  : "on the depth's own grid one corner of four weighs";
  return {
      loop("while (mask != 0u)", lights,
           f.scenario.town ? "eight lights cross an average pixel's ray" : "the campfire's sphere meets the rays"),
      loop("n < DUST_MAX_CELLS", dust_walk_cells, "cells a pixel's own walk visits (not taken)"),
      loop("i < levels", terrain_levels_walked, "two terrain levels: a mote stops at the first or the second"),
      loop("i < PICKED_LIGHTS", std::min(listed + 1, 32.0), "the picked lights and the end of the list"),
      loop("m < uint(cells)", piece_cells, "a 64th of the group's cone comes near one or two cells each way"),
      loop("n < cells; n += 64u", listed_cells_rounds, "the group lists fewer cells than it has threads"),
      loop("h < held; h += 64u", held_cells_rounds,
           "the cells that hold a mote (about a quarter of those listed): fewer than a warp, in the first"),
      loop("n < motes", motes_per_group(f.pixel_angle()), "the dust's density over the group's cone to 8 m"),
      branch("if (lightsOn && index < PICKED_LIGHTS)", d.lights ? 0.5 : 0, "the first of a group's two warps"),
      branch("if (index == 0u)", 0.5, "one lane: one of a group's two warps"),
      branch("if (inside && dustOn)", on(d.dust), "every pixel lies in the scene's part of the image"),
      branch("if (inside && (lightsOn || dustOn))", on(d.lights || d.dust), "every pixel is inside"),
      branch("if (lightsOn) {", on(d.lights), "the glow is on"),
      branch("if (dustOn) {", on(d.dust), "the dust is on"),
      branch("if (lightsOn && index < TileLightCount)", d.lights ? 0.5 : 0, "the picked lights: the first warp"),
      loop("m < count; m += 64u", std::ceil(lights * 4 / 32) / 2,
           "four rows of four hashes a light the group keeps, a warp's 32 lanes at a time over the group's two warps"),
      branch("if (!SphereMeetsGroup(to, light.w", 0, "the lights' warp holds a light the group keeps"),
      branch("if (any(i != TileSmokeCell[light * 2u]))", 1 - smoke_cell_shared(f.pixel_angle(), smoke_cells[0]),
             "warps with a pixel whose smoke point leaves the group's first-octave cell (1.1 m)"),
      branch("if (any(i2 != TileSmokeCell[light * 2u + 1u]))", 1 - smoke_cell_shared(f.pixel_angle(), smoke_cells[1]),
             "warps with a pixel whose smoke point leaves the group's second-octave cell (0.48 m)"),
      branch("if (cone.dustTiled) ListGroupDustCells", on(d.dust), "the dust reaches beyond its nearest 0.25 m"),
      branch("if (cone.dustTiled && TileDustWalk == 0u)", on(d.dust), "the group's tiles hold its cells and motes"),
      branch("if (!inside) return;", 0, "every pixel is inside"),
      branch("if (index < 2u * DEPTH_TILE - 1u)", 0.5,
             "the tile's last column and row: the first of a group's two warps"),
      branch("if (tiled) {", 1, "the depth is no finer than the image: the corners lie in the group's tile"),
      branch("if (r.cornerWeight[k1] > 0.0)", f.upscaled() ? 1.0 : 0.25, grid),
      branch("if (!(own && across && down && diagonal))", depth_edges,
             "warps with a pixel whose four nearest light texels miss one of its corners: a depth edge"),
      branch("if (Frame.y != 0u) {", 1, "a steady frame"),
      branch("if (n.nearCount > 0.0)", 1, "some neighbour matches a corner"),
      branch("if (PreviousPixel(", 1, "the point was in view last frame"),
      branch("if (!PreviousUv(relative, previousUv) ||", 0, "the point was in view last frame"),
      branch("if (!(at.w > 0.0001)) return false;", 0, "the point was in front of last frame's camera"),
      branch("if (Frame.y != 0u && any(high > low))", d.lights ? glow_blended : 0, "warps at the glow's edges"),
      branch("if (TileDustWalk != 0u)", 0, "the group's tiles hold its cells and motes"),
      branch("if (March.w > 2.5)", 0, "no developer view"),
      branch("} else if (March.w > 1.5)", 0, "no developer view"),
      branch("} else if (March.w > 0.5)", 0, "no developer view"),
      branch("if (!(h2 < r2)) return;", 0, "the lights a group keeps cross its rays"),
      branch("> t0)) return;", 0, "the lights lie before what the pixels show"),
      branch("if (t1[c] != t1[0])", corners_differ, "warps in which a sphere ends before some depth corner"),
      branch("if ((PointShadow.x > 0.5 || PointShadow.z > 0.5)", on(d.fire_shadows), "FireShadows"),
      branch("if (sampled) {", on(d.fire_shadows), "FireShadows: the lights' shadows are sampled"),
      branch("if (s.shadowed != 0u)", on(d.fire_shadows), "FireShadows: some light's shadows were sampled"),
      branch("if (Lights.z == 0.0) return 1.0;", 0, "turbulence 0.6"),
      branch("if (Lights.x > 0.5) {", on(d.lights), "the glow is on"),
      branch("if (!(light.w > 0.0)) break;", listed < 32 ? 1.0 / (listed + 1) : 0, "the list's end, once"),
      branch("if (nearFire > 0.0)", mote_near_fire[town], "a lit mote inside a light's sphere"),
      branch("if (!(Dust.x > 0.0) || !(far > DUST_NEAR))", 0, "the dust is on"),
      branch("if (!(cells <= float(PIECE_CELLS)))", 0, "no piece of the cone comes near more cells than it may"),
      branch("if (k > 0u)", 1, "63 of the 64 pieces have one before them"),
      branch("if (!(far > DUST_NEAR)) return", 0, "the pixels show what lies beyond 0.3 m"),
      branch("if (MoteInReach(m, origin, dir, far, pixelAngle, along, off, reach))", mote_in_reach,
             "a listed mote is within reach of some lane's ray"),
      branch("if (CellCrossed(", 1, "a mote within reach lies in a cell the ray crosses"),
  };
}

std::vector<Rule> pick_lights_rules(const Frame& f) {
  const int town = f.scenario.town ? 1 : 0;
  return {
      loop("l < count; ++l", game_lights, "the game's list, full"),
      loop("l < count && !near", game_lights / 2, "the fire's other light, half way down the list"),
      loop("m < count", game_lights, "the game's list"),
      loop("j > 0u; j >>= 1u", 5, "1 to 9 steps for the 9 sizes: 5 on average"),
      loop("tries < REPLACE_TRIES", replace_tries[town], "new lights weighed against the weakest"),
      branch("if (i < TRACKED)", 1, "the path of the slowest warp: the tracked lights' warps"),
      branch("if (!(Params.y > 0.5))", 1, "the lights buffer holds last frame's list"),
      branch("if (light.w > 0.0) {", 1, "tracked lights in use"),
      branch("if (found != TRACK_NONE)", 1, "tracked lights found in the list"),
      branch("if (PickClaim[found] != claim)", claims_lost[town], "two tracked lights meet one of the game's"),
      branch("if ((b.w & 3u) != 0u) kept", shadows_kept[town], "a light with shadows is missing from the list"),
      branch("if (!near) return false;", 0, "its fire's other light is listed"),
      branch("if (IsSpot(m)) continue;", 0, "the scenes' lights are point lights"),
      branch("if (!(GameRows[row + 5u].z > 0.0)) continue;", 1 - atlas_shadowed,
             "the game's lights without atlas shadows"),
      branch("if (AnyPlaceOverlaps(ours, oursBounds, theirs))", 0, "its places are free"),
      branch("if (i == 0u)", 1, "the path of the slowest warp: thread 0's"),
      branch("if (!(TrackLight[t].w > 0.0) && CandidateLeft(next))", empty_places[town], "empty places"),
      branch("if (!CandidateLeft(next)) break;", 0, "candidates are left"),
      branch("if (PickScore[next] <= 2.0 * least) break;", 1.0 / replace_tries[town], "the tries end once"),
      branch("if (i < count)", 1, "the game's lights' warps"),
      branch("if (PickClaim[i] == 0u)", 1, "lights none of ours follows"),
      branch("if (i < PICKED_LIGHTS)", 1, "the picked lights' warp"),
      branch("if (PickScore[i] > 0.0)", 1, "picked lights"),
      branch("if (TrackLight[i].w > 0.0)", 1, "tracked lights in use"),
      branch("if (partner > i)", 1, "half the lanes of every warp"),
  };
}

}  // namespace

Defaults defaults_from_settings() {
  const settings::Settings s;  // the record's defaults, as the add-on starts
  Defaults d;
  d.steps = std::clamp(s.Steps.get(), 4, 128);
  d.light_resolution = s.LightResolution.get();
  d.lights = s.FireGlow.get() > 0.0f || s.FireGlowIndoors.get() > 0.0f;
  d.fire_shadows = d.lights && s.FireShadows.get();
  d.dust = s.Dust.get() > 0.0f;
  d.max_distance = s.MaxDistance.get();
  return d;
}

std::vector<Scenario> scenarios() {
  return {
      {"gpu 3840x2160 defaults", "3840x2160, the defaults", 3840, 2160, 3840, 2160, false, 1.5},
      {"gpu 3840x2160 upscaled defaults", "3840x2160 from 2560x1440 (an upscaler's Quality mode), the defaults", 3840,
       2160, 2560, 1440, false, 1.5},
      {"gpu 2560x1440 defaults", "2560x1440, the defaults", 2560, 1440, 2560, 1440, false, 0.8},
      {"gpu 1920x1080 defaults", "1920x1080, the defaults", 1920, 1080, 1920, 1080, false, 0.5},
      {"gpu 3840x2160 town", "3840x2160, a town at night: 32 lights in view and the dust", 3840, 2160, 3840, 2160, true,
       2.5},
  };
}

bool Frame::upscaled() const {
  return scenario.depth_width < scenario.image_width || scenario.depth_height < scenario.image_height;
}

double Frame::pixel_angle() const { return 2.0 * camera_tan_half_y / scenario.image_height; }

uint32_t Frame::lights_in_list() const { return defaults.lights ? listed_lights[scenario.town ? 1 : 0] : 0; }

Frame frame_for(const Defaults& defaults, const Scenario& scenario) {
  Frame f;
  f.defaults = defaults;
  f.scenario = scenario;
  const renderer::LightExtent light =
      renderer::light_extent_for(scenario.image_width, scenario.image_height, scenario.depth_width,
                                 scenario.depth_height, defaults.light_resolution);
  f.light_width = light.width;
  f.light_height = light.height;
  return f;
}

void add_shadow_footprint(Frame* f) {
  const sim::Scene scene{sim::SceneSizes{}};
  const sim::SceneView views[2] = {sim::scene_view(sim::camera_on_path(sim::camera_path_still_from())),
                                   sim::night_view(sim::campfire_pose())};
  f->shadow_bytes = {};
  for (const sim::SceneView& view : views) {
    const ShadowFootprint seen = scene_footprint(scene, view, f->light_width, f->light_height,
                                                 static_cast<uint32_t>(f->defaults.steps), f->defaults.max_distance, 0);
    for (size_t c = 0; c < 4; ++c)
      f->shadow_bytes[c] = std::max(f->shadow_bytes[c], static_cast<double>(seen.sectors[c]) * sector_bytes);
  }
  f->footprint_known = true;
}

std::vector<EntryPass> entry_passes(const Frame& f) {
  std::vector<EntryPass> passes = {{"CSScatter", "scatter"}};
  if (f.defaults.lights) passes.push_back({"CSPickLights", "lights"});
  passes.push_back({"CSComposite", "composite"});
  passes.push_back({"CSCopyGlobals", "globals copy"});
  return passes;
}

std::vector<Rule> rules_for(const std::string& entry, const Frame& f) {
  if (entry == "CSScatter") return scatter_rules(f);
  if (entry == "CSComposite") return composite_rules(f);
  if (entry == "CSPickLights") return pick_lights_rules(f);
  if (entry == "CSCopyGlobals")
    return {branch("if (n < GLOBAL_ROWS)", 1, "the rows of the six groups but the last 32")};
  return {};
}

PassWork work_of(const std::string& entry, const Frame& f) {
  const sim::SceneSizes scene;  // the built-in scene's inputs
  const double light = static_cast<double>(f.light_width) * f.light_height;
  const double image = static_cast<double>(f.scenario.image_width) * f.scenario.image_height;
  const double depth = static_cast<double>(f.scenario.depth_width) * f.scenario.depth_height;
  const double shadow_map = f.footprint_known
                                ? f.shadow_bytes[0] + f.shadow_bytes[1] + f.shadow_bytes[2] + f.shadow_bytes[3]
                                : static_cast<double>(scene.shadow_width) * scene.shadow_width * scene.cascades * 4.0;
  const double terrain =
      static_cast<double>(scene.terrain_width) * scene.terrain_width * scene.terrain_levels * terrain_bytes;
  const double scatter_texel = bytes_of(renderer::scatter_format);
  PassWork w;
  w.name = entry;
  if (entry == "CSScatter") {
    w.groups = groups_of(f.light_width) * groups_of(f.light_height);
    w.group_lanes = 64;
    // One depth texel a light texel: each costs a sector at most, the depth at most its size. Last
    // frame's light read and this frame's written; the cascades' sectors the rays' shadow tests
    // touch (the frame's footprint; the cascades whole where it is not known); the terrain read
    // whole (an upper bound: the rays see part of it).
    w.bytes = std::min(depth * depth_bytes, light * sector_bytes) + 2 * light * scatter_texel + shadow_map + terrain;
  } else if (entry == "CSComposite") {
    w.groups = groups_of(f.scenario.image_width) * groups_of(f.scenario.image_height);
    w.group_lanes = 64;
    const double accumulation = bytes_of(renderer::accumulation_format), glow = bytes_of(renderer::glow_format);
    const double glow_read = f.defaults.lights ? glow_blended : 0;
    // The image read and written; this frame's accumulation and glow written, last frame's read
    // (the glow only where it blends); the depth's texels; this frame's light.
    w.bytes = image * (2 * image_bytes + 2 * accumulation + (1 + glow_read) * glow) + depth * depth_bytes +
              light * scatter_texel;
  } else if (entry == "CSPickLights") {
    w.groups = 1;
    w.group_lanes = 512;
    w.bytes = game_lights * game_light_row_bytes + 2 * lights_buffer_bytes;
  } else if (entry == "CSCopyGlobals") {
    w.groups = 6;
    w.group_lanes = 64;
    w.bytes = 2 * globals_bytes;
  }
  return w;
}

double motes_per_group(double pixel_angle) {
  // FindDustMotes keeps a mote whose centre lies within the group's reach of its cone: the cone's
  // half opening is the group's half diagonal (5.66 pixels), its reach the largest mote's radius
  // or three quarters of a pixel's footprint at 8 m. The volume of that widened cone from 0.25 m
  // to 8 m, times the motes a cubic metre holds.
  constexpr double near = 0.25, far = 8.0, cell = 0.3, largest_radius = 0.0015;
  const double opening = 5.66 * pixel_angle;
  const double reach = std::max(largest_radius, far * pixel_angle * 0.75);
  auto cube = [](double x) { return x * x * x; };
  const double volume = 3.14159265 * (cube(reach + opening * far) - cube(reach + opening * near)) / (3 * opening);
  return volume * motes_per_cell / (cell * cell * cell);
}

}  // namespace gpucost
