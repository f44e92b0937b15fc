// The capture bundle's manifest and texture files, as untrusted input: what the writer makes reads
// back the same, and each kind of damage gives one sentence naming the file and what is wrong.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "capture/capture_bundle_format.hpp"
#include "platform/host_api.hpp"
#include "renderer/renderer_views.hpp"

namespace {

using capture::BundleFileKind;
using capture::Manifest;
using capture::ManifestFile;

// A manifest of every required file, with sizes that agree with each other.
Manifest whole_manifest() {
  // Both lambdas below append to this manifest in call order, and the round trip compares the
  // files index by index in that same order.
  Manifest m;
  m.taken = "2025-01-04 03:37:12";
  m.made_by = "Sunweft 0.2 beta";
  auto tex = [&](const char* name, uint32_t format, uint32_t w, uint32_t h, uint32_t layers) {
    const uint32_t texel = capture::bundle_texel_bytes(format);
    // The size counts the header as well as the texels: depth.tex is 36 header bytes plus 320 *
    // 180 * 4 = 230400, so 230436. No file is read in these tests, so the hash only has to survive
    // as text. It begins with a zero digit, which the writer must keep because the parser takes
    // exactly 16 digits.
    m.files.push_back({name, BundleFileKind::texture, format, w, h, layers,
                       capture::texture_file_bytes(w, h, texel, layers), 0x0123456789abcdefull});
  };
  auto data = [&](const char* name, BundleFileKind kind, uint64_t size) {
    // Byte and text files have zeros for format, width, height and layers, since the parser
    // refuses a format on such a line. This hash has its top bit set, so it reads back only
    // through an unsigned 64-bit parse.
    m.files.push_back({name, kind, 0, 0, 0, 0, size, 0xfedcba9876543210ull});
  };
  tex("depth.tex", 39, 320, 180, 1);
  tex("shadow-map.tex", 39, 1024, 1024, 4);
  tex("image-before.tex", 10, 320, 180, 1);
  data("game-b0.bin", BundleFileKind::bytes, 1024);
  // 784 is the most this file may hold: the damage cases below list it with 785 and expect a
  // refusal.
  data("game-b1.bin", BundleFileKind::bytes, 784);
  data("game-cascades.bin", BundleFileKind::bytes, 256);
  data("light-constants.bin", BundleFileKind::bytes, 704);
  data("settings.txt", BundleFileKind::text, 300);
  data("frame.txt", BundleFileKind::text, 200);
  return m;
}

// Both the taken and made_by values contain spaces, so the test also shows that such a value runs
// to the end of its line and is not cut at the first word.
TEST(BundleManifest, WhatTheWriterMakesReadsBackTheSame) {
  const Manifest m = whole_manifest();
  Manifest back;
  std::string error;
  ASSERT_TRUE(capture::parse_manifest(capture::manifest_text(m), &back, &error)) << error;
  EXPECT_EQ(back.taken, m.taken);
  EXPECT_EQ(back.made_by, m.made_by);
  // This has to stop the test on a mismatch, because the loop indexes both lists with one counter.
  ASSERT_EQ(back.files.size(), m.files.size());
  for (size_t i = 0; i < m.files.size(); ++i) {
    SCOPED_TRACE(m.files[i].name);
    EXPECT_EQ(back.files[i].name, m.files[i].name);
    EXPECT_EQ(back.files[i].kind, m.files[i].kind);
    EXPECT_EQ(back.files[i].format, m.files[i].format);
    EXPECT_EQ(back.files[i].width, m.files[i].width);
    EXPECT_EQ(back.files[i].height, m.files[i].height);
    EXPECT_EQ(back.files[i].layers, m.files[i].layers);
    EXPECT_EQ(back.files[i].size, m.files[i].size);
    EXPECT_EQ(back.files[i].hash, m.files[i].hash);
  }
  // The limit is 2^34 bytes (16 GiB), far above the roughly 17 MB these files add up to, so here
  // only a missing file could fail the check.
  EXPECT_TRUE(capture::check_manifest_against_limits(back, uint64_t{1} << 34, &error)) << error;
}

TEST(BundleManifest, DamageIsOneSentenceNamingTheLineAndWhatIsWrong) {
  const std::string head = "sunweft-capture-bundle 1\n";
  struct Case {
    const char* label;
    std::string text;
    const char* says;  // a part of the message
  };
  // Several lines break more than one rule, and the expected message fixes which check comes
  // first. The shadow map of format 26 also claims only 99 bytes, yet the format is what gets
  // named; the two-layer atlas claims 99 bytes too, and its layer count is named. Moving the byte
  // count check ahead of these would change the messages. The 20-digit byte count is above
  // 18446744073709551615, the largest 64-bit value, and must be refused, not wrapped.
  const Case cases[] = {
      {"empty", "", "manifest.txt is empty"},
      {"another kind of file", "PNG\n", "does not begin with \"sunweft-capture-bundle 1\""},
      {"a later format version", "sunweft-capture-bundle 2\n", "format version 2; this replay reads version 1"},
      {"a version that is no number", "sunweft-capture-bundle one\n", "does not begin with"},
      {"an unknown keyword", head + "delete everything\n", "line 2: \"delete\" is not a keyword"},
      {"a path for a name", head + "file ../../etc/passwd bytes - - 1 0000000000000000\n",
       "line 2: \"../../etc/passwd\" is not a file a bundle holds"},
      {"a field missing", head + "file depth.tex texture 39 320x180x1 230432\n", "a file line has 6 fields"},
      {"a kind that is not the role's", head + "file depth.tex bytes - - 4 0000000000000000\n",
       "depth.tex is texture, not \"bytes\""},
      {"a byte count that is no number", head + "file game-b0.bin bytes - - 1e3 0000000000000000\n",
       "byte count \"1e3\" is not a number"},
      {"a byte count past 64 bits", head + "file game-b0.bin bytes - - 99999999999999999999 0000000000000000\n",
       "is not a number"},
      {"a short hash", head + "file game-b0.bin bytes - - 1024 abc\n", "hash \"abc\" is not 16 hexadecimal digits"},
      {"capital hexadecimal digits", head + "file game-b0.bin bytes - - 1024 ABCDEF0123456789\n",
       "is not 16 hexadecimal digits"},
      {"a byte file with a format", head + "file game-b0.bin bytes 39 - 1024 0000000000000000\n",
       "game-b0.bin has no format or size"},
      {"a byte file larger than its role", head + "file game-b1.bin bytes - - 785 0000000000000000\n",
       "game-b1.bin holds 785 bytes, more than the 784 it may"},
      {"a texture the light does not read", head + "file shadow-map.tex texture 26 1024x1024x4 99 0000000000000000\n",
       "shadow-map.tex is of format 26, which the light does not read for the sun's shadow map (it reads 39, 40, 41, "
       "53, 55, 56)"},
      {"a 24-bit depth", head + "file depth.tex texture 44 320x180x1 230432 0000000000000000\n",
       "depth.tex is of format 44"},
      {"no width", head + "file depth.tex texture 39 0x180x1 230432 0000000000000000\n",
       "depth.tex's size \"0x180x1\""},
      {"a side past 16384", head + "file depth.tex texture 39 16385x180x1 230432 0000000000000000\n",
       "is not WIDTHxHEIGHTxLAYERS"},
      {"an atlas of two layers", head + "file atlas.tex texture 53 1024x1024x2 99 0000000000000000\n",
       "with sides of 1 to 16384 and 1 to 1 layers"},
      {"cubes of five layers", head + "file cubes.tex texture 53 512x512x5 99 0000000000000000\n",
       "and 6 to 1536 layers"},
      {"fewer bytes than one layer", head + "file depth.tex texture 39 320x180x1 1000 0000000000000000\n",
       "is said to hold 1000 bytes, less than one layer's 230436"},
      {"a file listed twice",
       head + "file game-b0.bin bytes - - 1024 0000000000000000\nfile game-b0.bin bytes - - 1024 0000000000000000\n",
       "line 3: game-b0.bin is listed twice"},
      {"a long line", head + "taken " + std::string(600, 'x') + "\n", "line 2: longer than 512 characters"},
      {"a taken line of control characters", head + "taken \x1b[31m\n", "more than 64 printable characters"},
      {"too large", head + std::string(70000, '#'), "more than a manifest's 65536"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    Manifest m;
    std::string error;
    EXPECT_FALSE(capture::parse_manifest(c.text, &m, &error));
    // Only a part of the message is compared, so wording around it may change, but the file name,
    // line number or limit quoted in a case may not.
    EXPECT_NE(error.find(c.says), std::string::npos) << error;
  }
}

TEST(BundleManifest, TheWholeIsCheckedForMissingFilesAndForTheMachinesMemory) {
  struct Case {
    const char* label;
    const char* left_out;   // a file taken off the manifest (null: none)
    uint64_t memory_bytes;  // what the machine has
    bool accepted;
    const char* says;
  };
  // The sum comes from the manifest itself, so the limit cases stay exact when a file is added to
  // whole_manifest or resized.
  const uint64_t needed = [] {
    uint64_t total = 0;
    for (const ManifestFile& f : whole_manifest().files) total += f.size;
    return total;
  }();
  // The memory limit is inclusive: a total equal to the memory passes and one byte less memory
  // fails. The cases with a file left out keep the full amount, so their smaller total fits and
  // only the missing file can be the reason for refusal.
  const Case cases[] = {
      {"everything, with room", nullptr, needed, true, ""},
      {"no shadow map", "shadow-map.tex", needed, false, "manifest.txt lists no shadow-map.tex (the sun's shadow map)"},
      {"no settings", "settings.txt", needed, false, "lists no settings.txt"},
      {"one byte more than the machine has", nullptr, needed - 1, false, "more memory than this machine has"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    Manifest m = whole_manifest();
    // Names are unique in whole_manifest, so at most one entry is erased and the entry that moves
    // into its place needs no second look.
    if (c.left_out != nullptr)
      for (size_t i = 0; i < m.files.size(); ++i)
        if (m.files[i].name == c.left_out) m.files.erase(m.files.begin() + static_cast<long>(i));
    std::string error;
    EXPECT_EQ(capture::check_manifest_against_limits(m, c.memory_bytes, &error), c.accepted);
    // An empty part is found at position 0 of any string, so the accepted case passes here
    // whatever the error holds.
    EXPECT_NE(error.find(c.says), std::string::npos) << error;
  }
}

// A texture file of `layers` layers, every layer stored, texels counting up.
std::string texture_file(uint32_t format, uint32_t w, uint32_t h, uint32_t layers) {
  capture::TextureHeader th;
  th.format = format;
  th.width = w;
  th.height = h;
  th.layers = layers;
  th.texel_bytes = capture::bundle_texel_bytes(format);
  // Each layer is listed in ascending order, as the parser demands. The header grows by one 4-byte
  // word per stored layer, so the texels begin at byte 32 + 4 * layers.
  for (uint32_t l = 0; l < layers; ++l) th.stored_layers.push_back(l);
  std::string out;
  capture::append_texture_header(th, &out);
  // Widening w first makes the whole product size_t arithmetic, not 32-bit.
  const size_t texels = size_t{w} * h * th.texel_bytes * layers;
  // The cast keeps the low byte, so texel byte i is i * 7 modulo 256: byte 5 is 35, and byte 37
  // (259) wraps to 3.
  for (size_t i = 0; i < texels; ++i) out += static_cast<char>(i * 7);
  return out;
}

// Overwrites one 32-bit header word in place, in the machine's own byte order. The file must
// already reach past that word, as nothing is checked or grown. The words used below are 1 for the
// layout version, 2 for the format, 6 for the bytes per texel, 7 for the number of stored layers,
// and from 8 on the stored layer numbers.
void put_word(std::string* file, size_t word, uint32_t v) { std::memcpy(file->data() + 4 * word, &v, 4); }

TEST(BundleTexture, AWrittenTextureReadsBackAndDamageNamesTheFile) {
  // The sizes in the cases below follow from this file: 3 layers * 8 * 4 texels * 4 bytes = 384,
  // plus a header of 32 + 3 * 4 = 44, gives 428 bytes.
  const std::string good = texture_file(41, 8, 4, 3);
  struct Case {
    const char* label;
    std::string file;
    const char* says;  // empty: read back
  };
  // Each copy takes a single change, so the message it provokes belongs to that change alone.
  std::string bad_magic = good, later_layout = good, unread_format = good, wrong_texel = good, unordered = good,
              too_many = good, no_layers = good;
  bad_magic[0] = 'P';
  put_word(&later_layout, 1, 2);
  // The texel size word stays 4, which is why the message speaks of format 26 with 4 bytes a
  // texel.
  put_word(&unread_format, 2, 26);
  put_word(&wrong_texel, 6, 2);
  put_word(&unordered, 9, 0);  // layers 0, 0, 2
  // The count also decides how long the header is, so it has to be checked against the layer count
  // before the texels are located.
  put_word(&too_many, 7, 4);   // four of three layers
  put_word(&no_layers, 7, 0);
  // Cutting at 36 bytes leaves the eight fixed words and one of the three layer numbers, so the
  // header's length must be checked before its layer list is read.
  const Case cases[] = {
      {"as written", good, ""},
      {"another kind of file", bad_magic, "depth.tex is not a bundle's texture (no \"SWTX\" header)"},
      {"a later layout", later_layout, "depth.tex is a texture of layout version 2"},
      {"a format no bundle holds", unread_format, "depth.tex: format 26 with 4 bytes a texel"},
      {"a texel size that is not the format's", wrong_texel, "format 41 with 2 bytes a texel"},
      {"layers out of order", unordered, "the stored layers are not ascending"},
      {"more layers stored than there are", too_many, "with 4 of 3 layers stored cannot be"},
      {"no layer stored", no_layers, "with 0 of 3 layers stored"},
      {"cut short by one byte", good.substr(0, good.size() - 1),
       "depth.tex holds 427 bytes; 3 layers of 8x4 texels of 4 bytes need 428"},
      {"one byte too many", good + "x", "depth.tex holds 429 bytes"},
      {"cut inside the header", good.substr(0, 36), "is cut short inside its header"},
      {"only a few bytes", std::string("SW"), "is not a bundle's texture"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    capture::TextureHeader h;
    size_t texels = 0;
    std::string error;
    // The name is passed only to be put in messages, so every case reports depth.tex. On success
    // texels is the offset of the first texel byte, not a number of texels.
    const bool read = capture::parse_texture("depth.tex", reinterpret_cast<const uint8_t*>(c.file.data()),
                                             c.file.size(), &h, &texels, &error);
    if (std::string(c.says).empty()) {
      ASSERT_TRUE(read) << error;
      EXPECT_EQ(h.format, 41u);
      EXPECT_EQ(h.width, 8u);
      EXPECT_EQ(h.height, 4u);
      EXPECT_EQ(h.stored_layers, (std::vector<uint32_t>{0, 1, 2}));
      EXPECT_EQ(texels, capture::texture_header_bytes(3));
      // The header takes 44 bytes, so this reads byte 49 of the file. The cast matters where char
      // is signed, for values above 127.
      EXPECT_EQ(static_cast<uint8_t>(c.file[texels + 5]), uint8_t{35});  // the sixth texel byte: 5 * 7
    } else {
      EXPECT_FALSE(read);
      EXPECT_NE(error.find(c.says), std::string::npos) << error;
    }
  }
}

TEST(BundleTexture, AHeaderThatDisagreesWithItsManifestLineIsNamed) {
  capture::TextureHeader h;
  h.format = 39;
  h.width = 320;
  h.height = 180;
  h.layers = 1;
  // The line's size and hash are zero and the header lists no stored layers, yet the two match:
  // only format, width, height and layers are compared.
  ManifestFile line{"depth.tex", BundleFileKind::texture, 39, 320, 180, 1, 0, 0};
  std::string error;
  EXPECT_TRUE(capture::texture_matches_manifest(h, line, &error));
  line.height = 181;
  EXPECT_FALSE(capture::texture_matches_manifest(h, line, &error));
  // The whole sentence is compared here, which fixes its order: what the file holds first, then
  // what the manifest says.
  EXPECT_EQ(error, "depth.tex holds format 39 320x180x1; the manifest says format 39 320x181x1");
}

TEST(BundleHash, IsFnv1aOf64Bits) {
  // The published test vectors of FNV-1a, 64 bits.
  struct Case {
    const char* text;
    uint64_t hash;
  };
  // The empty text gives the hash's starting value, so hashing no bytes leaves a running hash as
  // it was.
  const Case cases[] = {{"", 0xcbf29ce484222325ull}, {"a", 0xaf63dc4c8601ec8cull}, {"foobar", 0x85944171f73967e8ull}};
  for (const Case& c : cases) EXPECT_EQ(capture::fnv1a64(c.text, std::strlen(c.text)), c.hash) << c.text;
  // In pieces as at once: the writer hashes a texture header and its rows one after the other.
  EXPECT_EQ(capture::fnv1a64("bar", 3, capture::fnv1a64("foo", 3)), 0x85944171f73967e8ull);
}

TEST(BundleText, KeyValueLinesKeepTheirOrderAndSkipTheRest) {
  // The text mixes both line endings, has a line without an equals sign and ends without a
  // newline. The carriage return must not end up in a value, and the last line must still count.
  const auto lines = capture::key_value_lines("# settings\r\nSteps=32\r\nnot a line\n\nDensity=10=x\nEnabled=1");
  using P = std::pair<std::string, std::string>;
  // Only the first equals sign splits a line, so "Density=10=x" gives the value "10=x".
  EXPECT_EQ(lines, (std::vector<P>{{"Steps", "32"}, {"Density", "10=x"}, {"Enabled", "1"}}));
}

// Every texture format a role lists is one the renderer reads for that input, so a bundle that
// passes the reader's checks is one the light can be given.
TEST(all_bundle_roles, EveryTextureFormatListedIsOneTheLightReads) {
  for (const capture::BundleRole& role : capture::all_bundle_roles()) {
    if (role.kind != BundleFileKind::texture) continue;
    for (size_t i = 0; i < role.format_count; ++i) {
      const uint32_t format = role.formats[i];
      SCOPED_TRACE(std::string(role.name) + " format " + std::to_string(format));
      host::resource_desc d;
      d.type = host::resource_type::texture_2d;
      // The layer count is the least the role allows, because a view can depend on it: cubes.tex
      // needs at least 6 layers, and a single one would not describe a cube.
      d.texture = {64, 64, static_cast<uint16_t>(role.least_layers), 1, format, 1};
      uint32_t view = 0;
      const std::string name = role.name;
      // Roles are told apart by name. A new texture role without a branch of its own falls to the
      // last one and has to be a 16-bit float RGBA format, so add a branch for a role the renderer
      // reads differently.
      if (name == "depth.tex" || name == "shadow-map.tex") {
        EXPECT_TRUE(renderer::shadow_map_view_format(format, &view));
      } else if (name == "atlas.tex") {
        EXPECT_TRUE(renderer::atlas_view_format(d, &view));
      } else if (name == "cubes.tex") {
        EXPECT_TRUE(renderer::cubes_view_format(d, &view));
      } else if (name == "terrain.tex") {
        EXPECT_TRUE(renderer::terrain_view_format(d, &view));
      } else {
        EXPECT_TRUE(format == host::fmt::r16g16b16a16_float || format == host::fmt::r16g16b16a16_typeless);
      }
      // File sizes are computed from this number, so a listed format with no texel size could not
      // have its byte count checked.
      EXPECT_NE(capture::bundle_texel_bytes(format), 0u);
    }
  }
}

}  // namespace
