#include "gpu/gpu_host_fixture.hpp"

#include <algorithm>
#include <string>
#include <vector>

#include "sim/host/sim_gpu_device.hpp"

namespace test {

void open_gpu_or_skip(sim::Host& host, bool* open) {
  std::string why;
  const sim::GpuOpened opened = host.open_gpu(&why);
  *open = opened == sim::GpuOpened::ok;
  if (opened == sim::GpuOpened::no_device) GTEST_SKIP() << "the GPU backend needs a Vulkan device: " << why;
  if (opened == sim::GpuOpened::failed) FAIL() << "the Vulkan device cannot run the GPU backend: " << why;
}

TexelRect changed_texels(const std::vector<uint8_t>& before, const std::vector<uint8_t>& after, uint32_t width,
                         uint32_t texel) {
  const size_t row = size_t{width} * texel;
  if (row == 0) return {};
  const auto height = static_cast<uint32_t>(std::max(before.size(), after.size()) / row);
  if (before.size() != after.size()) return {0, 0, width, height};
  uint32_t x0 = width, y0 = height, x1 = 0, y1 = 0;
  for (uint32_t y = 0; y < height; ++y)
    for (uint32_t x = 0; x < width; ++x) {
      const size_t at = y * row + size_t{x} * texel;
      if (!std::equal(before.begin() + at, before.begin() + at + texel, after.begin() + at)) {
        x0 = std::min(x0, x);
        y0 = std::min(y0, y);
        x1 = std::max(x1, x + 1);
        y1 = std::max(y1, y + 1);
      }
    }
  return x1 == 0 ? TexelRect{} : TexelRect{x0, y0, x1 - x0, y1 - y0};
}

std::vector<uint8_t> pattern(size_t bytes, uint8_t seed) {
  std::vector<uint8_t> out(bytes);
  for (size_t i = 0; i < bytes; ++i) out[i] = static_cast<uint8_t>(i * 7 + seed);
  return out;
}

void GpuDeviceTest::SetUp() {
  host = std::make_unique<sim::Host>();
  bool open = false;
  open_gpu_or_skip(*host, &open);
  if (!open) return;
  device = host->create_device();
  queue = host->create_queue(device);
  list = host->create_command_list(device);
  ASSERT_TRUE(device->runs_commands());
}

std::vector<std::string> GpuDeviceTest::take_errors() {
  // The refused dispatches, the backend's lines and the validation layer's grow apart: each is
  // taken from where it was.
  const std::vector<std::string> faults = device->dispatch_faults(), own = device->gpu()->errors(),
                                 validation = device->gpu()->validation_messages();
  std::vector<std::string> fresh;
  for (size_t i = faults_taken_; i < faults.size(); ++i) fresh.push_back(faults[i]);
  faults_taken_ = faults.size();
  for (size_t i = taken_; i < own.size(); ++i) fresh.push_back(own[i]);
  for (size_t i = validation_taken_; i < validation.size(); ++i) fresh.push_back("validation: " + validation[i]);
  taken_ = own.size();
  validation_taken_ = validation.size();
  return fresh;
}

void GpuDeviceTest::TearDown() {
  if (device != nullptr)
    for (const std::string& e : take_errors()) ADD_FAILURE() << "GPU: " << e;
  host.reset();
}

void GpuGameTest::SetUp() {
  GameTest::SetUp();
  if (HasFatalFailure() || IsSkipped()) return;
  bool open = false;
  open_gpu_or_skip(*host, &open);
}

sim::Game& GpuGameTest::make_gpu_game(const sim::GameOptions& options) {
  sim::Game& g = make_game(options);
  EXPECT_TRUE(g.device->runs_commands()) << "the game's device is not on the GPU backend";
  return g;
}

void GpuGameTest::TearDown() {
  if (game_ != nullptr)
    for (const std::string& e : game_->device->gpu_errors()) ADD_FAILURE() << "GPU: " << e;
  GameTest::TearDown();
}

void GpuGameTest::play_with_dispatch_after_post(sim::Game& g) {
  sim::CommandList* l = g.lists[0];
  l->game_reset();
  g.record_gbuffer(l);
  g.record_depth_copy(l);
  g.record_cascades(l);
  g.record_lighting(l);
  g.record_terrain(l);
  g.record_post(l);
  g.record_lighting(l);
  g.queue->game_execute(l);
  EXPECT_EQ(l->game_state_faults(), std::vector<std::string>{});
  g.present();
}

}  // namespace test
