// The light module's hottest handlers: a draw (the post-processing test and the captures), a
// pipeline bind and a constant-buffer push, each on one thread and on eight threads recording
// eight different lists at once, each thread pinned to a processor of its own. Reported in ns per
// event as one thread sees it, with the ratio of the eight-thread cost to the one-thread cost.
//
// Goals (the lines at the end): each handler's cost on 8 threads over its cost on 1 thread at most
// 2 (threads recording their own lists do not wait for one another), and the draw's cost on one
// thread at most 3 times one uncontended mutex lock and unlock measured in the same run.
#include <algorithm>
#include <cstdio>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "base/base_event_rows.hpp"
#include "bench/bench_support.hpp"
#include "core/core_events.hpp"
#include "frame/frame_command_list.hpp"
#include "frame/frame_post.hpp"
#include "sim/game/sim_game.hpp"
#include "tracking/tracking_pipelines.hpp"

namespace {

using host::event;

constexpr uint32_t filler_shader = 0x0F111E12u;  // a pixel shader that is not the post-processing draw's
constexpr int list_count = 8;

// Everything the benchmarks share, made once in main before any runs.
struct World {
  std::unique_ptr<sim::Host> host;
  bench::Device device;
  std::vector<std::unique_ptr<bench::CommandList>> lists;  // one per benchmark thread
  host::pipeline pipeline{0x51000};                        // a graphics pipeline with filler_shader
  host::pipeline_layout layout{0x52000};                   // b0 pushed at parameter 0
  host::buffer_range cb{{0x53000}, 256, 1024};             // the pushed constants
};
World* world = nullptr;  // set in main

// Fifteen short repetitions instead of the usual five: eight threads are only as fast as the
// slowest of them, and on a virtual machine one of eight processors is often slowed for a while
// by work outside it (its host's other guests). The fastest of more, shorter runs finds a moment
// when all eight ran undisturbed, as the fastest of five does for one thread.
constexpr int repetitions = 15;
void repeated_often(benchmark::internal::Benchmark* b) {
  b->Repetitions(repetitions)
      ->ReportAggregatesOnly(true)
      ->MinTime(0.1)
      ->ComputeStatistics("min", [](const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); });
}

host::command_list* list_of(const benchmark::State& state) {
  return world->lists[static_cast<size_t>(state.thread_index()) % list_count].get();
}

// Allocations per call of `body`, counted over 1000 more calls after the timed loop (on the
// one-thread run only: the counter is the process's).
template <typename Body>
void count_allocations(benchmark::State& state, Body&& body) {
  if (state.threads() != 1) return;
  const uint64_t start = bench::allocations.load();
  for (int i = 0; i < 1000; ++i) body();
  state.counters["allocs_per_call"] = static_cast<double>(bench::allocations.load() - start) / 1000.0;
}

void BM_LightDraw(benchmark::State& state) {
  bench::pin_thread(state.thread_index());
  auto draw = base::timed_handler<event::draw_indexed, frame::on_draw_indexed, base::Category::light>();
  host::command_list* list = list_of(state);
  auto body = [&] { benchmark::DoNotOptimize(draw(list, 300u, 1u, 0u, 0, 0u)); };
  for (auto _ : state) body();
  count_allocations(state, body);
  bench::unpin_thread();
}
BENCHMARK(BM_LightDraw)->Apply(repeated_often)->UseRealTime()->Threads(1)->Threads(8);

void BM_LightBindPipeline(benchmark::State& state) {
  bench::pin_thread(state.thread_index());
  auto bind = base::timed_handler<event::bind_pipeline, frame::on_bind_pipeline, base::Category::light>();
  host::command_list* list = list_of(state);
  auto body = [&] {
    bind(list, host::pipeline_stage::all, world->pipeline);
    benchmark::ClobberMemory();
  };
  for (auto _ : state) body();
  count_allocations(state, body);
  bench::unpin_thread();
}
BENCHMARK(BM_LightBindPipeline)->Apply(repeated_often)->UseRealTime()->Threads(1)->Threads(8);

void BM_LightPushConstantBuffer(benchmark::State& state) {
  bench::pin_thread(state.thread_index());
  auto push = base::timed_handler<event::push_descriptors, frame::on_push_descriptors, base::Category::light>();
  host::command_list* list = list_of(state);
  const host::descriptor_table_update u{{}, 0, 0, 1, host::descriptor_type::constant_buffer, &world->cb};
  auto body = [&] {
    push(list, host::stage::all_graphics, world->layout, 0u, u);
    benchmark::ClobberMemory();
  };
  for (auto _ : state) body();
  count_allocations(state, body);
  bench::unpin_thread();
}
BENCHMARK(BM_LightPushConstantBuffer)->Apply(repeated_often)->UseRealTime()->Threads(1)->Threads(8);

// The floor: one lock and unlock of one mutex. On one thread that is the uncontended mutex the
// draw's goal is measured against; on eight threads that share it, it shows what one lock for
// all lists (as the command-list lock once was) costs.
std::mutex shared_mutex;
void BM_SharedMutexFloor(benchmark::State& state) {
  bench::pin_thread(state.thread_index());
  for (auto _ : state) {
    shared_mutex.lock();
    benchmark::ClobberMemory();
    shared_mutex.unlock();
  }
  bench::unpin_thread();
}
BENCHMARK(BM_SharedMutexFloor)->Apply(repeated_often)->UseRealTime()->Threads(1)->Threads(8);

// The registry learns the pipeline and the layout the way the host tells it.
void make_pipeline_and_layout(World& w) {
  std::vector<uint8_t> vs = sim::bytecode_with_hash(0x11112222u, 48);
  std::vector<uint8_t> ps = sim::bytecode_with_hash(filler_shader, 80);
  host::shader_desc v{vs.data(), vs.size(), nullptr}, p{ps.data(), ps.size(), nullptr};
  host::pipeline_subobject so[2] = {{host::pipeline_subobject_type::vertex_shader, 1, &v},
                                    {host::pipeline_subobject_type::pixel_shader, 1, &p}};
  w.host->fire<event::init_pipeline>(static_cast<host::device*>(&w.device), w.layout, 2u,
                                     static_cast<const host::pipeline_subobject*>(so), w.pipeline);
  host::pipeline_layout_param param;
  param.type = host::pipeline_layout_param_type::push_descriptors;
  param.push_descriptors = {0, 0, 0, 1, host::stage::all_graphics, 1, host::descriptor_type::constant_buffer};
  w.host->fire<event::init_pipeline_layout>(static_cast<host::device*>(&w.device), 1u,
                                            static_cast<const host::pipeline_layout_param*>(&param), w.layout);
}

// Prints what the console prints and keeps, per benchmark and thread count, the fastest
// repetition's time per event and the allocations per call.
class ThreadsReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& r : runs) {
      if (r.error_occurred) continue;
      const std::string key = r.run_name.function_name + "@" + std::to_string(r.threads);
      if (r.run_type == Run::RT_Iteration || r.aggregate_name == "min") {
        auto it = ns_.find(key);
        const double ns = r.GetAdjustedRealTime();
        if (it == ns_.end() || ns < it->second) ns_[key] = ns;
      }
      if (auto c = r.counters.find("allocs_per_call"); c != r.counters.end()) allocs_[key] = c->second.value;
    }
    ConsoleReporter::ReportRuns(runs);
  }
  // The framework reports a threaded run's time as a thread's wall time over all threads'
  // iterations; times the thread count, that is the time one event takes as its thread sees it.
  double per_event(const std::string& name, int threads) const {
    const std::string key = name + "@" + std::to_string(threads);
    return ns_.count(key) == 0 ? 0.0 : ns_.at(key) * threads;
  }
  void print_summary() const {
    std::printf(
        "\nns per event as its thread sees it (fastest of %d repetitions), 1 thread and 8 threads on 8 lists:\n",
        repetitions);
    std::printf("  %-28s %11s %11s %8s %16s %7s\n", "", "1 thread", "8 threads", "ratio", "8 threads, all", "allocs");
    for (const char* name :
         {"BM_LightDraw", "BM_LightBindPipeline", "BM_LightPushConstantBuffer", "BM_SharedMutexFloor"}) {
      const double t1 = per_event(name, 1), t8 = per_event(name, 8);
      if (t1 == 0 || t8 == 0) continue;
      const std::string one = std::string(name) + "@1";
      std::printf("  %-28s %8.1f ns %8.1f ns %7.1fx %10.1f ns/ev %7.3f\n", name, t1, t8, t8 / t1, t8 / 8,
                  allocs_.count(one) != 0 ? allocs_.at(one) : 0.0);
    }
  }
  // One line per goal; a goal whose benchmarks did not run (a filter) prints nothing.
  void print_goals() const {
    std::printf("\n");
    const struct {
      const char* goal;
      const char* benchmark;
    } scaling[] = {
        {"draw 8/1", "BM_LightDraw"}, {"bind 8/1", "BM_LightBindPipeline"}, {"push 8/1", "BM_LightPushConstantBuffer"}};
    for (const auto& g : scaling) {
      const double t1 = per_event(g.benchmark, 1), t8 = per_event(g.benchmark, 8);
      if (t1 > 0 && t8 > 0) bench::print_goal(g.goal, t8 / t1, 2);
    }
    const double draw = per_event("BM_LightDraw", 1), mutex = per_event("BM_SharedMutexFloor", 1);
    if (draw > 0 && mutex > 0) bench::print_goal("draw vs mutex", draw / mutex, 3);
  }

 private:
  std::map<std::string, double> ns_;      // "name@threads" -> fastest ns per event
  std::map<std::string, double> allocs_;  // "name@threads" -> allocations per call
};

}  // namespace

int main(int argc, char** argv) {
  bench::remember_processors();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;

  World w;
  world = &w;
  w.host = bench::make_host([] { core::register_events(); });
  make_pipeline_and_layout(w);
  for (int i = 0; i < list_count; ++i) {
    w.lists.push_back(std::make_unique<bench::CommandList>(&w.device));
    host::command_list* list = w.lists.back().get();
    frame::on_reset_command_list(list);  // reset while enabled: the light may go in
    frame::on_bind_pipeline(list, host::pipeline_stage::all, w.pipeline);
  }
  // The filler shader was judged once already, as in a running game.
  addon().frame.post.post_shader_verdicts.insert(filler_shader, false);

  ThreadsReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.print_summary();
  reporter.print_goals();
  benchmark::Shutdown();
  return 0;
}
