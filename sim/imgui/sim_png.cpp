/*
 * Turns half-float RGBA images into 8-bit RGB pictures, composes such pictures and writes them out
 * as PNG. tone_map sends the first three halves of each texel through float_from_half and
 * tone_map_channel; side_by_side and enlarge build new pictures by copying finished bytes, and
 * write_png hands one to libpng. No state is kept between calls. Rows are packed at width * 3
 * bytes without padding, which the offset arithmetic relies on.
 */
#include "sim/imgui/sim_png.hpp"

#include <png.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "sim/scene/sim_half.hpp"

namespace sim {

uint8_t tone_map_channel(float value, float exposure) {
  float x = value * exposure;
  // Without the cap, an infinite x would make the next line infinity over infinity, a NaN that
  // clamp lets through.
  x = x > 0.0f ? std::min(x, 1e6f) : 0.0f;  // NaN and below zero are black, infinity white
  const float mapped = std::clamp(x * (2.51f * x + 0.03f) / (x * (2.43f * x + 0.59f) + 0.14f), 0.0f, 1.0f);
  // Value 1 at exposure 1: mapped is 2.54 / 3.16 = 0.804, encoded 0.908, and the byte 232.
  const float encoded = mapped <= 0.0031308f ? 12.92f * mapped : 1.055f * std::pow(mapped, 1.0f / 2.4f) - 0.055f;
  return static_cast<uint8_t>(std::lround(std::clamp(encoded, 0.0f, 1.0f) * 255.0f));
}

Picture tone_map(const uint16_t* rgba, uint32_t width, uint32_t height, float exposure) {
  Picture p;
  p.width = width;
  p.height = height;
  p.rgb.resize(size_t{width} * height * 3);
  for (size_t i = 0; i < size_t{width} * height; ++i)
    for (int c = 0; c < 3; ++c) p.rgb[i * 3 + c] = tone_map_channel(float_from_half(rgba[i * 4 + c]), exposure);
  return p;
}

Picture side_by_side(const Picture& left, const Picture& right) {
  Picture p;
  p.width = left.width + right.width;
  p.height = std::max(left.height, right.height);
  // The zero fill is the black padding; rows past a picture's height are simply not copied over.
  p.rgb.assign(size_t{p.width} * p.height * 3, 0);
  for (uint32_t y = 0; y < p.height; ++y) {
    uint8_t* out = p.rgb.data() + size_t{y} * p.width * 3;
    if (y < left.height) std::memcpy(out, left.rgb.data() + size_t{y} * left.width * 3, size_t{left.width} * 3);
    if (y < right.height)
      std::memcpy(out + size_t{left.width} * 3, right.rgb.data() + size_t{y} * right.width * 3,
                  size_t{right.width} * 3);
  }
  return p;
}

Picture enlarge(const Picture& picture, uint32_t x0, uint32_t y0, uint32_t width, uint32_t height, uint32_t zoom) {
  Picture p;
  if (zoom == 0 || x0 >= picture.width || y0 >= picture.height) return p;
  // The subtraction is unsigned, so the check above must come first or it could wrap. At x0 90 in
  // a picture 100 wide, a width of 20 becomes 10.
  width = std::min(width, picture.width - x0);
  height = std::min(height, picture.height - y0);
  if (width == 0 || height == 0) return p;
  p.width = width * zoom;
  p.height = height * zoom;
  p.rgb.resize(size_t{p.width} * p.height * 3);
  for (uint32_t y = 0; y < p.height; ++y)
    for (uint32_t x = 0; x < p.width; ++x) {
      // Integer division repeats source pixels: at zoom 3, output columns 0 to 2 read x0 and 3 to
      // 5 read x0 + 1.
      const uint8_t* from = picture.rgb.data() + (size_t{y0 + y / zoom} * picture.width + x0 + x / zoom) * 3;
      std::memcpy(p.rgb.data() + (size_t{y} * p.width + x) * 3, from, 3);
    }
  return p;
}

bool write_png(const std::string& path, const Picture& picture, std::string* error) {
  // libpng trusts the dimensions it is given, so a short buffer would be read past its end.
  if (picture.width == 0 || picture.height == 0 || picture.rgb.size() != size_t{picture.width} * picture.height * 3) {
    *error = "the picture is empty or its size does not match its pixels";
    return false;
  }
  png_image image;
  std::memset(&image, 0, sizeof(image));
  image.version = PNG_IMAGE_VERSION;
  image.width = picture.width;
  image.height = picture.height;
  image.format = PNG_FORMAT_RGB;
  if (png_image_write_to_file(&image, path.c_str(), 0, picture.rgb.data(), static_cast<png_int_32>(picture.width * 3),
                              nullptr) == 0) {
    *error = image.message[0] != '\0' ? image.message : "libpng could not write the file";
    png_image_free(&image);
    return false;
  }
  return true;
}

}  // namespace sim
