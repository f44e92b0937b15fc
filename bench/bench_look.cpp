// The light's look after a change made for speed: the release build's sunweft-replay plays its
// built-in scene into a temporary folder, and its after.png and campfire-night.png are compared
// with the pictures the program made before the speed work (bench/data/reference-*.png), by
// sunweft-pngdiff's measure: the mean and the 99th percentile of the differences in 8-bit steps
// over all channels of all pixels. The replay's pictures are the same bytes on every run of one
// build, so one run decides.
//
// The floor is the reference itself (a picture the same as it differs by 0): each goal line is
// one measure in 8-bit steps against its limit, a mean of at most 1 step and a 99th percentile
// of at most 6. A replay that fails, or a picture that cannot be read, misses its goals.
//
// Google Benchmark's flags (./dev.sh bench hands every benchmark the same) are ignored.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include <unistd.h>

#include "bench/bench_support.hpp"
#include "tools/pngdiff/pngdiff_compare.hpp"
#include "tools/pngdiff/pngdiff_png.hpp"

namespace {

struct Picture {
  const char* file;       // the replay's output
  const char* reference;  // under bench/data
  const char* goal;       // the goal lines' name
};
constexpr Picture pictures[] = {
    {"after.png", "reference-after.png", "look after"},
    {"campfire-night.png", "reference-campfire-night.png", "look campfire-night"},
};
constexpr double mean_limit = 1.0;  // 8-bit steps
constexpr double p99_limit = 6.0;   // 8-bit steps

// A new, empty folder under the system's temporary folder.
std::filesystem::path fresh_folder() {
  const std::filesystem::path base = std::filesystem::temp_directory_path();
  for (unsigned n = 0;; ++n) {
    std::filesystem::path p = base / ("sunweft-look-" + std::to_string(::getpid()) + "-" + std::to_string(n));
    std::error_code error;
    if (std::filesystem::create_directory(p, error)) return p;
    if (error) return {};
  }
}

}  // namespace

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    if (std::strncmp(argv[i], "--benchmark", 11) != 0) {
      std::fprintf(stderr, "usage: %s\n", argv[0]);
      return 2;
    }
  }
  const std::filesystem::path out = fresh_folder();
  if (out.empty()) {
    std::fprintf(stderr, "no temporary folder for the replay's pictures\n");
    return 1;
  }
  const std::string command = std::string("'") + SUNWEFT_REPLAY_PATH + "' --out '" + out.string() + "/' > '" +
                              (out / "replay.log").string() + "' 2>&1";
  std::printf("replay: %s\n", command.c_str());
  const int status = std::system(command.c_str());
  bool ok = status == 0;
  if (!ok) std::printf("the replay failed (status %d); its output is in %s\n", status, (out / "replay.log").c_str());

  for (const Picture& p : pictures) {
    pngdiff::Image made, reference;
    std::string why;
    pngdiff::Difference d;
    const std::string reference_path = std::string(SUNWEFT_SOURCE_DIR) + "/bench/data/" + p.reference;
    if (!ok || !pngdiff::read_png_file((out / p.file).string(), &made, &why) ||
        !pngdiff::read_png_file(reference_path, &reference, &why) ||
        !pngdiff::compare_pictures(pngdiff::with_alpha(made), pngdiff::with_alpha(reference), &d, &why)) {
      std::printf("%s: cannot be compared: %s\n", p.file, why.c_str());
      const std::string mean = std::string(p.goal) + " mean", p99 = std::string(p.goal) + " p99";
      bench::print_goal(mean.c_str(), 1e9, mean_limit);
      bench::print_goal(p99.c_str(), 1e9, p99_limit);
      ok = false;
      continue;
    }
    std::printf("%s against %s: mean %.4f steps, 99th percentile %u, largest %u; %llu of %llu values differ\n", p.file,
                p.reference, d.mean, d.p99, d.largest, static_cast<unsigned long long>(d.differing),
                static_cast<unsigned long long>(d.values));
    const std::string mean = std::string(p.goal) + " mean", p99 = std::string(p.goal) + " p99";
    bench::print_goal(mean.c_str(), d.mean, mean_limit);
    bench::print_goal(p99.c_str(), d.p99, p99_limit);
  }
  std::error_code error;
  if (ok) std::filesystem::remove_all(out, error);  // a failed run's folder stays for its log
  return ok ? 0 : 1;
}
