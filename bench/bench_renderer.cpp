// The light's pass sequence on the CPU: one RenderLight once everything exists (the constants
// written, two read-backs mapped, about 45 commands recorded), against its floor, the same host
// calls made directly: the descriptions read, the three maps with their copies, and the recorded
// commands replayed onto the same command list. The list records nothing (a host's recording is
// not the add-on's cost); the device is the simulated one, in both.
//
// Goals: a render costs at most twice its host calls, and allocates nothing once warm.
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "bench/bench_support.hpp"
#include "renderer/renderer_build.hpp"
#include "renderer/renderer_passes.hpp"
#include "sim/host/sim_command_list.hpp"

namespace {

struct World {
  std::unique_ptr<sim::Host> host;
  sim::Device* device = nullptr;
  std::unique_ptr<bench::CommandList> list;  // records nothing
  renderer::LightInputs in;
  renderer::Constants given;
  std::vector<sim::Command> commands;  // what one warm render records, for the floor
};
World* world = nullptr;  // set in main

host::resource texture(uint32_t width, uint32_t height, uint32_t layers, uint32_t format, uint32_t usage) {
  return world->device->make_texture(width, height, layers, format, usage);
}

void make_game_resources(World& w) {
  using namespace host;
  w.in.image = texture(1920, 1080, 1, fmt::r16g16b16a16_float, usage::shader_resource | usage::unordered_access);
  w.in.image_state = usage::shader_resource_pixel;
  w.in.shadow_map = texture(2048, 2048, 4, fmt::r32_typeless, usage::depth_stencil | usage::shader_resource);
  w.in.shadow_state = usage::shader_resource_pixel;
  const resource depth = texture(1280, 720, 1, fmt::r32_typeless, usage::shader_resource);
  resource_view_desc d;
  d.type = resource_view_type::texture_2d;
  d.format = fmt::r32_float;
  d.texture = {0, 1, 0, 1};
  w.in.depth_view = w.device->make_view(depth, usage::shader_resource, d);
  w.in.depth_width = 1280;
  w.in.depth_height = 720;
  w.in.globals = {w.device->make_buffer(5632, memory_heap::cpu_to_gpu, usage::constant_buffer), 0, 5632};
  w.in.lighting = {w.device->make_buffer(56320, memory_heap::cpu_to_gpu, usage::constant_buffer), 0, 56320};
  w.in.atlas = texture(1024, 1024, 1, fmt::r16_typeless, usage::shader_resource | usage::depth_stencil);
  w.in.atlas_state = usage::depth_stencil;
  w.in.cubes = texture(512, 512, 60, fmt::r16_typeless, usage::shader_resource | usage::depth_stencil);
  w.in.terrain = texture(1024, 1024, 2, fmt::r16_unorm, usage::shader_resource | usage::unordered_access);
  w.in.terrain_state = usage::unordered_access;
  w.given.Params.x = 1;
  w.given.Lights.x = 1;
}

uint64_t frame_number = 0;

void render_once() {
  renderer::Constants k = world->given;
  k.Frame.x = static_cast<uint32_t>(++frame_number);
  uint64_t slot = 0;
  benchmark::DoNotOptimize(renderer::RenderLight(world->list.get(), world->in, k, &slot));
}

void BM_RenderLight(benchmark::State& state) {
  for (auto _ : state) render_once();
  bench::count_allocations(state, render_once);
}
BENCHMARK(BM_RenderLight)->Apply(bench::repeated);

// The recorded commands, made again through the host interface.
void replay(host::command_list* list, const std::vector<sim::Command>& commands) {
  for (const sim::Command& c : commands) {
    switch (c.kind) {
      case sim::CommandKind::barrier: {
        host::resource resources[8];
        for (uint32_t i = 0; i < c.count; ++i) resources[i] = {c.handles[i]};
        list->barrier(c.count, resources, c.values.data(), c.values.data() + c.count);
        break;
      }
      case sim::CommandKind::bind_pipeline:
        list->bind_pipeline(c.stages, {c.pipeline});
        break;
      case sim::CommandKind::push_descriptors: {
        host::descriptor_table_update u;
        u.count = c.count;
        u.type = c.descriptor_type;
        u.descriptors = c.ranges.empty() ? static_cast<const void*>(c.handles.data()) : c.ranges.data();
        list->push_descriptors(c.stages, {c.layout}, c.param, u);
        break;
      }
      case sim::CommandKind::dispatch:
        list->dispatch(c.x, c.y, c.z);
        break;
      case sim::CommandKind::copy_buffer_region:
        list->copy_buffer_region({c.source}, c.source_offset, {c.dest}, c.dest_offset, c.size);
        break;
      case sim::CommandKind::begin_debug_event:
        list->begin_debug_event(c.label.c_str(), nullptr);
        break;
      case sim::CommandKind::end_debug_event:
        list->end_debug_event();
        break;
      default:  // the timestamps go to the native list, which the stand-in has not
        break;
    }
  }
}

// The floor: the host calls of one render, made directly.
void host_calls_once() {
  World& w = *world;
  host::device* device = w.list->get_device();
  benchmark::DoNotOptimize(device->get_api());
  for (host::resource r : {w.in.image, w.in.shadow_map, w.in.atlas, w.in.cubes, w.in.terrain, w.in.globals.buffer})
    benchmark::DoNotOptimize(device->resource_desc_of(r));
  const renderer::Renderer& r = addon().renderer;
  struct Map {
    host::resource buffer;
    uint64_t size;
  };
  renderer::Constants k = w.given;
  uint8_t back[16];
  for (const Map& m :
       {Map{r.constant_ring, 2048}, Map{r.haze_sums_ring.buffer, 16}, Map{r.timestamp_ring.buffer, 16}}) {
    void* data = nullptr;
    device->map_buffer_region(m.buffer, 0, m.size, host::map_access::read_write, &data);
    if (m.size == 2048)
      std::memcpy(data, &k, sizeof(k));
    else
      std::memcpy(back, data, sizeof(back));
    device->unmap_buffer_region(m.buffer);
  }
  benchmark::DoNotOptimize(back);
  replay(w.list.get(), w.commands);
}

void BM_HostCallsFloor(benchmark::State& state) {
  for (auto _ : state) host_calls_once();
  bench::count_allocations(state, host_calls_once);
}
BENCHMARK(BM_HostCallsFloor)->Apply(bench::repeated);

void goal(const char* name, double ratio, double limit) {
  std::printf("goal %s: %.3f (<= %.3f) %s\n", name, ratio, limit, ratio <= limit ? "met" : "missed");
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;

  World w;
  world = &w;
  w.host = bench::make_host([] {});
  w.device = w.host->create_device(host::device_api::d3d12);
  w.list = std::make_unique<bench::CommandList>(w.device);
  make_game_resources(w);
  renderer::BuildShaders(w.device, 1000000000);
  renderer::finish_shader_build();  // the build runs on the add-on's own thread
  {
    // One render into a recording list gives the floor its commands.
    sim::CommandList* recording = w.host->create_command_list(w.device);
    renderer::Constants k = w.given;
    uint64_t slot = 0;
    if (!renderer::RenderLight(recording, w.in, k, &slot)) {
      std::fprintf(stderr, "the render was refused: %s\n", renderer::renderer_status().c_str());
      return 1;
    }
    w.commands = recording->addon_commands();
  }
  for (int i = 0; i < 8; ++i) render_once();  // every ring has slots to read back

  bench::RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  if (reporter.has("BM_RenderLight") && reporter.has("BM_HostCallsFloor")) {
    const double render = reporter.ns("BM_RenderLight"), floor = reporter.ns("BM_HostCallsFloor");
    std::printf("\nrender %.1f ns, its host calls %.1f ns (%zu commands), %.3f allocations a render\n", render, floor,
                w.commands.size(), reporter.allocs("BM_RenderLight"));
    goal("render_vs_host_calls", render / floor, 2.0);
    goal("render_allocations", reporter.allocs("BM_RenderLight"), 0.0);
  }
  benchmark::Shutdown();
  return 0;
}
