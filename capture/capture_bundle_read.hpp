// Reading a capture bundle's folder whole (capture_bundle_format.hpp has its layout): the manifest,
// then every file it lists, each checked against its line before its bytes are kept.
//
// Contract:
// - Nothing in the folder is trusted: the manifest's sizes are held to `memory_bytes` before any
//   file is read, each file's size on disk to its line before it is read, and its bytes to the
//   line's hash; textures also to their own header and their role. The files read are only the
//   roles' names the manifest lists (no path comes from the folder's contents).
// - A failure is one sentence naming the file and what is wrong; `out` then holds nothing useful.
// - Files in the folder the manifest does not list are left alone (a player's notes beside them).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "capture/capture_bundle_format.hpp"

namespace capture {

struct BundleFile {
  ManifestFile line;        // its manifest line
  std::vector<char> bytes;  // the whole file
  TextureHeader header;     // textures: the header read from bytes
  size_t texels = 0;        // textures: offset of the first stored layer in bytes
};

struct Bundle {
  Manifest manifest;              // as read
  std::vector<BundleFile> files;  // in the manifest's order

  // The file of that name; null when the manifest does not list it.
  const BundleFile* find(std::string_view name) const;
};

// Reads the bundle in `folder` (with or without a closing separator). False with `error` when the
// folder holds no manifest, the manifest does not read or asks for more than `memory_bytes`, or a
// listed file is missing, of another size than its line, of another hash, or a texture whose
// header disagrees with its line.
bool read_bundle(const std::string& folder, uint64_t memory_bytes, Bundle* out, std::string* error);

}  // namespace capture
