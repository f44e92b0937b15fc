// A heavy frame of the simulated game (10,000 filler sets of a descriptor update, a table binding,
// a constant-buffer push and an indexed draw, recorded on 8 threads, with the game's own passes)
// played with the add-on loaded (Sunweft.addon64, as a player has it) and with no add-on.
//
// Rounds alternate between the two. Each round reports its wall time per frame, the process's CPU
// per frame and the recording threads' own CPU per frame (each recording part's thread CPU clock,
// without the threads' waits between parts).
//
// Goals (the lines at the end), in forms that hold from run to run on a shared machine:
// - heavy instructions per set: the add-on's instructions per filler set, the host calls its
//   handlers make included, counted by valgrind's callgrind in a run of its own (this executable
//   again, one recording thread, frames of the same kind): at most 240. The same count in every
//   run; the machine's load does not move it.
// - heavy cpu per event vs host: the recording threads' CPU per event with the add-on over that
//   without it, less 1 (the median round of each kind): at most 0.5. A thread's CPU clock does not
//   count the time it was preempted or waited for another.
// - heavy allocations: no heap allocation by the add-on's own code in a warm frame (counted by
//   where operator new is called from: the loaded library's code; what the host allocates for
//   commands the add-on records is the host's).
// The wall time the add-on adds is reported with its spread over the rounds, not as a goal: it
// moves with how the machine schedules eight threads (docs/performance.md).
#include <link.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#if __has_include(<valgrind/callgrind.h>)
#include <valgrind/callgrind.h>
#define SUNWEFT_HAS_CALLGRIND 1
#else
#define SUNWEFT_HAS_CALLGRIND 0
#endif

#include "bench/bench_callgrind.hpp"
#include "bench/bench_support.hpp"
#include "sim/game/sim_game.hpp"
#include "sim/host/sim_host.hpp"

namespace {

// One round's figures.
struct Round {
  double wall_ms = 0;           // per frame, the round's median frame
  double cpu_ms = 0;            // per frame, the process's (all threads)
  double recording_cpu_ns = 0;  // per frame, the recording parts' own thread CPU
};

struct Figures {
  std::vector<Round> rounds;        // in the order played
  uint64_t frames = 0;              // measured frames, all rounds
  uint64_t addon_allocations = 0;   // by the add-on's own code in those frames
  uint64_t warmup_allocations = 0;  // by the add-on's own code from its load to the first measured frame
};

// The q-th quantile (0..1) of the values, interpolated between the nearest two.
double quantile(std::vector<double> v, double q) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  const double at = q * static_cast<double>(v.size() - 1);
  const size_t below = static_cast<size_t>(at);
  const size_t above = std::min(below + 1, v.size() - 1);
  return v[below] + (v[above] - v[below]) * (at - static_cast<double>(below));
}

uint64_t thread_cpu_ns() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<uint64_t>(ts.tv_sec) * 1000000000u + static_cast<uint64_t>(ts.tv_nsec);
}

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
  o.filler_draws = 10000;              // each: a descriptor update, a table bind, a constant-buffer push, a draw
  o.filler_descriptor_writes = 30000;  // three descriptors written before each draw
  o.thread_cpu_ns = thread_cpu_ns;
  return o;
}

// The events of a filler set, whose handler calls the instruction count takes in.
const std::vector<host::event> filler_set_events = {host::event::update_descriptor_tables,
                                                    host::event::bind_descriptor_tables, host::event::push_descriptors,
                                                    host::event::draw_indexed};

// Frames played before the measured ones. The add-on's once-a-process work falls in them: the
// first frames' hand-overs of the game's data, the look for RenoDX among the loaded modules, made
// once the post-processing draw has read one image in eight frames in a row, and the recovery
// from the shader program's build. That build holds the first present for about 0.7 s while
// the recording threads fall asleep; on a virtual machine the frames after it then record at
// the pace of processors that were idle: 4 or 8 ms per frame, whole multiples of 4 ms as a
// scheduler tick would give, for up to about 20 frames (measured: none after frame 20).
constexpr int warm_frames = 40;

// The add-on builds its shader program on a thread of its own. The bench's presents wait for the
// build one started (through the add-on's SunweftFinishShaderBuild), as the game's first present
// waited for it before, so no compile runs beside a measured frame.
void wait_for_shader_builds(sim::Host& host) {
  using FinishFn = void (*)();
  FinishFn fn = nullptr;
  if (void* symbol = host.addon_symbol("SunweftFinishShaderBuild")) std::memcpy(&fn, &symbol, sizeof(fn));
  if (fn != nullptr) host.after_present = fn;
}

// One round: a fresh host (with or without the add-on), warm-up frames, then `frames` measured.
bool play_round(const sim::GameOptions& options, bool with_addon, int warmup, int frames, Figures* figures) {
  auto host = std::make_unique<sim::Host>();
  if (with_addon ? !host->load_addon() : !host->open_host_module()) {
    std::fprintf(stderr, "the simulated host could not %s\n", with_addon ? "load the add-on" : "open its module");
    return false;
  }
  if (with_addon) {
    wait_for_shader_builds(*host);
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
  if (with_addon) figures->warmup_allocations += allocations0 - loaded;
  std::vector<double> frame_ms;
  frame_ms.reserve(static_cast<size_t>(frames));
  const uint64_t recording0 = game.recording_cpu_ns();
  const std::clock_t cpu0 = std::clock();
  for (int i = 0; i < frames; ++i) {
    const auto start = std::chrono::steady_clock::now();
    game.play_frame();
    frame_ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
  }
  const std::clock_t cpu1 = std::clock();
  if (with_addon) {
    figures->frames += static_cast<uint64_t>(frames);
    figures->addon_allocations += bench::allocations_from_counted_code.load() - allocations0;
  }
  Round r;
  r.wall_ms = quantile(frame_ms, 0.5);
  r.cpu_ms = 1000.0 * static_cast<double>(cpu1 - cpu0) / CLOCKS_PER_SEC / frames;
  r.recording_cpu_ns = static_cast<double>(game.recording_cpu_ns() - recording0) / frames;
  figures->rounds.push_back(r);
  std::printf("  round %-9s wall %6.3f ms (median frame), CPU %6.2f ms, recording threads' CPU %6.3f ms per frame\n",
              with_addon ? "add-on" : "no add-on", r.wall_ms, r.cpu_ms, r.recording_cpu_ns / 1e6);
  return true;
}

// ---- The instruction count --------------------------------------------------------------------
// The child run (--instructions-child, under callgrind): one recording thread, the same frame,
// the filler sets' handler calls going through the host's call_handler; instrumentation starts
// after the warm-up, so only the measured frames' calls count.

constexpr int instruction_warm_frames = 12;  // the first frames' one-time work, the RenoDX look at about the 9th
constexpr int instruction_frames = 4;        // 40,000 filler sets

int instructions_child() {
  sim::GameOptions o = heavy_frame(1);
  o.thread_cpu_ns = nullptr;
  auto host = std::make_unique<sim::Host>();
  if (!host->load_addon()) return 1;
  wait_for_shader_builds(*host);
  host->count_calls_of(filler_set_events);
  sim::Game game(*host, o);
  for (int i = 0; i < instruction_warm_frames; ++i) game.play_frame();
#if SUNWEFT_HAS_CALLGRIND
  CALLGRIND_START_INSTRUMENTATION;
#endif
  for (int i = 0; i < instruction_frames; ++i) game.play_frame();
#if SUNWEFT_HAS_CALLGRIND
  CALLGRIND_STOP_INSTRUMENTATION;
#endif
  return 0;
}

// valgrind, when it is on the PATH.
std::string find_valgrind() {
  const char* path = std::getenv("PATH");
  std::string dirs = path != nullptr ? path : "/usr/bin";
  size_t from = 0;
  while (from <= dirs.size()) {
    size_t end = dirs.find(':', from);
    if (end == std::string::npos) end = dirs.size();
    const std::string candidate = dirs.substr(from, end - from) + "/valgrind";
    if (access(candidate.c_str(), X_OK) == 0) return candidate;
    from = end + 1;
  }
  return {};
}

// Runs this executable again under callgrind; the add-on's instructions per filler set, or a
// negative value after saying why there is none.
double instructions_per_set() {
  if (!SUNWEFT_HAS_CALLGRIND) {
    std::printf("instructions: built without valgrind/callgrind.h (the valgrind package)\n");
    return -1;
  }
  const std::string valgrind = find_valgrind();
  if (valgrind.empty()) {
    std::printf("instructions: valgrind is not on the PATH (the valgrind package)\n");
    return -1;
  }
  char self[4096];
  const ssize_t n = readlink("/proc/self/exe", self, sizeof(self) - 1);
  if (n <= 0) return -1;
  self[n] = '\0';
  char folder[] = "/tmp/sunweft-callgrind-XXXXXX";
  if (mkdtemp(folder) == nullptr) return -1;
  const std::string out = std::string(folder) + "/callgrind.out", log = std::string(folder) + "/valgrind.log";
  const std::string command = "'" + valgrind +
                              "' --tool=callgrind --collect-atstart=no --instr-atstart=no "
                              "'--toggle-collect=*sim::Host::call_handler*' --callgrind-out-file='" +
                              out + "' --log-file='" + log + "' '" + std::string(self) + "' --instructions-child";
  const auto start = std::chrono::steady_clock::now();
  const int status = std::system(command.c_str());
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  // The calls the host's call_handler made are the handler calls: per event, the number after
  // "(host::event)" in its name.
  const std::map<std::string, uint64_t> calls =
      status == 0 ? bench::callgrind_calls_from(out, "sim::Host::call_handler<") : std::map<std::string, uint64_t>{};
  std::remove(out.c_str());
  std::remove(log.c_str());
  rmdir(folder);
  if (calls.empty()) {
    std::printf("instructions: the callgrind run failed (status %d) or counted no handler call\n", status);
    return -1;
  }
  const double sets = static_cast<double>(heavy_frame(1).filler_draws) * instruction_frames;
  uint64_t total = 0;
  std::string parts;
  for (const auto& [name, instructions] : calls) {
    total += instructions;
    const size_t at = name.find("(host::event)");
    const int number = at == std::string::npos ? -1 : std::atoi(name.c_str() + at + 13);
    const char* event = "another event";
    if (number == static_cast<int>(host::event::update_descriptor_tables)) event = "descriptor update";
    if (number == static_cast<int>(host::event::bind_descriptor_tables)) event = "table binding";
    if (number == static_cast<int>(host::event::push_descriptors)) event = "push";
    if (number == static_cast<int>(host::event::draw_indexed)) event = "indexed draw";
    char part[96];
    std::snprintf(part, sizeof(part), "%s%s %.1f", parts.empty() ? "" : ", ", event,
                  static_cast<double>(instructions) / sets);
    parts += part;
  }
  std::printf(
      "instructions per filler set: %.1f (%s); %.0f sets of %d frames on one recording thread, callgrind run "
      "of %.1f s\n",
      static_cast<double>(total) / sets, parts.c_str(), sets, instruction_frames, seconds);
  return static_cast<double>(total) / sets;
}

}  // namespace

int main(int argc, char** argv) {
  // --threads plays the same frame on fewer or more recording threads (the goals are the frame
  // on eight); on one, no thread waits for a slower one. --no-instructions leaves the callgrind
  // run out.
  int rounds = 9, frames = 40, threads = 8;
  bool instructions = true;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--instructions-child") == 0) return instructions_child();
    if (std::strcmp(argv[i], "--no-instructions") == 0) instructions = false;
    if (std::strcmp(argv[i], "--threads") == 0 && i + 1 < argc) threads = std::max(1, std::atoi(argv[++i]));
    if (std::strcmp(argv[i], "--rounds") == 0 && i + 1 < argc) rounds = std::max(1, std::atoi(argv[++i]));
    if (std::strcmp(argv[i], "--frames") == 0 && i + 1 < argc) frames = std::max(1, std::atoi(argv[++i]));
  }
  bench::count_every_allocation.store(false);  // only the add-on's own allocations are counted
  const sim::GameOptions o = heavy_frame(static_cast<uint32_t>(threads));
  std::printf(
      "heavy frame: %u filler sets (+ the game's passes), %u descriptor writes, %u threads; %d rounds of %d "
      "frames\n",
      o.filler_draws, o.filler_descriptor_writes, o.threads, rounds, frames);
  Figures without, with;
  for (int r = 0; r < rounds; ++r) {
    if (!play_round(o, false, warm_frames, frames, &without) || !play_round(o, true, warm_frames, frames, &with))
      return 1;
  }

  // Per round and kind; the wall time's ratio per pair of rounds played one after the other.
  auto of = [](const Figures& f, double Round::*field) {
    std::vector<double> v;
    for (const Round& r : f.rounds) v.push_back(r.*field);
    return v;
  };
  std::vector<double> wall_ratio, cpu_ratio;
  for (size_t i = 0; i < with.rounds.size() && i < without.rounds.size(); ++i) {
    wall_ratio.push_back((with.rounds[i].wall_ms - without.rounds[i].wall_ms) / without.rounds[i].wall_ms);
    cpu_ratio.push_back((with.rounds[i].recording_cpu_ns - without.rounds[i].recording_cpu_ns) /
                        without.rounds[i].recording_cpu_ns);
  }
  const double events = o.filler_draws * 4.0;  // and the game's passes' few dozen
  const double host_ns = quantile(of(without, &Round::recording_cpu_ns), 0.5) / events;
  const double addon_ns = quantile(of(with, &Round::recording_cpu_ns), 0.5) / events;
  std::printf("\nper frame, median round (quartiles)       no add-on                    add-on loaded\n");
  auto row = [&](const char* name, double Round::*field, double scale) {
    const auto a = of(without, field), b = of(with, field);
    std::printf("  %-26s %8.3f (%.3f to %.3f)    %8.3f (%.3f to %.3f)\n", name, quantile(a, 0.5) * scale,
                quantile(a, 0.25) * scale, quantile(a, 0.75) * scale, quantile(b, 0.5) * scale,
                quantile(b, 0.25) * scale, quantile(b, 0.75) * scale);
  };
  row("wall ms (median frame)", &Round::wall_ms, 1);
  row("CPU ms (process)", &Round::cpu_ms, 1);
  row("recording threads' CPU ms", &Round::recording_cpu_ns, 1e-6);
  std::printf(
      "recording threads' CPU per event (about %.0f events a frame): %.1f ns without the add-on, %.1f ns with "
      "it, %.1f ns added\n",
      events, host_ns, addon_ns, addon_ns - host_ns);
  std::printf("CPU added over the host's own, per pair of rounds: median %.3f, quartiles %.3f to %.3f\n",
              quantile(cpu_ratio, 0.5), quantile(cpu_ratio, 0.25), quantile(cpu_ratio, 0.75));
  std::printf(
      "wall time added over the frame without the add-on, per pair of rounds (reported, not a goal): median "
      "%.3f, quartiles %.3f to %.3f\n",
      quantile(wall_ratio, 0.5), quantile(wall_ratio, 0.25), quantile(wall_ratio, 0.75));
  const double allocations_per_frame = static_cast<double>(with.addon_allocations) / static_cast<double>(with.frames);
  // The warm-up's count shows that the counting works: the records, the tables and the shader
  // program's build allocate there.
  std::printf("add-on's allocations: %.3f per warm frame (%.0f per round while warming up)\n", allocations_per_frame,
              static_cast<double>(with.warmup_allocations) / rounds);
  const double per_set = instructions ? instructions_per_set() : -1;
  std::printf("\n");
  if (threads != 8) {
    std::printf("CPU per event over the host's: %.3f (the goals are the frame on 8 threads)\n",
                (addon_ns - host_ns) / host_ns);
    return 0;
  }
  if (instructions) {
    if (per_set >= 0)
      bench::print_goal("heavy instructions per set", per_set, 240);
    else
      std::printf("goal heavy instructions per set: none counted (<= 240) missed\n");
  }
  bench::print_goal("heavy cpu per event vs host", (addon_ns - host_ns) / host_ns, 0.5);
  bench::print_goal("heavy allocations", allocations_per_frame / events, 0);
  return 0;
}
