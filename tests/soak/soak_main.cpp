// sunweft-soak [frames]: the soak of tests/support/soak.hpp on its own (./dev.sh soak builds it
// under ThreadSanitizer and runs it). Prints a line every 1000 frames and ends with
// "soak: N frames, 0 errors", or with the errors found and a non-zero exit status.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "core/core_addon.hpp"
#include "core/core_entry.hpp"
#include "platform/os.hpp"
#include "sim/host/sim_host.hpp"
#include "support/addon_fixture.hpp"
#include "support/soak.hpp"

int main(int argc, char** argv) {
  uint64_t frames = 10000;
  if (argc > 1) {
    char* end = nullptr;
    frames = std::strtoull(argv[1], &end, 10);
    if (end == argv[1] || *end != '\0' || frames == 0) {
      std::fprintf(stderr, "usage: %s [frames]\n", argv[0]);
      return 2;
    }
  }
  std::random_device random;
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("sunweft-soak-" + std::to_string(random()));
  std::filesystem::create_directories(dir);
  const std::string addon_dir = dir.string() + "/";

  const std::vector<os::test_module> modules = {{test::fake_addon_module(), addon_dir + "Sunweft.addon64", {}}};
  os::install_test_modules(&modules, false);
  auto host = std::make_unique<sim::Host>();
  if (!host->open_host_module() || !core::on_process_attach(test::fake_addon_module())) {
    std::printf("soak: the add-on did not attach\n");
    return 1;
  }

  const auto start = std::chrono::steady_clock::now();
  test::SoakOptions options;
  options.frames = frames;
  options.progress = [&](uint64_t done) {
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("soak: %llu frames in %.0f s\n", static_cast<unsigned long long>(done), seconds);
    std::fflush(stdout);
  };
  const test::SoakResult r = test::RunSoak(*host, addon_dir, options);
  core::on_process_detach();
  host.reset();
  os::install_test_modules(nullptr, false);
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);

  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::printf(
      "soak: %llu program builds, %llu resolution changes, %llu effect runtimes, %llu settings changes, "
      "the light in %llu frames, %.0f s\n",
      static_cast<unsigned long long>(r.builds), static_cast<unsigned long long>(r.resizes),
      static_cast<unsigned long long>(r.runtimes), static_cast<unsigned long long>(r.settings_changes),
      static_cast<unsigned long long>(r.light_frames), seconds);
  for (const std::string& e : r.errors) std::printf("soak error: %s\n", e.c_str());
  const uint64_t races = test::soak_tsan_reports();
  if (races != 0)
    std::printf("soak error: %llu ThreadSanitizer reports (above)\n", static_cast<unsigned long long>(races));
  const uint64_t errors = r.errors_seen + races;
  std::printf("soak: %llu frames, %llu errors\n", static_cast<unsigned long long>(r.frames),
              static_cast<unsigned long long>(errors));
  return errors == 0 ? 0 : 1;
}
