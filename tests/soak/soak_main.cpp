// sunweft-soak [frames] [--fail-rate N] [--seed S]: the soak of tests/support/soak.hpp on its own
// (./dev.sh soak builds it under ThreadSanitizer, ./dev.sh soak --asan under AddressSanitizer and
// UBSan with LeakSanitizer, and runs it). Prints a line every 1000 frames and ends with
// "soak: N frames, 0 errors" or with the errors found and a non-zero exit status. With --fail-rate
// the host refuses about one in N of the add-on's creations, maps, heap size queries and compiles at
// random, from the seed given (or a new one, printed first so that a run can be repeated); the line
// then counts the failures injected. Under LeakSanitizer it also counts the allocations leaked,
// from LeakSanitizer's own check once everything is torn down.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "core/core_addon.hpp"
#include "core/core_entry.hpp"
#include "platform/os.hpp"
#include "sim/host/sim_host.hpp"
#include "support/addon_fixture.hpp"
#include "support/soak.hpp"

#if defined(__SANITIZE_ADDRESS__)
#include <unistd.h>

#include <sanitizer/common_interface_defs.h>
#include <sanitizer/lsan_interface.h>
#define SOAK_LEAK_CHECK 1
#endif

namespace {

bool parse_number(const char* text, uint64_t* out) {
  char* end = nullptr;
  *out = std::strtoull(text, &end, 10);
  return end != text && *end == '\0';
}

#if defined(SOAK_LEAK_CHECK)
// LeakSanitizer's check now, its report printed as it writes it; the allocations it found leaked
// (0 when none, or when leak detection is off).
uint64_t leaked_allocations() {
  const std::string report = (std::filesystem::temp_directory_path() / "sunweft-soak-leaks").string();
  __sanitizer_set_report_path(report.c_str());
  const bool leaked = __lsan_do_recoverable_leak_check() != 0;
  __sanitizer_set_report_path("stderr");
  const std::string written = report + "." + std::to_string(getpid());
  std::ifstream in(written);
  std::stringstream text;
  text << in.rdbuf();
  in.close();
  std::error_code ec;
  std::filesystem::remove(written, ec);
  if (!leaked) return 0;
  std::fputs(text.str().c_str(), stderr);
  // "SUMMARY: AddressSanitizer: 1234 byte(s) leaked in 5 allocation(s)."
  const std::string all = text.str();
  const size_t at = all.find(" leaked in ");
  const uint64_t n = at == std::string::npos ? 0 : std::strtoull(all.c_str() + at + 11, nullptr, 10);
  return n != 0 ? n : 1;
}
#endif

}  // namespace

int main(int argc, char** argv) {
  uint64_t frames = 10000, rate = 0, seed = 0;
  bool seed_given = false;
  for (int i = 1; i < argc; ++i) {
    const bool valued = i + 1 < argc;
    if (std::strcmp(argv[i], "--fail-rate") == 0 && valued && parse_number(argv[i + 1], &rate) && rate <= UINT32_MAX) {
      ++i;
    } else if (std::strcmp(argv[i], "--seed") == 0 && valued && parse_number(argv[i + 1], &seed)) {
      seed_given = true;
      ++i;
    } else if (!parse_number(argv[i], &frames) || frames == 0) {
      std::fprintf(stderr, "usage: %s [frames] [--fail-rate N] [--seed S]\n", argv[0]);
      return 2;
    }
  }
  std::random_device random;
  if (!seed_given) seed = (uint64_t{random()} << 32) | random();
  if (rate != 0) {
    std::printf("soak: the host refuses about 1 call in %llu at random, seed %llu (--seed %llu repeats it)\n",
                static_cast<unsigned long long>(rate), static_cast<unsigned long long>(seed),
                static_cast<unsigned long long>(seed));
    std::fflush(stdout);
  }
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
  options.failure_rate = static_cast<uint32_t>(rate);
  options.seed = seed;
  options.progress = [&](uint64_t done) {
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("soak: %llu frames in %.0f s\n", static_cast<unsigned long long>(done), seconds);
    std::fflush(stdout);
  };
  const test::SoakResult r = test::run_soak(*host, addon_dir, options);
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
  if (rate != 0)
    std::printf("soak: refused %s; the light back %llu frames after the host worked again\n",
                r.failures_by_kind.empty() ? "nothing" : r.failures_by_kind.c_str(),
                static_cast<unsigned long long>(r.recovery_frames));
  for (const std::string& e : r.errors) std::printf("soak error: %s\n", e.c_str());
  const uint64_t races = test::soak_tsan_reports();
  if (races != 0)
    std::printf("soak error: %llu ThreadSanitizer reports (above)\n", static_cast<unsigned long long>(races));
  const uint64_t errors = r.errors_seen + races;

  std::string line = "soak: " + std::to_string(r.frames) + " frames";
  if (rate != 0) line += ", " + std::to_string(r.failures_injected) + " failures injected";
  line += ", " + std::to_string(errors) + " errors";
  uint64_t leaks = 0;
#if defined(SOAK_LEAK_CHECK)
  std::fflush(stdout);
  leaks = leaked_allocations();
  line += ", " + std::to_string(leaks) + " leaks";
#endif
  std::printf("%s\n", line.c_str());
  return errors == 0 && leaks == 0 ? 0 : 1;
}
