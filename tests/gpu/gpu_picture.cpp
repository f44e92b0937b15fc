#include "gpu/gpu_picture.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>

#include "tracking/tracking_pipelines.hpp"

namespace gpu {
namespace {

void put32(std::vector<uint8_t>* out, uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out->push_back(static_cast<uint8_t>(v >> shift));
}

// A PNG chunk: length, type, data, and the CRC-32 of type and data (the shader hash is that CRC).
void chunk(std::vector<uint8_t>* file, const char type[4], const std::vector<uint8_t>& data) {
  put32(file, static_cast<uint32_t>(data.size()));
  std::vector<uint8_t> typed(type, type + 4);
  typed.insert(typed.end(), data.begin(), data.end());
  file->insert(file->end(), typed.begin(), typed.end());
  put32(file, tracking::shader_hash(typed.data(), typed.size()));
}

uint8_t tone(float v) {
  const float x = std::max(v, 0.0f);
  return static_cast<uint8_t>(std::lround(255.0f * std::pow(x / (1.0f + x), 1.0f / 2.2f)));
}

}  // namespace

bool write_png(const std::string& path, uint32_t width, uint32_t height, const std::vector<Texel>& pixels) {
  if (pixels.size() != size_t{width} * height) return false;
  std::vector<uint8_t> raw;  // each row: filter 0, then RGB
  for (uint32_t y = 0; y < height; ++y) {
    raw.push_back(0);
    for (uint32_t x = 0; x < width; ++x) {
      const Texel& p = pixels[size_t{y} * width + x];
      raw.insert(raw.end(), {tone(p.r), tone(p.g), tone(p.b)});
    }
  }
  // zlib: stored deflate blocks of at most 65535 bytes, then the Adler-32 of the raw bytes.
  std::vector<uint8_t> z = {0x78, 0x01};
  for (size_t at = 0; at < raw.size() || at == 0; at += 65535) {
    const auto n = static_cast<uint16_t>(std::min<size_t>(65535, raw.size() - at));
    z.push_back(at + n >= raw.size() ? 1 : 0);
    z.insert(z.end(), {static_cast<uint8_t>(n), static_cast<uint8_t>(n >> 8), static_cast<uint8_t>(~n),
                       static_cast<uint8_t>(~n >> 8)});
    z.insert(z.end(), raw.begin() + static_cast<std::ptrdiff_t>(at), raw.begin() + static_cast<std::ptrdiff_t>(at + n));
    if (n == 0) break;
  }
  uint32_t a = 1, b = 0;
  for (uint8_t byte : raw) {
    a = (a + byte) % 65521;
    b = (b + a) % 65521;
  }
  put32(&z, (b << 16) | a);

  std::vector<uint8_t> file = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  std::vector<uint8_t> header;
  put32(&header, width);
  put32(&header, height);
  header.insert(header.end(), {8, 2, 0, 0, 0});  // 8 bits, RGB, deflate, no filter choice, no interlace
  chunk(&file, "IHDR", header);
  chunk(&file, "IDAT", z);
  chunk(&file, "IEND", {});
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
  return static_cast<bool>(out);
}

std::string pictures_folder() {
  const char* folder = std::getenv("SUNWEFT_GPU_PICTURES");
  return folder != nullptr ? std::string(folder) : std::string();
}

}  // namespace gpu
