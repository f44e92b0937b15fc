// Values read back from the GPU, of any bit pattern: before each frame the haze sums, the light's
// timestamps and the copy of the game's global constants in the renderer's read-back rings are
// overwritten with the input's bytes, as a GPU that wrote nonsense (or a removed device) would
// leave them. Playing the frames on, the add-on must neither crash nor trip a sanitizer, its
// readings must stay within what they can mean (shares from 0 to 1 or unknown, a GPU time from 0
// to 1000 ms or unknown), and the light's constants must stay finite.
//
// The light's program is the small stand-in the event fuzzer uses, saved as the override.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "core/core_addon.hpp"
#include "fuzz_host.hpp"
#include "renderer/renderer_constants.hpp"
#include "renderer/renderer_readback.hpp"
#include "renderer/renderer_resources.hpp"
#include "sim/game/sim_game.hpp"

namespace {

constexpr const char* stand_in_program = R"(cbuffer Frame : register(b0) { float4 Rows[44]; };
RWTexture2D<float4> Out : register(u0);
[numthreads(8, 8, 1)] void CSScatter(uint3 id : SV_DispatchThreadID) { Out[id.xy] = Rows[0]; }
[numthreads(8, 8, 1)] void CSComposite(uint3 id : SV_DispatchThreadID) { Out[id.xy] = Rows[1]; }
[numthreads(64, 1, 1)] void CSCopyGlobals(uint3 id : SV_DispatchThreadID) { Out[id.xy] = Rows[2]; }
[numthreads(64, 1, 1)] void CSPickLights(uint3 id : SV_DispatchThreadID) { Out[id.xy] = Rows[3]; }
)";

constexpr int frames = 14;  // enough for read-backs four renders late, several times over

// Fills `bytes` from the input, starting over at its beginning when it runs out.
void fill(const std::vector<uint8_t>& input, size_t* at, std::vector<uint8_t>& bytes) {
  for (uint8_t& b : bytes) {
    b = input.empty() ? 0 : input[*at % input.size()];
    ++*at;
  }
}

// The rings' buffers and sizes, taken under the renderer lock.
struct Ring {
  host::resource buffer;
  size_t size = 0;
};

std::vector<Ring> rings() {
  renderer::Renderer& r = addon().renderer;
  std::lock_guard<std::mutex> guard(r.lock);
  std::vector<Ring> out;
  for (const renderer::ReadbackRing* ring : {&r.haze_sums_ring, &r.timestamp_ring, &r.globals_ring})
    if (ring->buffer.handle != 0) out.push_back({ring->buffer, size_t{ring->slot_count} * ring->slot_size});
  return out;
}

bool finite(const renderer::f4& v) {
  return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z) && std::isfinite(v.w);
}

// Every floating-point row of the constants is a number.
bool constants_finite(const renderer::Constants& k) {
  const renderer::f4* rows[] = {&k.Params, &k.CameraPos,   &k.SunDir,    &k.SunColor,   &k.Fog,
                                &k.March,  &k.Haze,        &k.DepthRect, &k.OutputRect, &k.PrevCameraPos,
                                &k.Lights, &k.PointShadow, &k.Terrain,   &k.Dust};
  for (const renderer::f4* r : rows)
    if (!finite(*r)) return false;
  for (const auto& r : k.InvViewProj)
    if (!finite(r)) return false;
  for (const auto& r : k.HazeColor)
    if (!finite(r)) return false;
  for (const auto& r : k.Cascades)
    if (!finite(r)) return false;
  return true;
}

void check_readings(int frame) {
  const renderer::LightReadings r = renderer::read_light_readings();
  auto share_ok = [](float s) { return s == -1.0f || (s >= 0.0f && s <= 1.0f); };
  if (!share_ok(r.sunlit_share) || !share_ok(r.open_share)) {
    std::fprintf(stderr, "fuzz: frame %d: shares %g and %g\n", frame, r.sunlit_share, r.open_share);
    fuzz::fail("a haze share outside 0 to 1");
  }
  if (!(r.gpu_milliseconds == -1.0 || (r.gpu_milliseconds >= 0.0 && r.gpu_milliseconds <= 1000.0))) {
    std::fprintf(stderr, "fuzz: frame %d: GPU time %g ms\n", frame, r.gpu_milliseconds);
    fuzz::fail("a GPU time outside 0 to 1000 ms");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::vector<uint8_t> input(data, data + size);
  fuzz::FuzzHost fh;
  {
    FILE* f = std::fopen((fh.addon_dir + "Sunweft.hlsl").c_str(), "wb");
    if (f == nullptr) fuzz::fail("the stand-in program could not be saved");
    std::fputs(stand_in_program, f);
    std::fclose(f);
  }
  sim::GameOptions options;
  options.render_width = 64;
  options.render_height = 36;
  options.image_width = 96;
  options.image_height = 54;
  sim::Game game(*fh.host, options);

  size_t at = 0;
  for (int frame = 0; frame < frames; ++frame) {
    for (const Ring& ring : rings()) {
      std::vector<uint8_t> bytes(ring.size);
      fill(input, &at, bytes);
      game.device->write_buffer(ring.buffer, 0, bytes.data(), bytes.size());
    }
    game.play_frame();
    check_readings(frame);
    // Every slot of the constant ring, as the renderer wrote it and the execute rewrote it.
    host::resource constant_ring;
    {
      renderer::Renderer& r = addon().renderer;
      std::lock_guard<std::mutex> guard(r.lock);
      constant_ring = r.constant_ring;
    }
    if (constant_ring.handle == 0) continue;
    for (uint32_t slot = 0; slot < renderer::constant_slot_count; ++slot) {
      renderer::Constants k;
      if (!game.device->read_buffer(constant_ring, uint64_t{slot} * renderer::constant_slot_size, &k, sizeof(k)))
        fuzz::fail("the constant ring could not be read");
      if (!constants_finite(k)) {
        std::fprintf(stderr, "fuzz: frame %d, constant slot %u\n", frame, slot);
        fuzz::fail("the light's constants hold a value that is not a number");
      }
    }
  }
  if (game.lists.back()->skipped_game_commands() != 0) fuzz::fail("a handler skipped one of the game's commands");
  return 0;
}
