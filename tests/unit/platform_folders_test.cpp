// The OS layer's folders and renames, as a capture bundle uses them: a folder is made only inside
// one that exists and only once; a rename replaces the file of the new name whole; a removal says
// whether there was a file; a file's size is that of a file only.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "platform/os.hpp"

namespace {

namespace fs = std::filesystem;

class Folders : public ::testing::Test {
 protected:
  void SetUp() override {
    std::random_device random;
    dir_ = fs::temp_directory_path() / ("sunweft-folders-" + std::to_string(random()));
    ASSERT_TRUE(fs::create_directory(dir_));
    const std::u8string name = dir_.u8string();
    folder = std::string(name.begin(), name.end()) + "/";
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }
  std::string read(const std::string& path) {
    std::vector<char> bytes;
    if (!os::read_file(path, &bytes)) return "(none)";
    return std::string(bytes.begin(), bytes.end());
  }
  std::string folder;  // ends with '/'

 private:
  fs::path dir_;
};

TEST_F(Folders, AFolderIsMadeOnlyInsideOneThatExistsAndOnlyOnce) {
  ASSERT_TRUE(os::write_file(folder + "file.txt", "x", 1));
  struct Case {
    const char* label;
    std::string path;  // under the test's folder
    bool made;         // make_folder's answer
    bool exists;       // folder_exists afterwards
  };
  const Case cases[] = {
      {"a new folder in an existing one", "capture-1", true, true},
      {"the same folder again", "capture-1", false, true},
      {"a folder inside one that does not exist", "missing/capture-2", false, false},
      {"a file's name", "file.txt", false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(os::make_folder(folder + c.path), c.made);
    EXPECT_EQ(os::folder_exists(folder + c.path), c.exists);
  }
  EXPECT_FALSE(os::folder_exists(folder + "missing"));  // the folders above are never made
}

TEST_F(Folders, ARenameReplacesTheFileOfTheNewNameWhole) {
  struct Case {
    const char* label;
    const char* from_text;  // null: no such file
    const char* to_text;    // what the new name holds before; null: nothing
    bool renamed;
    const char* after;  // what the new name holds afterwards
  };
  const Case cases[] = {
      {"onto a new name", "new manifest", nullptr, true, "new manifest"},
      {"onto an older file", "new manifest", "old manifest", true, "new manifest"},
      {"a file that is not there", nullptr, "old manifest", false, "old manifest"},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const std::string from = folder + "part-" + std::to_string(n), to = folder + "whole-" + std::to_string(n);
    ++n;
    if (c.from_text != nullptr) {
      ASSERT_TRUE(os::write_file(from, c.from_text, std::string(c.from_text).size()));
    }
    if (c.to_text != nullptr) {
      ASSERT_TRUE(os::write_file(to, c.to_text, std::string(c.to_text).size()));
    }
    EXPECT_EQ(os::rename_file(from, to), c.renamed);
    EXPECT_EQ(read(to), c.after);
    EXPECT_EQ(read(from), "(none)");
  }
}

TEST_F(Folders, ARemovalSaysWhetherThereWasAFile) {
  ASSERT_TRUE(os::write_file(folder + "manifest.txt.part", "x", 1));
  EXPECT_TRUE(os::remove_file(folder + "manifest.txt.part"));
  EXPECT_EQ(read(folder + "manifest.txt.part"), "(none)");
  EXPECT_FALSE(os::remove_file(folder + "manifest.txt.part"));
}

TEST_F(Folders, AFilesSizeIsItsBytesAndOnlyAFileHasOne) {
  ASSERT_TRUE(os::write_file(folder + "empty.bin", "", 0));
  ASSERT_TRUE(os::write_file(folder + "five.bin", "12345", 5));
  ASSERT_TRUE(os::make_folder(folder + "inner"));
  struct Case {
    const char* label;
    const char* name;
    bool found;     // file_size's answer
    uint64_t size;  // the size it gives (the value before the call when not found)
  } cases[] = {
      {"an empty file", "empty.bin", true, 0},
      {"five bytes", "five.bin", true, 5},
      {"a folder", "inner", false, 77},
      {"nothing of that name", "absent.bin", false, 77},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    uint64_t size = 77;
    EXPECT_EQ(os::file_size(folder + c.name, &size), c.found);
    EXPECT_EQ(size, c.size);
  }
}

}  // namespace
