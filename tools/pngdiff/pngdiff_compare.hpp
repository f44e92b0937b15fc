// Two pictures compared value by value in 8-bit steps: the mean and the 99th percentile of the
// absolute differences over all channels of all pixels, and a picture of the differences.
//
// Contract:
// - Pictures are 8-bit, rows top first, `channels` bytes a pixel (3 RGB or 4 RGBA).
// - Compare refuses pictures of different sizes or channel counts (false, with why); with_alpha
//   gives an RGB picture an opaque alpha, so that an RGB and an RGBA picture can be compared.
// - The percentile is the nearest rank: the smallest difference that at least 99 % of the values
//   do not exceed.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace pngdiff {

struct Image {
  uint32_t width = 0, height = 0;  // pixels
  uint32_t channels = 0;           // 3 RGB, 4 RGBA
  std::vector<uint8_t> pixels;     // width x height x channels
};

struct Difference {
  uint64_t values = 0;     // channel values compared: width x height x channels
  uint64_t differing = 0;  // values that differ
  double mean = 0;         // the mean absolute difference, in 8-bit steps
  uint32_t p99 = 0;        // its 99th percentile
  uint32_t largest = 0;    // the largest
};

bool compare_pictures(const Image& a, const Image& b, Difference* d, std::string* why);

// The picture of |a - b| times `scale` (at most 255) in the colour channels, as RGB; for pictures
// Compare accepts. Alpha differences are not drawn.
Image difference_picture(const Image& a, const Image& b, uint32_t scale);

// The scale that draws the largest difference at full brightness (255 / largest, at least 1).
uint32_t scale_for(uint32_t largest);

// An RGB picture with an opaque alpha; any other picture as it is.
Image with_alpha(const Image& image);

}  // namespace pngdiff
