// The capture bundle's readers on any bytes: the manifest parser and the texture reader. The first
// byte picks the reader. What the manifest parser accepts is written back and reads back the same;
// what the texture reader accepts has its layers ascending below the count and the file exactly
// as long as its header says; a rejection always says why.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "capture/capture_bundle_format.hpp"

namespace {

void check(bool holds) {
  if (!holds) std::abort();
}

void fuzz_manifest(std::string_view text) {
  capture::Manifest m;
  std::string error;
  if (!capture::parse_manifest(text, &m, &error)) {
    check(!error.empty());
    return;
  }
  capture::Manifest back;
  check(capture::parse_manifest(capture::manifest_text(m), &back, &error));
  check(back.files.size() == m.files.size() && back.taken == m.taken && back.made_by == m.made_by);
  for (size_t i = 0; i < m.files.size(); ++i) {
    const capture::ManifestFile &a = m.files[i], &b = back.files[i];
    check(a.name == b.name && a.kind == b.kind && a.format == b.format && a.width == b.width && a.height == b.height &&
          a.layers == b.layers && a.size == b.size && a.hash == b.hash);
    check(capture::role_named(a.name) != nullptr);
  }
  // The limits never accept more than they are given.
  uint64_t total = 0;
  bool overflow = false;
  for (const capture::ManifestFile& f : m.files) {
    overflow = overflow || total + f.size < total;
    total += f.size;
  }
  const uint64_t memory = uint64_t{1} << 32;
  if (capture::check_manifest_against_limits(m, memory, &error)) check(!overflow && total <= memory);
}

void fuzz_texture(const uint8_t* data, size_t size) {
  capture::TextureHeader h;
  size_t texels = 0;
  std::string error;
  if (!capture::parse_texture("fuzz.tex", data, size, &h, &texels, &error)) {
    check(!error.empty());
    return;
  }
  check(!h.stored_layers.empty() && h.stored_layers.size() <= h.layers);
  for (size_t i = 0; i < h.stored_layers.size(); ++i)
    check(h.stored_layers[i] < h.layers && (i == 0 || h.stored_layers[i] > h.stored_layers[i - 1]));
  check(h.texel_bytes == capture::bundle_texel_bytes(h.format) && h.texel_bytes != 0);
  check(texels == capture::texture_header_bytes(h.stored_layers.size()));
  check(uint64_t{h.width} * h.height * h.texel_bytes * h.stored_layers.size() + texels == size);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  if (data[0] % 2 == 0)
    fuzz_manifest(std::string_view(reinterpret_cast<const char*>(data + 1), size - 1));
  else
    fuzz_texture(data + 1, size - 1);
  return 0;
}
