// The capture bundle's files, written on the capture writer's thread into the bundle's new folder:
// each file whole, then the manifest through a temporary name and a rename, so that a bundle
// without its manifest is one that was not written whole. And the folder itself, made when the
// capture begins.
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>

#include "base/base_host.hpp"
#include "base/base_version.hpp"
#include "capture/capture_bundle.hpp"
#include "capture/capture_bundle_format.hpp"
#include "capture/capture_state.hpp"
#include "platform/os.hpp"

namespace capture {
namespace {

using renderer::InputPart;

constexpr int folder_tries = 100;  // "-2" to "-100" after a name already taken

// The last part of a path.
std::string last_part(const std::string& path) {
  // Both slashes count as separators. A path that ends in one would give an empty name, which is
  // why the job's folder comes without it.
  const size_t p = path.find_last_of("\\/");
  return p == std::string::npos ? path : path.substr(p + 1);
}

// The file's name for a part, or null for a part that has no file here; write_parts skips those.
const char* file_name_of(InputPart part) {
  switch (part) {
    case InputPart::depth:
      return "depth.tex";
    case InputPart::shadow_map:
      return "shadow-map.tex";
    case InputPart::image_before:
      return "image-before.tex";
    case InputPart::terrain:
      return "terrain.tex";
    case InputPart::atlas:
      return "atlas.tex";
    case InputPart::cubes:
      return "cubes.tex";
    case InputPart::light_constants:
      return "light-constants.bin";
    case InputPart::game_globals:
      return "game-b12.bin";
    case InputPart::game_lighting:
      return "game-b13.bin";
    case InputPart::lights_buffer:
      return "lights-buffer.bin";
    default:
      return nullptr;
  }
}

std::string frame_text(const renderer::KeptGameRows& r) {
  char text[1024];
  // Nine significant digits are enough to read a 32-bit float back exactly, so the view rectangle
  // survives the trip through text.
  std::snprintf(text, sizeof(text),
                "# The frame the light's inputs come from\n"
                "frame=%" PRIu64
                "\n"
                "time_ms=%" PRIu64
                "\n"
                "view_rect=%.9g %.9g %.9g %.9g\n"
                "cascade_frames=%" PRIu64 " %" PRIu64 " %" PRIu64 " %" PRIu64
                "\n"
                "game_depth_format=%u\n"
                "image_state=0x%X\n"
                "shadow_state=0x%X\n",
                r.frame, r.time_ms, static_cast<double>(r.view_rect[0]), static_cast<double>(r.view_rect[1]),
                static_cast<double>(r.view_rect[2]), static_cast<double>(r.view_rect[3]), r.cascade_frame[0],
                r.cascade_frame[1], r.cascade_frame[2], r.cascade_frame[3], r.game_depth_format, r.image_state,
                r.shadow_state);
  return text;
}

// Writes files into one folder and builds the manifest alongside, so the list and the byte total
// cover exactly the files that were written. Names are appended straight to the folder, which must
// therefore end in a separator.
class Writer {
 public:
  explicit Writer(std::string folder) : folder_(std::move(folder)) {}
  // Writes one file whole and lists it; false (the file named in `failed`) when it cannot.
  bool file(const char* name, BundleFileKind kind, const std::string& bytes, const renderer::CopiedPart* texture) {
    // A failed file is neither listed nor counted. write_parts stops at the first failure, so the
    // name kept here is the one the status reports.
    if (!os::write_file(folder_ + name, bytes.data(), bytes.size())) {
      failed = name;
      return false;
    }
    ManifestFile f;
    f.name = name;
    f.kind = kind;
    // Files that are not textures leave the format and dimensions at the manifest entry's
    // defaults.
    if (texture != nullptr) {
      f.format = texture->format;
      f.width = texture->width;
      f.height = texture->height;
      f.layers = texture->layers;
    }
    // Size and hash cover the file as it lies on disk, a texture's header included, so a reader
    // can check it before parsing anything.
    f.size = bytes.size();
    f.hash = fnv1a64(bytes.data(), bytes.size());
    manifest.files.push_back(std::move(f));
    total += bytes.size();
    return true;
  }
  const std::string& folder() const { return folder_; }
  Manifest manifest;
  std::string failed;  // the file that could not be written
  uint64_t total = 0;  // bytes written

 private:
  std::string folder_;  // with its closing separator
};

// Writes the parts in the order the renderer returned them, then the game's rows, the settings and
// the frame's text. The first failure ends it, and the files already written stay in the folder.
bool write_parts(Writer& w, const BundleJob& job) {
  const renderer::KeptGameRows& rows = job.inputs.rows;
  for (const renderer::CopiedPart& p : job.inputs.parts) {
    const char* name = file_name_of(p.part);
    if (name == nullptr) continue;
    std::string bytes;
    if (p.texture) {
      TextureHeader h;
      h.format = p.format;
      h.width = p.width;
      h.height = p.height;
      h.layers = p.layers;
      h.texel_bytes = p.texel_bytes;
      h.stored_layers = p.stored_layers;
      // The header's length depends on how many layers are stored; reserving for header and texels
      // together avoids a second allocation and copy of a large texture.
      bytes.reserve(texture_header_bytes(h.stored_layers.size()) + p.bytes.size());
      append_texture_header(h, &bytes);
    }
    bytes.append(reinterpret_cast<const char*>(p.bytes.data()), p.bytes.size());
    if (!w.file(name, p.texture ? BundleFileKind::texture : BundleFileKind::bytes, bytes, p.texture ? &p : nullptr))
      return false;
  }
  // The sizes passed below come from sizeof on the rows' members, so these must stay arrays: for a
  // pointer, only the pointer's own bytes would be written.
  const auto raw = [](const void* data, size_t size) { return std::string(static_cast<const char*>(data), size); };
  return w.file("game-b0.bin", BundleFileKind::bytes, raw(rows.b0, sizeof(rows.b0)), nullptr) &&
         w.file("game-b1.bin", BundleFileKind::bytes, raw(rows.b1, sizeof(rows.b1)), nullptr) &&
         w.file("game-cascades.bin", BundleFileKind::bytes, raw(rows.cascades, sizeof(rows.cascades)), nullptr) &&
         w.file("settings.txt", BundleFileKind::text, job.settings, nullptr) &&
         w.file("frame.txt", BundleFileKind::text, frame_text(rows), nullptr);
}

}  // namespace

// Any failure to make the folder counts as a taken name. Where nothing can be created at all, the
// plain name and 99 numbered ones are tried before the empty result, all on the present thread
// that called start_bundle.
std::string make_bundle_folder(const std::string& base) {
  if (os::make_folder(base)) return base;
  for (int n = 2; n <= folder_tries; ++n) {
    const std::string name = base + "-" + std::to_string(n);
    if (os::make_folder(name)) return name;
  }
  return {};
}

// Runs the whole write and reports through finish, which every path returns by. The settings and
// time come from the job, so nothing the present thread may change meanwhile is read, except the
// status generation, under its lock.
bool write_bundle(CaptureModule& c, const BundleJob& job) {
  base::FixedText<256> status;
  // Captures status by reference, so the text must be formatted before the call. A newer
  // generation holds back the status but not the log line, which is written after the lock is
  // released.
  const auto finish = [&](bool whole, const std::string& log) {
    {
      std::lock_guard<std::mutex> guard(c.status_lock);
      if (c.status_generation == job.status_generation) c.bundle.status = status;
    }
    base::logf(whole ? 3 : 2, "Sunweft: %s", log.c_str());
    return whole;
  };
  const std::string& folder = job.folder;
  // The status shows the folder from Sunweft on, which keeps the text short; the log line of a
  // whole bundle gives the full path.
  const std::string shown = "Sunweft" + std::string(1, os::path_separator()) + last_part(folder);
  Writer w(folder + os::path_separator());
  w.manifest.taken = job.taken;
  w.manifest.made_by = std::string("Sunweft ") + base::addon_version;
  if (!write_parts(w, job)) {
    status.format("The light's inputs could not be written whole (%s in %s): no manifest was written", w.failed.c_str(),
                  shown.c_str());
    return finish(false, status.c_str());
  }
  const std::string manifest = manifest_text(w.manifest);
  const std::string part = w.folder() + manifest_part_name;
  // The rename is tried only after the text is written in full, so the manifest's final name
  // cannot appear over a half-written file. If either step fails, the temporary file is removed
  // and the folder stays without a manifest.
  if (!os::write_file(part, manifest.data(), manifest.size()) || !os::rename_file(part, w.folder() + manifest_name)) {
    os::remove_file(part);
    status.format("The light's inputs could not be written whole (%s in %s): no manifest was written", manifest_name,
                  shown.c_str());
    return finish(false, status.c_str());
  }
  // The manifest does not list itself, so it is added to both the count and the size. With all ten
  // named parts present once and the five further files, the status says 16 files.
  status.format("Inputs kept: %zu files, %.1f MB -> %s", w.manifest.files.size() + 1,
                static_cast<double>(w.total + manifest.size()) / 1e6, shown.c_str());
  return finish(true, "the light's inputs kept in " + folder);
}

}  // namespace capture
