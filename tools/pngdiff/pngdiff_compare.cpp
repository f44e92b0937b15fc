#include "tools/pngdiff/pngdiff_compare.hpp"

#include <array>
#include <cstdlib>

namespace pngdiff {

bool compare_pictures(const Image& a, const Image& b, Difference* d, std::string* why) {
  *d = {};
  if (a.width != b.width || a.height != b.height) {
    *why = "the pictures differ in size: " + std::to_string(a.width) + "x" + std::to_string(a.height) + " and " +
           std::to_string(b.width) + "x" + std::to_string(b.height);
    return false;
  }
  if (a.channels != b.channels) {
    *why = "the pictures differ in channels: " + std::to_string(a.channels) + " and " + std::to_string(b.channels);
    return false;
  }
  const size_t n = size_t{a.width} * a.height * a.channels;
  if (a.pixels.size() != n || b.pixels.size() != n) {
    *why = "a picture holds fewer bytes than its size says";
    return false;
  }
  std::array<uint64_t, 256> histogram{};
  uint64_t sum = 0;
  for (size_t i = 0; i < n; ++i) {
    const uint32_t diff = static_cast<uint32_t>(std::abs(int{a.pixels[i]} - int{b.pixels[i]}));
    ++histogram[diff];
    sum += diff;
  }
  d->values = n;
  d->differing = n - histogram[0];
  d->mean = n == 0 ? 0.0 : static_cast<double>(sum) / static_cast<double>(n);
  // Nearest rank: the smallest difference whose count, with all below it, reaches 99 % of the values.
  const uint64_t rank = (n * 99 + 99) / 100;
  uint64_t seen = 0;
  for (uint32_t v = 0; v < 256; ++v) {
    if (histogram[v] != 0) d->largest = v;
    if (seen < rank) {
      seen += histogram[v];
      d->p99 = v;
    }
  }
  return true;
}

Image difference_picture(const Image& a, const Image& b, uint32_t scale) {
  Image out;
  out.width = a.width;
  out.height = a.height;
  out.channels = 3;
  out.pixels.assign(size_t{out.width} * out.height * 3, 0);
  const uint32_t colours = a.channels < 3 ? a.channels : 3;
  for (size_t p = 0; p < size_t{a.width} * a.height; ++p) {
    for (uint32_t c = 0; c < colours; ++c) {
      const size_t i = p * a.channels + c;
      const uint32_t diff = static_cast<uint32_t>(std::abs(int{a.pixels[i]} - int{b.pixels[i]})) * scale;
      out.pixels[p * 3 + c] = static_cast<uint8_t>(diff > 255 ? 255 : diff);
    }
  }
  return out;
}

uint32_t scale_for(uint32_t largest) { return largest == 0 ? 1 : (255 / largest > 0 ? 255 / largest : 1); }

Image with_alpha(const Image& image) {
  if (image.channels != 3) return image;
  Image out;
  out.width = image.width;
  out.height = image.height;
  out.channels = 4;
  const size_t pixels = size_t{image.width} * image.height;
  out.pixels.resize(pixels * 4);
  for (size_t p = 0; p < pixels; ++p) {
    for (int c = 0; c < 3; ++c) out.pixels[p * 4 + c] = image.pixels[p * 3 + c];
    out.pixels[p * 4 + 3] = 255;
  }
  return out;
}

}  // namespace pngdiff
