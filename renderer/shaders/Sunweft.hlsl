// Sunweft: volumetric sunlight for the game's frame.
//
// One program, four compute entry points sharing one root layout of seven push-descriptor
// parameters and a static sampler, listed in the order the add-on records them in a frame:
//   CSScatter      8x8 threads, one per light texel: the sunlit haze along each view ray
//   CSPickLights   512 threads, one group: the steady list of the game's lights that glow
//   CSComposite    8x8 threads, one per image pixel: the light applied to the game's image
//   CSCopyGlobals  64 threads: the game's global constants copied for the CPU (the developer's
//                  lights dump runs it too, over the game's lighting constants)
//
// The same text is compiled by D3DCompile (cs_5_1, optimisation level 3, no macros, no include
// handler) in the game and by glslang in the tests, which accepts more. What the game's compiler
// refuses or compiles otherwise, and how this program keeps to it; a rule in [brackets] is read
// from the text by tools/hlslrules (its unit test fails when the program breaks it), the others
// are kept by hand:
// - Loops. Every loop says [unroll] or [loop] [loop without attribute]. An [unroll] loop counts
//   up or down to a literal or a static constant [unroll without a constant bound]; otherwise
//   "X3511: unable to unroll loop". A loop whose count depends on the data is [loop].
// - Local arrays. An element of a local array (or of a local struct's array) written at an index
//   a loop varies is not addressable in registers ("X3550: array reference cannot be used as an
//   l-value; not natively addressable", which forces the loop to unroll, and X3511 when it cannot):
//   inside a [loop], local arrays are written only at indices that a constant or an enclosing
//   [unroll] loop's counter fixes, also in the functions such a loop calls, which the compiler
//   inlines there [local array store in a loop]. Reads at any index are fine.
// - Group barriers stand in uniform control flow, never inside an if or else ("X3663: thread sync
//   operation found in varying flow control") [barrier in a branch]; the passes' phases reach
//   every barrier with every thread of the group.
// - Group-shared memory: at most 32,768 bytes a thread group (all of the program's declarations
//   together stay under it) [group-shared size]; at most 1024 threads a group, at most 64 along z
//   [thread group size].
// - &&, || and ?: evaluate both sides (HLSL before 2021; glslang short-circuits): a texture or
//   buffer read on the right of && or ||, or in a choice of ?:, still happens when the test
//   fails [read in a short circuit]. An index that is valid only when a test holds is read under
//   an if (or clamped), and a costly call is made under an if, never in a ?:.
// - Integers. Unsigned literals carry their suffix (1u, not 1), also as an Interlocked value or
//   offset (glslang's optimiser fails without it) [integer literal]. An int meeting a uint is made
//   unsigned ("X3203: signed/unsigned mismatch, unsigned assumed"), a float given for an int is
//   truncated toward zero, and a vector given for a shorter one is cut ("X3206: implicit
//   truncation of vector type", a warning the add-on shows with the build): conversions are
//   written out (int2(...), uint(...), .xy). Signed division and modulo are slow ("X3556:
//   integer divides may be much slower, try using uints"): counters and indices are uint.
// - Shader model 5.1's types and intrinsics only: no 16-bit or 64-bit types (half is a float to
//   D3DCompile but may be a 16-bit float to glslang; double needs an optional feature)
//   [16- or 64-bit type]; no wave or quad intrinsics (shader model 6) [shader model 6 intrinsic];
//   no select(), and(), or() or templates (HLSL 2021) [HLSL 2021].
// - No gradients in a compute shader: Sample, SampleBias and SampleCmp without a level, ddx, ddy,
//   fwidth, clip and discard belong to pixel shaders; reads are Load, Gather and SampleLevel
//   [gradient].
// - No #include: the add-on passes no include handler [include]. No global that is not static (or
//   a resource, a constant buffer, group-shared): it would go into a $Globals constant buffer
//   the light's layout does not have [global variable].
// - Every register is in register space 0 (no `space` in any register()): where the system's
//   compiler does not know cs_5_1, the add-on compiles the program for cs_5_0, which has no other
//   space.
// - A function is declared before its first use ("X3004: undeclared identifier"); no recursion.
// - Every out parameter is written on every path ("X4000: use of potentially uninitialized
//   variable", a warning; glslang says nothing).
// - A constant buffer holds at most 4096 rows (GameRows has 3520).
// - A typed UAV load of a format other than R32 (the composite reads the game's RGBA16F image
//   through Output) needs the device's TypedUAVLoadAdditionalFormats, and old d3dcompiler_47
//   copies refuse multi-component typed UAV loads (X3676).
// Pitfall: a read of a texture, a buffer or the game's constants (b1, b2) is never one side of
// &&, || or ?:; nor is a call of a function that makes one, nor of the costly shadow tests
// ShadowTestBiased, ShadowTest, SunlitPoint, RayVisibility, TerrainShadowsForOurLight,
// TerrainLevels, TerrainVisibilityOf, TerrainVisibilityAt, TerrainVisibility, PointShadowAt. A
// test reads this text
// and holds it to that.
// Pitfall: Direct3D reads 0 outside a texture (Vulkan leaves it undefined), and a 0 of the
// game's shadow textures is a full shadow: an index from the game's records (an atlas place, a
// cube, a terrain level) is tested against the texture's own size before it is read, and one
// outside it counts as lit.
//
// Index. Each section opens with a banner line carrying its tag: search for the tag to get
// there. What several passes share comes first, then one section for each pass in the order
// above; a pass's own constants and helpers stand in its section, before its entry point.
//   [SEC:CONSTANTS]                the frame constants (b0) and the constants of several passes
//   [SEC:RESOURCES]                the textures, buffers and game constants (parameters 1 to 7)
//   [SEC:COMMON]                   depth and the camera, last frame's camera, luminance
//   [SEC:SUN-SHADOWS]              the sun's cascades
//   [SEC:TERRAIN-SHADOWS]          the game's terrain shadows
//   [SEC:SCATTER]                  CSScatter, its march and its blend over frames
//   [SEC:LIGHTS]                   CSPickLights, following the game's lights and picking them
//   [SEC:COMPOSITE]                CSComposite, in the parts below
//   [SEC:COMPOSITE-PICKED-LIGHTS]    the lights buffer as CSPickLights leaves it
//   [SEC:COMPOSITE-NOISE]            noise of the glow and the dust
//   [SEC:COMPOSITE-POINT-SHADOWS]    shadows of the game's point lights
//   [SEC:COMPOSITE-GROUP]            what a group of the pass shares
//   [SEC:COMPOSITE-GLOW]             the glow of the game's lights
//   [SEC:COMPOSITE-DUST]             dust motes
//   [SEC:COMPOSITE-GROUP-DUST]       the dust a group may see
//   [SEC:COMPOSITE-HISTORY]          last frame's light and glow at a pixel
//   [SEC:COMPOSITE-VIEWS]            the developer views
//   [SEC:COMPOSITE-STEPS]            the pass's steps, then CSComposite
//   [SEC:GLOBALS-COPY]             CSCopyGlobals

// ---- [SEC:CONSTANTS] The frame constants (b0) and the constants of several passes -----------
// Parameter 0, the frame constants: 44 rows of four 32-bit values, 704 bytes; the add-on fills
// the same record row by row, so fields are never added, removed or reordered here alone.
cbuffer Constants : register(b0) {
  float4 Params;           // x valid; y lights buffer just made; z shadow depth bias; w haze summed
  float4 InvViewProj[4];   // inverse of the camera-relative world-to-clip matrix, by rows
  float4 CameraPos;        // xyz camera position (world, Z up, metres)
  float4 Cascades[16];     // row r of cascade c at 4c + r; row 3 .w = 0: cascade not seen yet
  float4 SunDir;           // xyz direction to the sun (or the moon)
  float4 SunColor;         // rgb the sun's (or moon's) light
  float4 Fog;              // x scattering per metre, y height falloff, w extra sunlit haze
  float4 March;            // x max distance, y steps, z dim behind, w debug view
  float4 Haze;             // x haze shadows, y their most
  float4 HazeColor[3];     // the game's haze colours toward, across and away from the sun
  float4 PrevViewProj[4];  // last frame's camera-relative world-to-clip matrix, by rows
  float4 PrevCameraPos;    // xyz last frame's camera position
  float4 DepthRect;        // the part of the depth the scene fills: x, y, width, height
  float4 OutputRect;       // the part of the image the scene fills: x, y, width, height
  uint4 Frame;             // x frame number, y history usable, z camera cut, w the most picked lights that glow (0 all)
  uint4 OutputSize;        // xy image size, zw light size
  uint4 InputSize;         // xy depth size, zw shadow map size
  float4 Lights;           // x glow on, y strength, z turbulence, w seconds
  float4 PointShadow;      // x atlas bound, y its width, z cubes bound, w their width
  float4 Terrain;          // x terrain shadows bound, y their width
  float4 Dust;             // x dust brightness, y moonlight, z 1: the compare view
};

// Program constants that more than one pass uses; those of one pass stand in its section.
static const float SKY_DISTANCE = 10000.0;    // metres given to the sky
static const float SKY_DEPTH = 0.000001;      // the depth that still gives the sky a direction

// The lights buffer (6656 bytes), which CSPickLights keeps from frame to frame and CSComposite
// reads: the picked list, the tracked lights, their shadow records and the picked lights'
// motions, at these byte offsets.
static const uint PICKED_LIGHTS = 32u;        // entries of the picked list (32 bytes each, at byte 0)
static const uint TRACKED = 64u;              // tracked lights, followed from frame to frame
static const uint TRACK_BASE = 1024u;         // the tracked lights (32 bytes each)
static const uint SHADOW_BASE = 3072u;        // the picked lights' shadow records (32 bytes each)
static const uint TRACK_SHADOW_BASE = 4096u;  // the tracked lights' shadow records
static const uint MOTION_BASE = 6144u;        // the picked lights' motion since last frame (16 bytes each)

// ---- [SEC:RESOURCES] Textures, buffers and the game's constants (parameters 1 to 7) ---------
// Parameter 1: textures read (t0 to t7).
Texture2D<float> DepthTex : register(t0);                // the game's depth (reversed: 1 near, 0 sky)
Texture2DArray<float> ShadowTex : register(t1);          // the sun's four shadow cascades
Texture2D<float4> ScatterTex : register(t2);             // scatter texture: last frame's, or this frame's in the composite
Texture2D<float2> AccumTex : register(t3);               // last frame's accumulation
Texture2D<float3> GlowTex : register(t4);                // last frame's glow
Texture2D<float> PointShadowTex : register(t5);          // the game's point-light shadow atlas
Texture2DArray<float> PointCubeTex : register(t6);       // the game's point-light cube shadow maps
Texture2DArray<float> TerrainShadowTex : register(t7);   // the game's terrain shadows

// Parameter 2: textures written (u0, u1).
RWTexture2D<float4> Output : register(u0);               // this frame's scatter texture, or the game's image
RWTexture2D<float2> AccumOut : register(u1);             // this frame's accumulation

// Parameter 3: the game's constants (b1).
// The global constants for CSCopyGlobals (or, for the developer's lights dump, a block of the
// lighting constants), the lighting constants (with the light list) for CSPickLights. Only the
// rows a pass reads need to be bound.
cbuffer GameGlobals : register(b1) {
  float4 GameRows[3520];
};

// Parameter 4: raw buffer written (u2).
// The globals buffer (or a lights dump buffer) of CSCopyGlobals, the lights buffer of
// CSPickLights and CSComposite, the haze sums of CSScatter.
RWByteAddressBuffer GlobalsOut : register(u2);

// Parameter 5: glow written (u3).
RWTexture2D<float3> GlowOut : register(u3);              // this frame's glow

// Parameter 6: the game's terrain rows (b2).
cbuffer GameTerrainRows : register(b2) {
  float4 TerrainRows[64];
};

// Parameter 7: the layout's static sampler (nothing is bound to it at a dispatch).
SamplerState PointClamp : register(s0);                  // the nearest texel, coordinates clamped to the edges

// ---- [SEC:COMMON] Depth, the camera, last frame's camera, luminance -------------------------
// Contract: uv is a texture coordinate of the scene's part of the image, 0 to 1 both ways. The
// depth is reversed (1 near, 0 the sky) and read at render resolution through DepthRect.
// RelativePosition is relative to CameraPos; at depth 0 its w is 0, so callers that want the
// sky's direction pass SKY_DEPTH instead (its length then means nothing). CSScatter and
// CSComposite both carry a point into last frame's camera (RelativeToPreviousCamera, PreviousUv)
// for their blends over frames.

float SceneDepth(float2 uv) {
  int2 at = int2(DepthRect.xy + uv * DepthRect.zw);  // truncated toward zero
  at = clamp(at, int2(0, 0), int2(InputSize.xy) - int2(1, 1));
  return DepthTex.Load(int3(at, 0));
}

float3 RelativePosition(float2 uv, float depth) {
  float4 at = float4(uv.x * 2.0 - 1.0, 1.0 - uv.y * 2.0, depth, 1.0);
  float4 p = float4(dot(InvViewProj[0], at), dot(InvViewProj[1], at), dot(InvViewProj[2], at),
                    dot(InvViewProj[3], at));
  return p.xyz / p.w;
}

float ViewDistance(float2 uv) {
  float depth = SceneDepth(uv);
  return depth <= 0.0 ? SKY_DISTANCE : length(RelativePosition(uv, depth));
}

// Where a point, given relative to this frame's camera, lay relative to last frame's camera.
// The sky is taken by its direction alone: it does not move when the camera does.
float3 RelativeToPreviousCamera(float3 relative, float3 dir, bool sky) {
  return sky ? dir * SKY_DISTANCE : relative + (CameraPos.xyz - PrevCameraPos.xyz);
}

// Last frame's texture coordinate of a point relative to PrevCameraPos; false (uv 0) when the
// point lay behind last frame's camera.
bool PreviousUv(float3 relative, out float2 uv) {
  float4 p = float4(relative, 1.0);
  float4 at = float4(dot(PrevViewProj[0], p), dot(PrevViewProj[1], p), dot(PrevViewProj[2], p),
                     dot(PrevViewProj[3], p));
  uv = float2(0.0, 0.0);
  if (!(at.w > 0.0001)) return false;
  uv = float2(at.x / at.w * 0.5 + 0.5, 0.5 - at.y / at.w * 0.5);
  return true;
}

float Luminance(float3 c) { return dot(c, float3(0.3, 0.59, 0.11)); }

// Values blended over frames are rounded here before they are stored. A history that keeps 0.97
// of last frame's value moves by less than a unit of its last place a frame near where it
// settles, so the store's own rounding would decide where it settles: a device that rounds toward
// zero (lavapipe) drifts it down a percent or more, one that rounds to nearest stalls it within
// about a percent. Rounded up or down to one of the two neighbouring values of the narrower
// float, with the chance that keeps the mean exact, the value is then one the store keeps as it
// is, whatever the device's rounding.
// Pitfall: below the narrower float's smallest normal value (2^-14) the rounding here is finer
// than its grid, and the store rounds as the device does; the error there is under 2^-24.
static const uint HALF_DROPPED_BITS = 13u;    // a 16-bit float keeps 10 of the 23 mantissa bits
static const uint R11G11_DROPPED_BITS = 17u;  // the 11-bit floats keep 6
static const uint B10_DROPPED_BITS = 18u;     // the 10-bit float keeps 5

// A number in 0 to 1 for a texel, a new one each frame: over frames its values spread evenly.
float StoreDither(uint2 texel) {
  return frac(frac(float(texel.y) * 0.06711056 + float(texel.x) * 0.00583715) * 52.9829189 +
              float(Frame.x % 4096u) * 0.7548777);
}

// v (0 or more) rounded to `dropped` fewer mantissa bits: up where dither is below its fraction
// of the step from the value toward zero to the next one.
float Dithered(float v, uint dropped, float dither) {
  uint below = asuint(v) & ~((1u << dropped) - 1u);
  float down = asfloat(below);
  float up = asfloat(below + (1u << dropped));
  return v - down > dither * (up - down) ? up : down;
}

// ---- [SEC:SUN-SHADOWS] The sun's cascades ---------------------------------------------------
// Contract: a cascade position is (shadow-map u, v, depth 0 near the sun to 1 far). Visibility is
// 1 lit to 0 in shadow; a point in no cascade, or only in cascades not seen yet, is lit. Cascade
// 0 is blended bilinearly; the coarser ones need all four texels lit, since one of their texels
// is as thick as a wall and a blend would let light through thin walls.

static const float MAX_BIAS_METRES = 0.1;     // metres of a cascade's depth: the most the shadow bias spans

float3 CascadePosition(uint c, float3 world) {
  float4 w = float4(world, 1.0);
  return float3(dot(Cascades[c * 4u], w) * 0.5 + 0.5, dot(Cascades[c * 4u + 1u], w) * -0.5 + 0.5,
                dot(Cascades[c * 4u + 2u], w));
}

bool InCascade(uint c, float3 sp) {
  return Cascades[c * 4u + 3u].w > 0.5 && sp.x > 0.002 && sp.x < 0.998 && sp.y > 0.002 && sp.y < 0.998 &&
         sp.z > 0.0 && sp.z < 1.0;
}

// The shadow bias of cascade c in its depth units: Params.z, but never more than MAX_BIAS_METRES.
float CascadeBias(uint c) { return min(Params.z, MAX_BIAS_METRES * length(Cascades[c * 4u + 2u].xyz)); }

// The four texels around the point come in one Gather, taken at the corner they share: there the
// texture unit picks the same four whatever its rounding of the coordinates, so they are the ones
// the weights f were worked out for (at a point near a texel's edge the rounding would pick the
// neighbours'). At the map's edges the sampler clamps each texel to the map.
// ShadowTestAt takes the point in texels, texel n's centre at n (the cascade position times the
// map's size, less a half), and its depth less the bias.
float ShadowTestAt(uint c, float2 texel, float z) {
  float2 size = float2(InputSize.zw);
  float2 base = floor(texel);
  float2 f = texel - base;
  float4 stored = ShadowTex.GatherRed(PointClamp, float3((base + 1.0) / size, float(c)));
  float4 lit = step(z, stored);  // lit where z <= stored: x (0, 1), y (1, 1), z (1, 0), w (0, 0) of the four
  if (c == 0u) return lerp(lerp(lit.w, lit.z, f.x), lerp(lit.x, lit.y, f.x), f.y);
  return min(min(lit.x, lit.y), min(lit.z, lit.w));
}

float ShadowTestBiased(uint c, float3 sp, float bias) {
  return ShadowTestAt(c, sp.xy * float2(InputSize.zw) - 0.5, sp.z - bias);
}

float ShadowTest(uint c, float3 sp) { return ShadowTestBiased(c, sp, CascadeBias(c)); }

// The first cascade is found before the one shadow test, so that the four reads are made once.
float SunlitPoint(float3 world) {
  uint cascade = 4u;
  float3 sp = float3(0.0, 0.0, 0.0);
  [unroll] for (int c = 3; c >= 0; --c) {
    float3 p = CascadePosition(uint(c), world);
    if (InCascade(uint(c), p)) {
      cascade = uint(c);
      sp = p;
    }
  }
  if (cascade >= 4u) return 1.0;
  return ShadowTest(cascade, sp);
}

// As SunlitPoint, for the point at fraction t of a ray whose cascade positions at its start (a)
// and end (b) are given: the cascades are orthographic, so positions move linearly along a ray.
float RayVisibility(float t, float3 a[4], float3 b[4]) {
  uint cascade = 4u;
  float3 sp = float3(0.0, 0.0, 0.0);
  [unroll] for (int c = 3; c >= 0; --c) {
    float3 p = lerp(a[c], b[c], t);
    if (InCascade(uint(c), p)) {
      cascade = uint(c);
      sp = p;
    }
  }
  if (cascade >= 4u) return 1.0;
  return ShadowTest(cascade, sp);
}

// ---- [SEC:TERRAIN-SHADOWS] The game's terrain shadows ---------------------------------------
// Contract: TerrainRows (b2) are read only when Terrain.x is set, and only the levels that the
// terrain shadows have a layer for are looked at (a point in no such level is lit). The game
// works its terrain shadows out for the sun; by night this light is the moon, and when the moon
// stands on the other side they are not this light's shadows. TerrainLevels is the same for every
// point of a frame, so a march asks for it once and passes it to TerrainVisibilityAt, with the
// point's distance across the ground.

bool TerrainShadowsForOurLight() {
  float2 sun = SunDir.xy;
  float sunLength2 = dot(sun, sun);
  if (sunLength2 < 0.0025) return true;
  float2 axis = TerrainRows[42].xy;
  float axisLength2 = dot(axis, axis);
  return axisLength2 > 0.0 && dot(axis, sun) * rsqrt(axisLength2 * sunLength2) < -0.5;
}

// The number of terrain-shadow levels that apply to this frame's light; 0 when none do. The
// game's count is held to the layers the terrain shadows have: a level past them would read 0,
// a full shadow, where the game has none.
uint TerrainLevels() {
  if (Terrain.x <= 0.5) return 0u;
  if (!TerrainShadowsForOurLight()) return 0u;
  uint width, height, layers;
  TerrainShadowTex.GetDimensions(width, height, layers);
  return min(min(asuint(TerrainRows[34].x), 8u), layers);
}

// As TerrainVisibilityOf, with the point's distance from the camera across the ground given.
float TerrainVisibilityAt(float3 p, float dist, uint levels) {
  if (levels == 0u) return 1.0;
  if (!(dist < TerrainRows[35].x)) return 1.0;
  [loop] for (uint i = 0u; i < levels; ++i) {
    float2 d = p.xy - TerrainRows[37u + i].xy;
    float u = dot(d, TerrainRows[42u + i].xy);
    float v = dot(d, TerrainRows[42u + i].zw);
    if (u > 0.0 && u < 1.0 && v > 0.0 && v < 1.0) {
      float stored = TerrainShadowTex.SampleLevel(PointClamp, float3(u, v, float(i)), 0.0);  // the texel (u, v) lies in
      float height = TerrainRows[36].x - 0.1 + stored * TerrainRows[35].w;  // the sun is hidden below it
      float sharpness = TerrainRows[34].z / max(1.0, TerrainRows[34].w * dist);
      float hidden = saturate((height - p.z) * sharpness);
      float fade = saturate((TerrainRows[35].y + dist) * TerrainRows[35].z);
      return 1.0 - hidden * (1.0 - fade);
    }
  }
  return 1.0;
}

float TerrainVisibilityOf(float3 p, uint levels) { return TerrainVisibilityAt(p, length(p.xy - CameraPos.xy), levels); }

float TerrainVisibility(float3 p) { return TerrainVisibilityOf(p, TerrainLevels()); }

// ---- [SEC:SCATTER] CSScatter ----------------------------------------------------------------
// One thread per light texel: the sunlit haze along the view ray, blended with last frame's at
// the same point of the world. Texel: r sunlit haze, g transmittance, b view distance (metres,
// SKY_DISTANCE for the sky), a the haze as if all of it were sunlit. The pass also adds the
// frame's haze sums (GlobalsOut, only while Params.w is set): sunlit haze by the cascades and all
// haze, in 256ths, then the sunlit and the tested open-air points around the camera.

static const uint OPEN_POINTS = 64u;          // points tested around the camera for the open-air share
static const float OPEN_NEAR = 2.5;           // metres: the first 32 open-air points
static const float OPEN_FAR = 5.0;            // metres: the other 32
static const float SUM_SCALE = 256.0;         // the haze sums count in 256ths of a texel's haze

groupshared uint SunlitCount;  // the group's sunlit haze by the cascades, in 256ths
groupshared uint HazeCount;    // the group's haze as if all sunlit, in 256ths
groupshared uint OpenCount;    // open-air points found sunlit (group (0, 0) only)

// Interleaved gradient noise (Jimenez 2014) of a pixel position.
float GradientNoise(float2 pixel) { return frac(52.9829189 * frac(pixel.x * 0.06711056 + pixel.y * 0.00583715)); }

// The stretch of a ray that lies inside cascade c, as fractions of the ray (x where it enters,
// y where it leaves, both excluded; x >= y when it never does), from the cascade positions of
// the ray's start a and end b: the positions move linearly along the ray, so InCascade of
// lerp(a, b, t) holds for t strictly between the two.
float2 CascadeSpan(uint c, float3 a, float3 b) {
  float2 span = float2(-1e30, 1e30);
  if (!(Cascades[c * 4u + 3u].w > 0.5)) return float2(2.0, -1.0);
  float3 low = float3(0.002, 0.002, 0.0);
  float3 high = float3(0.998, 0.998, 1.0);
  float3 d = b - a;
  [unroll] for (uint k = 0u; k < 3u; ++k) {
    if (d[k] != 0.0) {
      float inv = 1.0 / d[k];
      float t0 = (low[k] - a[k]) * inv;
      float t1 = (high[k] - a[k]) * inv;
      span = float2(max(span.x, min(t0, t1)), min(span.y, max(t0, t1)));
    } else if (!(a[k] > low[k] && a[k] < high[k])) {
      span = float2(2.0, -1.0);
    }
  }
  return span;
}

// The height at and above which the terrain hides none of the sun (the terrain shadows store
// 0 to 1 of their height range), or 1e30 when no height is known to be above every shadow.
float TerrainTop(uint levels) {
  if (levels == 0u) return -1e30;  // no levels: nothing is hidden anywhere
  if (!(TerrainRows[34].z >= 0.0)) return 1e30;
  return TerrainRows[36].x - 0.1 + max(TerrainRows[35].w, 0.0);
}

// One march from the camera along dir: (sunlit haze, transmittance, all haze, sunlit haze by the
// cascades alone). The steps start at jitter (0 to 1) of a step's length. a and b are the ray's
// cascade positions at its start and end, spans the stretches inside each cascade (CascadeSpan):
// the cascade that decides a step is chosen again only where the ray crosses a cascade's edge.
// The medium's height falloff is the same factor from step to step, so it is carried along.
float4 MarchRay(float3 dir, float marchLength, float3 a[4], float3 b[4], float2 spans[4], float jitter, uint steps) {
  float ds = marchLength / float(steps);
  uint levels = TerrainLevels();
  float top = TerrainTop(levels);  // above it the terrain hides nothing
  float transmittance = 1.0;
  float light = 0.0;
  float lightLit = 0.0;
  float lightCascades = 0.0;
  // exp(-h / Fog.y) at the first step and from one step to the next, h the height above the
  // camera; below 60 m under the camera the medium no longer thickens.
  float falloff = exp(-(dir.z * (jitter / float(steps)) * marchLength) / Fog.y);
  float falloffStep = exp(-(dir.z * marchLength / float(steps)) / Fog.y);
  float falloffCap = exp(60.0 / Fog.y);
  float biases[4];
  [unroll] for (uint k = 0u; k < 4u; ++k) biases[k] = CascadeBias(k);
  uint cascade = 4u;      // the cascade that decides, 4 none
  float change = -1.0;    // the fraction of the ray at which that may change
  // The deciding cascade's position of the point as ShadowTestAt takes it (in texels, the depth
  // less the bias): start at the ray's start, growing by slope along it.
  float3 start = float3(0.0, 0.0, 0.0);
  float3 slope = float3(0.0, 0.0, 0.0);
  float3 texels = float3(float2(InputSize.zw), 1.0);
  float dt = 1.0 / float(steps);
  float t = jitter * dt;
  float heightSlope = dir.z * marchLength;                 // the point's height above the camera is t times it
  float groundSlope = length(dir.xy) * marchLength;        // its distance across the ground, the same
  [loop] for (uint i = 0u; i < steps; ++i) {
    if (t >= change) {
      cascade = 4u;
      change = 2.0;
      float3 from = float3(0.0, 0.0, 0.0);
      float3 to = float3(0.0, 0.0, 0.0);
      float bias = 0.0;
      [unroll] for (int c = 3; c >= 0; --c) {
        float2 span = spans[c];
        if (span.x < t && t < span.y) {
          cascade = uint(c);
          from = a[c];
          to = b[c];
          bias = biases[c];
        }
        if (span.x >= t) change = min(change, span.x);
        if (span.y >= t) change = min(change, span.y);
      }
      start = from * texels - float3(0.5, 0.5, bias);
      slope = (to - from) * texels;
    }
    float height = Fog.y > 0.0 ? min(falloff, falloffCap) : max(falloff, falloffCap);
    falloff *= falloffStep;
    float sigma = Fog.x * height;
    float s = exp(-sigma * ds);
    float scattered = transmittance * (1.0 - s);
    float visibility = 1.0;
    if (cascade < 4u) {
      float3 at = start + slope * t;
      visibility = ShadowTestAt(cascade, at.xy, at.z);
    }
    float cascades = scattered * visibility;
    float z = CameraPos.z + heightSlope * t;
    float terrain = 1.0;
    if (cascades > 0.0 && z < top)
      terrain = TerrainVisibilityAt(float3(CameraPos.xy + dir.xy * (t * marchLength), z), groundSlope * t, levels);
    light += cascades * terrain;
    lightCascades += cascades;
    lightLit += scattered;
    transmittance *= s;
    t += dt;
  }
  return float4(light, transmittance, lightLit, lightCascades);
}

// The light of one texel; sunlitHaze and allHaze are this frame's march alone, for the sums.
float4 Scatter(uint2 texel, out float sunlitHaze, out float allHaze) {
  float2 lightSize = float2(OutputSize.zw);
  float2 uv = (float2(texel) + 0.5) / lightSize;
  float depth = SceneDepth(uv);
  bool sky = depth <= 0.0;
  float3 farPoint = RelativePosition(uv, sky ? SKY_DEPTH : depth);
  float viewDistance = sky ? SKY_DISTANCE : length(farPoint);
  float3 dir = normalize(farPoint);
  float marchLength = min(viewDistance, March.x);

  float3 a[4];
  float3 b[4];
  float2 spans[4];
  float3 rayEnd = CameraPos.xyz + dir * marchLength;
  [unroll] for (uint c = 0u; c < 4u; ++c) {
    a[c] = CascadePosition(c, CameraPos.xyz);
    b[c] = CascadePosition(c, rayEnd);
    spans[c] = CascadeSpan(c, a[c], b[c]);
  }
  uint steps = uint(clamp(int(March.y), 4, 128));
  // A different start each frame, stepping by the golden ratio: over frames the steps fill the ray.
  float jitter = frac(GradientNoise(float2(texel)) + float(Frame.x % 1024u) * 0.618034);

  // Last frame's light at the same point, bilinear by hand over the texels that saw it at the
  // same distance (a texel that saw something nearer or farther is left out).
  float4 history = float4(0.0, 0.0, 0.0, 0.0);
  float weight = 0.0;
  float2 previousUv = uv;
  if (Frame.y != 0u) {
    float3 relative = RelativeToPreviousCamera(farPoint, dir, sky);
    float expected = sky ? SKY_DISTANCE : length(relative);
    // Beyond a texel outside the texture every texel is skipped; the test also keeps the
    // integer conversion below in range.
    if (PreviousUv(relative, previousUv) && all(abs(previousUv - 0.5) < 1.0)) {
      float2 at = previousUv * lightSize - 0.5;
      float2 base = floor(at);
      float2 f = at - base;
      [unroll] for (uint k = 0u; k < 4u; ++k) {
        int2 texelAt = int2(base) + int2(int(k & 1u), int(k >> 1u));
        if (any(texelAt < int2(0, 0)) || texelAt.x >= int(OutputSize.z) || texelAt.y >= int(OutputSize.w)) continue;
        float4 last = ScatterTex.Load(int3(texelAt, 0));
        float w = ((k & 1u) != 0u ? f.x : 1.0 - f.x) * ((k >> 1u) != 0u ? f.y : 1.0 - f.y);
        if (!(abs(last.b - expected) < 0.05 * expected + 1.0)) w = 0.0;
        history += last * w;
        weight += w;
      }
    }
  }

  float4 marched = MarchRay(dir, marchLength, a, b, spans, jitter, steps);
  // Air just come into view has no history to even out its noise: march again, half a step on.
  if (weight < 0.5) marched = (marched + MarchRay(dir, marchLength, a, b, spans, frac(jitter + 0.5), steps)) * 0.5;
  sunlitHaze = marched.w;
  allHaze = marched.z;

  float4 result = float4(marched.x, marched.y, viewDistance, marched.z);
  if (weight > 0.05) {
    history /= weight;
    float moved = length((previousUv - uv) * lightSize);  // in light texels
    float keep = lerp(0.97, 0.9, saturate(moved)) * saturate(weight);
    result.r = lerp(result.r, history.r, keep);
    result.g = lerp(result.g, history.g, keep);
    result.a = lerp(result.a, history.a, keep);
  }
  return result;
}

[numthreads(8, 8, 1)]
void CSScatter(uint3 id : SV_DispatchThreadID, uint3 group : SV_GroupID, uint index : SV_GroupIndex) {
  bool sums = Params.w > 0.5;
  if (index == 0u) {
    SunlitCount = 0u;
    HazeCount = 0u;
    OpenCount = 0u;
  }
  GroupMemoryBarrierWithGroupSync();

  // How open the place around the camera is: points on the upper half of two spheres (the
  // ground is not in the cascades), spread by the golden angle.
  if (sums && group.x == 0u && group.y == 0u && index < OPEN_POINTS) {
    uint k = index % 32u;
    float z = 0.15 + 0.85 * (float(k) + 0.5) / 32.0;
    float angle = float(k) * 2.39996323;
    float r = sqrt(1.0 - z * z);
    float3 direction = float3(r * cos(angle), r * sin(angle), z);
    float3 p = CameraPos.xyz + direction * (index < 32u ? OPEN_NEAR : OPEN_FAR);
    if (SunlitPoint(p) > 0.5) InterlockedAdd(OpenCount, 1u);
  }

  if (id.x < OutputSize.z && id.y < OutputSize.w) {
    float sunlitHaze;
    float allHaze;
    float4 light = Scatter(id.xy, sunlitHaze, allHaze);
    float dither = StoreDither(id.xy);
    Output[id.xy] = float4(Dithered(light.r, HALF_DROPPED_BITS, dither), Dithered(light.g, HALF_DROPPED_BITS, dither),
                           light.b, Dithered(light.a, HALF_DROPPED_BITS, dither));
    if (sums) {
      InterlockedAdd(SunlitCount, uint(saturate(sunlitHaze) * SUM_SCALE + 0.5));
      InterlockedAdd(HazeCount, uint(saturate(allHaze) * SUM_SCALE + 0.5));
    }
  }
  GroupMemoryBarrierWithGroupSync();

  if (sums && index == 0u) {
    GlobalsOut.InterlockedAdd(0u, SunlitCount);
    GlobalsOut.InterlockedAdd(4u, HazeCount);
    if (group.x == 0u && group.y == 0u) {
      GlobalsOut.InterlockedAdd(8u, OpenCount);
      GlobalsOut.InterlockedAdd(12u, OPEN_POINTS);
    }
  }
}

// ---- [SEC:LIGHTS] CSPickLights --------------------------------------------------------------
// One group of 512 threads turns the game's light list, which changes from frame to frame, into
// a steady one. It keeps 64 tracked lights in the lights buffer, follows each into this frame's
// list (a fire sways and breathes, so a light may move and change its radius a little), keeps a
// lost one while its fire's other light is still listed and its atlas places are free, lets the
// others fade, takes new lights into empty places best first (or in place of a much weaker one),
// and hands the 32 that matter most for the camera to the composite pass, with their shadow
// records and how they moved.
//
// Contract: b1 holds the game's lighting constants (GameRows, the light list) and u2 the lights
// buffer, which this pass both reads (last frame's tracked lights) and writes. Params.y set means
// the buffer was just made: every place starts empty. Every phase ends with a group barrier
// before the next reads what it wrote; the barriers stand in uniform control flow, so no thread
// may leave the pass early. Only thread 0 fills places, so no two threads write one place.
// Pitfall: the game's rows are read unchecked, so every test is written so that a NaN fails it.

// The game's light list in its lighting constants (GameRows).
static const uint LIGHT_COUNT_ROW = 67u;      // y: the number of lights, as an unsigned integer
static const uint FIRST_LIGHT_ROW = 98u;      // light l starts at row 98 + 10 l
static const uint LIGHT_ROWS = 10u;
static const uint MAX_GAME_LIGHTS = 342u;     // the most the rows hold: a larger count reads these

// Following the game's lights.
static const uint PICK_THREADS = 512u;        // one group; also the scores sorted
static const uint TRACK_NONE = 0xFFFFFFFFu;   // not in the game's list this frame
static const uint LIGHT_LOST = 512u;          // a tracked light that found no free light of the game's
static const float MATCH_METRES = 1.0;        // how far a light may move in a frame and still be ours
static const float MATCH_RADIUS = 0.5;        // how much of our radius its radius may change by
static const float FOLLOW = 0.3;              // how far our colour moves toward the game's each frame
static const float FADE = 0.93;               // a missing light's colour is kept by this each frame
static const float FADED_FRAMES = 60.0;       // missing frames after which it is let go
static const float START = 0.6;               // a new light starts at this share of its colour
static const float SPOT_MARK = 1000.0;        // added to a spot light's missing-frames count
static const uint REPLACE_TRIES = 8u;         // new lights a frame that may push out a weak one
static const float MIN_LUMINANCE = 1.5;       // the game's white helper lights (1, 1, 1) light no fire
static const float GLOW_REFERENCE = 40.0;     // a lantern's luminance: its glow colour is its own
static const float GLOW_EVENING = 0.75;       // how much of the brightness gap the glow evens out
static const float GLOW_MOST_BOOST = 3.0;     // the most a dim light's glow colour is raised

groupshared float PickScore[PICK_THREADS];  // the scores being sorted (largest first)
groupshared uint PickIndex[PICK_THREADS];   // the light (game's or tracked) of each score
groupshared uint PickClaim[PICK_THREADS];   // per game light: the best claim of a tracked light, 0 none
groupshared float4 TrackLight[TRACKED];     // position xyz, radius w (0: the place is empty)
groupshared float4 TrackColour[TRACKED];    // colour rgb; w frames since last listed (+ SPOT_MARK: spot)
groupshared uint TrackFound[TRACKED];       // the game's light it follows this frame, or TRACK_NONE
groupshared float3 TrackMotion[TRACKED];    // how far it moved since last frame
groupshared uint4 TrackShadowA[TRACKED];    // shadow record: atlas places of faces 0 to 3
groupshared uint4 TrackShadowB[TRACKED];    // places of faces 4 and 5, faces' scale bits, flags
groupshared float TrackScore[TRACKED];      // LightScore of each, negative taken as 0 (0 empty)

uint GameLightRow(uint l) { return FIRST_LIGHT_ROW + l * LIGHT_ROWS; }
bool IsSpot(uint l) { return (asuint(GameRows[GameLightRow(l) + 3u].w) & 1u) != 0u; }

// How well one of the game's lights (its row 0, p) fits one of ours: the lower the better; 1e30
// when it cannot be the same light. A fire is often a large light with shadows and a small spot
// light in one place: the spot test keeps ours from jumping between the two.
float MatchCost(float4 p, bool pSpot, float4 ours, bool oursSpot) {
  float3 d = p.xyz - ours.xyz;
  float distance2 = dot(d, d);
  float radiusChange = p.w - ours.w;
  if (pSpot == oursSpot && abs(radiusChange) < MATCH_RADIUS * ours.w && distance2 < MATCH_METRES * MATCH_METRES)
    return distance2 + radiusChange * radiusChange;
  return 1e30;
}

// How much a light of position and radius p and this colour matters to the camera; -1 when it
// may not glow at all (no radius, the game's white helper lights, too far away, not finite).
float LightScore(float4 p, float3 colour) {
  float luminance = Luminance(colour);
  float beyond = length(p.xyz - CameraPos.xyz) - p.w;  // metres from the camera to its sphere
  if (p.w > 0.0 && p.w < 100.0 && luminance > MIN_LUMINANCE && luminance < 1e6 && beyond < 120.0) {
    float gap = max(beyond, 1.0);
    return luminance * p.w * p.w / (gap * gap);
  }
  return -1.0;
}

// The colour a light glows with: its own, evened out toward a lantern's brightness (the game's
// lights differ five to ten times), a dim one raised at most GLOW_MOST_BOOST times.
float3 GlowColour(float3 c) {
  float luminance = max(Luminance(c), 0.001);
  return c * min(pow(GLOW_REFERENCE / luminance, GLOW_EVENING), GLOW_MOST_BOOST);
}

// The shadow record of game light l: zero for a spot light (its shadows are read otherwise) and
// for a light without shadows.
void ShadowsOf(uint l, out uint4 a, out uint4 b) {
  l = min(l, MAX_GAME_LIGHTS - 1u);
  uint row = GameLightRow(l);
  float4 settings = GameRows[row + 5u];  // y faces' scale (bits), z atlas shadows, w darkness
  float4 cube = GameRows[row + 6u];      // x a cube shadow map, y which cube
  uint kinds = (settings.z > 0.0 ? 1u : 0u) | (cube.x > 0.0 ? 2u : 0u);
  uint which = min(asuint(cube.y), 255u);
  uint darkness = uint((settings.w > 0.0 ? min(settings.w, 1.0) : 0.0) * 255.0 + 0.5);
  a = uint4(0u, 0u, 0u, 0u);
  b = uint4(0u, 0u, 0u, 0u);
  if (kinds == 0u) return;
  if (!IsSpot(l)) {
    a = asuint(GameRows[row + 7u]);
    b = uint4(asuint(GameRows[row + 8u].x), asuint(GameRows[row + 8u].y), asuint(settings.y),
              kinds | (which << 8u) | (darkness << 16u));
  }
}

// Two atlas places overlap: both have a size and their squares (ends excluded) meet.
bool PlacesOverlap(uint p, uint q) {
  uint ps = (p >> 20u) & 1023u;
  uint qs = (q >> 20u) & 1023u;
  uint px = p & 1023u, py = (p >> 10u) & 1023u;
  uint qx = q & 1023u, qy = (q >> 10u) & 1023u;
  return ps != 0u && qs != 0u && px < qx + qs && qx < px + ps && py < qy + qs && qy < py + ps;
}

// The square around every place of six that has a size: (x, y) low, (z, w) high, ends excluded.
// Two lights whose squares do not meet have no places that overlap.
uint4 PlacesBounds(uint places[6]) {
  uint4 bounds = uint4(0xFFFFFFFFu, 0xFFFFFFFFu, 0u, 0u);
  [unroll] for (uint f = 0u; f < 6u; ++f) {
    uint size = (places[f] >> 20u) & 1023u;
    if (size != 0u) {
      uint x = places[f] & 1023u, y = (places[f] >> 10u) & 1023u;
      bounds = uint4(min(bounds.xy, uint2(x, y)), max(bounds.zw, uint2(x + size, y + size)));
    }
  }
  return bounds;
}

bool AnyPlaceOverlaps(uint ours[6], uint4 oursBounds, uint theirs[6]) {
  uint4 bounds = PlacesBounds(theirs);
  if (!(bounds.x < oursBounds.z && oursBounds.x < bounds.z && bounds.y < oursBounds.w && oursBounds.y < bounds.w))
    return false;
  bool overlap = false;
  [unroll] for (uint f = 0u; f < 6u; ++f) {
    [unroll] for (uint g = 0u; g < 6u; ++g) overlap = overlap || PlacesOverlap(ours[f], theirs[g]);
  }
  return overlap;
}

// A tracked light missing from the list keeps its shadows while its fire's other light is still
// listed within MATCH_METRES and no listed light with atlas shadows uses any of its places.
bool KeepsItsShadows(float3 position, uint4 a, uint4 b, uint count) {
  bool near = false;
  [loop] for (uint l = 0u; l < count && !near; ++l) {
    float3 d = GameRows[GameLightRow(l)].xyz - position;
    near = dot(d, d) < MATCH_METRES * MATCH_METRES;
  }
  if (!near) return false;
  uint ours[6] = {a.x, a.y, a.z, a.w, b.x, b.y};
  uint4 oursBounds = PlacesBounds(ours);
  [loop] for (uint m = 0u; m < count; ++m) {
    uint row = GameLightRow(m);
    if (IsSpot(m)) continue;
    if (!(GameRows[row + 5u].z > 0.0)) continue;
    uint4 p = asuint(GameRows[row + 7u]);
    uint2 q = asuint(GameRows[row + 8u].xy);
    uint theirs[6] = {p.x, p.y, p.z, p.w, q.x, q.y};
    if (AnyPlaceOverlaps(ours, oursBounds, theirs)) return false;
  }
  return true;
}

// A tracked light's claim on a game light: brightness above, our index below; unique, never 0.
uint ClaimOf(uint t) {
  float brightness = max(Luminance(TrackColour[t].rgb), 0.0) * 16.0;
  return ((uint(min(brightness, 16777215.0)) << 6u) | t) + 1u;
}

// The game light of lowest MatchCost for tracked light t among the first `count` (the first wins
// a tie); only among those not claimed yet when `unclaimedOnly`. `none` when none fits.
uint BestMatch(uint t, uint count, bool unclaimedOnly, uint none) {
  float4 ours = TrackLight[t];
  bool spot = TrackColour[t].w >= SPOT_MARK;
  float best = 1e29;
  uint found = none;
  [loop] for (uint l = 0u; l < count; ++l) {
    if (unclaimedOnly && PickClaim[l] != 0u) continue;
    float cost = MatchCost(GameRows[GameLightRow(l)], IsSpot(l), ours, spot);
    if (cost < best) {
      best = cost;
      found = l;
    }
  }
  return found;
}

// Tracked place t takes game light l, new: at START of its colour, its shadows, no motion.
void TakeLight(uint t, uint l) {
  uint row = GameLightRow(l);
  TrackLight[t] = GameRows[row];
  TrackColour[t] = float4(GameRows[row + 3u].rgb * START, IsSpot(l) ? SPOT_MARK : 0.0);
  TrackFound[t] = l;
  TrackMotion[t] = float3(0.0, 0.0, 0.0);
  uint4 a, b;
  ShadowsOf(l, a, b);
  TrackShadowA[t] = a;
  TrackShadowB[t] = b;
}

// A sorted candidate at `next` with a score above 0 (the scores end at the first that is not).
bool CandidateLeft(uint next) { return next < PICK_THREADS && PickScore[min(next, PICK_THREADS - 1u)] > 0.0; }

// The 512 (score, index) pairs sorted largest score first, bitonically; every thread of the
// group calls it (it holds group barriers).
void SortScores(uint i) {
  [loop] for (uint k = 2u; k <= PICK_THREADS; k <<= 1u) {
    [loop] for (uint j = k >> 1u; j > 0u; j >>= 1u) {
      uint partner = i ^ j;
      if (partner > i) {
        float mine = PickScore[i];
        float theirs = PickScore[partner];
        if ((mine < theirs) == ((i & k) == 0u)) {
          PickScore[i] = theirs;
          PickScore[partner] = mine;
          uint index = PickIndex[i];
          PickIndex[i] = PickIndex[partner];
          PickIndex[partner] = index;
        }
      }
      GroupMemoryBarrierWithGroupSync();
    }
  }
}

[numthreads(512, 1, 1)]
void CSPickLights(uint3 thread : SV_GroupThreadID) {
  uint i = thread.x;
  uint count = min(asuint(GameRows[LIGHT_COUNT_ROW].y), MAX_GAME_LIGHTS);
  PickClaim[i] = 0u;
  GroupMemoryBarrierWithGroupSync();

  // Ours, followed into the game's list: each raises its claim on the light that fits it best.
  uint claim = 0u;
  if (i < TRACKED) {
    float4 light = float4(0.0, 0.0, 0.0, 0.0);
    float4 colour = float4(0.0, 0.0, 0.0, 0.0);
    uint4 a = uint4(0u, 0u, 0u, 0u);
    uint4 b = uint4(0u, 0u, 0u, 0u);
    if (!(Params.y > 0.5)) {
      light = asfloat(GlobalsOut.Load4(TRACK_BASE + i * 32u));
      colour = asfloat(GlobalsOut.Load4(TRACK_BASE + i * 32u + 16u));
      a = GlobalsOut.Load4(TRACK_SHADOW_BASE + i * 32u);
      b = GlobalsOut.Load4(TRACK_SHADOW_BASE + i * 32u + 16u);
    }
    if (!(light.w > 0.0 && light.w < 100.0) || !all(abs(colour) < 1e6)) {
      light = float4(0.0, 0.0, 0.0, 0.0);
      colour = float4(0.0, 0.0, 0.0, 0.0);
    }
    TrackLight[i] = light;
    TrackColour[i] = colour;
    TrackShadowA[i] = a;
    TrackShadowB[i] = b;
    TrackFound[i] = TRACK_NONE;
    TrackMotion[i] = float3(0.0, 0.0, 0.0);
    if (light.w > 0.0) {
      uint found = BestMatch(i, count, false, TRACK_NONE);
      TrackFound[i] = found;
      if (found != TRACK_NONE) {
        claim = ClaimOf(i);
        InterlockedMax(PickClaim[found], claim);
      }
    }
  }
  GroupMemoryBarrierWithGroupSync();

  // One whose light a brighter one of ours took looks once more, among the unclaimed ones.
  if (i < TRACKED) {
    uint found = TrackFound[i];
    if (found != TRACK_NONE) {
      if (PickClaim[found] != claim) {
        found = BestMatch(i, count, true, LIGHT_LOST);
        TrackFound[i] = found;
        if (found != LIGHT_LOST) InterlockedMax(PickClaim[found], claim);
      }
    }
  }
  GroupMemoryBarrierWithGroupSync();

  // What becomes of each: it follows its light, is let go, is kept, fades, or stays empty.
  if (i < TRACKED) {
    uint found = TrackFound[i];
    float4 light = TrackLight[i];
    bool holds = false;
    if (found < MAX_GAME_LIGHTS) holds = PickClaim[found] == claim;
    if (holds) {
      uint row = GameLightRow(found);
      float4 now = GameRows[row];
      TrackMotion[i] = now.xyz - light.xyz;
      TrackLight[i] = now;
      bool spot = IsSpot(found);
      TrackColour[i] = float4(lerp(TrackColour[i].rgb, GameRows[row + 3u].rgb, FOLLOW), spot ? SPOT_MARK : 0.0);
      uint4 a, b;
      ShadowsOf(found, a, b);
      TrackShadowA[i] = a;
      TrackShadowB[i] = b;
    } else if (found != TRACK_NONE) {
      // Its light went to a brighter one of ours and no other is free: a torch never glows twice.
      TrackFound[i] = TRACK_NONE;
      TrackLight[i] = float4(0.0, 0.0, 0.0, 0.0);
      TrackColour[i] = float4(0.0, 0.0, 0.0, 0.0);
      TrackShadowA[i] = uint4(0u, 0u, 0u, 0u);
      TrackShadowB[i] = uint4(0u, 0u, 0u, 0u);
    } else if (light.w > 0.0) {
      uint4 a = TrackShadowA[i];
      uint4 b = TrackShadowB[i];
      bool kept = false;
      if ((b.w & 3u) != 0u) kept = KeepsItsShadows(light.xyz, a, b, count);
      if (kept) {
        TrackShadowB[i] = uint4(b.xyz, b.w | 4u);
      } else {
        TrackShadowA[i] = uint4(0u, 0u, 0u, 0u);
        TrackShadowB[i] = uint4(0u, 0u, 0u, 0u);
        float4 colour = TrackColour[i];
        colour = float4(colour.rgb * FADE, colour.w + 1.0);
        if (colour.w - (colour.w >= SPOT_MARK ? SPOT_MARK : 0.0) > FADED_FRAMES) {
          TrackLight[i] = float4(0.0, 0.0, 0.0, 0.0);
          colour = float4(0.0, 0.0, 0.0, 0.0);
        }
        TrackColour[i] = colour;
      }
    } else {
      TrackShadowA[i] = uint4(0u, 0u, 0u, 0u);
      TrackShadowB[i] = uint4(0u, 0u, 0u, 0u);
    }
  }
  GroupMemoryBarrierWithGroupSync();

  // New candidates: the game's lights none of ours follows, best first.
  if (i < TRACKED) TrackScore[i] = max(LightScore(TrackLight[i], TrackColour[i].rgb), 0.0);
  PickScore[i] = -1.0;
  if (i < count) {
    if (PickClaim[i] == 0u) {
      uint row = GameLightRow(i);
      PickScore[i] = LightScore(GameRows[row], GameRows[row + 3u].rgb);
    }
  }
  PickIndex[i] = i;
  GroupMemoryBarrierWithGroupSync();
  SortScores(i);

  // Thread 0 alone fills the empty places, then lets a new light push out the weakest of ours
  // when it is more than twice as strong: in a town of a hundred lights, a fire come into view
  // would otherwise wait for a fading one to give up its place.
  if (i == 0u) {
    uint next = 0u;  // the best candidate not placed yet
    [loop] for (uint t = 0u; t < TRACKED; ++t) {
      if (!(TrackLight[t].w > 0.0) && CandidateLeft(next)) {
        TakeLight(t, PickIndex[next]);
        TrackScore[t] = max(LightScore(TrackLight[t], TrackColour[t].rgb), 0.0);
        ++next;
      }
    }
    [loop] for (uint tries = 0u; tries < REPLACE_TRIES; ++tries) {
      if (!CandidateLeft(next)) break;
      uint weakest = 0u;
      float least = 1e30;
      [loop] for (uint w = 0u; w < TRACKED; ++w) {
        if (TrackScore[w] < least) {
          least = TrackScore[w];
          weakest = w;
        }
      }
      if (PickScore[next] <= 2.0 * least) break;
      TakeLight(weakest, PickIndex[next]);
      TrackScore[weakest] = max(LightScore(TrackLight[weakest], TrackColour[weakest].rgb), 0.0);
      ++next;
    }
  }
  GroupMemoryBarrierWithGroupSync();

  if (i < TRACKED) {
    GlobalsOut.Store4(TRACK_BASE + i * 32u, asuint(TrackLight[i]));
    GlobalsOut.Store4(TRACK_BASE + i * 32u + 16u, asuint(TrackColour[i]));
    GlobalsOut.Store4(TRACK_SHADOW_BASE + i * 32u, TrackShadowA[i]);
    GlobalsOut.Store4(TRACK_SHADOW_BASE + i * 32u + 16u, TrackShadowB[i]);
  }

  // Picking for the camera: every light of ours in use, best first; a light still fading in is
  // picked from its first frame.
  PickScore[i] = -1.0;
  if (i < TRACKED) {
    if (TrackLight[i].w > 0.0) PickScore[i] = TrackScore[i] + 0.000001;
  }
  PickIndex[i] = i;
  GroupMemoryBarrierWithGroupSync();
  SortScores(i);

  if (i < PICKED_LIGHTS) {
    uint4 entry = uint4(0u, 0u, 0u, 0u);
    uint4 glow = uint4(0u, 0u, 0u, 0u);
    uint4 a = uint4(0u, 0u, 0u, 0u);
    uint4 b = uint4(0u, 0u, 0u, 0u);
    uint4 motion = uint4(0u, 0u, 0u, 0u);
    if (PickScore[i] > 0.0) {
      uint t = min(PickIndex[i], TRACKED - 1u);
      entry = asuint(TrackLight[t]);
      glow = asuint(float4(GlowColour(TrackColour[t].rgb), 0.0));
      a = TrackShadowA[t];
      b = TrackShadowB[t];
      motion = asuint(float4(TrackMotion[t], 0.0));
    }
    GlobalsOut.Store4(i * 32u, entry);  // a radius of 0 ends the list
    GlobalsOut.Store4(i * 32u + 16u, glow);
    GlobalsOut.Store4(SHADOW_BASE + i * 32u, a);
    GlobalsOut.Store4(SHADOW_BASE + i * 32u + 16u, b);
    GlobalsOut.Store4(MOTION_BASE + i * 16u, motion);
  }
}

// ---- [SEC:COMPOSITE] CSComposite ------------------------------------------------------------
// One thread per pixel of the scene's part of the image (OutputRect), in place on the game's
// image. This frame's light is brought up from the light resolution without bleeding across
// edges, blended over frames against the flicker of the jittered depth, and applied in two
// parts: the shadows in the game's evenly lit haze are taken out, and extra sunlit haze is laid
// on top, with the glow of the game's fires and the dust. March.w picks a developer view
// instead of the look.
// The pass runs in eight steps (CSComposite at the end of [SEC:COMPOSITE-STEPS]), the first
// five divided by group barriers: the group loads the picked lights; each pixel finds its ray
// and depth corners, and the group what its rays span; the group culls the lights and lists
// the dust cells its rays may reach, then marks those that hold a mote (and hashes the lights'
// smoke), then finds their motes; then each pixel brings up its light and blends it over
// frames, adds the glow and the dust, and lays it all on the image.
// Little of a pixel's state lives across the barriers.

// ---- [SEC:COMPOSITE-PICKED-LIGHTS] The lights buffer as CSPickLights leaves it --------------
// Contract: read only while Lights.x is set, when GlobalsOut holds the lights buffer. The picked
// list ends at the first entry whose radius is 0.

float4 PickedLight(uint i) { return asfloat(GlobalsOut.Load4(i * 32u)); }  // position xyz, radius w
float3 PickedColour(uint i) { return asfloat(GlobalsOut.Load4(i * 32u + 16u)).rgb; }
uint4 PickedShadowA(uint i) { return GlobalsOut.Load4(SHADOW_BASE + i * 32u); }        // places of faces 0 to 3
uint4 PickedShadowB(uint i) { return GlobalsOut.Load4(SHADOW_BASE + i * 32u + 16u); }  // faces 4, 5; scale; flags

// An atlas place's corner x, y and its size, in texels (size 0: no place).
float3 AtlasPlace(uint place) {
  return float3(float(place & 1023u), float((place >> 10u) & 1023u), float((place >> 20u) & 1023u)) * 4.0;
}

// ---- [SEC:COMPOSITE-NOISE] Noise of the glow and the dust -----------------------------------
// Contract: Hash3 is a value in 0 to 1 of a point, ValueNoise its trilinear blend between the
// integer lattice around a point (smooth, 0 to 1), Turbulence the glow's moving smoke (1 where
// Lights.z is 0).
// Pitfall: the hash multiplies values up to about 250,000 before it keeps the fraction, so one
// rounding more or less gives another value altogether. Its arithmetic is `precise` (no fused
// multiply-adds), so that every GPU and compiler puts the same motes in the same cells.

float3 HashAxes(float3 p) {
  precise float3 q = frac(p * 0.3183099 + 0.1) * 17.0;
  return q;
}

float HashOfAxes(float3 q) {
  precise float h = frac(q.x * q.y * q.z * (q.x + q.y + q.z));
  return h;
}

float Hash3(float3 p) { return HashOfAxes(HashAxes(p)); }

// The hashes at the eight corners of the lattice cell at i: low those at i.z, high at i.z + 1,
// each (i.x, i.y), (i.x + 1, i.y), (i.x, i.y + 1), (i.x + 1, i.y + 1).
struct CellHashes {
  float4 low;
  float4 high;
};

// The eight corners share their axes: each corner's hash is HashOfAxes of one of two values per
// axis, the same arithmetic as Hash3 at the corner.
CellHashes HashesOfCell(float3 i) {
  float3 q0 = HashAxes(i);
  float3 q1 = HashAxes(i + 1.0);
  CellHashes h;
  h.low = float4(HashOfAxes(float3(q0.x, q0.y, q0.z)), HashOfAxes(float3(q1.x, q0.y, q0.z)),
                 HashOfAxes(float3(q0.x, q1.y, q0.z)), HashOfAxes(float3(q1.x, q1.y, q0.z)));
  h.high = float4(HashOfAxes(float3(q0.x, q0.y, q1.z)), HashOfAxes(float3(q1.x, q0.y, q1.z)),
                  HashOfAxes(float3(q0.x, q1.y, q1.z)), HashOfAxes(float3(q1.x, q1.y, q1.z)));
  return h;
}

// The trilinear blend of a cell's hashes by the smoothed fraction u.
float BlendCell(CellHashes h, float3 u) {
  float low = lerp(lerp(h.low.x, h.low.y, u.x), lerp(h.low.z, h.low.w, u.x), u.y);
  float high = lerp(lerp(h.high.x, h.high.y, u.x), lerp(h.high.z, h.high.w, u.x), u.y);
  return lerp(low, high, u.z);
}

float ValueNoise(float3 x) {
  float3 i = floor(x);
  float3 f = x - i;
  return BlendCell(HashesOfCell(i), f * f * (3.0 - 2.0 * f));
}

// The glow broken up like smoke, rising with time: 1 blended toward 0.25 to 1.75 by Lights.z.
// The smoke's noise is two octaves of ValueNoise: at SmokePosition of a point, and at
// SmokeSecondOctave of that.
float3 SmokePosition(float3 p) { return p * 0.9 - float3(0.0, 0.0, Lights.w * 0.7); }
float3 SmokeSecondOctave(float3 q) { return q * 2.3 + 7.1; }

float Turbulence(float3 p) {
  if (Lights.z == 0.0) return 1.0;  // an even sphere, and no noise to work out
  float3 q = SmokePosition(p);
  float n = ValueNoise(q) * 0.65 + ValueNoise(SmokeSecondOctave(q)) * 0.35;
  return lerp(1.0, 0.25 + 1.5 * n, Lights.z);
}

// ---- [SEC:COMPOSITE-POINT-SHADOWS] Shadows of the game's point lights -----------------------
// Contract: PointShadowAt is how much of a picked light reaches world point p (1 all, 0 in its
// shadow), from the light's shadow record (a, b): the game's atlas place of the cube face that
// p lies in, then its cube shadow map, each only where the record and PointShadow say it is
// bound; the light's darkness scales how much its shadow takes. The game stores distances from
// the light in radii and tests them exponentially; the receiver is taken a little short. A
// place that does not lie inside the atlas, or a cube past the cube maps' layers, is not read:
// the light counts as reaching p there.

static const float SHADOW_SHARPNESS = 144.27;  // the game's exponential shadow test

// The atlas place, face coordinates and depth of the cube face of the atlas that d (from the
// light) lies in.
uint AtlasFace(float3 d, uint4 a, uint4 b, out float2 face, out float depth) {
  float3 m = abs(d);
  if (m.x >= m.y && m.x >= m.z) {
    depth = m.x;
    face = d.x < 0.0 ? float2(d.y, d.z) : float2(-d.y, d.z);
    return d.x < 0.0 ? a.x : a.y;
  }
  if (m.y >= m.z) {
    depth = m.y;
    face = d.y < 0.0 ? float2(-d.x, d.z) : float2(d.x, d.z);
    return d.y < 0.0 ? a.z : a.w;
  }
  depth = m.z;
  face = d.z < 0.0 ? float2(d.x, d.y) : float2(d.x, -d.y);
  return d.z < 0.0 ? b.x : b.y;
}

// The face and its coordinates of the cube map toward direction v, as Direct3D addresses a cube.
uint CubeFace(float3 v, out float2 st, out float major) {
  float3 m = abs(v);
  if (m.x >= m.y && m.x >= m.z) {
    major = m.x;
    st = v.x > 0.0 ? float2(-v.z, -v.y) : float2(v.z, -v.y);
    return v.x > 0.0 ? 0u : 1u;
  }
  if (m.y >= m.z) {
    major = m.y;
    st = v.y > 0.0 ? float2(v.x, v.z) : float2(v.x, -v.z);
    return v.y > 0.0 ? 2u : 3u;
  }
  major = m.z;
  st = v.z > 0.0 ? float2(v.x, -v.y) : float2(-v.x, -v.y);
  return v.z > 0.0 ? 4u : 5u;
}

float PointShadowAt(float3 p, float4 light, uint4 a, uint4 b) {
  float3 d = p - light.xyz;
  float receiver = 0.99 * length(d) / light.w;  // in radii, a little short
  float lit = 1.0;
  if ((b.w & 1u) != 0u && PointShadow.x > 0.5) {
    float2 face;
    float depth;
    uint place = AtlasFace(d, a, b, face, depth);
    float3 at = AtlasPlace(place);  // corner and size, in texels
    uint atlasWidth, atlasHeight;
    PointShadowTex.GetDimensions(atlasWidth, atlasHeight);
    bool inAtlas = at.x + at.z <= float(atlasWidth) && at.y + at.z <= float(atlasHeight);
    if (inAtlas && at.z > 0.0 && (place >> 30u) == 0u && depth > 0.0 && PointShadow.y > 0.0) {
      float2 ndc = face * asfloat(b.z) / max(depth, 0.000001);
      float2 texel = at.xy + float2(ndc.x * 0.5 + 0.5, 0.5 - ndc.y * 0.5) * at.z;
      int2 corner = int2(at.xy);
      int2 held = clamp(int2(texel), corner, corner + int(at.z) - 1);
      float stored = PointShadowTex.Load(int3(held, 0));
      lit = saturate(exp((stored - receiver) * SHADOW_SHARPNESS));
    }
  }
  if ((b.w & 2u) != 0u && PointShadow.z > 0.5) {
    float2 st;
    float major;
    uint face = CubeFace(-d, st, major);
    float2 uv = st / max(major, 0.000001) * 0.5 + 0.5;
    int last = int(PointShadow.w) - 1;
    int2 held = clamp(int2(uv * PointShadow.w), int2(0, 0), int2(last, last));
    uint cubeWidth, cubeHeight, cubeLayers;
    PointCubeTex.GetDimensions(cubeWidth, cubeHeight, cubeLayers);
    uint layer = ((b.w >> 8u) & 255u) * 6u + face;
    if (layer < cubeLayers) {
      float stored = PointCubeTex.Load(int4(held, int(layer), 0));
      lit *= saturate(exp((stored - receiver) * SHADOW_SHARPNESS));
    }
  }
  return 1.0 + float((b.w >> 16u) & 255u) / 255.0 * (lit - 1.0);
}

// ---- [SEC:COMPOSITE-GROUP] What a group of the pass shares ----------------------------------
// Contract: a group of 8 by 8 pixels loads the picked lights once for all of its pixels and
// finds which lights and which dust motes its rays may reach, so that each pixel walks only
// those. Whether the group's tiles hold what it finds is decided alike by every thread of the
// group: where they would not (a picture of an unusual size or field of view), each pixel walks
// its own dust cells, with the same result.
// Pitfall: CSComposite's group barriers stand in uniform control flow: every thread of a group,
// inside the scene's part of the image or not, runs every phase to the end.

static const uint TILE_CELLS = 160u;   // dust cells a group looks into
static const uint TILE_MOTES = 32u;    // dust motes a group's rays may pass
static const uint PIECE_CELLS = 8u;    // dust cells a thread's piece of the group's rays may come near
static const uint GROUP_CENTRE = 36u;  // the group's pixel (4, 4)
static const uint DEPTH_TILE = 9u;     // depth texels the group's corners span each way (a depth no finer than the image)

groupshared float4 TileLight[PICKED_LIGHTS];                  // picked lights: position xyz, radius w
groupshared float4 TileLightColour[PICKED_LIGHTS];            // glow colour rgb, w the medium at its height
groupshared uint4 TileLightShadowA[PICKED_LIGHTS];            // their shadow records
groupshared uint4 TileLightShadowB[PICKED_LIGHTS];
groupshared float3 TileLightMotion[PICKED_LIGHTS];            // their motion since last frame
groupshared float3 TileSmokeCell[PICKED_LIGHTS * 2u];         // per light and octave of its smoke: the lattice cell
groupshared float4 TileSmokeHash[PICKED_LIGHTS * 4u];         // and that cell's CellHashes: low, then high
groupshared float3 TileCell[TILE_CELLS];                      // dust cells near the group's rays
groupshared float4 TileMoteCentre[TILE_MOTES];                // their motes: centre xyz, radius w
groupshared float3 TileMoteLook[TILE_MOTES];                  // spin, phase, and 0
groupshared float3 TileMoteCell[TILE_MOTES];                  // the mote's cell
groupshared float3 TileAxis;        // the ray through the middle of the group
groupshared uint TileOpening;       // asuint: 1 minus the least cosine between TileAxis and a pixel's ray
groupshared uint TileGlowFar;       // asuint: the farthest depth corner of a pixel
groupshared uint TileCentreFar;     // asuint: the farthest depth corner of the group's centre pixel (0: none)
groupshared uint TileDustFar;       // asuint: the farthest a pixel's dust reaches (0 when none)
groupshared uint TilePixelAngle;    // asuint: the largest angle a pixel spans
groupshared uint TileLightCount;    // picked lights that glow: before the first of radius 0, at most Frame.w (0 all)
groupshared uint TileLightMask;     // bit i: light i may meet one of the group's rays
groupshared uint TileKeptCount;     // lights in TileLightMask
groupshared uint TileKept[PICKED_LIGHTS];                     // their indices, in no order
groupshared uint TileCellCount;     // dust cells found (more than TILE_CELLS: the tile overflowed)
groupshared uint TileHeld[TILE_CELLS];                        // the listed cells that hold a mote
groupshared uint TileHeldCount;     // their number
groupshared uint TileMoteCount;     // dust motes found
groupshared uint TileDustWalk;      // not 0: each pixel walks its own dust cells
groupshared float3 TileDepth[DEPTH_TILE * DEPTH_TILE];        // DepthTexelAt of the texels from the group's first corner on

// A depth texel (clamped to the texture): its depth, its distance (SKY_DISTANCE for the sky)
// and 1 / (5 % of its distance + half a metre), how fast a mismatch of distance weighs less.
float3 DepthTexelAt(int2 at) {
  float d = DepthTex.Load(int3(at, 0));
  float2 cornerUv = (float2(at) + 0.5 - DepthRect.xy) / DepthRect.zw;
  float distance = d <= 0.0 ? SKY_DISTANCE : length(RelativePosition(cornerUv, d));
  return float3(d, distance, 1.0 / (0.05 * distance + 0.5));
}

int2 ClampedTexel(int2 at, uint2 size) { return clamp(at, int2(0, 0), int2(size) - int2(1, 1)); }

// Where the pixel at id of OutputRect lies in the depth, in texels: its depth corners are the 2x2
// from the floor. Where the depth has the image's own grid (no upscaler) each pixel sits on its
// depth texel: its position is worked out without the rounding of uv, so that the other three
// corners weigh exactly 0.
float2 DepthPlaceOf(uint2 id) {
  bool ownGrid = all(DepthRect == OutputRect);
  float2 uv = (float2(id) + 0.5) / OutputRect.zw;
  return ownGrid ? float2(id) + DepthRect.xy : DepthRect.xy + uv * DepthRect.zw - 0.5;
}

// Step 1: the group's depth texels, DEPTH_TILE square from `first`, the first corner of its first
// pixel (each clamped to the texture, as a pixel's corners are), for its pixels' corners: a texel
// is worked out once for the group instead of once for each of the four pixels around it. Thread
// i takes texel (i % 8, i / 8), and the first 17 the last column and row.
// Pitfall: under an upscaler a group's corners span fewer texels; a depth finer than the image
// (or a rounding of a pixel's place to before the first corner) leaves a pixel's corners outside
// the tile, and PixelRayOf works those out itself.
void LoadGroupDepth(uint index, int2 first) {
  int2 at = int2(int(index & 7u), int(index >> 3u));
  TileDepth[uint(at.y) * DEPTH_TILE + uint(at.x)] = DepthTexelAt(ClampedTexel(first + at, InputSize.xy));
  if (index < 2u * DEPTH_TILE - 1u) {
    int2 edge = index < DEPTH_TILE ? int2(8, int(index)) : int2(int(index - DEPTH_TILE), 8);
    TileDepth[uint(edge.y) * DEPTH_TILE + uint(edge.x)] = DepthTexelAt(ClampedTexel(first + edge, InputSize.xy));
  }
}

// The two columns and rows of the 2x2 texels from `base` (first at base, second one on), each
// clamped to a texture of `size`: x the first column, y the second, z the first row, w the second.
int4 ClampedPair(int2 base, uint2 size) {
  int2 last = int2(size) - int2(1, 1);
  int2 first = clamp(base, int2(0, 0), last);
  int2 second = clamp(base + int2(1, 1), int2(0, 0), last);
  return int4(first.x, second.x, first.y, second.y);
}

// A float that the group keeps the largest of, atomically as its bits (so at least 0 and
// finite). Pitfall: a groupshared word passed to a function is a copy, so the atomic stays in
// the caller.
uint Orderable(float value) { return value >= 0.0 && value < 1e30 ? asuint(value) : 0u; }

// Whether a sphere at `to` from the camera may meet one of the group's rays: it lies within the
// group's cone (TileAxis, the cosine and sine of its half opening) widened by its radius, and
// begins nearer than `far`.
bool SphereMeetsGroup(float3 to, float radius, float cosine, float sine, float far) {
  float d = length(to);
  if (!(d - radius < far * 1.0001 + 0.001)) return false;
  if (d <= radius || cosine <= 0.0) return true;
  float sinWiden = radius / d;
  float cosWiden = sqrt(max(1.0 - sinWiden * sinWiden, 0.0));
  return dot(to, TileAxis) / d >= cosine * cosWiden - sine * sinWiden - 0.0001;
}

// ---- [SEC:COMPOSITE-GLOW] The glow of the game's lights -------------------------------------
// Contract: the glow of the picked lights in the haze along a view ray, integrated in closed
// form: each lights the air as 1/d^2 - 1/r^2 (zero at its radius r, d softened by a core of
// CORE_SQ so that a flame looked at straight does not blow up), the air taken at the light's
// height and dimmed on the way, broken up by Turbulence (worked out once for a group of pixels
// and a light: the smoke changes over a metre, the group's rays pass the light centimetres apart),
// and darkened by the light's shadows through a few samples along the ray. The ray's four depth
// corners D (weights W) each end the
// integral; the glow comes with a range (low, high) for the blend over frames, and with where
// along the ray it mostly is (the anchor, 0 when none) and how that place moved.
// Pitfall: no shadows of the scene itself: a light behind a thin wall glows through it, but
// only within its radius of a few metres.

static const float CORE_SQ = 0.25;         // square metres: the softened core of a light
static const float PI = 3.14159265;
static const uint SHADOW_SAMPLES = 8u;     // along the ray, for a light with shadows
static const uint SHADOWED_LIGHTS = 8u;    // the most lights a pixel samples shadows of
static const float SHADOW_ROOM = 0.2;      // how far this frame's shadows widen the range

// Turbulence at p of picked light `light`, the same value: each octave's noise blends the hashes
// of its lattice cell, which the group worked out once for the light (CullGroupLight, SmokeHashesOfGroup),
// where the pixel's point lies in the group's cell; where it does not, the pixel works them out.
CellHashes GroupCellHashes(uint slot) {
  CellHashes h;
  h.low = TileSmokeHash[slot * 2u];
  h.high = TileSmokeHash[slot * 2u + 1u];
  return h;
}

float NoiseInCell(CellHashes h, float3 x, float3 i) {
  float3 f = x - i;
  return BlendCell(h, f * f * (3.0 - 2.0 * f));
}

float GroupTurbulence(float3 p, uint light) {
  if (Lights.z == 0.0) return 1.0;  // an even sphere, and no noise to work out
  float3 q = SmokePosition(p);
  float3 q2 = SmokeSecondOctave(q);
  float3 i = floor(q);
  float3 i2 = floor(q2);
  CellHashes h = GroupCellHashes(light * 2u);
  CellHashes h2 = GroupCellHashes(light * 2u + 1u);
  if (any(i != TileSmokeCell[light * 2u])) h = HashesOfCell(i);           // past the group's first-octave cell
  if (any(i2 != TileSmokeCell[light * 2u + 1u])) h2 = HashesOfCell(i2);   // past its second-octave cell
  float n = NoiseInCell(h, q, i) * 0.65 + NoiseInCell(h2, q2, i2) * 0.35;
  return lerp(1.0, 0.25 + 1.5 * n, Lights.z);
}

// atan(a) - atan(b), for a >= b, in one arc tangent: the angle between the two directions
// (1, b) and (1, a), which passes a right angle where 1 + a b is negative.
float ArcTangentSpan(float a, float b) {
  float across = 1.0 + a * b;
  float angle = atan((a - b) / across);
  if (!(across >= 0.0)) angle += PI;
  return angle;
}

// A picked light as the glow needs it.
struct GlowLight {
  float4 light;   // position xyz, radius w
  float3 colour;  // glow colour
  float sigma;    // the medium at the light's height
  uint4 a;        // shadow record
  uint4 b;
  float3 motion;  // since last frame
  uint index;     // in the picked list
};

// The sums of one pixel's glow over its lights, per depth corner.
struct GlowSums {
  float3 lit[4];   // lights without shadow samples: colour times the integral
  float3 glow[4];  // lights with them: colour times the integral times what their shadows let through
  float3 low[4];   // with the least that the shadow samples saw (less the room)
  float3 high[4];  // with the most (plus the room)
  float anchor;    // the glow's amount times where along the ray it mostly is
  float amount;    // the glow's amount (luminance)
  float3 motion;   // the glow's amount times its light's motion
  uint shadowed;   // lights whose shadows were sampled
};

GlowLight PickedGlowLight(uint i) {
  GlowLight g;
  g.light = PickedLight(i);
  g.colour = PickedColour(i);
  g.sigma = Fog.x * exp(-max(g.light.z - CameraPos.z, -60.0) / Fog.y);
  g.a = PickedShadowA(i);
  g.b = PickedShadowB(i);
  g.motion = asfloat(GlobalsOut.Load4(MOTION_BASE + i * 16u)).xyz;
  g.index = i;
  return g;
}

GlowSums NoGlow() {
  GlowSums s;
  [unroll] for (uint j = 0u; j < 4u; ++j) {
    s.lit[j] = float3(0.0, 0.0, 0.0);
    s.glow[j] = float3(0.0, 0.0, 0.0);
    s.low[j] = float3(0.0, 0.0, 0.0);
    s.high[j] = float3(0.0, 0.0, 0.0);
  }
  s.anchor = 0.0;
  s.amount = 0.0;
  s.motion = float3(0.0, 0.0, 0.0);
  s.shadowed = 0u;
  return s;
}

void AddLightGlow(inout GlowSums s, GlowLight g, float3 dir, float D[4], float W[4], float jitter) {
  float3 to = g.light.xyz - CameraPos.xyz;
  float tc = dot(to, dir);  // where the ray passes closest
  float h2 = max(dot(to, to) - tc * tc, 0.0);
  float r2 = g.light.w * g.light.w;
  if (!(h2 < r2)) return;  // the ray misses its sphere
  float halfChord = sqrt(r2 - h2);
  float t0 = max(tc - halfChord, 0.0);
  float leave = tc + halfChord;  // where the ray leaves its sphere
  if (!(min(leave, max(max(D[0], D[1]), max(D[2], D[3]))) > t0)) return;  // it lies behind what the pixel shows

  float t1[4];
  [unroll] for (uint j = 0u; j < 4u; ++j) t1[j] = max(min(leave, D[j]), t0);
  float t1Most = max(max(t1[0], t1[1]), max(t1[2], t1[3]));
  float k = sqrt(h2 + CORE_SQ);
  float core = r2 + CORE_SQ;
  float from = (t0 - tc) / k;
  // Where the corners agree (most pixels) the arc tangents' difference is worked out once.
  float span0 = ArcTangentSpan((t1[0] - tc) / k, from);
  float common = g.sigma * exp(-Fog.x * t0) * GroupTurbulence(CameraPos.xyz + dir * clamp(tc, t0, max(t1[0], t1[3])), g.index);
  float corners[4];
  [unroll] for (uint c = 0u; c < 4u; ++c) {
    float span = span0;
    if (t1[c] != t1[0]) span = ArcTangentSpan((t1[c] - tc) / k, from);
    corners[c] = max(span / k - (t1[c] - t0) / core, 0.0) * common;
  }

  // Its shadows, sampled evenly in the angle at which the light is seen (closer where the glow
  // is strongest), for the first SHADOWED_LIGHTS lights with shadows.
  float seen[4] = {1.0, 1.0, 1.0, 1.0};
  float seenLow[4] = {1.0, 1.0, 1.0, 1.0};
  float seenHigh[4] = {1.0, 1.0, 1.0, 1.0};
  bool sampled = false;
  if ((PointShadow.x > 0.5 || PointShadow.z > 0.5) && (g.b.w & 3u) != 0u && s.shadowed < SHADOWED_LIGHTS) {
    sampled = true;
    s.shadowed += 1u;
    float start = atan(from);
    float angle1 = atan((t1Most - tc) / k);
    float sum[4] = {0.0, 0.0, 0.0, 0.0};
    float total[4] = {0.0, 0.0, 0.0, 0.0};
    float least[4] = {1.0, 1.0, 1.0, 1.0};
    float most[4] = {0.0, 0.0, 0.0, 0.0};
    [loop] for (uint n = 0u; n < SHADOW_SAMPLES; ++n) {
      float t = tc + k * tan(lerp(start, angle1, (float(n) + jitter) / float(SHADOW_SAMPLES)));
      float w = max(1.0 - (h2 + CORE_SQ + (t - tc) * (t - tc)) / core, 0.0);
      float v = PointShadowAt(CameraPos.xyz + dir * t, g.light, g.a, g.b);
      [unroll] for (uint c = 0u; c < 4u; ++c) {
        if (t < t1[c]) {
          sum[c] += w * v;
          total[c] += w;
          least[c] = min(least[c], v);
          most[c] = max(most[c], v);
        }
      }
    }
    [unroll] for (uint c = 0u; c < 4u; ++c) {
      if (total[c] > 0.000001) {
        seen[c] = sum[c] / total[c];
        seenLow[c] = max(least[c] - SHADOW_ROOM, 0.0);
        seenHigh[c] = min(most[c] + SHADOW_ROOM, 1.0);
      }
    }
  }

  // A light without shadow samples sees all of its glow: its glow, low and high are one sum.
  if (sampled) {
    [unroll] for (uint c = 0u; c < 4u; ++c) {
      s.glow[c] += g.colour * (corners[c] * seen[c]);
      s.low[c] += g.colour * (corners[c] * seenLow[c]);
      s.high[c] += g.colour * (corners[c] * seenHigh[c]);
    }
  } else {
    [unroll] for (uint c = 0u; c < 4u; ++c) s.lit[c] += g.colour * corners[c];
  }
  float weighted = 0.0;
  [unroll] for (uint c = 0u; c < 4u; ++c) weighted += corners[c] * W[c];
  float amount = Luminance(g.colour) * weighted;
  s.anchor += amount * clamp(tc, t0, t1Most);
  s.amount += amount;
  s.motion += amount * g.motion;
}

// The glow of a pixel from its sums: blended over the corners, the range from the corners'
// least and most, scaled by Lights.y / (4 PI).
float3 GlowOf(GlowSums s, float W[4], out float3 low, out float3 high, out float anchorDistance,
              out float3 anchorMotion) {
  float scale = Lights.y / (4.0 * PI);
  anchorDistance = s.amount > 0.0 ? s.anchor / s.amount : 0.0;
  anchorMotion = s.amount > 0.0 ? s.motion / s.amount : float3(0.0, 0.0, 0.0);
  float3 seen[4], least[4], most[4];
  [unroll] for (uint k = 0u; k < 4u; ++k) {
    seen[k] = s.lit[k];
    least[k] = s.lit[k];
    most[k] = s.lit[k];
  }
  if (s.shadowed != 0u) {
    [unroll] for (uint c = 0u; c < 4u; ++c) {
      seen[c] += s.glow[c];
      least[c] += s.low[c];
      most[c] += s.high[c];
    }
  }
  low = min(min(least[0], least[1]), min(least[2], least[3])) * scale;
  high = max(max(most[0], most[1]), max(most[2], most[3])) * scale;
  return (seen[0] * W[0] + seen[1] * W[1] + seen[2] * W[2] + seen[3] * W[3]) * scale;
}

// The picked light i as the group keeps it.
GlowLight TileGlowLight(uint i) {
  GlowLight g;
  g.light = TileLight[i];
  g.colour = TileLightColour[i].rgb;
  g.sigma = TileLightColour[i].w;
  g.a = TileLightShadowA[i];
  g.b = TileLightShadowB[i];
  g.motion = TileLightMotion[i];
  g.index = i;
  return g;
}

// The glow along the view ray dir of a pixel whose four depth texels lie at distances D with
// bilinear weights W, over the picked lights that the group found its rays may reach, in list
// order (TileLightMask: a light left out adds nothing to any of the group's pixels).
float3 PointLightGlow(float3 dir, float D[4], float W[4], float jitter, out float3 low, out float3 high,
                      out float anchorDistance, out float3 anchorMotion) {
  GlowSums s = NoGlow();
  uint mask = TileLightMask;
  [loop] while (mask != 0u) {
    uint i = firstbitlow(mask);
    mask &= mask - 1u;
    AddLightGlow(s, TileGlowLight(i), dir, D, W, jitter);
  }
  return GlowOf(s, W, low, high, anchorDistance, anchorMotion);
}

// ---- [SEC:COMPOSITE-DUST] Dust motes --------------------------------------------------------
// Contract: the light of the dust near the camera along a view ray up to the surface the pixel
// shows: at most one mote in each cell of a grid of DUST_CELL that drifts with a slow air
// current, clumped by a noise of a few metres; each wanders inside its cell, twinkles as it
// turns, catches the sun where the sun reaches it (brightest looking toward it: dust scatters
// forward, half as much by moonlight) and glows near the game's fires while their glow is on.
// Near, a mote covers pixels; farther away it is smaller than a pixel and gives it its share.
// Pitfall: a mote's centre lies at least 0.12 of a cell inside its cell, so a ray that passes
// within reach of it crosses its cell whenever the reach is less than that.

static const float DUST_CELL = 0.3;        // metres
static const float DUST_NEAR = 0.25;       // metres: no dust nearer than this
static const float DUST_FAR = 8.0;         // metres: nor farther
static const uint DUST_MAX_CELLS = 80u;    // more than a ray within DUST_FAR crosses (at most 48)
static const float DUST_SUN = 1.0;
static const float DUST_FIRE = 0.5;
static const float DUST_MOONLIGHT = 0.5;
static const float3 DUST_DRIFT = float3(0.045, 0.03, -0.012);  // the air current, metres a second

// One mote: where it is (in the drifting grid), how big, and its look.
struct Mote {
  float3 centre;  // in the drifting grid, metres
  float radius;   // metres
  float spin;     // r.x: how fast it twinkles
  float phase;    // radians
};

// Whether cell c holds a mote (clumped: more in some places than others), and the mote.
// Whether cell c holds a mote: clumped, more in some places than others.
bool CellHoldsMote(float3 c, float time) {
  float chance = Hash3(c + 0.17);
  if (!(chance < 0.65)) return false;  // above the densest clumps: no noise to work out
  float density = saturate(ValueNoise(c * (0.3 / 2.5) + time * 0.02) * 1.6 - 0.35) * 0.65;
  return chance < density;
}

// The mote of a cell that holds one.
Mote MoteIn(float3 c, float time) {
  Mote m;
  float3 r = float3(Hash3(c + 3.1), Hash3(c + 5.7), Hash3(c + 9.3));
  m.phase = Hash3(c + 11.9) * 6.2832;
  float3 wander = 0.13 * sin(time * float3(0.31, 0.27, 0.23) * (0.6 + r) + m.phase + float3(0.0, 2.1, 4.2));
  m.centre = (c + 0.5 + (r - 0.5) * 0.5 + wander) * DUST_CELL;
  m.radius = 0.0005 + 0.001 * Hash3(c + 13.3);
  m.spin = r.x;
  return m;
}

bool MoteOf(float3 c, float time, out Mote m) {
  m.centre = float3(0.0, 0.0, 0.0);
  m.radius = 0.0;
  m.spin = 0.0;
  m.phase = 0.0;
  if (!CellHoldsMote(c, time)) return false;
  m = MoteIn(c, time);
  return true;
}

// How strongly the sun lights a mote seen along dir: dust scatters forward.
float DustSunStrength(float3 dir) {
  float toward = saturate(dot(dir, SunDir.xyz) * rsqrt(max(dot(SunDir.xyz, SunDir.xyz), 1e-20)) * 0.5 + 0.5);
  float toward2 = toward * toward;
  return DUST_SUN * (0.06 + toward2 * toward2 * toward2) * (Dust.y > 0.5 ? DUST_MOONLIGHT : 1.0);
}

// Whether mote m lies within reach of the ray along dir from origin (the camera in the drifting
// grid) that ends at far: along, off and reach say where.
bool MoteInReach(Mote m, float3 origin, float3 dir, float far, float pixelAngle, out float along, out float off,
                 out float reach) {
  float3 rel = m.centre - origin;
  along = dot(rel, dir);
  off = 0.0;
  reach = 0.0;
  if (!(along > DUST_NEAR && along < far)) return false;
  reach = max(m.radius, along * pixelAngle * 0.75);  // a far mote still gives its pixel its share
  off = length(rel - dir * along);
  return off < reach;
}

// The light a mote within reach gives the ray along dir, with sunStrength of DustSunStrength.
float3 MoteLight(Mote m, float3 drift, float3 dir, float along, float off, float reach, float far, float sunStrength) {
  float3 world = m.centre + drift;
  float3 lit = SunlitPoint(world) * TerrainVisibility(world) * sunStrength * SunColor.rgb;
  if (Lights.x > 0.5) {
    [loop] for (uint i = 0u; i < PICKED_LIGHTS; ++i) {
      float4 light = PickedLight(i);
      if (!(light.w > 0.0)) break;
      float3 toLight = light.xyz - world;
      float d2 = dot(toLight, toLight);
      float nearFire = max(1.0 / max(d2, 0.04) - 1.0 / (light.w * light.w), 0.0);
      if (nearFire > 0.0) {
        float toward = saturate(dot(dir, toLight * rsqrt(max(d2, 1e-20))) * 0.5 + 0.5);
        float toward2 = toward * toward;
        lit += PickedColour(i) * (nearFire * (0.1 + toward2 * toward2) * DUST_FIRE * Lights.y);
      }
    }
  }
  float cover = m.radius * m.radius / (reach * reach) * saturate(1.0 - off / reach);
  float twinkle = 0.55 + 0.45 * sin(Lights.w * (1.5 + 3.0 * m.spin) + 3.0 * m.phase);
  float fade = saturate((along - DUST_NEAR) * 4.0) * saturate((far - along) * 1.5);
  return lit * (cover * twinkle * fade);
}

// Which way the walk steps along each axis: a component of 0 steps up, a tiny one keeps its
// sign, so that the walk never steps away from the ray; and 1 / dir, held finite.
void DustSteps(float3 dir, out float3 step, out float3 inv) {
  step = float3(dir.x < 0.0 ? -1.0 : 1.0, dir.y < 0.0 ? -1.0 : 1.0, dir.z < 0.0 ? -1.0 : 1.0);
  inv = step / max(abs(dir), 0.000001);
}

// Whether a mote of cell c may lie within `widen` metres of the stretch from 0 to `far` of a
// ray from origin whose direction has the DustSteps inverse inv. A mote's centre lies within
// 0.12 to 0.88 of its cell on each axis (MoteOf), so the ray is tested against that box grown
// by widen (and a little more for the rounding). A cell that fails holds no mote the ray can
// see, and its noise and hashes are never worked out.
bool MoteBoxNearRay(float3 c, float3 origin, float3 inv, float widen, float far) {
  float3 a = ((c + 0.11) * DUST_CELL - origin - widen) * inv;
  float3 b = ((c + 0.89) * DUST_CELL - origin + widen) * inv;
  float3 enter = min(a, b);
  float3 leave = max(a, b);
  return max(max(enter.x, enter.y), max(enter.z, 0.0)) <= min(min(leave.x, leave.y), min(leave.z, far));
}

// The dust along the view ray dir up to sceneDistance; pixelAngle is the angle one pixel spans.
// The ray walks the cells it crosses from DUST_NEAR to where it ends (a 3D DDA).
float3 DustMotes(float3 dir, float sceneDistance, float pixelAngle) {
  float far = min(DUST_FAR, sceneDistance - 0.05);
  if (!(Dust.x > 0.0) || !(far > DUST_NEAR)) return float3(0.0, 0.0, 0.0);
  float time = Lights.w;
  float3 drift = DUST_DRIFT * time;
  float3 origin = CameraPos.xyz - drift;  // the camera in the drifting grid
  float3 step, inv;
  DustSteps(dir, step, inv);
  float3 cell = floor((origin + dir * DUST_NEAR) / DUST_CELL);
  float3 next = ((cell + max(step, 0.0)) * DUST_CELL - origin) * inv;  // ray distance to the next boundary
  float3 delta = abs(DUST_CELL * inv);
  float sun = DustSunStrength(dir);
  float3 sum = float3(0.0, 0.0, 0.0);
  [loop] for (uint n = 0u; n < DUST_MAX_CELLS; ++n) {
    Mote m;
    float along, off, reach;
    if (MoteOf(cell, time, m)) {
      if (MoteInReach(m, origin, dir, far, pixelAngle, along, off, reach))
        sum += MoteLight(m, drift, dir, along, off, reach, far, sun);
    }
    if (min(next.x, min(next.y, next.z)) > far) break;
    if (next.x <= next.y && next.x <= next.z) {
      cell.x += step.x;
      next.x += delta.x;
    } else if (next.y <= next.z) {
      cell.y += step.y;
      next.y += delta.y;
    } else {
      cell.z += step.z;
      next.z += delta.z;
    }
  }
  return sum * Dust.x;
}

// ---- [SEC:COMPOSITE-GROUP-DUST] The dust a group of the pass may see ------------------------
// Contract: the group splits its rays' stretch from DUST_NEAR to the farthest any of them goes
// into 64 pieces, one a thread; each thread lists the cells that its piece of the group's cone
// may come within a mote's reach of (the cells of the piece before left to it), then the
// threads find the motes of the listed cells that the cone passes near. Each pixel then tests
// only those, as its own walk would: a mote within reach whose cell the ray crosses. A piece
// that would touch more than PIECE_CELLS cells, or more cells or motes than the tiles hold,
// sends every pixel of the group on its own walk.

// The bounds, on each axis, of the unit vectors within the half opening (cosine, sine) of axis.
void ConeBounds(float3 axis, float cosine, float sine, out float3 low, out float3 high) {
  float3 across = sqrt(max(1.0 - axis * axis, 0.0));
  low = -axis >= cosine ? float3(-1.0, -1.0, -1.0) : axis * cosine - across * sine - 0.0001;
  high = axis >= cosine ? float3(1.0, 1.0, 1.0) : axis * cosine + across * sine + 0.0001;
}

// The first and last dust cells (on each axis) that piece k of the group's cone, from DUST_NEAR
// to far, may come within reach of. Moving along the pieces, both only ever grow or only ever
// shrink on each axis, so the cells a piece shares with others it shares with the one before.
void PieceCells(uint k, float3 origin, float3 low, float3 high, float far, float reach, out float3 first,
                out float3 last) {
  float ta = DUST_NEAR + (far - DUST_NEAR) * (float(k) / 64.0);
  float tb = DUST_NEAR + (far - DUST_NEAR) * (float(k + 1u) / 64.0);
  first = floor((origin + min(low * ta, low * tb) - reach) / DUST_CELL);
  last = floor((origin + max(high * ta, high * tb) + reach) / DUST_CELL);
}

void FindDustCells(uint k, float3 origin, float3 low, float3 high, float far, float reach, float cosine,
                   float sine) {
  // Every pixel's ray lies within the cone, and a mote it sees lies within reach of it before
  // far: so within reach + far times the sine of the cone's opening of the cone's axis. Cells
  // whose box of mote centres lies farther are not listed, so that the threads that find the
  // motes share out only cells that may hold one.
  bool narrow = cosine > 0.0;
  float widen = reach + far * sine * 1.001 + 0.0001;
  float3 step, inv;
  DustSteps(TileAxis, step, inv);
  float3 first, last;
  PieceCells(k, origin, low, high, far, reach, first, last);
  float3 n = last - first + 1.0;
  float cells = n.x * n.y * n.z;
  if (!(cells <= float(PIECE_CELLS))) {
    InterlockedOr(TileDustWalk, 1u);
    return;
  }
  float3 before = float3(1e30, 1e30, 1e30);
  float3 beforeLast = float3(-1e30, -1e30, -1e30);
  if (k > 0u) PieceCells(k - 1u, origin, low, high, far, reach, before, beforeLast);
  // The piece's cells x fastest, then y, then z, counted on without integer division (which a
  // GPU works out in many instructions).
  float3 cell = first;
  [loop] for (uint m = 0u; m < uint(cells); ++m) {
    bool listed = !(all(cell >= before) && all(cell <= beforeLast));  // else the piece before lists it
    if (listed && narrow) listed = MoteBoxNearRay(cell, origin, inv, widen, far);
    if (listed) {
      uint slot;
      InterlockedAdd(TileCellCount, 1u, slot);
      if (slot < TILE_CELLS) {
        TileCell[slot] = cell;
      } else {
        InterlockedOr(TileDustWalk, 1u);
      }
    }
    cell.x += 1.0;
    if (cell.x > last.x) {
      cell.x = first.x;
      cell.y += 1.0;
      if (cell.y > last.y) {
        cell.y = first.y;
        cell.z += 1.0;
      }
    }
  }
}

// The motes of the listed cells whose centre lies within reach of the group's cone and between
// DUST_NEAR and far along it.
// First the listed cells that hold a mote are marked (TileHeld), then the threads work out only
// their motes: most cells hold none, and a thread working out a mote no other thread of its warp
// has would hold all of them up.
void MarkMoteCells(uint index) {
  uint cells = min(TileCellCount, TILE_CELLS);
  [loop] for (uint n = index; n < cells; n += 64u) {
    if (!CellHoldsMote(TileCell[n], Lights.w)) continue;
    uint slot;
    InterlockedAdd(TileHeldCount, 1u, slot);
    TileHeld[slot] = n;
  }
}

void FindDustMotes(uint index, float3 origin, float far, float reach, float cosine, float sine) {
  uint held = TileHeldCount;
  [loop] for (uint h = index; h < held; h += 64u) {
    uint n = TileHeld[h];
    Mote m = MoteIn(TileCell[n], Lights.w);
    float3 rel = m.centre - origin;  // from the camera
    float d = length(rel);
    if (!(d > DUST_NEAR - 0.0001 && d * d - reach * reach < far * far * 1.0001 + 0.0001)) continue;
    if (!SphereMeetsGroup(rel, reach, cosine, sine, 1e30)) continue;
    uint slot;
    InterlockedAdd(TileMoteCount, 1u, slot);
    if (slot < TILE_MOTES) {
      TileMoteCentre[slot] = float4(m.centre, m.radius);
      TileMoteLook[slot] = float3(m.spin, m.phase, 0.0);
      TileMoteCell[slot] = TileCell[n];
    } else {
      InterlockedOr(TileDustWalk, 1u);
    }
  }
}

// Whether the ray along dir from origin crosses grid cell `cell` between DUST_NEAR and far: the
// cells a walk visits.
bool CellCrossed(float3 cell, float3 origin, float3 dir, float far) {
  float3 step, inv;
  DustSteps(dir, step, inv);
  float3 a = (cell * DUST_CELL - origin) * inv;
  float3 b = ((cell + 1.0) * DUST_CELL - origin) * inv;
  float3 enter = min(a, b);
  float3 leave = max(a, b);
  return max(max(enter.x, enter.y), max(enter.z, DUST_NEAR)) <= min(min(leave.x, leave.y), min(leave.z, far));
}

// DustMotes over the motes the group found.
float3 GroupDustMotes(float3 dir, float sceneDistance, float pixelAngle) {
  float far = min(DUST_FAR, sceneDistance - 0.05);
  if (!(far > DUST_NEAR)) return float3(0.0, 0.0, 0.0);
  float3 drift = DUST_DRIFT * Lights.w;
  float3 origin = CameraPos.xyz - drift;
  float sun = DustSunStrength(dir);
  float3 sum = float3(0.0, 0.0, 0.0);
  uint motes = min(TileMoteCount, TILE_MOTES);
  [loop] for (uint n = 0u; n < motes; ++n) {
    Mote m;
    m.centre = TileMoteCentre[n].xyz;
    m.radius = TileMoteCentre[n].w;
    m.spin = TileMoteLook[n].x;
    m.phase = TileMoteLook[n].y;
    float along, off, reach;
    if (MoteInReach(m, origin, dir, far, pixelAngle, along, off, reach)) {
      if (CellCrossed(TileMoteCell[n], origin, dir, far)) sum += MoteLight(m, drift, dir, along, off, reach, far, sun);
    }
  }
  return sum * Dust.x;
}

// ---- [SEC:COMPOSITE-HISTORY] Last frame's light and glow at a pixel -------------------------
// Bilinear blends by hand, at a position in image texels (texel centres at + 0.5), texels
// clamped to the image: the clamp to the neighbours' range comes after the blend.
void BilinearTexels(float2 at, out int3 texel[4], out float4 weight) {
  float2 base = floor(at);
  float2 f = at - base;
  int4 at4 = ClampedPair(int2(base), OutputSize.xy);
  texel[0] = int3(at4.x, at4.z, 0);
  texel[1] = int3(at4.y, at4.z, 0);
  texel[2] = int3(at4.x, at4.w, 0);
  texel[3] = int3(at4.y, at4.w, 0);
  weight = float4((1.0 - f.x) * (1.0 - f.y), f.x * (1.0 - f.y), (1.0 - f.x) * f.y, f.x * f.y);
}

float2 AccumHistory(float2 at) {
  int3 texel[4];
  float4 weight;
  BilinearTexels(at, texel, weight);
  return AccumTex.Load(texel[0]) * weight.x + AccumTex.Load(texel[1]) * weight.y + AccumTex.Load(texel[2]) * weight.z +
         AccumTex.Load(texel[3]) * weight.w;
}

float3 GlowHistory(float2 at) {
  int3 texel[4];
  float4 weight;
  BilinearTexels(at, texel, weight);
  return GlowTex.Load(texel[0]) * weight.x + GlowTex.Load(texel[1]) * weight.y + GlowTex.Load(texel[2]) * weight.z +
         GlowTex.Load(texel[3]) * weight.w;
}

// Last frame's uv of a point relative to PrevCameraPos, when it lay strictly inside last frame's
// picture; moved is the distance from this frame's uv in pixels of OutputRect.
bool PreviousPixel(float3 relative, float2 uv, out float2 previousUv, out float moved) {
  moved = 0.0;
  if (!PreviousUv(relative, previousUv) || !all(previousUv > 0.0) || !all(previousUv < 1.0)) return false;
  moved = length((previousUv - uv) * OutputRect.zw);
  return true;
}

// ---- [SEC:COMPOSITE-VIEWS] The developer views ----------------------------------------------
// Contract: March.w picks a view instead of the look: 1 the light alone, 2 the shadow cascades,
// 3 the fire shadow atlas. The atlas view is drawn only while the atlas is bound: in a square
// of the picture's height at the left, and beside it where the glow is on and the pixel shows
// no sky; elsewhere the pixel stays as the game drew it.

// The cascades view: which cascade decides the sun at world (green, yellow, orange, red for 0
// to 3; blue for none, which counts as sunlit).
float3 CascadeTint(float3 world) {
  float3 tint = float3(0.2, 0.4, 1.0);
  [unroll] for (int c = 3; c >= 0; --c) {
    if (InCascade(uint(c), CascadePosition(uint(c), world))) {
      tint = c == 0 ? float3(0.1, 1.0, 0.1) : c == 1 ? float3(1.0, 1.0, 0.1) : c == 2 ? float3(1.0, 0.5, 0.05)
                                                                                     : float3(1.0, 0.1, 0.1);
    }
  }
  return tint;
}

// The fire shadow atlas view, left square (side pixels wide): the atlas as tall as the picture
// (dark blue where nothing is drawn, brighter nearer to the light), and the borders of each
// picked light's places in the light's own hue.
float3 AtlasSquare(uint2 thread, float side) {
  float2 atlasAt = (float2(thread) + 0.5) / side * PointShadow.y;
  int last = int(PointShadow.y) - 1;
  float v = PointShadowTex.Load(int3(min(int2(atlasAt), int2(last, last)), 0));
  float3 shown = (v <= 0.0 || v >= 0.9999) ? float3(0.0, 0.0, 0.15) : (1.0 - saturate(v)).xxx;
  if (Lights.x > 0.5) {
    float border = 1.5 * PointShadow.y / side;  // one and a half image pixels
    [loop] for (uint i = 0u; i < PICKED_LIGHTS; ++i) {
      if (!(PickedLight(i).w > 0.0)) break;
      uint4 a = PickedShadowA(i);
      uint4 b = PickedShadowB(i);
      if (b.w == 0u) continue;
      float3 hue = saturate(abs(frac(float(i) * 0.618 + float3(0.0, 0.667, 0.333)) * 6.0 - 3.0) - 1.0);
      uint places[6] = {a.x, a.y, a.z, a.w, b.x, b.y};
      [unroll] for (uint face = 0u; face < 6u; ++face) {
        float3 place = AtlasPlace(places[face]);
        float2 from = atlasAt - place.xy;
        float2 to = place.xy + place.z - atlasAt;
        bool inside = place.z > 0.0 && all(from >= 0.0) && all(to > 0.0);
        if (inside && min(min(from.x, from.y), min(to.x, to.y)) < border) shown = hue;
      }
    }
  }
  return shown;
}

// The fire shadow atlas view beside the square: of the picked lights with shadows, the one that
// reaches world the most; `reached` is how much of it gets there, and the tint says how its
// shadows are read (yellow kept from an earlier frame, magenta a cube map, blue the atlas).
// Where no such light reaches: reached 1, no tint.
float3 FireShadowTint(float3 world, out float reached) {
  reached = 1.0;
  float best = 0.0;
  uint chosen = PICKED_LIGHTS;
  [loop] for (uint i = 0u; i < PICKED_LIGHTS; ++i) {
    float4 light = PickedLight(i);
    if (!(light.w > 0.0)) break;
    if ((PickedShadowB(i).w & 3u) == 0u) continue;
    float3 to = light.xyz - world;
    float reach = Luminance(PickedColour(i)) * max(1.0 / max(dot(to, to), 0.01) - 1.0 / (light.w * light.w), 0.0);
    if (reach > best) {
      best = reach;
      chosen = i;
    }
  }
  if (chosen == PICKED_LIGHTS) return float3(1.0, 1.0, 1.0);
  uint4 b = PickedShadowB(chosen);
  reached = PointShadowAt(world, PickedLight(chosen), PickedShadowA(chosen), b);
  if ((b.w & 4u) != 0u) return float3(1.0, 0.9, 0.1);
  if ((b.w & 2u) != 0u) return float3(1.0, 0.15, 0.9);
  return float3(0.1, 0.25, 1.0);
}

// The light alone (March.w 1): the extra sunlit haze, the glow and the dust, and in red the
// shadowed part of the game's haze.
float3 LightAloneView(float3 haze, float amount, float3 shadowed, float3 glow, float3 dust) {
  return haze * amount + glow + dust + float3((shadowed.r + shadowed.g + shadowed.b) * 0.333, 0.0, 0.0);
}

// The shadow cascades (March.w 2): the tint of the cascade that decides the sun at world, by
// the picture's luminance.
float3 CascadesView(float3 world, float4 color) { return CascadeTint(world) * (0.05 + Luminance(color.rgb)); }

// The fire shadow atlas (March.w 3) beside its square (AtlasSquare): the picture tinted by
// FireShadowTint at world.
float3 FireShadowView(float3 world, float4 color) {
  float reached;
  float3 tint = FireShadowTint(world, reached);
  return color.rgb * lerp(tint, float3(1.0, 1.0, 1.0), reached);
}

// ---- [SEC:COMPOSITE-STEPS] The pass's steps, then CSComposite -------------------------------
// Contract: CSComposite holds the group barriers and calls the steps in order, each under its
// own condition; a step is one thread's work in one phase. Every thread of the group, inside
// the scene's part of the image or not, goes through steps 1 to 5 and their barriers; steps 6
// to 8 run for the pixels inside it, after the last barrier. A step reads the group's words and
// tiles only after the barrier that follows their writers.

static const float MATCH_GAP = 1.2039728;     // -ln 0.3: a neighbour within it of a corner matches it

// One pixel's view ray and the four depth texels around it.
struct PixelRay {
  uint2 pixel;              // in the game's image
  float2 uv;                // in the scene's part of the image
  bool sky;                 // the pixel shows the sky
  float3 relative;          // what it shows, relative to CameraPos (the sky: at SKY_DEPTH)
  float viewDistance;       // ViewDistance(uv): SKY_DISTANCE for the sky
  float3 dir;               // the ray's direction, unit length
  float cornerDistance[4];  // the depth texels' distances (SKY_DISTANCE for the sky)
  float cornerWeight[4];    // their bilinear weights at the pixel
  float cornerFalloff[4];   // 1 / (5 % of the corner's distance + half a metre): how fast a mismatch weighs less
  float pixelAngle;         // the angle the pixel spans; 0 where it is not measured
};

// The cone the group's rays lie in and how far their dust reaches, from the group's words.
struct GroupCone {
  float cosine;       // of the cone's half opening around TileAxis
  float sine;
  float dustFar;      // the farthest a pixel's dust reaches
  float dustReach;    // the most a mote reaches
  float3 dustOrigin;  // the camera in the drifting grid
  bool dustTiled;     // the group finds its dust motes together
};

// The 3x3 light texels around a pixel's, weighed for each of its depth corners.
struct Neighbours {
  float4 cornerSum[4];  // per corner: (light, all haze, transmittance) weighed, and the weights' sum
  float2 lowest;        // the (light, all haze) range of all nine
  float2 highest;
  float2 nearLowest;    // the range of those that match some corner
  float2 nearHighest;
  float2 nearSum;       // their sum, the sum of their squares, and how many they are
  float2 nearSquares;
  float nearCount;
};

// Step 1 (thread i below PICKED_LIGHTS, the glow on): picked light i into the group's tiles.
void LoadGroupLight(uint index) {
  GlowLight g = PickedGlowLight(index);
  TileLight[index] = g.light;
  TileLightColour[index] = float4(g.colour, g.sigma);
  TileLightShadowA[index] = g.a;
  TileLightShadowB[index] = g.b;
  TileLightMotion[index] = g.motion;
}

// Step 1 (thread 0): the group's axis, and its words at their start.
void StartGroupWords(uint2 group) {
  float2 middle = (float2(group * 8u) + 4.0) / OutputRect.zw;
  TileAxis = normalize(RelativePosition(middle, SKY_DEPTH));
  TileOpening = 0u;
  TileGlowFar = 0u;
  TileCentreFar = 0u;
  TileDustFar = 0u;
  TilePixelAngle = 0u;
  TileLightCount = Frame.w != 0u ? min(Frame.w, PICKED_LIGHTS) : PICKED_LIGHTS;
  TileLightMask = 0u;
  TileKeptCount = 0u;
  TileCellCount = 0u;
  TileHeldCount = 0u;
  TileMoteCount = 0u;
  TileDustWalk = 0u;
}

// Step 2: the ray of the pixel at id of OutputRect; its pixelAngle is measured only for a pixel
// inside it with the dust on. depthFirst: the first texel of the group's depth tile.
PixelRay PixelRayOf(uint2 id, int2 depthFirst, bool inside, bool dustOn) {
  PixelRay r;
  r.pixel = id + uint2(OutputRect.xy);
  r.uv = (float2(id) + 0.5) / OutputRect.zw;
  float depth = SceneDepth(r.uv);
  r.sky = depth <= 0.0;
  r.relative = RelativePosition(r.uv, r.sky ? SKY_DEPTH : depth);
  r.viewDistance = r.sky ? SKY_DISTANCE : length(r.relative);
  r.dir = normalize(r.relative);
  // The four depth texels around the pixel: under an upscaler the depth is coarser than the
  // image, so the light is worked out for each and blended bilinearly. Without an upscaler the
  // other three corners weigh exactly 0 (DepthPlaceOf) and their light need not be summed. The
  // corners come from the group's tile where they lie in it (LoadGroupDepth).
  float2 depthAt = DepthPlaceOf(id);
  float2 depthBase = floor(depthAt);
  float2 df = depthAt - depthBase;
  int2 offset = int2(depthBase) - depthFirst;  // from the tile's first texel
  bool tiled = all(uint2(offset) < uint2(DEPTH_TILE - 1u, DEPTH_TILE - 1u));
  int4 corners = ClampedPair(int2(depthBase), InputSize.xy);
  [unroll] for (uint k = 0u; k < 4u; ++k) {
    float3 corner = float3(0.0, 0.0, 0.0);
    if (tiled) {
      corner = TileDepth[uint(offset.y + int(k >> 1u)) * DEPTH_TILE + uint(offset.x + int(k & 1u))];
    } else {
      corner = DepthTexelAt(int2((k & 1u) != 0u ? corners.y : corners.x, (k >> 1u) != 0u ? corners.w : corners.z));
    }
    r.cornerDistance[k] = corner.y;
    r.cornerFalloff[k] = corner.z;
    r.cornerWeight[k] = ((k & 1u) != 0u ? df.x : 1.0 - df.x) * ((k >> 1u) != 0u ? df.y : 1.0 - df.y);
  }
  r.pixelAngle = 0.0;
  if (inside && dustOn) {
    float3 right = normalize(RelativePosition(r.uv + float2(1.0 / OutputRect.z, 0.0), r.sky ? SKY_DEPTH : depth));
    r.pixelAngle = length(right - r.dir);
  }
  return r;
}

// Step 2 (a pixel inside, the glow or the dust on): what its ray adds to what the group's rays
// span; the centre pixel also gives its farthest depth corner.
void SpanGroup(PixelRay r, bool lightsOn, bool dustOn, bool centre) {
  InterlockedMax(TileOpening, Orderable(1.0 - dot(TileAxis, r.dir)));
  if (lightsOn) {
    float far = max(max(r.cornerDistance[0], r.cornerDistance[1]), max(r.cornerDistance[2], r.cornerDistance[3]));
    InterlockedMax(TileGlowFar, Orderable(far));
    if (centre) TileCentreFar = Orderable(far);
  }
  if (dustOn) {
    InterlockedMax(TileDustFar, Orderable(min(DUST_FAR, r.viewDistance - 0.05)));
    InterlockedMax(TilePixelAngle, Orderable(r.pixelAngle));
  }
}

// Step 2 (thread i below PICKED_LIGHTS, the glow on): the group's list ends before light i when
// its radius is 0.
void CountGroupLights(uint index) {
  if (!(TileLight[index].w > 0.0)) InterlockedMin(TileLightCount, index);
}

// Step 3: the group's cone, from the words of step 2.
GroupCone GroupConeOf(bool dustOn) {
  GroupCone g;
  g.cosine = 1.0 - asfloat(TileOpening);
  g.sine = sqrt(max(1.0 - g.cosine * g.cosine, 0.0));
  g.dustFar = asfloat(TileDustFar);
  g.dustReach = max(0.0015, g.dustFar * asfloat(TilePixelAngle) * 0.75) * 1.001 + 0.0001;  // the most a mote reaches
  g.dustOrigin = CameraPos.xyz - DUST_DRIFT * Lights.w;
  g.dustTiled = dustOn && g.dustFar > DUST_NEAR;
  return g;
}

// Step 3 (thread i below TileLightCount, the glow on): light i joins TileLightMask when it may
// meet one of the group's rays.
// Such a light is also listed in TileKept, with the lattice cells of its smoke for GroupTurbulence:
// those of the point where its glow takes the smoke from along the group's middle ray (the centre
// pixel's farthest depth corner standing for a pixel's).
void CullGroupLight(uint index, GroupCone g) {
  float4 light = TileLight[index];
  float3 to = light.xyz - CameraPos.xyz;
  if (!SphereMeetsGroup(to, light.w, g.cosine, g.sine, asfloat(TileGlowFar))) return;
  InterlockedOr(TileLightMask, 1u << index);
  uint slot;
  InterlockedAdd(TileKeptCount, 1u, slot);
  TileKept[slot] = index;
  float tc = dot(to, TileAxis);
  float halfChord = sqrt(max(light.w * light.w - max(dot(to, to) - tc * tc, 0.0), 0.0));
  float t0 = max(tc - halfChord, 0.0);
  float centre = TileCentreFar != 0u ? asfloat(TileCentreFar) : asfloat(TileGlowFar);
  float3 q = SmokePosition(CameraPos.xyz + TileAxis * clamp(tc, t0, max(min(tc + halfChord, centre), t0)));
  TileSmokeCell[index * 2u] = floor(q);
  TileSmokeCell[index * 2u + 1u] = floor(SmokeSecondOctave(q));
}

// Step 3 (the dust tiled): the dust cells of this thread's piece of the group's cone.
void ListGroupDustCells(uint index, GroupCone g) {
  float3 low, high;
  ConeBounds(TileAxis, g.cosine, g.sine, low, high);
  FindDustCells(index, g.dustOrigin, low, high, g.dustFar, g.dustReach, g.cosine, g.sine);
}

// Step 4 (the dust tiled, no pixel sent on its own walk): the listed cells that hold a mote.
void MarkGroupMoteCells(uint index) { MarkMoteCells(index); }

// Step 5 (the dust tiled, no pixel sent on its own walk): the motes of those cells.
void FindGroupDustMotes(uint index, GroupCone g) {
  FindDustMotes(index, g.dustOrigin, g.dustFar, g.dustReach, g.cosine, g.sine);
}

// Step 4 (the glow on): the eight corners' hashes of the smoke's two lattice cells of each light
// the group keeps (CullGroupLight), for GroupTurbulence: four of them (the low or the high half of
// a cell's CellHashes) a thread, shared out over the group. Row m is half m % 2 of octave
// (m / 2) % 2 of the light TileKept[m / 4]; a corner's hash is Hash3 at the corner, the same
// arithmetic as HashesOfCell.
void SmokeHashesOfGroup(uint index) {
  uint count = TileKeptCount * 4u;
  [loop] for (uint m = index; m < count; m += 64u) {
    uint slot = TileKept[m >> 2u] * 2u + ((m >> 1u) & 1u);  // light and octave
    float3 corner = TileSmokeCell[slot] + float3(0.0, 0.0, float(m & 1u));
    TileSmokeHash[slot * 2u + (m & 1u)] = float4(Hash3(corner), Hash3(corner + float3(1.0, 0.0, 0.0)),
                                                 Hash3(corner + float3(0.0, 1.0, 0.0)), Hash3(corner + float3(1.0, 1.0, 0.0)));
  }
}

// Step 6: light texel `at` into the pixel's neighbours, weighed for each corner by how well its
// distance matches the corner's (boost: the centre counts double); whether it matches every
// corner that weighs in the pixel.
bool AddNeighbour(inout Neighbours n, PixelRay r, int2 at, float boost) {
  float4 s = ScatterTex.Load(int3(at, 0));
  // The neighbour matches a corner when its weight there, exp(-gap), is above 0.3: when the
  // gap is below -ln 0.3. A corner that weighs 0 in the pixel only asks that.
  float gap = 1e30;
  float worst = 0.0;
  [unroll] for (uint k1 = 0u; k1 < 4u; ++k1) {
    float g = abs(s.b - r.cornerDistance[k1]) * r.cornerFalloff[k1];
    gap = min(gap, g);
    if (r.cornerWeight[k1] > 0.0) {
      n.cornerSum[k1] += float4(s.r, s.a, s.g, 1.0) * (exp(-g) * boost);
      worst = max(worst, g);
    }
  }
  n.lowest = min(n.lowest, s.ra);
  n.highest = max(n.highest, s.ra);
  if (gap < MATCH_GAP) {
    n.nearLowest = min(n.nearLowest, s.ra);
    n.nearHighest = max(n.nearHighest, s.ra);
    n.nearSum += s.ra;
    n.nearSquares += s.ra * s.ra;
    n.nearCount += 1.0;
  }
  return worst < MATCH_GAP;
}

// Step 6: the light texels around the pixel's, each weighed for each corner (AddNeighbour):
// first the pixel's own and the three toward the pixel's place in it; where all four match every
// corner that weighs (the depth agrees) they decide, and elsewhere (a depth edge) the other five
// of the 3x3 join. Their (light, all haze) range bounds the history: over the neighbours that
// match some corner when there are any.
Neighbours NeighbourLight(PixelRay r) {
  Neighbours n;
  [unroll] for (uint k0 = 0u; k0 < 4u; ++k0) n.cornerSum[k0] = float4(0.0, 0.0, 0.0, 0.0);
  n.lowest = float2(1e30, 1e30);
  n.highest = float2(-1e30, -1e30);
  n.nearLowest = float2(1e30, 1e30);
  n.nearHighest = float2(-1e30, -1e30);
  n.nearSum = float2(0.0, 0.0);
  n.nearSquares = float2(0.0, 0.0);
  n.nearCount = 0.0;
  float2 place = r.uv * float2(OutputSize.zw);
  int2 centre = int2(place);
  int2 toward = int2(frac(place.x) < 0.5 ? -1 : 1, frac(place.y) < 0.5 ? -1 : 1);
  int4 before = ClampedPair(centre - int2(1, 1), OutputSize.zw);  // the columns and rows before and at the centre
  int4 after = ClampedPair(centre, OutputSize.zw);                 // at and after it
  int2 side = int2(toward.x < 0 ? before.x : after.y, toward.y < 0 ? before.z : after.w);
  int2 other = int2(toward.x < 0 ? after.y : before.x, toward.y < 0 ? after.w : before.z);
  bool own = AddNeighbour(n, r, int2(after.x, after.z), 2.0);
  bool across = AddNeighbour(n, r, int2(side.x, after.z), 1.0);
  bool down = AddNeighbour(n, r, int2(after.x, side.y), 1.0);
  bool diagonal = AddNeighbour(n, r, side, 1.0);
  if (!(own && across && down && diagonal)) {
    AddNeighbour(n, r, int2(other.x, after.z), 1.0);
    AddNeighbour(n, r, int2(after.x, other.y), 1.0);
    AddNeighbour(n, r, int2(other.x, side.y), 1.0);
    AddNeighbour(n, r, int2(side.x, other.y), 1.0);
    AddNeighbour(n, r, other, 1.0);
  }
  return n;
}

// Step 6: (light, all haze, transmittance) at the pixel, blended over its corners; a corner that
// no neighbour matches adds nothing and leaves the scene undimmed.
float3 UpsampledLight(PixelRay r, Neighbours n) {
  float3 upsampled = float3(0.0, 0.0, 0.0);
  [unroll] for (uint k2 = 0u; k2 < 4u; ++k2) {
    float3 corner = n.cornerSum[k2].w > 0.0001 ? n.cornerSum[k2].xyz / n.cornerSum[k2].w : float3(0.0, 0.0, 1.0);
    upsampled += corner * r.cornerWeight[k2];
  }
  return upsampled;
}

// Step 6: the (light, all haze) blended over frames, the way temporal anti-aliasing does: last
// frame's at the same point of the world, held to this frame's range.
float2 LightOverFrames(PixelRay r, Neighbours n, float2 light) {
  if (Frame.y != 0u) {
    float2 low = n.lowest;
    float2 high = n.highest;
    if (n.nearCount > 0.0) {
      float2 mean = n.nearSum / n.nearCount;
      float2 spread = sqrt(max(n.nearSquares / n.nearCount - mean * mean, float2(0.0, 0.0)));
      low = max(n.nearLowest, mean - 1.5 * spread);
      high = min(n.nearHighest, mean + 1.5 * spread);
    }
    float2 previousUv;
    float moved;
    if (PreviousPixel(RelativeToPreviousCamera(r.relative, r.dir, r.sky), r.uv, previousUv, moved)) {
      float2 history = clamp(AccumHistory(OutputRect.xy + previousUv * OutputRect.zw - 0.5), low, high);
      light = lerp(light, history, lerp(0.97, 0.85, saturate(moved * 0.5)));
    }
  }
  return light;
}

// The game's haze colour seen along dir: toward the sun, across it, or away from it. The sun's
// direction comes from the game's constants unchecked: a zero one counts as across, so that it
// cannot turn the whole picture into NaNs.
float3 HazeColorToward(float3 dir) {
  float c = dot(dir, SunDir.xyz) * rsqrt(max(dot(SunDir.xyz, SunDir.xyz), 1e-20));
  return c >= 0.0 ? lerp(HazeColor[1].rgb, HazeColor[0].rgb, c) : lerp(HazeColor[1].rgb, HazeColor[2].rgb, -c);
}

// Step 7 (the glow on): the game's fires in the haze along the pixel's ray, blended over frames
// where the glow's range allows it.
float3 GlowOverFrames(PixelRay r) {
  float jitter = frac(frac(float(r.pixel.x) * 0.06711056 + float(r.pixel.y) * 0.00583715) * 52.9829189 +
                      float(Frame.x % 64u) * 0.618034);
  float3 low;
  float3 high;
  float anchorDistance;
  float3 anchorMotion;
  float3 glow =
      PointLightGlow(r.dir, r.cornerDistance, r.cornerWeight, jitter, low, high, anchorDistance, anchorMotion);
  if (Frame.y != 0u && any(high > low)) {
    // The glow sits in the air by its light and moves with it.
    float3 lookup = anchorDistance > 0.0
                        ? r.dir * anchorDistance - anchorMotion + (CameraPos.xyz - PrevCameraPos.xyz)
                        : RelativeToPreviousCamera(r.relative, r.dir, r.sky);
    float2 previousUv;
    float moved;
    if (PreviousPixel(lookup, r.uv, previousUv, moved)) {
      float3 history = clamp(GlowHistory(OutputRect.xy + previousUv * OutputRect.zw - 0.5), low, high);
      glow = lerp(glow, history, lerp(0.95, 0.82, saturate(moved * 0.5)));
    }
  }
  return glow;
}

// Step 7 (the dust on): the dust along the pixel's ray, from the motes the group found, or by
// the pixel's own walk where the group's tiles could not hold them.
float3 PixelDust(PixelRay r) {
  float3 dust;
  if (TileDustWalk != 0u) {
    dust = DustMotes(r.dir, r.viewDistance, r.pixelAngle);
  } else {
    dust = GroupDustMotes(r.dir, r.viewDistance, r.pixelAngle);
  }
  return dust;
}

// Step 8, the look: the part of the game's haze in shadow (shadowed) taken out of the game's
// colour, dimmed behind the light when March.z asks for it, and the extra sunlit haze (amount of
// haze) laid on, with the glow and the dust.
float3 LitPixel(float4 color, float transmittance, float3 haze, float amount, float3 shadowed, float3 glow,
                float3 dust) {
  float3 behind = March.z > 0.5 ? color.rgb * transmittance : color.rgb;
  // The shadows never take out more than Haze.y of a pixel: the game's haze is only part of it.
  float3 shaded = max(behind - shadowed, behind * (1.0 - Haze.y));
  // The extra haze pulls what is darker than the haze toward it and leaves what is brighter.
  return shaded + max(haze - shaded, 0.0) * amount + glow + dust;
}

[numthreads(8, 8, 1)]
void CSComposite(uint3 id : SV_DispatchThreadID, uint3 group : SV_GroupID, uint index : SV_GroupIndex) {
  bool inside = float(id.x) < OutputRect.z && float(id.y) < OutputRect.w;
  bool lightsOn = Lights.x > 0.5;
  bool dustOn = Dust.x > 0.0;

  // 1. The group's picked lights, its words and its depth texels.
  if (lightsOn && index < PICKED_LIGHTS) LoadGroupLight(index);
  if (index == 0u) StartGroupWords(group.xy);
  int2 depthFirst = int2(floor(DepthPlaceOf(group.xy * 8u)));
  LoadGroupDepth(index, depthFirst);
  GroupMemoryBarrierWithGroupSync();

  // 2. The pixel's ray, and what the group's rays span, for the lights and the dust they may reach.
  PixelRay ray = PixelRayOf(id.xy, depthFirst, inside, dustOn);
  if (inside && (lightsOn || dustOn)) SpanGroup(ray, lightsOn, dustOn, index == GROUP_CENTRE);
  if (lightsOn && index < PICKED_LIGHTS) CountGroupLights(index);
  GroupMemoryBarrierWithGroupSync();

  // 3. The lights and the dust cells the group's rays may reach; 4. the cells that hold a mote, and
  // the lights' smoke; 5. their motes.
  GroupCone cone = GroupConeOf(dustOn);
  if (lightsOn && index < TileLightCount) CullGroupLight(index, cone);
  if (cone.dustTiled) ListGroupDustCells(index, cone);
  GroupMemoryBarrierWithGroupSync();
  if (cone.dustTiled && TileDustWalk == 0u) MarkGroupMoteCells(index);
  if (lightsOn) SmokeHashesOfGroup(index);
  GroupMemoryBarrierWithGroupSync();
  if (cone.dustTiled && TileDustWalk == 0u) FindGroupDustMotes(index, cone);
  GroupMemoryBarrierWithGroupSync();
  if (!inside) return;  // past the group's last barrier

  // 6. This frame's light for the pixel, blended over frames.
  Neighbours neighbours = NeighbourLight(ray);
  float3 upsampled = UpsampledLight(ray, neighbours);
  float2 light = upsampled.xy;  // (light, all haze)
  float transmittance = upsampled.z;
  light = LightOverFrames(ray, neighbours, light);
  float dither = StoreDither(ray.pixel);
  AccumOut[ray.pixel] = float2(Dithered(light.x, HALF_DROPPED_BITS, dither), Dithered(light.y, HALF_DROPPED_BITS, dither));

  // 7. The glow and the dust.
  float3 haze = HazeColorToward(ray.dir);
  float3 glow = float3(0.0, 0.0, 0.0);
  if (lightsOn) glow = GlowOverFrames(ray);
  GlowOut[ray.pixel] = float3(Dithered(glow.r, R11G11_DROPPED_BITS, dither), Dithered(glow.g, R11G11_DROPPED_BITS, dither),
                              Dithered(glow.b, B10_DROPPED_BITS, dither));
  float3 dust = float3(0.0, 0.0, 0.0);
  if (dustOn) dust = PixelDust(ray);

  // 8. The pixel: the look, or the view that March.w picks.
  float4 color = Output[ray.pixel];
  float amount = saturate(light.x * Fog.w);
  float3 shadowed = max(light.y - light.x, 0.0) * haze * Haze.x;  // the part of the game's haze in shadow
  float3 world = CameraPos.xyz + ray.relative;
  float3 result;
  if (March.w > 2.5) {
    if (PointShadow.x < 0.5) return;  // no atlas bound: the game's picture
    float side = OutputRect.w;
    if (float(id.x) < side) {
      result = AtlasSquare(id.xy, side);
    } else {
      if (Lights.x < 0.5 || ray.sky) return;  // the glow off, or the sky: the game's picture
      result = FireShadowView(world, color);
    }
  } else if (March.w > 1.5) {
    result = CascadesView(world, color);
  } else if (March.w > 0.5) {
    result = LightAloneView(haze, amount, shadowed, glow, dust);
  } else {
    result = LitPixel(color, transmittance, haze, amount, shadowed, glow, dust);
  }
  // The compare view (Dust.z 1): left of the middle the game's picture, a line two pixels wide
  // at the split.
  if (Dust.z > 0.5) {
    float split = floor(OutputRect.z * 0.5);
    if (float(id.x) < split - 1.0) return;
    if (float(id.x) < split + 1.0) result = float3(0.8, 0.8, 0.8);
  }
  Output[ray.pixel] = float4(result, color.a);
}

// ---- [SEC:GLOBALS-COPY] CSCopyGlobals -------------------------------------------------------
// Thread n below GLOBAL_ROWS stores row n of the bound constants at byte 16n, bit for bit: each
// frame the game's global constants, for the developer's lights dump each block of the game's
// lighting constants in turn.
static const uint GLOBAL_ROWS = 352u;  // rows copied: 5632 bytes

[numthreads(64, 1, 1)]
void CSCopyGlobals(uint3 id : SV_DispatchThreadID) {
  uint n = id.x;
  if (n < GLOBAL_ROWS) GlobalsOut.Store4(n * 16u, asuint(GameRows[n]));
}
