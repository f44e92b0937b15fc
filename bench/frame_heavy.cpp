// A heavy frame of the simulated game (about 10,000 draws, 20,000 table binds and constant-buffer
// pushes and 30,000 descriptor writes, recorded on 8 threads, with the game's own passes) played
// with the add-on loaded (Sunweft.addon64, as a player has it) and with no add-on. Reports the CPU
// time (all threads of the process) and the wall time per frame of each, and what the add-on adds.
//
// Rounds alternate between the two, and each figure is the best round's: other work on the
// machine only ever adds time. The goal compares the frames themselves: the mean of the fastest
// quarter of all measured frames of each kind, so that a frame whose threads were preempted by
// other work on a shared machine does not decide it (on an idle machine the two estimates agree).
//
// Goals (the lines at the end): the wall time the add-on adds at most a quarter of the frame's
// wall time without it, and no heap allocation by the add-on's own code in a warm frame (counted
// by where operator new is called from: the loaded library's code; what the host allocates for
// commands the add-on records is the host's).
#include <link.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "bench/bench_support.hpp"
#include "sim/game/sim_game.hpp"
#include "sim/host/sim_host.hpp"

namespace {

struct Figures {
  double wall_ms = 1e300;           // per frame
  double cpu_ms = 1e300;            // per frame, all threads
  uint64_t frames = 0;              // measured frames, all rounds
  uint64_t addon_allocations = 0;   // by the add-on's own code in those frames
  uint64_t warmup_allocations = 0;  // by the add-on's own code from its load to the first measured frame
  std::vector<double> frame_ms;     // every measured frame's wall time, all rounds

  // The mean of the fastest quarter of the measured frames.
  double fastest_quarter_ms() {
    std::sort(frame_ms.begin(), frame_ms.end());
    const size_t n = std::max<size_t>(1, frame_ms.size() / 4);
    double sum = 0;
    for (size_t i = 0; i < n && i < frame_ms.size(); ++i) sum += frame_ms[i];
    return frame_ms.empty() ? 0.0 : sum / static_cast<double>(std::min(n, frame_ms.size()));
  }
};

// Where the loaded add-on's code lies: its executable segments, from the loader's list.
void find_addon_code(uintptr_t* begin, uintptr_t* end) {
  struct Range {
    uintptr_t begin = UINTPTR_MAX, end = 0;
  } range;
  dl_iterate_phdr(
      [](dl_phdr_info* info, size_t, void* data) {
        if (info->dlpi_name == nullptr || std::strstr(info->dlpi_name, "Sunweft.addon64") == nullptr) return 0;
        auto* r = static_cast<Range*>(data);
        for (int i = 0; i < info->dlpi_phnum; ++i) {
          const ElfW(Phdr)& ph = info->dlpi_phdr[i];
          if (ph.p_type != PT_LOAD || (ph.p_flags & PF_X) == 0) continue;
          r->begin = std::min<uintptr_t>(r->begin, info->dlpi_addr + ph.p_vaddr);
          r->end = std::max<uintptr_t>(r->end, info->dlpi_addr + ph.p_vaddr + ph.p_memsz);
        }
        return 1;
      },
      &range);
  *begin = range.end != 0 ? range.begin : 0;
  *end = range.end;
}

sim::GameOptions heavy_frame(uint32_t threads) {
  sim::GameOptions o;
  o.threads = threads;
  // The game's workers spin between their parts, as a job system does: a sleeping processor's
  // wake-up (up to 0.6 ms on a virtual machine) is not the add-on's cost and would swamp it.
  o.worker_spin_us = 20000;
  o.filler_draws = 10000;              // each: a table bind, a constant-buffer push, a draw
  o.filler_descriptor_writes = 30000;  // three descriptors written before each draw
  return o;
}

// One round: a fresh host (with or without the add-on), warm-up frames, then `frames` measured.
bool play_round(const sim::GameOptions& options, bool with_addon, int warmup, int frames, Figures* best) {
  auto host = std::make_unique<sim::Host>();
  if (with_addon ? !host->load_addon() : !host->open_host_module()) {
    std::fprintf(stderr, "the simulated host could not %s\n", with_addon ? "load the add-on" : "open its module");
    return false;
  }
  if (with_addon) {
    uintptr_t begin = 0, end = 0;
    find_addon_code(&begin, &end);
    if (end == 0) {
      std::fprintf(stderr, "the loaded add-on's code was not found\n");
      return false;
    }
    bench::count_calls_from(begin, end);
  }
  const uint64_t loaded = bench::allocations_from_counted_code.load();
  sim::Game game(*host, options);
  for (int i = 0; i < warmup; ++i) game.play_frame();
  const uint64_t allocations0 = bench::allocations_from_counted_code.load();
  if (with_addon) best->warmup_allocations += allocations0 - loaded;
  const auto wall0 = std::chrono::steady_clock::now();
  const std::clock_t cpu0 = std::clock();
  for (int i = 0; i < frames; ++i) {
    const auto start = std::chrono::steady_clock::now();
    game.play_frame();
    best->frame_ms.push_back(
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
  }
  const std::clock_t cpu1 = std::clock();
  const auto wall1 = std::chrono::steady_clock::now();
  if (with_addon) {
    best->frames += static_cast<uint64_t>(frames);
    best->addon_allocations += bench::allocations_from_counted_code.load() - allocations0;
  }
  const double wall = std::chrono::duration<double, std::milli>(wall1 - wall0).count() / frames;
  const double cpu = 1000.0 * static_cast<double>(cpu1 - cpu0) / CLOCKS_PER_SEC / frames;
  best->wall_ms = std::min(best->wall_ms, wall);
  best->cpu_ms = std::min(best->cpu_ms, cpu);
  std::printf("  round %-9s wall %7.2f ms, CPU %7.2f ms per frame\n", with_addon ? "add-on" : "no add-on", wall, cpu);
  return true;
}

// Frames played before the measured ones. The add-on's once-a-process work falls in them: the
// first frames' hand-overs of the game's data, the look for RenoDX among the loaded modules, made
// once the post-processing draw has read one image in eight frames in a row, and the recovery
// from the shader program's build. That build holds the first present for about 0.7 s while
// the recording threads fall asleep; on a virtual machine the frames after it then record at
// the pace of processors that were idle: 4 or 8 ms per frame, whole multiples of 4 ms as a
// scheduler tick would give, for up to about 20 frames (measured: none after frame 20).
constexpr int warm_frames = 40;

}  // namespace

int main(int argc, char** argv) {
  // --threads plays the same frame on fewer or more recording threads (the goal is the frame on
  // eight); on one, no thread waits for a slower one and the ratio is the add-on's work alone.
  int rounds = 9, frames = 40, threads = 8;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--threads") == 0 && i + 1 < argc) threads = std::max(1, std::atoi(argv[++i]));
    if (std::strcmp(argv[i], "--rounds") == 0 && i + 1 < argc) rounds = std::atoi(argv[++i]);
    if (std::strcmp(argv[i], "--frames") == 0 && i + 1 < argc) frames = std::atoi(argv[++i]);
  }
  bench::count_every_allocation.store(false);  // only the add-on's own allocations are counted
  const sim::GameOptions o = heavy_frame(static_cast<uint32_t>(threads));
  std::printf(
      "heavy frame: %u filler draws (+ the game's passes), %u descriptor writes, %u threads; %d rounds of %d "
      "frames\n",
      o.filler_draws, o.filler_descriptor_writes, o.threads, rounds, frames);
  Figures without, with;
  without.frame_ms.reserve(static_cast<size_t>(rounds) * static_cast<size_t>(frames));
  with.frame_ms.reserve(static_cast<size_t>(rounds) * static_cast<size_t>(frames));
  for (int r = 0; r < rounds; ++r) {
    if (!play_round(o, false, warm_frames, frames, &without) || !play_round(o, true, warm_frames, frames, &with))
      return 1;
  }
  std::printf("\nper frame (best round)     wall ms    CPU ms\n");
  std::printf("  no add-on               %8.2f  %8.2f\n", without.wall_ms, without.cpu_ms);
  std::printf("  add-on loaded           %8.2f  %8.2f\n", with.wall_ms, with.cpu_ms);
  std::printf("  added by the add-on     %8.2f  %8.2f\n", with.wall_ms - without.wall_ms, with.cpu_ms - without.cpu_ms);
  const double fast_without = without.fastest_quarter_ms(), fast_with = with.fastest_quarter_ms();
  std::printf("per frame (fastest quarter of %zu frames each)\n", with.frame_ms.size());
  std::printf("  no add-on               %8.2f\n", fast_without);
  std::printf("  add-on loaded           %8.2f\n", fast_with);
  std::printf("  added by the add-on     %8.2f\n", fast_with - fast_without);
  const double events = o.filler_draws * 3.0 + o.filler_descriptor_writes / 3.0;
  std::printf("  CPU added per event     %8.0f ns (over about %.0f draws, binds, pushes and descriptor updates)\n",
              (with.cpu_ms - without.cpu_ms) * 1e6 / events, events);
  const double allocations_per_frame = static_cast<double>(with.addon_allocations) / static_cast<double>(with.frames);
  // The warm-up's count shows that the counting works: the records, the tables and the shader
  // program's build allocate there.
  std::printf("  add-on's allocations    %8.3f per warm frame (%.0f per round while warming up)\n",
              allocations_per_frame, static_cast<double>(with.warmup_allocations) / rounds);
  std::printf("\n");
  if (threads != 8) {
    std::printf("added over the frame without the add-on: %.3f (the goals are the frame on 8 threads)\n",
                (fast_with - fast_without) / fast_without);
    return 0;
  }
  bench::print_goal("heavy added", (fast_with - fast_without) / fast_without, 0.25);
  bench::print_goal("heavy allocations", allocations_per_frame / events, 0);
  return 0;
}
