// The glow's and the dust's formulas worked out in plain C++, for the tests to check the program
// against: the noise (the same float arithmetic, one rounding per operation, as the program's
// `precise` hash), a numerical integral of a light's density along a ray, and the dust motes as
// a walk through the grid cell by cell.
#pragma once

#include <functional>
#include <vector>

#include "gpu/gpu_geometry.hpp"
#include "gpu/gpu_light_list.hpp"
#include "renderer/renderer_constants.hpp"

namespace gpu {

float hash3(Vec3 p);
float value_noise(Vec3 x);
// The glow's smoke at world point p (1 where c.Lights.z is 0).
float turbulence(const renderer::Constants& c, Vec3 p);

// The integral of a light's density, 1 / (d^2 + 0.25) - 1 / (r^2 + 0.25) where it is positive
// (d: the distance to the light), along the ray from `from` along unit `dir` for t in 0 to
// `end`, by Simpson's rule; `entry` gets the first t at which it is positive (end when none).
double density_integral(Vec3 from, Vec3 dir, Vec3 light, double radius, double end, double* entry);

// How much of the sun reaches a world point (1 when not given).
using SunAt = std::function<float(Vec3 world)>;

struct DustMote {
  Vec3 centre;  // in the drifting grid
  float radius = 0, spin = 0, phase = 0;
};
// The mote of grid cell `cell` at time c.Lights.w; false when the cell has none.
bool mote_of(const renderer::Constants& c, Vec3 cell, DustMote* mote);
// The drift of the grid at time c.Lights.w: a mote's world position is its centre plus it.
Vec3 dust_drift(const renderer::Constants& c);

// The dust along unit `dir` up to `scene_distance`, `pixel_angle` the angle of one pixel, lit by
// the sun where `sun` says and, while c.Lights.x is set, by `lights`.
Vec3 dust_motes(const renderer::Constants& c, const std::vector<PickedLight>& lights, Vec3 dir, float scene_distance,
                float pixel_angle, const SunAt& sun = nullptr);
// The cells that walk visits, in order.
std::vector<Vec3> dust_cells(const renderer::Constants& c, Vec3 dir, float scene_distance);

}  // namespace gpu
