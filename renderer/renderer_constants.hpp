// The light's frame constants (register b0 of the shader program): 44 rows of four 32-bit
// values, 704 bytes. renderer/shaders/Sunweft.hlsl declares the same layout; the GPU tests
// compare the two row by row.
#pragma once

#include <cstddef>
#include <cstdint>

namespace renderer {

struct f4 {
  float x = 0, y = 0, z = 0, w = 0;
};
struct u4 {
  uint32_t x = 0, y = 0, z = 0, w = 0;
};

struct Constants {
  f4 Params;           // x valid; y lights buffer just made; z shadow depth bias; w haze summed
  f4 InvViewProj[4];   // inverse of the camera-relative world-to-clip matrix, by rows
  f4 CameraPos;        // xyz camera position (world, Z up, metres)
  f4 Cascades[16];     // row r of cascade c at 4c + r; row 3 .w = 0: cascade not seen yet
  f4 SunDir;           // xyz direction to the sun
  f4 SunColor;         // rgb the sun's (or moon's) light
  f4 Fog;              // x scattering per metre, y height falloff, w extra sunlit haze
  f4 March;            // x max distance, y steps, z dim behind, w debug view
  f4 Haze;             // x haze shadows, y their most
  f4 HazeColor[3];     // the game's haze colours toward, across, away from the sun
  f4 PrevViewProj[4];  // last frame's camera-relative world-to-clip matrix
  f4 PrevCameraPos;    // xyz last frame's camera position
  f4 DepthRect;        // the part of the depth the scene fills: x, y, width, height
  f4 OutputRect;       // the part of the image the scene fills
  u4 Frame;            // x frame number, y history usable, z camera cut, w the most picked lights that glow (0 all)
  u4 OutputSize;       // xy image size, zw light size
  u4 InputSize;        // xy depth size, zw shadow map size
  f4 Lights;           // x glow on, y strength, z turbulence, w seconds
  f4 PointShadow;      // x atlas bound, y its width, z cubes bound, w their width
  f4 Terrain;          // x terrain shadows bound, y their width
  f4 Dust;             // x dust brightness, y moonlight, z 1: the compare view
};

static_assert(sizeof(Constants) == 704);
static_assert(offsetof(Constants, Params) == 0);
static_assert(offsetof(Constants, InvViewProj) == 16);
static_assert(offsetof(Constants, CameraPos) == 80);
static_assert(offsetof(Constants, Cascades) == 96);
static_assert(offsetof(Constants, SunDir) == 352);
static_assert(offsetof(Constants, SunColor) == 368);
static_assert(offsetof(Constants, Fog) == 384);
static_assert(offsetof(Constants, March) == 400);
static_assert(offsetof(Constants, Haze) == 416);
static_assert(offsetof(Constants, HazeColor) == 432);
static_assert(offsetof(Constants, PrevViewProj) == 480);
static_assert(offsetof(Constants, PrevCameraPos) == 544);
static_assert(offsetof(Constants, DepthRect) == 560);
static_assert(offsetof(Constants, OutputRect) == 576);
static_assert(offsetof(Constants, Frame) == 592);
static_assert(offsetof(Constants, OutputSize) == 608);
static_assert(offsetof(Constants, InputSize) == 624);
static_assert(offsetof(Constants, Lights) == 640);
static_assert(offsetof(Constants, PointShadow) == 656);
static_assert(offsetof(Constants, Terrain) == 672);
static_assert(offsetof(Constants, Dust) == 688);

}  // namespace renderer
