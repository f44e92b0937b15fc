// Sunweft: volumetric sunlight for the game's frame.
//
// One program, four compute entry points sharing one root layout of seven push-descriptor
// parameters:
//   CSScatter      8x8 threads, one per light texel: the sunlit haze along each view ray
//   CSPickLights   512 threads, one group: the steady list of the game's lights that glow
//   CSComposite    8x8 threads, one per image pixel: the light applied to the game's image
//   CSCopyGlobals  64 threads: the game's global constants copied for the CPU
//
// The same text is compiled by D3DCompile (cs_5_1) in the game and by glslang in the tests:
// keep to Shader Model 5.1 (no 16-bit types, no wave intrinsics), write unsigned literals with
// their suffix (1u, not 1, also as InterlockedAdd's value), and mark loops that cannot be
// unrolled with [loop].

// ---- Parameter 0: the frame constants (b0) --------------------------------------------------
// 44 rows of four 32-bit values, 704 bytes; the add-on fills the same record row by row, so
// fields are never added, removed or reordered here alone.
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
  uint4 Frame;             // x frame number, y history usable, z camera cut
  uint4 OutputSize;        // xy image size, zw light size
  uint4 InputSize;         // xy depth size, zw shadow map size
  float4 Lights;           // x glow on, y strength, z turbulence, w seconds
  float4 PointShadow;      // x atlas bound, y its width, z cubes bound, w their width
  float4 Terrain;          // x terrain shadows bound, y their width
  float4 Dust;             // x dust brightness, y moonlight
};

// ---- Parameter 1: textures read (t0 to t7) --------------------------------------------------
Texture2D<float> DepthTex : register(t0);                // the game's depth (reversed: 1 near, 0 sky)
Texture2DArray<float> ShadowTex : register(t1);          // the sun's four shadow cascades
Texture2D<float4> ScatterTex : register(t2);             // scatter texture: last frame's, or this frame's in the composite
Texture2D<float2> AccumTex : register(t3);               // last frame's accumulation
Texture2D<float3> GlowTex : register(t4);                // last frame's glow
Texture2D<float> PointShadowTex : register(t5);          // the game's point-light shadow atlas
Texture2DArray<float> PointCubeTex : register(t6);       // the game's point-light cube shadow maps
Texture2DArray<float> TerrainShadowTex : register(t7);   // the game's terrain shadows

// ---- Parameter 2: textures written (u0, u1) -------------------------------------------------
RWTexture2D<float4> Output : register(u0);               // this frame's scatter texture, or the game's image
RWTexture2D<float2> AccumOut : register(u1);             // this frame's accumulation

// ---- Parameter 3: the game's constants (b1) -------------------------------------------------
// The global constants for CSCopyGlobals, the lighting constants (with the light list) for
// CSPickLights. Only the rows a pass reads need to be bound.
cbuffer GameGlobals : register(b1) {
  float4 GameRows[3520];
};

// ---- Parameter 4: raw buffer written (u2) ---------------------------------------------------
// The globals buffer of CSCopyGlobals, the lights buffer of CSPickLights and CSComposite, the
// haze sums of CSScatter.
RWByteAddressBuffer GlobalsOut : register(u2);

// ---- Parameter 5: glow written (u3) ---------------------------------------------------------
RWTexture2D<float3> GlowOut : register(u3);              // this frame's glow

// ---- Parameter 6: the game's terrain rows (b2) ----------------------------------------------
cbuffer GameTerrainRows : register(b2) {
  float4 TerrainRows[64];
};

// ---- Program constants ----------------------------------------------------------------------
static const uint GLOBAL_ROWS = 352u;        // rows of the game's global constants copied
static const float SKY_DISTANCE = 10000.0;   // metres given to the sky

// ---- CSScatter ------------------------------------------------------------------------------
// One thread per light texel. For now: no light along the ray, clear air, the sky's distance.
[numthreads(8, 8, 1)]
void CSScatter(uint3 id : SV_DispatchThreadID) {
  if (id.x >= OutputSize.z || id.y >= OutputSize.w) return;
  Output[id.xy] = float4(0.0, 1.0, SKY_DISTANCE, 0.0);
}

// ---- CSPickLights ---------------------------------------------------------------------------
// One group of 512 threads. For now: the picked list is left empty (a radius of 0 ends it).
[numthreads(512, 1, 1)]
void CSPickLights(uint3 id : SV_GroupThreadID) {
  if (id.x < 32u) {
    GlobalsOut.Store4(id.x * 32u, uint4(0u, 0u, 0u, 0u));
    GlobalsOut.Store4(id.x * 32u + 16u, uint4(0u, 0u, 0u, 0u));
  }
}

// ---- CSComposite ----------------------------------------------------------------------------
// One thread per pixel of the scene's part of the image. For now: the image is left as it is;
// no light and no glow are kept for the next frame.
[numthreads(8, 8, 1)]
void CSComposite(uint3 id : SV_DispatchThreadID) {
  if (float(id.x) >= OutputRect.z || float(id.y) >= OutputRect.w) return;
  AccumOut[id.xy] = float2(0.0, 0.0);
  GlowOut[id.xy] = float3(0.0, 0.0, 0.0);
}

// ---- CSCopyGlobals --------------------------------------------------------------------------
// Thread n below GLOBAL_ROWS stores row n of the bound constants at byte 16n, bit for bit.
[numthreads(64, 1, 1)]
void CSCopyGlobals(uint3 id : SV_DispatchThreadID) {
  uint n = id.x;
  if (n < GLOBAL_ROWS) GlobalsOut.Store4(n * 16u, asuint(GameRows[n]));
}
