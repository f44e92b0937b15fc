// The simulated host on its GPU backend, for tests that run what lists record on the Vulkan
// device: the device alone (GpuDeviceTest), and the add-on attached with the simulated game
// (GpuGameTest).
//
// Contract:
// - SetUp opens the backend with the validation layer. A system without any Vulkan device skips
//   the test with the reason; a device that cannot run the add-on's work fails it.
// - TearDown fails the test for every line of the GPU device's errors (the backend's own and the
//   validation layer's): a test that expects some takes them with take_errors() first.
// - Images are compared as the bytes read_texture answers: tightly packed rows, top row first.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "sim/host/sim_host.hpp"
#include "support/game_fixture.hpp"

namespace test {

// Opens `host`'s GPU backend and says so in `open`; when it cannot, the test is skipped or failed
// with the reason (call from SetUp and return when not open).
void open_gpu_or_skip(sim::Host& host, bool* open);

// The smallest rectangle holding every texel where two images of `width` texels of `texel` bytes
// differ; empty (width 0) when they are equal. Images of different sizes differ everywhere.
struct TexelRect {
  uint32_t x = 0, y = 0, width = 0, height = 0;
};
TexelRect changed_texels(const std::vector<uint8_t>& before, const std::vector<uint8_t>& after, uint32_t width,
                         uint32_t texel);

// Bytes that differ from texel to texel, for an image's contents: byte i is i * 7 + seed.
std::vector<uint8_t> pattern(size_t bytes, uint8_t seed);

class GpuDeviceTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // The device's errors so far, which are then no longer the test's failure.
  std::vector<std::string> take_errors();

  std::unique_ptr<sim::Host> host;
  sim::Device* device = nullptr;
  sim::CommandQueue* queue = nullptr;
  sim::CommandList* list = nullptr;

 private:
  size_t faults_taken_ = 0;      // the refused dispatches (Device::dispatch_faults) already taken
  size_t taken_ = 0;             // the backend's errors already taken
  size_t validation_taken_ = 0;  // the validation layer's messages already taken
};

class GpuGameTest : public GameTest {
 protected:
  void SetUp() override;
  void TearDown() override;

  // The game on the GPU backend (the backend is open once SetUp has run).
  sim::Game& make_gpu_game(const sim::GameOptions& options = {});
  // The game's frame in one list, with one more dispatch of the game's after the post-processing
  // draw, where the light goes in: that dispatch must see the game's own state (checked).
  void play_with_dispatch_after_post(sim::Game& g);
};

}  // namespace test
