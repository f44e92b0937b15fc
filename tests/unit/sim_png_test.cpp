// Pictures from HDR images: the 16-bit floats they hold, the tone mapping's fixed points, pictures
// side by side, and PNG files that read back as written.
#include <gtest/gtest.h>
#include <png.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "sim/imgui/sim_png.hpp"
#include "sim/scene/sim_half.hpp"

namespace {

TEST(SimPng, ToneMappingOfKnownValues) {
  const float inf = std::numeric_limits<float>::infinity(), nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    const char* label;
    float value, exposure;
    int expected;
  } cases[] = {
      {"black", 0.0f, 1.0f, 0},
      {"negative is black", -3.0f, 1.0f, 0},
      {"not a number is black", nan, 1.0f, 0},
      {"one: the fit gives 0.804, sRGB 0.908", 1.0f, 1.0f, 232},
      {"the exposure multiplies first", 0.5f, 2.0f, 232},
      {"0.18: the fit gives 0.267, sRGB 0.554", 0.18f, 1.0f, 141},
      {"very bright saturates", 1000.0f, 1.0f, 255},
      {"infinity saturates", inf, 1.0f, 255},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(sim::tone_map_channel(c.value, c.exposure), c.expected);
  }
  int last = -1;
  for (float v = 0.0f; v < 20.0f; v += 0.01f) {
    const int m = sim::tone_map_channel(v, 1.0f);
    ASSERT_GE(m, last) << v;  // never darker for a brighter value
    last = m;
  }
}

TEST(SimPng, HalvesRoundTripAndRound) {
  struct Case {
    const char* label;
    float value;
    float back;
  } cases[] = {{"one", 1.0f, 1.0f},
               {"largest half", 65504.0f, 65504.0f},
               {"beyond it: infinity", 70000.0f, std::numeric_limits<float>::infinity()},
               {"smallest subnormal", 5.9604645e-8f, 5.9604645e-8f},
               {"below half of it: zero", 2.0e-8f, 0.0f},
               {"ties to even", 1.0f + 1.0f / 2048.0f, 1.0f},
               {"negative", -2.5f, -2.5f}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(sim::float_from_half(sim::half_from_float(c.value)), c.back);
  }
  EXPECT_TRUE(std::isnan(sim::float_from_half(sim::half_from_float(std::numeric_limits<float>::quiet_NaN()))));
}

TEST(SimPng, WritesWhatReadsBackAndSaysWhyNot) {
  // A 3 x 2 image: black, mid, white in the top row; red, green, blue in the bottom row.
  const float pixels[6][3] = {{0, 0, 0}, {0.18f, 0.18f, 0.18f}, {100, 100, 100}, {100, 0, 0}, {0, 100, 0}, {0, 0, 100}};
  std::vector<uint16_t> rgba;
  for (const auto& p : pixels)
    for (float v : {p[0], p[1], p[2], 1.0f}) rgba.push_back(sim::half_from_float(v));
  const sim::Picture left = sim::tone_map(rgba.data(), 3, 2, 1.0f);
  ASSERT_EQ(left.rgb.size(), 18u);
  EXPECT_EQ(left.rgb[3], 141);
  EXPECT_EQ(left.rgb[9], 255);
  EXPECT_EQ(left.rgb[10], 0);

  sim::Picture right;  // one column, one row: padded with black below
  right.width = right.height = 1;
  right.rgb = {10, 20, 30};
  const sim::Picture both = sim::side_by_side(left, right);
  ASSERT_EQ(both.width, 4u);
  ASSERT_EQ(both.height, 2u);
  EXPECT_EQ(std::vector<uint8_t>(both.rgb.begin() + 9, both.rgb.begin() + 12), (std::vector<uint8_t>{10, 20, 30}));
  EXPECT_EQ(std::vector<uint8_t>(both.rgb.begin() + 12, both.rgb.begin() + 21),
            std::vector<uint8_t>(left.rgb.begin() + 9, left.rgb.end()));
  EXPECT_EQ(std::vector<uint8_t>(both.rgb.begin() + 21, both.rgb.end()), std::vector<uint8_t>(3, 0));

  std::string error;
  const std::string folder = ::testing::TempDir();
  const std::string path = folder + "sunweft_sim_png_test.png";
  ASSERT_TRUE(sim::write_png(path, both, &error)) << error;
  png_image read;
  std::memset(&read, 0, sizeof(read));
  read.version = PNG_IMAGE_VERSION;
  ASSERT_NE(png_image_begin_read_from_file(&read, path.c_str()), 0) << read.message;
  read.format = PNG_FORMAT_RGB;
  std::vector<uint8_t> back(PNG_IMAGE_SIZE(read));
  ASSERT_NE(png_image_finish_read(&read, nullptr, back.data(), 0, nullptr), 0) << read.message;
  EXPECT_EQ(read.width, 4u);
  EXPECT_EQ(read.height, 2u);
  EXPECT_EQ(back, both.rgb);

  std::remove(path.c_str());
  EXPECT_FALSE(sim::write_png(folder + "sunweft no such folder/x.png", both, &error));
  EXPECT_FALSE(error.empty());
  EXPECT_FALSE(sim::write_png(folder + "sunweft_sim_png_empty.png", sim::Picture{}, &error));
}

// A window of the picture, each pixel a square of zoom x zoom; the window is cut to the picture.
TEST(SimPng, EnlargesAWindowWithoutSmoothing) {
  sim::Picture p;  // 3 x 2, pixel (x, y) = (10 x + y, 100 + x, 200 + y)
  p.width = 3;
  p.height = 2;
  for (uint32_t y = 0; y < 2; ++y)
    for (uint32_t x = 0; x < 3; ++x)
      p.rgb.insert(p.rgb.end(),
                   {static_cast<uint8_t>(10 * x + y), static_cast<uint8_t>(100 + x), static_cast<uint8_t>(200 + y)});
  auto pixel = [](const sim::Picture& q, uint32_t x, uint32_t y) {
    const uint8_t* c = q.rgb.data() + (size_t{y} * q.width + x) * 3;
    return std::vector<uint8_t>(c, c + 3);
  };
  struct Case {
    const char* label;
    uint32_t x0, y0, width, height, zoom;
    uint32_t out_width, out_height;  // 0 x 0: empty
  };
  const Case cases[] = {
      {"inside, twice", 1, 0, 2, 2, 2, 4, 4},
      {"cut at the right and the bottom", 2, 1, 5, 5, 3, 3, 3},
      {"outside", 3, 0, 1, 1, 2, 0, 0},
      {"zoom 0", 0, 0, 1, 1, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const sim::Picture e = sim::enlarge(p, c.x0, c.y0, c.width, c.height, c.zoom);
    ASSERT_EQ(e.width, c.out_width);
    ASSERT_EQ(e.height, c.out_height);
    ASSERT_EQ(e.rgb.size(), size_t{e.width} * e.height * 3);
    for (uint32_t y = 0; y < e.height; ++y)
      for (uint32_t x = 0; x < e.width; ++x)
        ASSERT_EQ(pixel(e, x, y), pixel(p, c.x0 + x / c.zoom, c.y0 + y / c.zoom)) << x << ", " << y;
  }
}

}  // namespace
