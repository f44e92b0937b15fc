// sunweft-pngdiff's arithmetic on tiny pictures: the mean and the 99th percentile of the
// differences in 8-bit steps, the refusal of pictures that do not match, the difference picture
// and its scale, and PNG files that read back as written.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "tools/pngdiff/pngdiff_compare.hpp"
#include "tools/pngdiff/pngdiff_png.hpp"

namespace {

pngdiff::Image picture(uint32_t width, uint32_t height, uint32_t channels, uint8_t value) {
  pngdiff::Image image;
  image.width = width;
  image.height = height;
  image.channels = channels;
  image.pixels.assign(size_t{width} * height * channels, value);
  return image;
}

// Both pictures are 10x10 RGB (300 values) unless a case says otherwise.
TEST(PngDiff, MeanAndPercentileOverAllValues) {
  struct Change {
    size_t value;  // which byte of the second picture
    int by;        // how far it moves
  };
  struct Case {
    const char* label;
    std::vector<Change> changes;
    double mean;
    uint32_t p99, largest;
    uint64_t differing;
  };
  const Case cases[] = {
      {"identical", {}, 0.0, 0, 0, 0},
      {"one value off by 30: below the percentile", {{17, 30}}, 30.0 / 300, 0, 30, 1},
      {"one value off by 30 downwards", {{17, -30}}, 30.0 / 300, 0, 30, 1},
      {"three values of 300 off: within the 1 % above the percentile",
       {{0, 4}, {150, 4}, {299, 4}},
       12.0 / 300,
       0,
       4,
       3},
      {"four values of 300 off: the 99th percentile is theirs",
       {{0, 4}, {1, 4}, {150, 4}, {299, 4}},
       16.0 / 300,
       4,
       4,
       4},
      {"four values off by different steps: the percentile is the fourth largest's",
       {{1, 9}, {2, 2}, {3, 5}, {4, 7}},
       23.0 / 300,
       2,
       9,
       4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const pngdiff::Image a = picture(10, 10, 3, 100);
    pngdiff::Image b = a;
    for (const Change& ch : c.changes) b.pixels[ch.value] = static_cast<uint8_t>(100 + ch.by);
    pngdiff::Difference d;
    std::string why;
    ASSERT_TRUE(pngdiff::compare_pictures(a, b, &d, &why)) << why;
    EXPECT_EQ(d.values, 300u);
    EXPECT_DOUBLE_EQ(d.mean, c.mean);
    EXPECT_EQ(d.p99, c.p99);
    EXPECT_EQ(d.largest, c.largest);
    EXPECT_EQ(d.differing, c.differing);
  }
}

TEST(PngDiff, PicturesThatDoNotMatchAreRefused) {
  struct Case {
    const char* label;
    pngdiff::Image a, b;
  };
  const Case cases[] = {
      {"different widths", picture(10, 10, 3, 0), picture(11, 10, 3, 0)},
      {"different heights", picture(10, 10, 3, 0), picture(10, 9, 3, 0)},
      {"different channels", picture(4, 4, 3, 0), picture(4, 4, 4, 0)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    pngdiff::Difference d;
    std::string why;
    EXPECT_FALSE(pngdiff::compare_pictures(c.a, c.b, &d, &why));
    EXPECT_FALSE(why.empty());
  }
  // An RGB picture with an opaque alpha compares with the same picture in RGBA.
  pngdiff::Image rgba = picture(4, 4, 4, 50);
  for (size_t p = 3; p < rgba.pixels.size(); p += 4) rgba.pixels[p] = 255;
  pngdiff::Difference d;
  std::string why;
  ASSERT_TRUE(pngdiff::compare_pictures(pngdiff::with_alpha(picture(4, 4, 3, 50)), rgba, &d, &why)) << why;
  EXPECT_EQ(d.differing, 0u);
}

TEST(PngDiff, DifferencePictureAndItsScale) {
  struct Case {
    uint32_t largest, scale;
  };
  const Case scales[] = {{0, 1}, {1, 255}, {3, 85}, {100, 2}, {200, 1}, {255, 1}};
  for (const Case& c : scales) EXPECT_EQ(pngdiff::scale_for(c.largest), c.scale) << c.largest;

  pngdiff::Image a = picture(2, 1, 4, 10), b = a;
  b.pixels[1] = 13;   // first pixel's green: 3 steps
  b.pixels[3] = 200;  // first pixel's alpha: not drawn
  b.pixels[4] = 0;    // second pixel's red: 10 steps
  const pngdiff::Image diff = pngdiff::difference_picture(a, b, 20);
  EXPECT_EQ(diff.channels, 3u);
  EXPECT_EQ(diff.pixels, (std::vector<uint8_t>{0, 60, 0, 200, 0, 0}));
  EXPECT_EQ(pngdiff::difference_picture(a, b, 30).pixels[3], 255);  // 300 saturates
}

TEST(PngDiff, FilesReadBackAsWritten) {
  char folder[] = "/tmp/pngdiff_test_XXXXXX";
  ASSERT_NE(mkdtemp(folder), nullptr);
  const std::string path = std::string(folder) + "/picture.png";
  for (uint32_t channels : {3u, 4u}) {
    SCOPED_TRACE(channels);
    pngdiff::Image image = picture(5, 3, channels, 0);
    for (size_t i = 0; i < image.pixels.size(); ++i) image.pixels[i] = static_cast<uint8_t>(i * 17 + 3);
    std::string why;
    ASSERT_TRUE(pngdiff::write_png_file(path, image, &why)) << why;
    pngdiff::Image back;
    ASSERT_TRUE(pngdiff::read_png_file(path, &back, &why)) << why;
    EXPECT_EQ(back.width, 5u);
    EXPECT_EQ(back.height, 3u);
    EXPECT_EQ(back.channels, channels);
    EXPECT_EQ(back.pixels, image.pixels);
  }
  pngdiff::Image none;
  std::string why;
  EXPECT_FALSE(pngdiff::read_png_file(std::string(folder) + "/missing.png", &none, &why));
  EXPECT_FALSE(why.empty());
  std::remove(path.c_str());
  rmdir(folder);
}

}  // namespace
