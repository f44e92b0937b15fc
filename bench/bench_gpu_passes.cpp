// The light's two GPU passes at 1920x1080 with the default settings (half-resolution light, 32
// steps, 600 m), timed by the device's own timestamps, beside floors that only touch the same
// texels. This is a BASELINE for later changes on this machine: it runs on Mesa's lavapipe (the
// CPU), whose times say nothing of a graphics card's; docs/performance.md has the estimate for
// a GPU. The goals are shares of the plain composite timed in the same run: what the glow and the
// dust may add to it.
//
// The frame: ground and sky under a sun 40 degrees up, every march step inside one of four nested
// cascades (each step pays its shadow test), terrain shadows on, last frame's light at the same
// distances (the steady state: one march a texel), or none (the first frame: two marches).
#include <cmath>
#include <cstdio>
#include <cstring>
#include <random>

#include "bench/bench_support.hpp"
#include "gpu/gpu_compile.hpp"
#include "gpu/gpu_formats.hpp"
#include "gpu/gpu_geometry.hpp"
#include "gpu/gpu_light_list.hpp"
#include "sim/gpu/sim_vulkan.hpp"

namespace {

using gpu::Format;

constexpr uint32_t image_width = 1920, image_height = 1080;
constexpr uint32_t light_width = image_width / 2, light_height = image_height / 2;
constexpr uint32_t shadow_size = 2048, terrain_size = 1024;

// Test entries compiled with the program: the least each pass must do to its texels.
const char* const floors = R"(
[numthreads(8, 8, 1)]
void CSFloorLight(uint3 id : SV_DispatchThreadID) {
  if (id.x < OutputSize.z && id.y < OutputSize.w) Output[id.xy] = float4(0.0, 1.0, SKY_DISTANCE, 0.0);
}
[numthreads(8, 8, 1)]
void CSFloorImage(uint3 id : SV_DispatchThreadID) {
  if (float(id.x) >= OutputRect.z || float(id.y) >= OutputRect.w) return;
  float4 color = Output[id.xy];
  AccumOut[id.xy] = color.rg;
  GlowOut[id.xy] = float3(0.0, 0.0, 0.0);
  Output[id.xy] = color * 0.5;
}
)";

struct World {
  gpu::Vulkan vk;
  renderer::Constants c;
  gpu::Buffer* constants = nullptr;    // this frame's, Frame.y 1
  gpu::Buffer* first_frame = nullptr;  // Frame.y 0
  gpu::Buffer* steps[3] = {};          // Frame.y 1 with 16, 32 and 64 steps
  gpu::Buffer* terrain_rows = nullptr;
  gpu::Buffer* haze_sums = nullptr;
  gpu::Buffer* lights = nullptr;        // no lights picked
  gpu::Buffer* lit[3] = {};             // composite constants: dust; the campfire and dust; 32 lights and dust
  gpu::Buffer* lit_lights[3] = {};      // their lights buffers
  gpu::Buffer* game_lights = nullptr;   // the game's lighting constants listing 342 lights
  gpu::Buffer* tracked = nullptr;       // the lights pass's own lights buffer
  const gpu::Texture* inputs[8] = {};   // t0..t7; t2 last frame's light
  const gpu::Texture* light = nullptr;  // this frame's light
  const gpu::Texture* image = nullptr;
  const gpu::Texture* accum = nullptr;
  const gpu::Texture* glow = nullptr;
  gpu::Pipeline* scatter = nullptr;
  gpu::Pipeline* composite = nullptr;
  gpu::Pipeline* pick_lights = nullptr;
  gpu::Pipeline* floor_light = nullptr;
  gpu::Pipeline* floor_image = nullptr;
};
World* world = nullptr;  // set in main

gpu::Buffer* constants_with(const renderer::Constants& c) {
  gpu::Buffer* b = world->vk.make_buffer(2048);
  if (b != nullptr) std::memcpy(b->mapped, &c, sizeof(c));
  return b;
}

const gpu::Texture* texture(Format format, uint32_t w, uint32_t h, uint32_t layers, bool storage, bool array_view,
                            const void* texels, size_t bytes) {
  gpu::Texture* t = world->vk.make_texture(format, w, h, layers, storage, array_view);
  return t != nullptr && world->vk.upload(t, texels, bytes) ? t : nullptr;
}

gpu::LightBindings scatter_bindings(gpu::Buffer* constants) {
  gpu::LightBindings b;
  b.constants = {constants, 0, 2048};
  for (int i = 0; i < 8; ++i) b.textures[i] = world->inputs[i];
  b.output = world->light;
  b.accum_out = world->accum;
  b.glow_out = world->glow;
  b.globals_out = {world->haze_sums, 0, 16};
  b.terrain_rows = {world->terrain_rows, 0, world->terrain_rows->size};
  return b;
}

gpu::LightBindings composite_bindings() {
  gpu::LightBindings b = scatter_bindings(world->constants);
  b.textures[2] = world->light;
  b.output = world->image;
  b.globals_out = {world->lights, 0, world->lights->size};
  return b;
}

void run(benchmark::State& state, const gpu::Pipeline* pipeline, const gpu::LightBindings& bindings, uint32_t width,
         uint32_t height) {
  std::string error;
  for (auto _ : state) {
    double ms = 0.0;
    if (!world->vk.dispatch_timed(pipeline, bindings, (width + 7) / 8, (height + 7) / 8, 1, &ms, &error)) {
      state.SkipWithError(error.c_str());
      return;
    }
    state.SetIterationTime(ms * 1e-3);
  }
  state.counters["ns_per_texel"] = benchmark::Counter(
      static_cast<double>(width) * height, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_ScatterSteady(benchmark::State& state) {
  run(state, world->scatter, scatter_bindings(world->steps[state.range(0)]), light_width, light_height);
}
BENCHMARK(BM_ScatterSteady)
    ->Arg(0)
    ->Arg(1)
    ->Arg(2)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Apply(bench::repeated);

void BM_ScatterFirstFrame(benchmark::State& state) {
  run(state, world->scatter, scatter_bindings(world->first_frame), light_width, light_height);
}
BENCHMARK(BM_ScatterFirstFrame)->UseManualTime()->Unit(benchmark::kMillisecond)->Apply(bench::repeated);

void BM_FloorLightTexels(benchmark::State& state) {
  run(state, world->floor_light, scatter_bindings(world->constants), light_width, light_height);
}
BENCHMARK(BM_FloorLightTexels)->UseManualTime()->Unit(benchmark::kMillisecond)->Apply(bench::repeated);

void BM_Composite(benchmark::State& state) {
  run(state, world->composite, composite_bindings(), image_width, image_height);
}
BENCHMARK(BM_Composite)->UseManualTime()->Unit(benchmark::kMillisecond)->Apply(bench::repeated);

// The composite with the game's lights and the dust: dust alone; the scene's one campfire and
// the dust (the defaults); 32 lights in view and the dust (a town at night, the worst case).
void BM_CompositeLit(benchmark::State& state) {
  gpu::LightBindings b = composite_bindings();
  b.constants = {world->lit[state.range(0)], 0, 2048};
  b.globals_out = {world->lit_lights[state.range(0)], 0, world->lit_lights[state.range(0)]->size};
  run(state, world->composite, b, image_width, image_height);
}
BENCHMARK(BM_CompositeLit)
    ->Arg(0)
    ->Arg(1)
    ->Arg(2)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Apply(bench::repeated);

// The lights pass over a list of 342 lights (all the game's rows hold), its own list full.
void BM_PickLights(benchmark::State& state) {
  gpu::LightBindings b = scatter_bindings(world->constants);
  b.game_globals = {world->game_lights, 0, world->game_lights->size};
  b.globals_out = {world->tracked, 0, world->tracked->size};
  std::string error;
  for (auto _ : state) {
    double ms = 0.0;
    if (!world->vk.dispatch_timed(world->pick_lights, b, 1, 1, 1, &ms, &error)) {
      state.SkipWithError(error.c_str());
      return;
    }
    state.SetIterationTime(ms * 1e-3);
  }
}
BENCHMARK(BM_PickLights)->UseManualTime()->Unit(benchmark::kMillisecond)->Apply(bench::repeated);

void BM_FloorImage(benchmark::State& state) {
  run(state, world->floor_image, composite_bindings(), image_width, image_height);
}
BENCHMARK(BM_FloorImage)->UseManualTime()->Unit(benchmark::kMillisecond)->Apply(bench::repeated);

// ---- The frame -----------------------------------------------------------------------------------

bool make_frame(std::string* why) {
  World& w = *world;
  renderer::Constants& c = w.c;
  gpu::Camera eye;
  eye.position = {0.0f, 0.0f, 1.8f};
  eye.look({1.0f, 0.0f, -0.05f});
  eye.tan_half_y = 0.5625f;
  c.Params = {1.0f, 0.0f, 0.0005f, 1.0f};
  eye.inv_view_proj(c.InvViewProj);
  eye.view_proj(c.PrevViewProj);
  c.CameraPos = c.PrevCameraPos = gpu::row_of(eye.position, 0.0f);
  const gpu::Vec3 sun = gpu::normalize({0.6f, 0.3f, 0.75f});
  c.SunDir = gpu::row_of(sun, 0.0f);
  c.SunColor = {4.0f, 3.6f, 3.0f, 0.0f};
  c.Fog = {0.0029f, 50.0f, 0.0f, 0.15f};  // Density 10 and Height 1.5 of a clear day
  c.March = {600.0f, 32.0f, 0.0f, 0.0f};
  c.Haze = {0.8f, 0.6f, 0.0f, 0.0f};
  c.HazeColor[0] = {1.2f, 1.0f, 0.8f, 0.0f};
  c.HazeColor[1] = {0.7f, 0.75f, 0.8f, 0.0f};
  c.HazeColor[2] = {0.45f, 0.55f, 0.7f, 0.0f};
  c.DepthRect = c.OutputRect = {0.0f, 0.0f, static_cast<float>(image_width), static_cast<float>(image_height)};
  c.Frame = {100u, 1u, 0u, 0u};
  c.OutputSize = {image_width, image_height, light_width, light_height};
  c.InputSize = {image_width, image_height, shadow_size, shadow_size};
  c.Terrain = {1.0f, static_cast<float>(terrain_size), 0.0f, 0.0f};
  const float reach[4] = {16.0f, 50.0f, 160.0f, 700.0f};  // each cascade's half width, metres
  for (int i = 0; i < 4; ++i) {
    gpu::Cascade cascade;
    cascade.sun = sun;
    cascade.centre = eye.position + sun * 200.0f;
    cascade.half_width = cascade.half_height = reach[i];
    cascade.depth_range = 400.0f;
    cascade.rows(&c.Cascades[4 * i]);
  }

  // The depth: ground below the horizon, sky above it.
  std::vector<float> depth(size_t{image_width} * image_height);
  for (uint32_t y = 0; y < image_height; ++y) {
    for (uint32_t x = 0; x < image_width; ++x) {
      const float u = (x + 0.5f) / image_width, v = (y + 0.5f) / image_height;
      const gpu::Vec3 dir = eye.ray(u, v);
      depth[size_t{y} * image_width + x] = dir.z < -1e-4f ? eye.depth(u, v, eye.position.z / -dir.z) : 0.0f;
    }
  }
  // Shadow maps: patches of roofs over a third of each cascade; terrain heights at random.
  std::mt19937 random(7u);
  std::vector<float> shadow(size_t{shadow_size} * shadow_size * 4);
  for (size_t i = 0; i < shadow.size(); ++i) {
    const size_t x = (i % shadow_size) / 64, y = (i / shadow_size % shadow_size) / 64;
    shadow[i] = (x * 7 + y * 13) % 3 == 0 ? 0.3f : 1.0f;
  }
  std::vector<uint16_t> terrain(size_t{terrain_size} * terrain_size * 2);
  for (uint16_t& t : terrain) t = static_cast<uint16_t>(random() & 0x3FFF);
  std::vector<renderer::f4> rows(64);
  const uint32_t levels = 2;
  std::memcpy(&rows[34].x, &levels, 4);
  rows[34].z = 0.5f;
  rows[35] = {1000.0f, 0.0f, 0.002f, 40.0f};
  rows[36].x = -10.0f;
  rows[37] = {-250.0f, -250.0f, 0.0f, 0.0f};
  rows[38] = {-1000.0f, -1000.0f, 0.0f, 0.0f};
  rows[42] = {0.002f, 0.0f, 0.0f, 0.002f};
  rows[43] = {0.0005f, 0.0f, 0.0f, 0.0005f};

  std::vector<uint16_t> pixels(size_t{image_width} * image_height * 4),
      zeros_light(size_t{light_width} * light_height * 4, 0);
  for (size_t i = 0; i < pixels.size(); ++i)
    pixels[i] = gpu::half_from_float(0.1f + 0.8f * static_cast<float>(random() % 1000) / 1000.0f);
  const std::vector<uint16_t> accum(size_t{image_width} * image_height * 2, 0);
  const std::vector<uint32_t> glow(size_t{image_width} * image_height, 0);
  const std::vector<uint16_t> atlas(16, 0);
  const std::vector<float> cubes(6, 1.0f);

  w.inputs[0] = texture(Format::d32, image_width, image_height, 1, false, false, depth.data(), depth.size() * 4);
  w.inputs[1] = texture(Format::d32, shadow_size, shadow_size, 4, false, true, shadow.data(), shadow.size() * 4);
  gpu::Texture* last_light = w.vk.make_texture(Format::rgba16f, light_width, light_height, 1, true);
  w.inputs[2] = last_light;
  w.inputs[3] = texture(Format::rg16f, image_width, image_height, 1, false, false, accum.data(), accum.size() * 2);
  w.inputs[4] = texture(Format::r11g11b10f, image_width, image_height, 1, false, false, glow.data(), glow.size() * 4);
  w.inputs[5] = texture(Format::r16f, 4, 4, 1, false, false, atlas.data(), atlas.size() * 2);
  w.inputs[6] = texture(Format::r32f, 1, 1, 6, false, true, cubes.data(), cubes.size() * 4);
  w.inputs[7] =
      texture(Format::r16_unorm, terrain_size, terrain_size, 2, false, true, terrain.data(), terrain.size() * 2);
  w.light =
      texture(Format::rgba16f, light_width, light_height, 1, true, false, zeros_light.data(), zeros_light.size() * 2);
  w.image = texture(Format::rgba16f, image_width, image_height, 1, true, false, pixels.data(), pixels.size() * 2);
  w.accum = texture(Format::rg16f, image_width, image_height, 1, true, false, accum.data(), accum.size() * 2);
  w.glow = texture(Format::r11g11b10f, image_width, image_height, 1, true, false, glow.data(), glow.size() * 4);
  w.terrain_rows = w.vk.make_buffer(rows.size() * sizeof(renderer::f4));
  w.haze_sums = w.vk.make_buffer(16);
  w.lights = w.vk.make_buffer(6656);
  for (const gpu::Texture* t : w.inputs)
    if (t == nullptr) return *why = "a texture could not be made", false;
  if (last_light == nullptr || w.light == nullptr || w.image == nullptr || w.accum == nullptr || w.glow == nullptr ||
      w.terrain_rows == nullptr || w.haze_sums == nullptr || w.lights == nullptr)
    return *why = "a texture or buffer could not be made", false;
  std::memcpy(w.terrain_rows->mapped, rows.data(), w.terrain_rows->size);

  renderer::Constants first = c;
  first.Frame.y = 0;
  w.constants = constants_with(c);
  w.first_frame = constants_with(first);
  const float steps[3] = {16.0f, 32.0f, 64.0f};
  for (int i = 0; i < 3; ++i) {
    renderer::Constants with = c;
    with.March.y = steps[i];
    w.steps[i] = constants_with(with);
  }
  if (w.constants == nullptr || w.first_frame == nullptr || w.steps[0] == nullptr || w.steps[1] == nullptr ||
      w.steps[2] == nullptr)
    return *why = "a constant buffer could not be made", false;

  // The game's lights: the scene's campfire (8 m of reach, 12 m ahead); 32 torches and lamps in
  // view, 5 to 60 m away; for the lights pass, 342 of them all around.
  const gpu::Vec3 campfire_colour{9.0f, 4.2f, 1.3f};
  gpu::LightsBuffer campfire;
  campfire.picked[0].position = {12.0f, 2.0f, 0.55f};
  campfire.picked[0].radius = 8.0f;
  campfire.picked[0].glow = gpu::glow_colour(campfire_colour);
  gpu::LightsBuffer town;
  std::vector<gpu::GameLight> listed;
  for (uint32_t i = 0; i < 342; ++i) {
    const float along = 5.0f + static_cast<float>((i * 37u) % 56u);
    const float across = (static_cast<float>((i * 61u) % 100u) / 100.0f - 0.5f) * along * 1.4f;
    gpu::GameLight g;
    g.position = {i < 32 ? along : -along, across, 0.5f + static_cast<float>(i % 4) * 0.8f};
    g.radius = 3.0f + static_cast<float>(i % 6);
    g.colour = {40.0f + static_cast<float>(i % 7) * 10.0f, 20.0f, 6.0f};
    listed.push_back(g);
    if (i < 32) {
      town.picked[i].position = g.position;
      town.picked[i].radius = g.radius;
      town.picked[i].glow = gpu::glow_colour(g.colour);
    }
  }
  const gpu::LightsBuffer none;
  const gpu::LightsBuffer* picked[3] = {&none, &campfire, &town};
  for (int i = 0; i < 3; ++i) {
    renderer::Constants with = c;
    with.Lights = {i == 0 ? 0.0f : 1.0f, 0.5f, 0.6f, 1234.5f};  // FireGlow 0.5, turbulence 0.6
    with.Dust = {0.25f, 0.0f, 0.0f, 0.0f};                      // Dust 0.5 in the open
    w.lit[i] = constants_with(with);
    const std::vector<uint8_t> bytes = picked[i]->encode();
    w.lit_lights[i] = w.vk.make_buffer(bytes.size());
    if (w.lit[i] == nullptr || w.lit_lights[i] == nullptr) return *why = "a buffer could not be made", false;
    std::memcpy(w.lit_lights[i]->mapped, bytes.data(), bytes.size());
  }
  const std::vector<renderer::f4> listing = gpu::lighting_rows(listed);
  w.game_lights = w.vk.make_buffer(listing.size() * sizeof(renderer::f4));
  w.tracked = w.vk.make_buffer(gpu::lights_buffer_bytes);
  if (w.game_lights == nullptr || w.tracked == nullptr) return *why = "a buffer could not be made", false;
  std::memcpy(w.game_lights->mapped, listing.data(), w.game_lights->size);
  std::memset(w.tracked->mapped, 0, gpu::lights_buffer_bytes);

  auto pipeline = [&](const std::string& source, const char* entry) -> gpu::Pipeline* {
    const gpu::CompiledEntry compiled = gpu::compile_entry(source, entry);
    if (!compiled.ok) {
      *why = std::string(entry) + " did not compile: " + compiled.messages;
      return nullptr;
    }
    gpu::Pipeline* p = w.vk.make_pipeline(compiled.spirv, entry, why);
    return p;
  };
  const std::string program = gpu::program_text();
  if ((w.scatter = pipeline(program, "CSScatter")) == nullptr ||
      (w.composite = pipeline(program, "CSComposite")) == nullptr ||
      (w.pick_lights = pipeline(program, "CSPickLights")) == nullptr ||
      (w.floor_light = pipeline(program + floors, "CSFloorLight")) == nullptr ||
      (w.floor_image = pipeline(program + floors, "CSFloorImage")) == nullptr)
    return false;

  // Last frame's light: this frame's, marched once without history, so that history is found.
  gpu::LightBindings b = scatter_bindings(w.first_frame);
  b.output = last_light;
  double ms = 0.0;
  return w.vk.dispatch_timed(w.scatter, b, (light_width + 7) / 8, (light_height + 7) / 8, 1, &ms, why);
}

// The reporter keeps each time in the benchmarks' unit: milliseconds here.
void print_baseline(const bench::RatioReporter& r) {
  auto line = [&](const char* what, const std::string& name, const std::string& floor, uint32_t texels) {
    if (!r.has(name) || !r.has(floor)) return;
    const double ms = r.ns(name), floor_ms = r.ns(floor);
    std::printf("baseline %-40s %8.2f ms  %7.1f ns a texel  %6.1f x its floor (%.2f ms)\n", what, ms, ms * 1e6 / texels,
                ms / floor_ms, floor_ms);
  };
  std::printf("\nBaseline on %s (a CPU device: these times are not a graphics card's):\n",
              world->vk.device_name().c_str());
  const uint32_t light = light_width * light_height, image = image_width * image_height;
  line("scatter 960x540, 16 steps, steady", "BM_ScatterSteady/0", "BM_FloorLightTexels", light);
  line("scatter 960x540, 32 steps, steady", "BM_ScatterSteady/1", "BM_FloorLightTexels", light);
  line("scatter 960x540, 64 steps, steady", "BM_ScatterSteady/2", "BM_FloorLightTexels", light);
  line("scatter 960x540, 32 steps, first frame", "BM_ScatterFirstFrame", "BM_FloorLightTexels", light);
  line("composite 1920x1080, no lights, no dust", "BM_Composite", "BM_FloorImage", image);
  line("composite, dust", "BM_CompositeLit/0", "BM_FloorImage", image);
  line("composite, the campfire and dust", "BM_CompositeLit/1", "BM_FloorImage", image);
  line("composite, 32 lights and dust", "BM_CompositeLit/2", "BM_FloorImage", image);
  if (r.has("BM_PickLights"))
    std::printf("baseline %-40s %8.2f ms\n", "lights pass, 342 lights", r.ns("BM_PickLights"));
  if (r.has("BM_ScatterSteady/1") && r.has("BM_Composite"))
    std::printf("baseline %-40s %8.2f ms\n", "scatter and composite, no lights, no dust",
                r.ns("BM_ScatterSteady/1") + r.ns("BM_Composite"));
  for (const auto& [what, composite] : {std::pair{"the program, defaults: the campfire", "BM_CompositeLit/1"},
                                        std::pair{"the program, defaults: 32 lights", "BM_CompositeLit/2"}}) {
    if (r.has("BM_ScatterSteady/1") && r.has("BM_PickLights") && r.has(composite))
      std::printf("baseline %-40s %8.2f ms\n", what,
                  r.ns("BM_ScatterSteady/1") + r.ns("BM_PickLights") + r.ns(composite));
  }
}

// The goals, each against a floor timed in the same run: the plain composite (no lights, no
// dust). What the glow and the dust add at the defaults (the scene's campfire), and with 32
// lights in view, must stay within these shares of it.
void print_goals(const bench::RatioReporter& r) {
  if (!r.has("BM_Composite")) return;
  const double plain = r.ns("BM_Composite");
  if (r.has("BM_CompositeLit/1"))
    bench::print_goal("composite_campfire_and_dust_vs_plain", r.ns("BM_CompositeLit/1") / plain, 1.9);
  if (r.has("BM_CompositeLit/2"))
    bench::print_goal("composite_32_lights_and_dust_vs_plain", r.ns("BM_CompositeLit/2") / plain, 2.6);
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  World w;
  world = &w;
  std::string why;
  if (w.vk.open(&why) != gpu::Vulkan::Opened::ok || !make_frame(&why)) {
    std::fprintf(stderr, "the GPU passes cannot be timed: %s\n", why.c_str());
    return 1;
  }
  bench::RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  print_baseline(reporter);
  print_goals(reporter);
  benchmark::Shutdown();
  for (const std::string& m : w.vk.validation_messages()) std::fprintf(stderr, "validation: %s\n", m.c_str());
  return w.vk.validation_messages().empty() ? 0 : 1;
}
