/*
 * Loads a capture folder into memory: the manifest first, then the listed files in its order,
 * stopping at the first failure. Each step limits the next: the manifest's own size before it is
 * read, the sizes it lists against the caller's memory before a listed file is read, then each
 * file's size, hash and, for textures, header. Lookup by name afterwards works on the loaded files
 * alone.
 */
#include "capture/capture_bundle_read.hpp"

#include <cinttypes>
#include <cstdio>

#include "platform/os.hpp"

namespace capture {
namespace {

bool fail(std::string* error, const std::string& text) {
  if (error != nullptr) *error = text;
  return false;
}

std::string with_separator(const std::string& folder) {
  if (!folder.empty() && (folder.back() == '/' || folder.back() == os::path_separator())) return folder;
  return folder + os::path_separator();
}

// One listed file: its size on disk against the line before reading, its bytes' hash after, a
// texture's header against the line and its role.
bool read_listed(const std::string& folder, const ManifestFile& line, BundleFile* out, std::string* error) {
  const std::string path = folder + line.name;
  uint64_t size = 0;
  if (!os::file_size(path, &size))
    return fail(error, line.name + " is missing: " + manifest_name + " lists it, the folder does not hold it");
  char text[256];
  // Only the sizes in the manifest were held to the memory limit, so a file of another size has to
  // be refused before it is read, not after.
  if (size != line.size) {
    std::snprintf(text, sizeof(text), "%s holds %" PRIu64 " bytes; %s says %" PRIu64 " (%s)", line.name.c_str(), size,
                  manifest_name, line.size, size < line.size ? "cut short" : "grown since");
    return fail(error, text);
  }
  out->line = line;
  if (!os::read_file(path, &out->bytes) || out->bytes.size() != size)
    return fail(error, line.name + " could not be read whole");
  // The hash comes before the texture checks, so changed bytes are reported as such and not as a
  // bad header.
  const uint64_t hash = fnv1a64(out->bytes.data(), out->bytes.size());
  if (hash != line.hash) {
    std::snprintf(text, sizeof(text), "%s has the hash %016" PRIx64 "; %s says %016" PRIx64 " (its bytes changed)",
                  line.name.c_str(), hash, manifest_name, line.hash);
    return fail(error, text);
  }
  if (line.kind != BundleFileKind::texture) return true;
  return parse_texture(line.name, reinterpret_cast<const uint8_t*>(out->bytes.data()), out->bytes.size(), &out->header,
                       &out->texels, error) &&
         texture_matches_manifest(out->header, line, error);
}

}  // namespace

// The pointer goes into files and lasts only while that vector is unchanged. parse_manifest
// refuses a name listed twice, so in a bundle that was read the first match is the only one.
const BundleFile* Bundle::find(std::string_view name) const {
  for (const BundleFile& f : files)
    if (f.line.name == name) return &f;
  return nullptr;
}

bool read_bundle(const std::string& folder, uint64_t memory_bytes, Bundle* out, std::string* error) {
  *out = Bundle{};
  const std::string dir = with_separator(folder);
  const std::string manifest_path = dir + manifest_name;
  uint64_t size = 0;
  if (!os::folder_exists(dir)) return fail(error, folder + " is not a folder");
  if (!os::file_size(manifest_path, &size)) {
    // The size is not used here; what counts is whether the part file exists, which tells an
    // unfinished capture from some other folder.
    const bool part = os::file_size(dir + manifest_part_name, &size);
    return fail(error, std::string(manifest_name) + " is missing in " + folder +
                           (part ? ": the capture was not written whole" : ": this is not a capture's folder"));
  }
  if (size > manifest_most_bytes) {
    char text[160];
    std::snprintf(text, sizeof(text), "%s holds %" PRIu64 " bytes, more than a manifest's %zu", manifest_name, size,
                  manifest_most_bytes);
    return fail(error, text);
  }
  std::vector<char> text;
  if (!os::read_file(manifest_path, &text)) return fail(error, std::string(manifest_name) + " could not be read");
  if (!parse_manifest(std::string_view(text.data(), text.size()), &out->manifest, error) ||
      !check_manifest_against_limits(out->manifest, memory_bytes, error))
    return false;
  // Sized once up front so that entry i belongs to manifest line i; entries after a failed one
  // stay empty.
  out->files.resize(out->manifest.files.size());
  for (size_t i = 0; i < out->manifest.files.size(); ++i)
    if (!read_listed(dir, out->manifest.files[i], &out->files[i], error)) return false;
  return true;
}

}  // namespace capture
