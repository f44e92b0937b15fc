// Pictures for people to look at: the game's HDR images tone-mapped to 8-bit sRGB, and PNG files
// of them (libpng).
//
// The tone mapping, the same for every picture made from an HDR image: each colour times the
// exposure, then the ACES filmic curve as fitted by Narkowicz (2015),
// x (2.51 x + 0.03) / (x (2.43 x + 0.59) + 0.14) clamped to 0..1, then the sRGB transfer curve,
// rounded to 8 bits. Alpha is dropped.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace sim {

// An 8-bit RGB picture, rows top first, three bytes a pixel.
struct Picture {
  uint32_t width = 0, height = 0;  // pixels
  std::vector<uint8_t> rgb;        // width x height x 3
};

uint8_t tone_map_channel(float value, float exposure);
// An RGBA16F image (four halves a pixel, rows top first) as a picture.
Picture tone_map(const uint16_t* rgba, uint32_t width, uint32_t height, float exposure);
// The two side by side, the left one first; the shorter one is padded with black below.
Picture side_by_side(const Picture& left, const Picture& right);
// The window of `picture` at (x0, y0), `width` x `height` pixels, each pixel drawn as a square of
// `zoom` x `zoom` (no smoothing, so that a one-pixel detail stays one sharp square). The window
// is cut to the picture; an empty cut (or a zoom of 0) gives an empty picture.
Picture enlarge(const Picture& picture, uint32_t x0, uint32_t y0, uint32_t width, uint32_t height, uint32_t zoom);
// Writes an 8-bit RGB PNG file; false, with the reason in `error`, when it cannot.
bool write_png(const std::string& path, const Picture& picture, std::string* error);

}  // namespace sim
