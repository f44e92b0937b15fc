// A capture bundle's folder read whole: a small bundle on disk reads back byte for byte, and each
// kind of damage (a file missing or cut short, a changed byte, a manifest that disagrees with the
// files, sizes past the machine's memory, a texture the light does not read) is one sentence that
// names the file and what is wrong.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "capture/capture_bundle_read.hpp"

namespace {

namespace fs = std::filesystem;
using capture::BundleFileKind;

// The folder on disk, the manifest and the list of written bytes are built together, and tests
// then damage one side. Calling write changes only the disk, while editing a line and calling
// write_manifest changes only what the manifest claims.
class BundleRead : public ::testing::Test {
 protected:
  void SetUp() override {
    std::random_device random;
    dir_ = fs::temp_directory_path() / ("sunweft-bundle-" + std::to_string(random()));
    // create_directory returns false for a folder that already exists, so a name clash fails the
    // test and leftovers are never mixed in.
    ASSERT_TRUE(fs::create_directory(dir_));
    // The damage test calls SetUp again on the same object. Without these resets the second round
    // would list each file twice.
    manifest = capture::Manifest{};
    written.clear();
    manifest.taken = "2026-12-31 22:10:05";
    manifest.made_by = "Sunweft 0.2 beta";
    texture("depth.tex", 39, 8, 4, 1);
    texture("shadow-map.tex", 39, 16, 16, 4);
    texture("image-before.tex", 10, 8, 4, 1);
    data("game-b0.bin", BundleFileKind::bytes, 1024);
    data("game-b1.bin", BundleFileKind::bytes, 784);
    data("game-cascades.bin", BundleFileKind::bytes, 256);
    data("light-constants.bin", BundleFileKind::bytes, 704);
    put("settings.txt", BundleFileKind::text, "Steps=32\nDensity=10\n");
    put("frame.txt", BundleFileKind::text, "frame=812\n");
    // The manifest goes last because it holds the size and hash of the files put before it.
    write_manifest();
  }
  void TearDown() override {
    std::error_code ec;
    // With the error code a failed removal is ignored; the other overload would throw out of the
    // teardown.
    fs::remove_all(dir_, ec);
  }

  // A texture of `layers` layers, all stored, its texels counting up from the file's first byte.
  void texture(const char* name, uint32_t format, uint32_t width, uint32_t height, uint32_t layers) {
    capture::TextureHeader h;
    h.format = format;
    h.width = width;
    h.height = height;
    h.layers = layers;
    h.texel_bytes = capture::bundle_texel_bytes(format);
    for (uint32_t l = 0; l < layers; ++l) h.stored_layers.push_back(l);
    std::string bytes;
    capture::append_texture_header(h, &bytes);
    const size_t texels = size_t{width} * height * layers * h.texel_bytes;
    // Adding the name's first letter gives the textures different contents: depth.tex starts at
    // 100 ('d') and goes on with 107.
    for (size_t i = 0; i < texels; ++i) bytes.push_back(static_cast<char>(i * 7 + name[0]));
    put(name, BundleFileKind::texture, bytes, format, width, height, layers);
  }
  void data(const char* name, BundleFileKind kind, size_t size) {
    std::string bytes;
    // The sixth character of the name sets the first byte, so a name needs at least six
    // characters.
    for (size_t i = 0; i < size; ++i) bytes.push_back(static_cast<char>(i * 13 + name[5]));
    put(name, kind, bytes);
  }
  void put(const char* name, BundleFileKind kind, const std::string& bytes, uint32_t format = 0, uint32_t width = 0,
           uint32_t height = 0, uint32_t layers = 0) {
    write(name, bytes);
    written.push_back(bytes);
    // Size and hash come from the bytes in memory, not from the disk, so they state what the file
    // should hold. This entry and the one in written share an index, which the read-back test
    // relies on.
    manifest.files.push_back(
        {name, kind, format, width, height, layers, bytes.size(), capture::fnv1a64(bytes.data(), bytes.size())});
  }
  void write(const std::string& name, const std::string& bytes) {
    // Binary mode keeps newlines from being translated on Windows, which would change the size and
    // the hash.
    std::ofstream out(dir_ / name, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  }
  void write_manifest() { write("manifest.txt", capture::manifest_text(manifest)); }
  std::string read(const std::string& name) const {
    // A file that cannot be opened gives an empty string and no failure, so a wrong name shows up
    // only later.
    std::ifstream in(dir_ / name, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
  }
  // Returns a reference into the manifest so that a case can falsify the entry; it holds until
  // another file is put. An unknown name fails the test and gives the first entry, only so that
  // there is something to return.
  capture::ManifestFile& line(const std::string& name) {
    for (capture::ManifestFile& f : manifest.files)
      if (f.name == name) return f;
    ADD_FAILURE() << "no line " << name;
    return manifest.files.front();
  }
  // Sums what the manifest claims, not what the disk holds, so an edited size changes the result.
  uint64_t total() const {
    uint64_t sum = 0;
    for (const capture::ManifestFile& f : manifest.files) sum += f.size;
    return sum;
  }
  std::string folder() const { return dir_.string(); }
  fs::path dir_path(const std::string& name) const { return dir_ / name; }

  capture::Manifest manifest;        // as written
  std::vector<std::string> written;  // each file's bytes, in the manifest's order

 private:
  fs::path dir_;
};

TEST_F(BundleRead, AWholeBundleReadsBackAsWritten) {
  capture::Bundle b;
  std::string error;
  // The memory is exactly the files' total, the smallest amount that must be accepted.
  ASSERT_TRUE(capture::read_bundle(folder(), total(), &b, &error)) << error;
  ASSERT_EQ(b.files.size(), written.size());
  for (size_t i = 0; i < written.size(); ++i) {
    SCOPED_TRACE(manifest.files[i].name);
    EXPECT_EQ(std::string(b.files[i].bytes.begin(), b.files[i].bytes.end()), written[i]);
    EXPECT_EQ(b.files[i].line.hash, manifest.files[i].hash);
  }
  const capture::BundleFile* shadow = b.find("shadow-map.tex");
  ASSERT_NE(shadow, nullptr);
  EXPECT_EQ(shadow->header.width, 16u);
  EXPECT_EQ(shadow->header.stored_layers.size(), 4u);
  // Four stored layers make the header 32 + 4 * 4 = 48 bytes, and the texels start there.
  EXPECT_EQ(shadow->texels, capture::texture_header_bytes(4));
  // A bundle may do without this texture; find answers null for it, so callers must test the
  // result.
  EXPECT_EQ(b.find("atlas.tex"), nullptr);
  EXPECT_EQ(b.manifest.taken, "2026-12-31 22:10:05");
  // A file the manifest does not list is left alone, and a closing separator changes nothing.
  write("notes.txt", "the light flickers here");
  EXPECT_TRUE(capture::read_bundle(folder() + "/", total(), &b, &error)) << error;
}

TEST_F(BundleRead, EachDamageIsOneSentenceNamingTheFile) {
  // These copies are taken once and stay valid for all cases, because each SetUp writes the same
  // bytes again.
  const std::string image = read("image-before.tex");
  const std::string settings = read("settings.txt");
  struct Case {
    const char* label;
    std::function<void()> damage;  // done to the whole bundle
    uint64_t memory;               // bytes the machine has; 0: exactly the files' total
    std::string says;              // a part of the error, FOLDER for the bundle's folder
  };
  // The lambdas capture by reference and run after the rebuild, so their paths lead to the current
  // folder, not to the one that existed when this table was made.
  const Case cases[] = {
      {"a capture cut off before its manifest",
       [&] { fs::rename(dir_path("manifest.txt"), dir_path("manifest.txt.part")); }, 0,
       "manifest.txt is missing in FOLDER: the capture was not written whole"},
      {"a folder that is no capture's", [&] { fs::remove(dir_path("manifest.txt")); }, 0,
       "manifest.txt is missing in FOLDER: this is not a capture's folder"},
      {"a missing file", [&] { fs::remove(dir_path("depth.tex")); }, 0,
       "depth.tex is missing: manifest.txt lists it, the folder does not hold it"},
      {"a texture cut short", [&] { write("image-before.tex", image.substr(0, image.size() - 8)); }, 0,
       "image-before.tex holds " + std::to_string(image.size() - 8) + " bytes; manifest.txt says " +
           std::to_string(image.size()) + " (cut short)"},
      {"a file grown since", [&] { write("settings.txt", settings + "Dust=1\n"); }, 0,
       "settings.txt holds " + std::to_string(settings.size() + 7) + " bytes; manifest.txt says " +
           std::to_string(settings.size()) + " (grown since)"},
      {"one texel changed",
       [&] {
         std::string changed = image;
         // Flips one bit in the last texel. The length stays the same, so only the hash can tell.
         changed[changed.size() - 3] ^= 0x10;
         write("image-before.tex", changed);
       },
       0, "image-before.tex has the hash "},
      {"a manifest whose size disagrees",
       [&] {
         line("game-b0.bin").size = 1000;
         write_manifest();
       },
       0, "game-b0.bin holds 1024 bytes; manifest.txt says 1000 (grown since)"},
      {"a manifest whose hash disagrees",
       [&] {
         line("game-cascades.bin").hash ^= 1;
         write_manifest();
       },
       0, "game-cascades.bin has the hash "},
      {"more than the machine's memory", [] {}, 1, "more memory than this machine has"},
      {"a texture format the light does not read",
       [&] {
         line("shadow-map.tex").format = 26;
         write_manifest();
       },
       0, "shadow-map.tex is of format 26, which the light does not read"},
      {"a texture header that disagrees with its line",
       [&] {
         std::string turned = read("depth.tex");
         // 8x4 and 4x8 texels need the same number of bytes, so the size check still passes.
         turned[12] = 4;  // the width word: 4 texels wide, 8 high, as many bytes
         turned[16] = 8;
         write("depth.tex", turned);
         // The hash is brought up to date as well; otherwise the hash check would refuse the file
         // and the header would never be compared with its line.
         line("depth.tex").hash = capture::fnv1a64(turned.data(), turned.size());
         write_manifest();
       },
       0, "depth.tex holds format 39 4x8x1; the manifest says format 39 8x4x1"},
      {"another format version",
       [&] { write("manifest.txt", "sunweft-capture-bundle 2\n" + capture::manifest_text(manifest).substr(25)); }, 0,
       "format version 2; this replay reads version 1"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.label);
    // Damage stays on disk and in the manifest, so each case begins with a new folder and a new
    // manifest. The test framework still runs its own TearDown after the last one.
    TearDown();
    SetUp();
    k.damage();
    // A memory value other than 0 is taken as the shortfall: 1 gives the machine one byte less
    // than the total. The total is read after the damage, so a case that edits a size is not
    // refused for memory first.
    const uint64_t memory = k.memory == 0 ? total() : total() - k.memory;
    capture::Bundle b;
    std::string error;
    EXPECT_FALSE(capture::read_bundle(folder(), memory, &b, &error));
    std::string says = k.says;
    // The folder's random name is known only after SetUp, so the placeholder, six characters long,
    // is replaced here.
    if (const size_t at = says.find("FOLDER"); at != std::string::npos) says.replace(at, 6, folder());
    EXPECT_NE(error.find(says), std::string::npos) << error;
    EXPECT_EQ(error.find('\n'), std::string::npos) << "one line";
  }
}

}  // namespace
