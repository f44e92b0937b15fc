// Any bytes saved as the override program beside the add-on (or in its "Sunweft" folder): the
// build at the next present compiles them and ends with a renderer status that says what came
// of it, without a crash, a sanitizer report or a status left as it was; a second save of the
// same bytes is not built again, and the build after a failed one still has a status.
//
// The compiler is fuzz_stand_in_compiler.cpp, which turns "#error" and "#warning" lines into
// messages of any bytes and length (the system's compiler on Linux ends the process on some
// malformed programs of its own accord).
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include "fuzz_host.hpp"
#include "renderer/renderer_build.hpp"

namespace {

void save(const std::string& path, const std::vector<uint8_t>& bytes, int seconds) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) fuzz::fail("the override could not be saved");
  if (!bytes.empty()) std::fwrite(bytes.data(), 1, bytes.size(), f);
  std::fclose(f);
  // A last-write time of its own for each save, so that two saves never share one by chance.
  const auto base = std::filesystem::file_time_type::clock::now() - std::chrono::hours(24);
  std::filesystem::last_write_time(path, base + std::chrono::seconds(seconds));
}

std::string status() { return renderer::renderer_status().c_str(); }

void expect_whole_status(const std::string& s, const char* when) {
  if (s.empty()) {
    std::fprintf(stderr, "fuzz: no renderer status %s\n", when);
    fuzz::fail("the build left no status");
  }
  if (s.size() > 255) fuzz::fail("the status ran past its capacity");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::Input in(data, size);
  const bool in_subfolder = (in.byte() & 1) != 0;
  const std::vector<uint8_t> bytes = in.rest();

  fuzz::FuzzHost fh;
  std::string path = fh.addon_dir + "Sunweft.hlsl";
  if (in_subfolder) {
    std::filesystem::create_directories(fh.addon_dir + "Sunweft");
    path = fh.addon_dir + "Sunweft/Sunweft.hlsl";
  }
  save(path, bytes, 1);
  sim::Device* device = fh.host->create_device(host::device_api::d3d12);
  renderer::BuildShaders(device, 1000000000);
  renderer::finish_shader_build();  // the build runs on the add-on's own thread
  const std::string first = status();
  expect_whole_status(first, "after the first build");
  if (first == "Shaders not compiled yet.") fuzz::fail("the build of a saved override left the first status");

  renderer::BuildShaders(device, 1000000000);  // the same saved version: not built again
  renderer::finish_shader_build();
  if (status() != first) fuzz::fail("the same saved version was built again");

  // The same bytes saved again with a newer time are built again and say so once more.
  save(path, bytes, 2);
  renderer::BuildShaders(device, 1000000000);
  renderer::finish_shader_build();
  expect_whole_status(status(), "after the second save");
  return 0;
}
