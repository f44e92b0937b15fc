// The capture bundle's files as they lie on disk: a folder per capture holding what the light
// read in one frame, and its manifest. Pure: no file is opened here, so the writer (the add-on)
// and the readers (sunweft-replay, the fuzz target) share every rule.
//
// The folder holds:
// - textures ("*.tex"): a small header, then the texels. They are raw rather than PNG because
//   what the light reads is depth, 16-bit float and 32-bit float data (the depth copy, the sun's
//   cascades, the point-light atlas and cubes, the HDR image) that an 8-bit picture cannot hold,
//   and one layout keeps one reader. The header is eight little-endian 32-bit words: "SWTX", the
//   layout's version (1), the DXGI format, width, height, the texture's array layers, bytes per
//   texel, and n, the number of layers stored; then n layer numbers (ascending, each below the
//   layer count: the cube maps keep only the layers the lights use); then the n layers, each
//   `height` rows of `width` texels, top row first, tightly packed.
// - byte files ("*.bin"): a buffer's or constant range's bytes as they were;
// - text files ("*.txt"): lines of Key=Value (the settings, the frame's facts);
// - manifest.txt, written last: a version line "sunweft-capture-bundle 1", then lines of
//   "keyword value...": "taken", "made-by", and one "file" line per file:
//   file NAME texture FORMAT WIDTHxHEIGHTxLAYERS BYTES HASH
//   file NAME bytes|text - - BYTES HASH
//   with HASH the FNV-1a 64-bit hash of the file's bytes, 16 hexadecimal digits.
//
// Contract:
// - Every reader here takes the bytes as untrusted: sizes are checked against the bytes there are
//   and against the caller's limits before anything is multiplied or allocated, names against
//   the roles below (no path ever comes from a manifest), and every failure is one sentence that
//   names the file and what is wrong.
// - A file's role is fixed by its name (`roles`): its kind, whether a bundle must have it, and
//   for textures the formats and layer counts the light reads.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace capture {

inline constexpr uint32_t bundle_version = 1;                           // the manifest's format version
inline constexpr uint32_t texture_layout_version = 1;                   // the texture header's own version
inline constexpr const char* manifest_name = "manifest.txt";            // written last
inline constexpr const char* manifest_part_name = "manifest.txt.part";  // renamed to manifest_name when whole
inline constexpr const char* bundle_version_keyword = "sunweft-capture-bundle";
inline constexpr size_t texture_header_words = 8;  // before the stored layers' numbers
inline constexpr size_t manifest_most_bytes = 64 * 1024;
inline constexpr size_t manifest_most_files = 32;

// FNV-1a, 64 bits, of `size` bytes, continued from `hash` (start with fnv_offset).
inline constexpr uint64_t fnv_offset = 0xcbf29ce484222325ull;
uint64_t fnv1a64(const void* data, size_t size, uint64_t hash = fnv_offset);

enum class BundleFileKind : uint8_t { texture, bytes, text };

// What the light did with a file's contents: its name in the folder, kind, and for textures the
// formats and layers it reads.
struct BundleRole {
  const char* name;         // the file's name in the folder
  BundleFileKind kind;      // what the file holds
  bool required;            // a bundle without it is refused
  const char* what;         // in messages: "the depth copy"
  const uint32_t* formats;  // textures: the DXGI formats the light reads (null otherwise)
  size_t format_count;      // entries of formats
  uint32_t least_layers;    // textures: fewest array layers
  uint32_t most_layers;     // textures: most array layers
  uint64_t most_bytes;      // bytes and text: the most the file may hold
};

// Every file a bundle may hold. Textures first, in the order the add-on copies them.
std::span<const BundleRole> all_bundle_roles();
// The role of a file name, null for a name that is not one of them.
const BundleRole* role_named(std::string_view name);
// Bytes of one texel of the formats a bundle holds; 0 for any other.
uint32_t bundle_texel_bytes(uint32_t format);

// ---- The manifest ---------------------------------------------------------------------------

struct ManifestFile {
  std::string name;                                        // a role's name
  BundleFileKind kind = BundleFileKind::bytes;             // as the line says
  uint32_t format = 0, width = 0, height = 0, layers = 0;  // textures only
  uint64_t size = 0;                                       // the file's bytes
  uint64_t hash = 0;                                       // fnv1a64 of them
};

struct Manifest {
  uint32_t version = bundle_version;  // of the first line
  std::string taken;                  // "YYYY-MM-DD HH:MM:SS", local time
  std::string made_by;                // "Sunweft 0.2 beta"
  std::vector<ManifestFile> files;    // in the order written
};

// The manifest's text, version line first, "\n" line ends.
std::string manifest_text(const Manifest& manifest);

// Reads a manifest's text. False with `error` saying which line and what is wrong: a first line
// that is not the version line, another version ("... is of format version 2; this reads version
// 1"), an unknown keyword, a file line whose name is no role's, whose kind is not its role's, a
// number that does not read, a name given twice, too many lines or bytes. A file line's texture
// is checked against its role (format, layers) and sizes against each other (width x height x
// layers x texel bytes plus the header is the file's size). Not checked here: the files
// themselves and which roles are missing (check_manifest_against_limits).
bool parse_manifest(std::string_view text, Manifest* out, std::string* error);

// The manifest as a whole: every required role present, and the bytes all files need (their
// sizes summed) within `memory_bytes`. False with `error` naming the file or the total.
bool check_manifest_against_limits(const Manifest& manifest, uint64_t memory_bytes, std::string* error);

// ---- Textures -------------------------------------------------------------------------------

struct TextureHeader {
  uint32_t format = 0;                  // DXGI format
  uint32_t width = 0, height = 0;       // texels
  uint32_t layers = 0;                  // the texture's array layers
  uint32_t texel_bytes = 0;             // of the format
  std::vector<uint32_t> stored_layers;  // which layers follow, ascending
};

// Bytes of the header of a texture with `stored` layers kept.
inline size_t texture_header_bytes(size_t stored) { return (texture_header_words + stored) * 4; }
// Bytes of a whole texture file; 0 when the sizes overflow.
uint64_t texture_file_bytes(uint32_t width, uint32_t height, uint32_t texel_bytes, size_t stored);

// Appends the header's bytes.
void append_texture_header(const TextureHeader& header, std::string* out);

// Reads a texture file's header from `data` (the whole file) and checks it: the magic word and
// the layout's version, a format a bundle holds with its texel size, the layers stored ascending
// and below the count, and the file exactly as long as the header says. `name` goes into the
// message. `*texels` is the offset of the first layer's bytes.
bool parse_texture(std::string_view name, const uint8_t* data, size_t size, TextureHeader* out, size_t* texels,
                   std::string* error);

// A texture file's header against its manifest line and role: format, width, height, layers.
bool texture_matches_manifest(const TextureHeader& header, const ManifestFile& line, std::string* error);

// ---- Key=Value text -------------------------------------------------------------------------

// The lines of a Key=Value text (the settings, the frame's facts), in order; lines without '='
// and lines beginning with '#' are left out, "\r" before a line end is dropped.
std::vector<std::pair<std::string, std::string>> key_value_lines(std::string_view text);

}  // namespace capture
