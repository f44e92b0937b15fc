#include "support/addon_fixture.hpp"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>

#include "core/core_entry.hpp"
#include "renderer/renderer_build.hpp"

namespace test {

namespace {
int g_module_marker = 0;  // its address serves as the add-on's module handle
}

void* fake_addon_module() { return &g_module_marker; }

namespace {
// A new, empty folder under the system's temporary folder (portable: no mkdtemp on Windows);
// its path in UTF-8 with a closing '/'. Empty on failure.
std::string make_temp_folder() {
  std::random_device random;
  const std::filesystem::path base = std::filesystem::temp_directory_path();
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::filesystem::path dir = base / ("sunweft-test-" + std::to_string(random()));
    std::error_code ec;
    if (std::filesystem::create_directory(dir, ec)) {
      std::u8string name = dir.u8string();
      return std::string(name.begin(), name.end()) + "/";
    }
  }
  return {};
}
}  // namespace

void write_text_file(const std::string& path, const std::string& text) {
  FILE* f = std::fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr) << path;
  std::fwrite(text.data(), 1, text.size(), f);
  std::fclose(f);
}

void AddonTest::SetUp() {
  addon_dir = make_temp_folder();
  ASSERT_FALSE(addon_dir.empty());
  modules_ = {os::test_module{fake_addon_module(), addon_dir + "Sunweft.addon64", {}}};
  os::install_test_modules(&modules_, false);
  host = std::make_unique<sim::Host>(variant);
  ASSERT_TRUE(host->open_host_module());
  addon_reset();
  // The shader program is built on a thread of the add-on's own: each present waits here for the
  // build it started, so that a test's next frame finds the program built (a player sees the
  // light a few frames later). The tests of that thread take the wait away.
  host->after_present = [] { renderer::finish_shader_build(); };
}

bool AddonTest::attach() {
  attached = core::on_process_attach(fake_addon_module());
  return attached;
}

void AddonTest::TearDown() {
  // Every dispatch the add-on recorded had each parameter of its layout set (the simulated
  // lists refuse it otherwise, as Direct3D 12 would misbehave).
  if (host != nullptr)
    for (const std::string& fault : host->dispatch_faults()) ADD_FAILURE() << fault;
  if (attached) core::on_process_detach();
  // A build started without the attach makes its pipelines on the host's device.
  if (core::g_addon != nullptr) renderer::finish_shader_build();
  host.reset();
  os::install_test_modules(nullptr, false);
  std::error_code ec;
  std::filesystem::remove_all(addon_dir, ec);
}

}  // namespace test
