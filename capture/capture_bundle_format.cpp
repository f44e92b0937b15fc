/*
 * Writes and reads a capture's manifest and texture headers, and checks them on the way in. A
 * static table of roles drives the reading: a manifest line's name picks a role, and the role
 * fixes the kind, formats, layer counts or byte limit that line must keep. The manifest is parsed
 * first and then checked as a whole against the required roles and the memory; each texture is
 * parsed after that and its header compared with its line. Failures come back as false plus one
 * sentence, and no state is kept between calls.
 */
#include "capture/capture_bundle_format.hpp"

#include <cinttypes>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "platform/printf_like.hpp"

namespace capture {
namespace {

constexpr uint32_t depth_formats[] = {39, 40, 41, 53, 55, 56};  // R32 and R16 depth families, single plane
constexpr uint32_t terrain_formats[] = {53, 56};                // R16 typeless, R16 unorm
constexpr uint32_t point_shadow_formats[] = {39, 41, 53, 54};   // R32 and R16, typeless or float
constexpr uint32_t image_formats[] = {9, 10};                   // RGBA16 typeless, float
constexpr uint32_t most_texels_a_side = 16384;                  // Direct3D 12's largest 2D texture
constexpr size_t most_line_bytes = 512;
constexpr size_t most_text_field = 64;

// N is deduced from the array, so format_count cannot drift from the list. The role keeps only a
// pointer, so the array must outlive it, as the lists above do.
template <size_t N>
constexpr BundleRole texture_role(const char* name, bool required, const char* what, const uint32_t (&formats)[N],
                                  uint32_t least_layers, uint32_t most_layers) {
  return {name, BundleFileKind::texture, required, what, formats, N, least_layers, most_layers, 0};
}
constexpr BundleRole data_role(const char* name, BundleFileKind kind, bool required, const char* what,
                               uint64_t most_bytes) {
  return {name, kind, required, what, nullptr, 0, 0, 0, most_bytes};
}

const char* kind_name(BundleFileKind k) {
  switch (k) {
    case BundleFileKind::texture:
      return "texture";
    case BundleFileKind::bytes:
      return "bytes";
    case BundleFileKind::text:
      return "text";
  }
  return "?";
}

// Always returns false, so a caller can fail in one return statement. The message is cut to 511
// characters, and a null error drops it while the failure still stands.
bool set_error(std::string* error, const char* fmt, ...) SUNWEFT_PRINTF_LIKE(2, 3);
bool set_error(std::string* error, const char* fmt, ...) {
  char text[512];
  va_list args;
  va_start(args, fmt);
  std::vsnprintf(text, sizeof(text), fmt, args);
  va_end(args);
  if (error != nullptr) *error = text;
  return false;
}

// A decimal number of at most `most`; false for anything else (signs, blanks, overflow).
bool read_number(std::string_view text, uint64_t most, uint64_t* out) {
  if (text.empty() || text.size() > 20) return false;
  uint64_t v = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    const uint64_t digit = static_cast<uint64_t>(c - '0');
    // Tests v * 10 + digit <= most without computing it, so nothing can wrap. With most 16384 and
    // v 1638, digit 4 gives (16384 - 4) / 10 = 1638 and passes; digit 5 gives 1637 and is refused.
    // The digit > most test keeps the subtraction from wrapping for small limits.
    if (digit > most || v > (most - digit) / 10) return false;
    v = v * 10 + digit;
  }
  *out = v;
  return true;
}

// Takes just the form manifest_text writes: 16 lower-case digits, leading zeros included. Sixteen
// digits of 4 bits fill the 64 bits exactly, so the shifts lose nothing.
bool read_hash(std::string_view text, uint64_t* out) {
  if (text.size() != 16) return false;
  uint64_t v = 0;
  for (char c : text) {
    uint64_t d = 0;
    if (c >= '0' && c <= '9') {
      d = static_cast<uint64_t>(c - '0');
    } else if (c >= 'a' && c <= 'f') {
      d = static_cast<uint64_t>(c - 'a' + 10);
    } else {
      return false;
    }
    v = (v << 4) | d;
  }
  *out = v;
  return true;
}

// Splits at runs of blanks and tabs; a blank line gives an empty list. The words are views into
// the caller's text, so they last only as long as it does.
std::vector<std::string_view> words_of(std::string_view line) {
  std::vector<std::string_view> words;
  size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
    const size_t start = i;
    while (i < line.size() && line[i] != ' ' && line[i] != '\t') ++i;
    if (i > start) words.push_back(line.substr(start, i - start));
  }
  return words;
}

// The text after the keyword, blanks at its ends dropped; printable ASCII only.
bool rest_of_line(std::string_view line, size_t keyword_length, std::string* out) {
  std::string_view rest = line.substr(keyword_length);
  while (!rest.empty() && (rest.front() == ' ' || rest.front() == '\t')) rest.remove_prefix(1);
  while (!rest.empty() && (rest.back() == ' ' || rest.back() == '\t')) rest.remove_suffix(1);
  if (rest.size() > most_text_field) return false;
  for (char c : rest)
    if (c < 0x20 || c > 0x7e) return false;
  out->assign(rest);
  return true;
}

// A printable, quoted form of a piece of untrusted text for messages: at most 40 characters,
// anything but printable ASCII as '?'.
std::string shown(std::string_view text) {
  std::string out;
  for (char c : text.substr(0, 40)) out += (c >= 0x20 && c <= 0x7e) ? c : '?';
  if (text.size() > 40) out += "...";
  return out;
}

bool format_taken(const BundleRole& role, uint32_t format) {
  for (size_t i = 0; i < role.format_count; ++i)
    if (role.formats[i] == format) return true;
  return false;
}

std::string formats_text(const BundleRole& role) {
  std::string out;
  for (size_t i = 0; i < role.format_count; ++i) {
    if (i > 0) out += ", ";
    out += std::to_string(role.formats[i]);
  }
  return out;
}

// Works from single bytes, so it needs no alignment and does not depend on the host's byte order.
// Each byte is widened to unsigned first, or a high byte of 0x80 and up would shift into an int's
// sign bit. Bytes 00 08 00 00 read as 2048.
uint32_t read_word(const uint8_t* p) {
  return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}

void append_word(std::string* out, uint32_t v) {
  const char bytes[4] = {static_cast<char>(v & 0xFF), static_cast<char>((v >> 8) & 0xFF),
                         static_cast<char>((v >> 16) & 0xFF), static_cast<char>((v >> 24) & 0xFF)};
  out->append(bytes, 4);
}

// One "file" line's words after the keyword: NAME KIND FORMAT SIZE BYTES HASH.
bool parse_file_line(const std::vector<std::string_view>& w, size_t line, ManifestFile* f, std::string* error) {
  if (w.size() != 7)
    return set_error(error, "%s, line %zu: a file line has 6 fields (name, kind, format, size, bytes, hash), not %zu",
                     manifest_name, line, w.size() - 1);
  const BundleRole* role = role_named(w[1]);
  if (role == nullptr)
    return set_error(error, "%s, line %zu: \"%s\" is not a file a bundle holds", manifest_name, line,
                     shown(w[1]).c_str());
  // The name is copied from the role table, not from the line, so a path later built from it can
  // only end in a fixed name.
  f->name = role->name;
  if (w[2] != kind_name(role->kind))
    return set_error(error, "%s, line %zu: %s is %s, not \"%s\"", manifest_name, line, role->name,
                     kind_name(role->kind), shown(w[2]).c_str());
  f->kind = role->kind;
  if (!read_number(w[5], UINT64_MAX, &f->size))
    return set_error(error, "%s, line %zu: %s's byte count \"%s\" is not a number", manifest_name, line, role->name,
                     shown(w[5]).c_str());
  if (!read_hash(w[6], &f->hash))
    return set_error(error, "%s, line %zu: %s's hash \"%s\" is not 16 hexadecimal digits", manifest_name, line,
                     role->name, shown(w[6]).c_str());
  if (role->kind != BundleFileKind::texture) {
    if (w[3] != "-" || w[4] != "-")
      return set_error(error, "%s, line %zu: %s has no format or size (\"-\" for each)", manifest_name, line,
                       role->name);
    if (f->size > role->most_bytes)
      return set_error(error, "%s, line %zu: %s holds %" PRIu64 " bytes, more than the %" PRIu64 " it may",
                       manifest_name, line, role->name, f->size, role->most_bytes);
    return true;
  }
  uint64_t format = 0;
  if (!read_number(w[3], UINT32_MAX, &format))
    return set_error(error, "%s, line %zu: %s's format \"%s\" is not a number", manifest_name, line, role->name,
                     shown(w[3]).c_str());
  f->format = static_cast<uint32_t>(format);
  const std::string_view size = w[4];
  // Without a first x, x2 is npos as well, so one test below covers both and stops before x1 + 1
  // is used. In "2048x1024x4", x1 is 4 and x2 is 9, giving "2048", "1024" and "4". A third x stays
  // in the last piece, where read_number refuses it.
  const size_t x1 = size.find('x'), x2 = x1 == std::string_view::npos ? x1 : size.find('x', x1 + 1);
  uint64_t width = 0, height = 0, layers = 0;
  if (x2 == std::string_view::npos || !read_number(size.substr(0, x1), most_texels_a_side, &width) ||
      !read_number(size.substr(x1 + 1, x2 - x1 - 1), most_texels_a_side, &height) ||
      !read_number(size.substr(x2 + 1), role->most_layers, &layers) || width == 0 || height == 0 ||
      layers < role->least_layers)
    return set_error(error,
                     "%s, line %zu: %s's size \"%s\" is not WIDTHxHEIGHTxLAYERS with sides of 1 to %u and %u to %u "
                     "layers",
                     manifest_name, line, role->name, shown(size).c_str(), most_texels_a_side, role->least_layers,
                     role->most_layers);
  f->width = static_cast<uint32_t>(width);
  f->height = static_cast<uint32_t>(height);
  f->layers = static_cast<uint32_t>(layers);
  // A role takes only some of the formats bundle_texel_bytes knows: 41 passes for depth.tex but
  // not for image-before.tex. A format added to a role's list needs a texel size there too, or the
  // least size below would count 0 bytes a texel.
  if (!format_taken(*role, f->format))
    return set_error(error, "%s, line %zu: %s is of format %u, which the light does not read for %s (it reads %s)",
                     manifest_name, line, role->name, f->format, role->what, formats_text(*role).c_str());
  // The smallest file the line allows: one layer kept (the cube maps keep those in use only).
  const uint64_t least = texture_file_bytes(f->width, f->height, bundle_texel_bytes(f->format), 1);
  // For 2048x2048 at format 41, one layer is 2048 * 2048 * 4 = 16777216 bytes and the header 36,
  // so the least is 16777252. The line does not say how many layers are stored, so this is only a
  // lower bound; parse_texture demands the exact size once it has read that count.
  if (f->size < least)
    return set_error(error,
                     "%s, line %zu: %s of %ux%u is said to hold %" PRIu64 " bytes, less than one layer's %" PRIu64,
                     manifest_name, line, role->name, f->width, f->height, f->size, least);
  return true;
}

// Every role, textures first in the order the add-on copies them.
constexpr BundleRole bundle_roles[] = {
    texture_role("depth.tex", true, "the depth copy", depth_formats, 1, 1),
    texture_role("shadow-map.tex", true, "the sun's shadow map", depth_formats, 1, 16),
    texture_role("image-before.tex", true, "the image before the light", image_formats, 1, 1),
    texture_role("terrain.tex", false, "the terrain shadows", terrain_formats, 1, 64),
    texture_role("atlas.tex", false, "the point-light shadow atlas", point_shadow_formats, 1, 1),
    texture_role("cubes.tex", false, "the point-light cube shadow maps", point_shadow_formats, 6, 1536),
    data_role("game-b0.bin", BundleFileKind::bytes, true, "the game's view constants (b0)", 1024),
    data_role("game-b1.bin", BundleFileKind::bytes, true, "the game's camera constants (b1)", 784),
    data_role("game-cascades.bin", BundleFileKind::bytes, true, "the cascades' rows", 256),
    data_role("game-b12.bin", BundleFileKind::bytes, false, "the game's global constants (b12)", 5632),
    data_role("game-b13.bin", BundleFileKind::bytes, false, "the game's lighting constants (b13)", 65536),
    data_role("light-constants.bin", BundleFileKind::bytes, true, "the light's constants", 704),
    data_role("lights-buffer.bin", BundleFileKind::bytes, false, "the light's lights buffer", 6656),
    data_role("settings.txt", BundleFileKind::text, true, "the settings", 8192),
    data_role("frame.txt", BundleFileKind::text, true, "the frame's facts", 8192),
};

}  // namespace

// Passing a result back in as hash continues it, so hashing a file in pieces, in order, equals
// hashing it whole. The multiplication wraps modulo 2^64, and a size of 0 returns hash unchanged.
uint64_t fnv1a64(const void* data, size_t size, uint64_t hash) {
  const auto* p = static_cast<const uint8_t*>(data);
  for (size_t i = 0; i < size; ++i) {
    hash ^= p[i];
    hash *= 0x100000001b3ull;
  }
  return hash;
}

std::span<const BundleRole> all_bundle_roles() { return bundle_roles; }

// The match is exact and case-sensitive. The loop must go by reference, because the address
// returned is that of the static table's own entry, valid for the whole run.
const BundleRole* role_named(std::string_view name) {
  for (const BundleRole& r : all_bundle_roles())
    if (name == r.name) return &r;
  return nullptr;
}

uint32_t bundle_texel_bytes(uint32_t format) {
  switch (format) {
    case 9:
    case 10:
      return 8;
    case 39:
    case 40:
    case 41:
      return 4;
    case 53:
    case 54:
    case 55:
    case 56:
      return 2;
    default:
      return 0;
  }
}

// With 1024x1024 texels of 2 bytes and 6 layers stored, a layer is 2097152 bytes and the file 6 *
// 2097152 + 56 = 12582968. The header alone takes 32 bytes, so no real size is 0 and that value is
// free to mean overflow.
uint64_t texture_file_bytes(uint32_t width, uint32_t height, uint32_t texel_bytes, size_t stored) {
  // Each factor is at most 2^32 and `stored` at most a few thousand: check before each product.
  const uint64_t row = uint64_t{width} * texel_bytes;
  if (height != 0 && row > UINT64_MAX / height) return 0;
  const uint64_t layer = row * height;
  // Leaves room for the header before dividing, so the addition in the return cannot wrap either.
  if (stored != 0 && layer > (UINT64_MAX - texture_header_bytes(stored)) / stored) return 0;
  return layer * stored + texture_header_bytes(stored);
}

// Writes the form parse_manifest reads. The two text fields go out as they are, or not at all when
// empty; to be read back, each must be one line of at most 64 printable ASCII characters.
std::string manifest_text(const Manifest& m) {
  std::string out = std::string(bundle_version_keyword) + " " + std::to_string(m.version) + "\n";
  if (!m.taken.empty()) out += "taken " + m.taken + "\n";
  if (!m.made_by.empty()) out += "made-by " + m.made_by + "\n";
  for (const ManifestFile& f : m.files) {
    char line[most_line_bytes];
    if (f.kind == BundleFileKind::texture)
      std::snprintf(line, sizeof(line), "file %s texture %u %ux%ux%u %" PRIu64 " %016" PRIx64 "\n", f.name.c_str(),
                    f.format, f.width, f.height, f.layers, f.size, f.hash);
    else
      std::snprintf(line, sizeof(line), "file %s %s - - %" PRIu64 " %016" PRIx64 "\n", f.name.c_str(),
                    kind_name(f.kind), f.size, f.hash);
    out += line;
  }
  return out;
}

// Goes through the text once and stops at the first fault, so out may then be partly filled. The
// version must stand on the very first line: blank lines and # comments are skipped only after it.
bool parse_manifest(std::string_view text, Manifest* out, std::string* error) {
  *out = Manifest{};
  if (text.size() > manifest_most_bytes)
    return set_error(error, "%s holds %zu bytes, more than a manifest's %zu", manifest_name, text.size(),
                     manifest_most_bytes);
  size_t at = 0, line = 0;
  bool versioned = false;
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    if (end == std::string_view::npos) end = text.size();
    std::string_view l = text.substr(at, end - at);
    at = end + 1;
    ++line;
    if (!l.empty() && l.back() == '\r') l.remove_suffix(1);
    if (l.size() > most_line_bytes)
      return set_error(error, "%s, line %zu: longer than %zu characters", manifest_name, line, most_line_bytes);
    const std::vector<std::string_view> w = words_of(l);
    if (!versioned) {
      uint64_t version = 0;
      if (w.size() != 2 || w[0] != bundle_version_keyword || !read_number(w[1], UINT32_MAX, &version))
        return set_error(error, "%s does not begin with \"%s %u\": this is not a capture bundle's manifest",
                         manifest_name, bundle_version_keyword, bundle_version);
      if (version != bundle_version)
        return set_error(error, "This bundle is of format version %" PRIu64 "; this replay reads version %u only",
                         version, bundle_version);
      out->version = static_cast<uint32_t>(version);
      versioned = true;
      continue;
    }
    if (w.empty() || w[0].front() == '#') continue;
    if (w[0] == "taken" || w[0] == "made-by") {
      std::string* field = w[0] == "taken" ? &out->taken : &out->made_by;
      // Only blanks come before w[0], so find lands on the keyword even if the value repeats it.
      // The value is cut from the line, not joined from the words, which keeps its inner blanks. A
      // repeated keyword replaces the earlier value.
      if (!rest_of_line(l, l.find(w[0]) + w[0].size(), field))
        return set_error(error, "%s, line %zu: \"%s\" is followed by more than %zu printable characters", manifest_name,
                         line, shown(w[0]).c_str(), most_text_field);
      continue;
    }
    if (w[0] != "file")
      return set_error(error, "%s, line %zu: \"%s\" is not a keyword of the manifest", manifest_name, line,
                       shown(w[0]).c_str());
    if (out->files.size() >= manifest_most_files)
      return set_error(error, "%s, line %zu: more than %zu files", manifest_name, line, manifest_most_files);
    ManifestFile f;
    // f may be half set on failure, so it joins out->files only after it has passed and its name
    // has proved new.
    if (!parse_file_line(w, line, &f, error)) return false;
    for (const ManifestFile& g : out->files)
      if (g.name == f.name)
        return set_error(error, "%s, line %zu: %s is listed twice", manifest_name, line, f.name.c_str());
    out->files.push_back(std::move(f));
  }
  // Reached only for a text of no bytes; a blank first line already fails the version test in the
  // loop.
  if (!versioned) return set_error(error, "%s is empty: this is not a capture bundle's manifest", manifest_name);
  return true;
}

bool check_manifest_against_limits(const Manifest& m, uint64_t memory_bytes, std::string* error) {
  for (const BundleRole& r : all_bundle_roles()) {
    if (!r.required) continue;
    bool listed = false;
    for (const ManifestFile& f : m.files) listed = listed || f.name == r.name;
    if (!listed) return set_error(error, "%s lists no %s (%s)", manifest_name, r.name, r.what);
  }
  uint64_t total = 0;
  for (const ManifestFile& f : m.files) {
    // Tests total + f.size <= memory_bytes without adding, and the first half keeps the
    // subtraction from wrapping. With 100 bytes of memory, files of 60 and 50 are refused, as 60 >
    // 100 - 50, while 60 and 40 just fit.
    if (f.size > memory_bytes || total > memory_bytes - f.size)
      return set_error(error,
                       "%s: the bundle's files need more than %.1f GB, more memory than this machine has (at %s)",
                       manifest_name, static_cast<double>(memory_bytes) / 1e9, f.name.c_str());
    total += f.size;
  }
  return true;
}

// Writes 32 bytes plus 4 for each stored layer, in the word order parse_texture reads. Nothing is
// checked here: the caller must give ascending layer numbers below h.layers.
void append_texture_header(const TextureHeader& h, std::string* out) {
  out->append("SWTX", 4);
  append_word(out, texture_layout_version);
  append_word(out, h.format);
  append_word(out, h.width);
  append_word(out, h.height);
  append_word(out, h.layers);
  append_word(out, h.texel_bytes);
  append_word(out, static_cast<uint32_t>(h.stored_layers.size()));
  for (uint32_t layer : h.stored_layers) append_word(out, layer);
}

// The checks build on each other: the length before the fixed words are read, the count before the
// layer list is sized, the list before the exact file size. out is filled along the way, but
// *texels is set only on success.
bool parse_texture(std::string_view name, const uint8_t* data, size_t size, TextureHeader* out, size_t* texels,
                   std::string* error) {
  const std::string n = shown(name);
  if (size < texture_header_bytes(0) || std::memcmp(data, "SWTX", 4) != 0)
    return set_error(error, "%s is not a bundle's texture (no \"SWTX\" header)", n.c_str());
  uint32_t w[texture_header_words];
  for (size_t i = 0; i < texture_header_words; ++i) w[i] = read_word(data + 4 * i);
  if (w[1] != texture_layout_version)
    return set_error(error, "%s is a texture of layout version %u; this reads version %u", n.c_str(), w[1],
                     texture_layout_version);
  out->format = w[2];
  out->width = w[3];
  out->height = w[4];
  out->layers = w[5];
  out->texel_bytes = w[6];
  const uint32_t stored = w[7];
  // The test for 0 matters on its own: an unknown format with 0 bytes a texel would pass the
  // comparison.
  if (bundle_texel_bytes(out->format) == 0 || bundle_texel_bytes(out->format) != out->texel_bytes)
    return set_error(error, "%s: format %u with %u bytes a texel is not a format a bundle holds", n.c_str(),
                     out->format, out->texel_bytes);
  // layers itself has no upper limit here; texture_matches_manifest ties it to the manifest line,
  // whose count parse_file_line has held to the role.
  if (out->width == 0 || out->height == 0 || out->width > most_texels_a_side || out->height > most_texels_a_side ||
      out->layers == 0 || stored == 0 || stored > out->layers)
    return set_error(error, "%s: a texture of %ux%u with %u of %u layers stored cannot be", n.c_str(), out->width,
                     out->height, stored, out->layers);
  // Makes sure the layer numbers are there before resize makes room for them, so a huge count in a
  // short file allocates nothing. A file of 40 bytes has room for (40 - 32) / 4 = 2 numbers.
  if ((size - texture_header_bytes(0)) / 4 < stored)
    return set_error(error, "%s is cut short inside its header (%zu bytes)", n.c_str(), size);
  out->stored_layers.resize(stored);
  for (uint32_t i = 0; i < stored; ++i) {
    out->stored_layers[i] = read_word(data + texture_header_bytes(i));
    // Strictly ascending also rules out duplicates: of 12 layers, 0, 1, 5 is taken and 0, 5, 5 is
    // not.
    if (out->stored_layers[i] >= out->layers || (i > 0 && out->stored_layers[i] <= out->stored_layers[i - 1]))
      return set_error(error, "%s: the stored layers are not ascending layers below %u", n.c_str(), out->layers);
  }
  const uint64_t expected = texture_file_bytes(out->width, out->height, out->texel_bytes, stored);
  // Missing and extra bytes are both refused. An overflow gives 0, which cannot equal a size
  // already known to be at least 32.
  if (expected != size)
    return set_error(error, "%s holds %zu bytes; %u layers of %ux%u texels of %u bytes need %" PRIu64, n.c_str(), size,
                     stored, out->width, out->height, out->texel_bytes, expected);
  *texels = texture_header_bytes(stored);
  return true;
}

// Relies on parse_texture having settled the texel size, stored layers and length. The role is not
// looked up again, because parse_file_line has already checked the line against it.
bool texture_matches_manifest(const TextureHeader& h, const ManifestFile& f, std::string* error) {
  if (h.format != f.format || h.width != f.width || h.height != f.height || h.layers != f.layers)
    return set_error(error, "%s holds format %u %ux%ux%u; the manifest says format %u %ux%ux%u", f.name.c_str(),
                     h.format, h.width, h.height, h.layers, f.format, f.width, f.height, f.layers);
  return true;
}

std::vector<std::pair<std::string, std::string>> key_value_lines(std::string_view text) {
  std::vector<std::pair<std::string, std::string>> out;
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    if (end == std::string_view::npos) end = text.size();
    std::string_view l = text.substr(at, end - at);
    at = end + 1;
    if (!l.empty() && l.back() == '\r') l.remove_suffix(1);
    // Only the first = splits, so "A=b=c" gives "A" and "b=c".
    const size_t eq = l.find('=');
    if (l.empty() || l.front() == '#' || eq == std::string_view::npos) continue;
    // Blanks around either part are kept, and a repeated key gives a second entry. The strings are
    // copies, so the result may outlive text.
    out.emplace_back(std::string(l.substr(0, eq)), std::string(l.substr(eq + 1)));
  }
  return out;
}

}  // namespace capture
