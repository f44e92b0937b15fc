// The simulated device's texture contents: where each subresource's bytes go, and what is refused.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "sim/host/sim_host.hpp"

namespace {

class TextureContentsTest : public ::testing::Test {
 protected:
  host::resource texture(uint32_t width, uint32_t height, uint16_t layers, uint16_t levels, uint32_t format) {
    host::resource_desc d;
    d.type = host::resource_type::texture_2d;
    d.texture.width = width;
    d.texture.height = height;
    d.texture.depth_or_layers = layers;
    d.texture.levels = levels;
    d.texture.format = format;
    d.usage = host::usage::shader_resource;
    return device->make_resource(d, "test texture");
  }
  static std::vector<uint8_t> bytes(size_t n, uint8_t first) {
    std::vector<uint8_t> v(n);
    for (size_t i = 0; i < n; ++i) v[i] = static_cast<uint8_t>(first + i);
    return v;
  }
  sim::Host host;
  sim::Device* device = host.create_device();
};

TEST_F(TextureContentsTest, EachSubresourceKeepsItsOwnBytes) {
  // 4 x 2 RGBA16F, 2 layers of 3 mips: subresource = mip + layer x 3; mips of 4x2, 2x1, 1x1.
  const host::resource t = texture(4, 2, 2, 3, host::fmt::r16g16b16a16_float);
  struct Case {
    const char* label;
    uint32_t subresource;
    size_t size;
  } cases[] = {
      {"layer 0, mip 0", 0, 64}, {"layer 0, mip 2", 2, 8}, {"layer 1, mip 0", 3, 64}, {"layer 1, mip 1", 4, 16}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(device->read_texture(t, c.subresource), std::vector<uint8_t>(c.size, 0));  // nothing written yet
  }
  uint8_t first = 1;
  for (const Case& c : cases)
    ASSERT_TRUE(device->write_texture(t, c.subresource, bytes(c.size, first++).data(), c.size));
  first = 1;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(device->read_texture(t, c.subresource), bytes(c.size, first++));
  }
  EXPECT_EQ(device->read_texture(t, 1), std::vector<uint8_t>(16, 0));  // layer 0, mip 1: untouched
  EXPECT_EQ(device->read_texture(t, 5), std::vector<uint8_t>(8, 0));   // layer 1, mip 2: untouched
}

TEST_F(TextureContentsTest, RefusesWhatDoesNotFit) {
  const host::resource depth = texture(8, 8, 4, 1, host::fmt::d32_float);
  const host::resource odd = texture(8, 8, 1, 1, 999);
  const host::resource buffer = device->make_buffer(256, host::memory_heap::cpu_to_gpu, host::usage::constant_buffer);
  struct Case {
    const char* label;
    host::resource resource;
    uint32_t subresource;
    size_t size;
    bool written;
    bool readable;  // the subresource exists
  } cases[] = {
      {"a whole layer", depth, 3, 256, true, true},
      {"a layer past the last", depth, 4, 256, false, false},
      {"one byte short", depth, 0, 255, false, true},
      {"one byte over", depth, 0, 257, false, true},
      {"a format without a known texel size", odd, 0, 256, false, false},
      {"a buffer", buffer, 0, 256, false, false},
      {"no resource", host::resource{0x1234}, 0, 256, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    std::vector<uint8_t> data(c.size, 7);
    EXPECT_EQ(device->write_texture(c.resource, c.subresource, data.data(), data.size()), c.written);
    EXPECT_EQ(device->read_texture(c.resource, c.subresource).size(), c.readable ? 256u : 0u);
  }
  EXPECT_FALSE(device->write_texture(depth, 0, nullptr, 256));
  std::vector<uint8_t> sevens(256, 7);
  EXPECT_EQ(device->read_texture(depth, 3), sevens);
  EXPECT_EQ(device->read_texture(depth, 0), std::vector<uint8_t>(256, 0));  // the refused writes left nothing
}

}  // namespace
