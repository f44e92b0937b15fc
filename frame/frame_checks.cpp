/*
 * Tests the game's matrices, fog values and point-light places for plausibility and reports the
 * first that fails. Each check returns a passed outcome, or takes one from failed() and formats
 * the offending values into its text. The matrix checks send points through an inverse and back
 * through a matrix, and compare where they land. Most range tests are written as "not inside", so
 * that a NaN, for which every ordered comparison is false, fails them.
 */
#include "frame/frame_checks.hpp"

#include <cmath>
#include <cstring>

#include "frame/frame_view.hpp"

namespace frame {
namespace {

using base::not_running;
using base::NotRunning;

constexpr double nested_slack = 0.02;   // clip units a corner may stand outside the next cascade
constexpr double nearest_near = 0.01;   // metres
constexpr double farthest_near = 10.0;  // metres
constexpr double most_density = 0.05;   // per metre
constexpr double most_falloff = 1.0;    // per metre of height
constexpr double most_haze = 1000.0;    // the light clamps its haze colours to this
constexpr uint32_t atlas_unit = 4;      // an atlas place counts in units of four texels
constexpr uint32_t cube_faces = 6;

bool finite(const float4& v) {
  return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z) && std::isfinite(v.w);
}
bool finite(const float4* rows, size_t n) {
  for (size_t i = 0; i < n; ++i)
    if (!finite(rows[i])) return false;
  return true;
}

struct Vec4d {
  double v[4];
};

// One dot product a row, without the division by w; callers divide where they need a point.
Vec4d apply(const float4 m[4], const Vec4d& p) {
  Vec4d out{};
  for (int r = 0; r < 4; ++r)
    out.v[r] = double{m[r].x} * p.v[0] + double{m[r].y} * p.v[1] + double{m[r].z} * p.v[2] + double{m[r].w} * p.v[3];
  return out;
}

// The light list keeps integers in float channels, so their bits are copied, not converted: the
// integer 3 read as a float is about 4.2e-45, and a cast would make it 0.
uint32_t bits(float f) {
  uint32_t u = 0;
  std::memcpy(&u, &f, sizeof(u));
  return u;
}

// Leaves the text empty: the caller formats it, with arguments that must fit the table's text for
// this id.
CheckOutcome failed(NotRunning id) {
  CheckOutcome o;
  o.passed = false;
  o.failed = id;
  return o;
}

// Cascade c (inverse given) inside cascade d: the four corners of c's square at its middle depth,
// in d's clip space, within d's square.
bool nested(const float4 inverse_c[4], const float4 d[4], double* corner_x, double* corner_y) {
  // If c reaches 10 m to each side and d 40 m about the same centre, c's corners land at 0.25 and
  // pass. With c's centre 31 m off, one lands at 41 / 40 = 1.025, beyond the allowed 1.02.
  const double corners[4][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
  for (const auto& k : corners) {
    const Vec4d world = apply(inverse_c, {{k[0], k[1], 0.5, 1.0}});
    Vec4d clip = apply(d, world);
    const double w = clip.v[3];
    // A w near zero cannot be divided by. The corner outputs stay as they were, which is why the
    // caller sets them to 0 first.
    if (!(std::fabs(w) > 1e-12)) return false;
    clip.v[0] /= w;
    clip.v[1] /= w;
    if (!(std::fabs(clip.v[0]) <= 1.0 + nested_slack && std::fabs(clip.v[1]) <= 1.0 + nested_slack)) {
      *corner_x = clip.v[0];
      *corner_y = clip.v[1];
      return false;
    }
  }
  return true;
}

CheckOutcome check_cascades(const CheckedInputs& in) {
  float4 inverse[4][4];
  for (uint32_t c = 0; c < 4; ++c) {
    // The inverse of an unseen cascade is never filled, so the loop below must skip the same ones.
    if (in.cascade_seen[c] == 0) continue;
    if (!finite(in.cascades[c], 4)) {
      CheckOutcome o = failed(NotRunning::cascade_not_finite);
      o.text.format(not_running(o.failed), c);
      return o;
    }
    if (!Invert4x4(in.cascades[c], inverse[c])) {
      CheckOutcome o = failed(NotRunning::cascade_singular);
      o.text.format(not_running(o.failed), c);
      return o;
    }
  }
  // The last seen cascade, so gaps are bridged: with 0, 2 and 3 seen, 0 is tested in 2 and 2 in 3.
  // A single seen cascade has nothing to be compared with.
  int previous = -1;
  for (int c = 0; c < 4; ++c) {
    if (in.cascade_seen[c] == 0) continue;
    double x = 0, y = 0;
    if (previous >= 0 && !nested(inverse[previous], in.cascades[c], &x, &y)) {
      CheckOutcome o = failed(NotRunning::cascade_not_nested);
      o.text.format(not_running(o.failed), static_cast<unsigned>(previous), static_cast<unsigned>(c), x, y);
      return o;
    }
    previous = c;
  }
  return {};
}

// How far ahead of the camera (its clip w, negative behind it) the view's centre lies at a depth.
double distance_at(const float4 view[4], const float4 inverse[4], double depth) {
  // Goes from clip space back to a world point, then forward again for its clip w. If depth is 0.1
  // / distance, depth 1 gives 0.1 m and depth 0.5 gives 0.2 m, the order the camera check expects.
  Vec4d p = apply(inverse, {{0.0, 0.0, depth, 1.0}});
  // Such a point lies at infinity; as the near plane it then fails the range test.
  if (!(std::fabs(p.v[3]) > 1e-30)) return INFINITY;
  const double w = p.v[3];
  for (double& v : p.v) v /= w;
  return apply(view, p).v[3];
}

CheckOutcome check_camera(const CheckedInputs& in) {
  float4 inverse[4];
  // The order matters: the inversion runs only on finite values, and its result is used below only
  // when it succeeded.
  if (!finite(in.view, 4) || !finite(in.camera) || !Invert4x4(in.view, inverse))
    return [] {
      CheckOutcome o = failed(NotRunning::camera_not_finite);
      o.text.set(not_running(o.failed));
      return o;
    }();
  const double near = distance_at(in.view, inverse, 1.0), half = distance_at(in.view, inverse, 0.5);
  if (!(near >= nearest_near && near <= farthest_near)) {
    CheckOutcome o = failed(NotRunning::near_plane_implausible);
    o.text.format(not_running(o.failed), near);
    return o;
  }
  if (!(half > near)) {
    CheckOutcome o = failed(NotRunning::depth_not_reversed);
    o.text.format(not_running(o.failed), near, half);
    return o;
  }
  return {};
}

CheckOutcome check_fog(const CheckedInputs& in) {
  if (in.fog_from_game == 0) return {};
  // Row 4 holds both values and rows 0 to 2 the haze colours; row 3 is not looked at.
  const double density = in.fog[4].x, falloff = in.fog[4].y;
  if (!(density >= 0.0 && density <= most_density)) {
    CheckOutcome o = failed(NotRunning::fog_density_out_of_range);
    o.text.format(not_running(o.failed), density);
    return o;
  }
  if (!(falloff >= 0.0 && falloff <= most_falloff)) {
    CheckOutcome o = failed(NotRunning::fog_falloff_out_of_range);
    o.text.format(not_running(o.failed), falloff);
    return o;
  }
  // In the order of the fog rows 0 to 2, as the index below picks both.
  const char* names[3] = {"toward the sun", "across", "away from the sun"};
  for (int r = 0; r < 3; ++r) {
    const float4& c = in.fog[r];
    const bool inside =
        c.x >= 0.0f && c.x <= most_haze && c.y >= 0.0f && c.y <= most_haze && c.z >= 0.0f && c.z <= most_haze;
    if (!inside) {
      CheckOutcome o = failed(NotRunning::haze_colour_out_of_range);
      o.text.format(not_running(o.failed), names[r], static_cast<double>(c.x), static_cast<double>(c.y),
                    static_cast<double>(c.z));
      return o;
    }
  }
  return {};
}

CheckOutcome check_point_shadows(const CheckedInputs& in, const float4* rows, size_t row_count) {
  // Passes when there is nothing to check, or when the rows end before the one with the count.
  if (rows == nullptr || (in.atlas_read == 0 && in.cubes_read == 0) || row_count <= light_count_row) return {};
  uint32_t count = bits(rows[light_count_row].y);
  // A larger count is not a failure; only the first 342 lights are looked at.
  if (count > checked_lights_most) count = checked_lights_most;
  for (uint32_t l = 0; l < count; ++l) {
    const size_t row = first_light_row + size_t{rows_a_light} * l;
    // Row + 8 is the last one read, so a light needs nine rows: light 2 starts at row 118 and
    // needs 127 rows in all. A list that ends sooner ends the check without a failure.
    if (row + 9 > row_count) break;
    const bool spot = (bits(rows[row + 3].w) & 1u) != 0;
    const float4& shadows = rows[row + 5];  // z above 0: in the atlas
    const float4& cube = rows[row + 6];     // x above 0: a cube; y which
    if (spot) continue;                     // the light reads no shadows of spot lights
    if (in.atlas_read != 0 && shadows.z > 0.0f) {
      const uint32_t places[6] = {bits(rows[row + 7].x), bits(rows[row + 7].y), bits(rows[row + 7].z),
                                  bits(rows[row + 7].w), bits(rows[row + 8].x), bits(rows[row + 8].y)};
      for (uint32_t face = 0; face < 6; ++face) {
        const uint32_t p = places[face];
        // Ten bits each for x, y and size, then two for the layer: 0x44008010 holds 16, 32, 64 and
        // 1, which is x 64, y 128 and size 256 in texels, on layer 1.
        const uint32_t x = (p & 1023u) * atlas_unit, y = ((p >> 10) & 1023u) * atlas_unit,
                       size = ((p >> 20) & 1023u) * atlas_unit, layer = p >> 30;
        if (size == 0) continue;  // no place for this face
        // Touching the edge is allowed: x 3840 with size 256 just fits a width of 4096. Layers
        // count from 0, so a layer equal to their number is already outside.
        if (x + size > in.atlas_width || y + size > in.atlas_height || layer >= in.atlas_layers) {
          CheckOutcome o = failed(NotRunning::atlas_place_outside);
          o.text.format(not_running(o.failed), l, face, x, y, size, layer, in.atlas_width, in.atlas_height,
                        in.atlas_layers);
          return o;
        }
      }
    }
    if (in.cubes_read != 0 && cube.x > 0.0f) {
      // 96 layers make 16 cubes, so 0 to 15 are valid; an incomplete last cube does not count.
      const uint32_t which = bits(cube.y), cubes = in.cube_layers / cube_faces;
      if (which >= cubes) {
        CheckOutcome o = failed(NotRunning::cube_past_end);
        o.text.format(not_running(o.failed), l, which, cubes);
        return o;
      }
    }
  }
  return {};
}

}  // namespace

// Each later check runs only while the outcome is still a pass, so the first failure keeps its id
// and text.
CheckOutcome check_light_inputs(const CheckedInputs& in, const float4* lighting, size_t lighting_rows) {
  CheckOutcome o = check_cascades(in);
  if (o.passed) o = check_camera(in);
  if (o.passed) o = check_fog(in);
  if (o.passed) o = check_point_shadows(in, lighting, lighting_rows);
  return o;
}

}  // namespace frame
