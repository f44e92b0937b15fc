// The frame capture's handlers on the game's hottest events (draw, dispatch, pipeline and table
// bindings, pushes) while no capture runs, each as its part of an event row alone (the row's
// state test in front of the timer), against a timed handler that does nothing: outside a capture
// each pays one read of the capture state. For context, without goals: a draw that joins the open run while a capture
// runs, and a described draw (pipeline bound, draw, the list executed so the text does not grow).
#include <cstdio>
#include <string>

#include "base/base_event_rows.hpp"
#include "bench/bench_support.hpp"
#include "capture/capture_module.hpp"
#include "capture/capture_output.hpp"
#include "capture/capture_recorder.hpp"
#include "core/core_events.hpp"
#include "sim/game/sim_game.hpp"
#include "tracking/tracking_pipelines.hpp"

namespace {

using base::Category;
using host::event;

// A command queue for the executions: the stand-in device has no queue.
class Queue final : public sim::CommandQueueDefaults {
 public:
  explicit Queue(host::device* device) : device_(device) {}
  host::device* get_device() override { return device_; }
  host::command_queue_type get_type() const override { return host::command_queue_type::graphics; }
  uint64_t get_timestamp_frequency() const override { return 1000000000; }

 private:
  host::device* device_;
};

struct World {
  std::unique_ptr<sim::Host> host;
  bench::Device device;
  std::unique_ptr<bench::CommandList> list;
  std::unique_ptr<Queue> queue;
  host::pipeline pipeline{0x61000};                // a graphics pipeline of the registry
  host::pipeline_layout layout{0x62000};           // unknown to the registry: no table lines
  host::descriptor_table table{(1ull << 32) | 8};  // a table of the stand-in device's first heap
  host::buffer_range cb{{0x63000}, 256, 1024};     // a pushed constant buffer
};
World* world = nullptr;  // set in main

host::command_list* cmd() { return world->list.get(); }

// A recording handler as the add-on's rows call it, in a row of its own.
template <host::event E, auto Fn>
constexpr host::handler_t<E> recorder() {
  return base::Row<E, capture::Recorder<Fn, "capture part">>::handler();
}

// ---- The floor: a timed handler that does nothing ---------------------------------------------

bool do_nothing(host::command_list*, uint32_t, uint32_t, uint32_t, uint32_t) { return false; }

void BM_EmptyTimedDraw(benchmark::State& state) {
  auto draw = base::timed_handler<event::draw, do_nothing, Category::capture>();
  auto body = [&] { benchmark::DoNotOptimize(draw(cmd(), 3u, 1u, 0u, 0u)); };
  for (auto _ : state) body();
  bench::count_allocations(state, body);
}
BENCHMARK(BM_EmptyTimedDraw)->Apply(bench::repeated);

// ---- Idle: no capture runs ---------------------------------------------------------------------

void BM_IdleDraw(benchmark::State& state) {
  auto draw = recorder<event::draw, capture::on_draw>();
  auto body = [&] { benchmark::DoNotOptimize(draw(cmd(), 3u, 1u, 0u, 0u)); };
  for (auto _ : state) body();
  bench::count_allocations(state, body);
}
BENCHMARK(BM_IdleDraw)->Apply(bench::repeated);

void BM_IdleDispatch(benchmark::State& state) {
  auto dispatch = recorder<event::dispatch, capture::on_dispatch>();
  auto body = [&] { benchmark::DoNotOptimize(dispatch(cmd(), 8u, 8u, 1u)); };
  for (auto _ : state) body();
  bench::count_allocations(state, body);
}
BENCHMARK(BM_IdleDispatch)->Apply(bench::repeated);

void BM_IdleBindPipeline(benchmark::State& state) {
  auto bind = recorder<event::bind_pipeline, capture::on_bind_pipeline>();
  auto body = [&] {
    bind(cmd(), host::pipeline_stage::all, world->pipeline);
    benchmark::ClobberMemory();
  };
  for (auto _ : state) body();
  bench::count_allocations(state, body);
}
BENCHMARK(BM_IdleBindPipeline)->Apply(bench::repeated);

void BM_IdleBindTables(benchmark::State& state) {
  auto bind = recorder<event::bind_descriptor_tables, capture::on_bind_descriptor_tables>();
  auto body = [&] {
    bind(cmd(), host::stage::all_graphics, world->layout, 0u, 1u, &world->table);
    benchmark::ClobberMemory();
  };
  for (auto _ : state) body();
  bench::count_allocations(state, body);
}
BENCHMARK(BM_IdleBindTables)->Apply(bench::repeated);

void BM_IdlePush(benchmark::State& state) {
  auto push = recorder<event::push_descriptors, capture::on_push_descriptors>();
  const host::descriptor_table_update u{{}, 0, 0, 1, host::descriptor_type::constant_buffer, &world->cb};
  auto body = [&] {
    push(cmd(), host::stage::all_graphics, world->layout, 0u, u);
    benchmark::ClobberMemory();
  };
  for (auto _ : state) body();
  bench::count_allocations(state, body);
}
BENCHMARK(BM_IdlePush)->Apply(bench::repeated);

// ---- While a capture runs (context) ------------------------------------------------------------

// Puts the capture into its warm-up (the recording handlers record; executions drop the text).
void begin_warm_up() {
  capture::arm_capture(0);
  capture::capture_present_step();
}
void end_capture() { capture::arm_capture(1e6); }  // armed far ahead: the handlers are idle again

void BM_CapturingDrawInARun(benchmark::State& state) {
  begin_warm_up();
  auto draw = recorder<event::draw, capture::on_draw>();
  auto body = [&] { benchmark::DoNotOptimize(draw(cmd(), 3u, 1u, 0u, 0u)); };
  body();  // the run is open from here on
  for (auto _ : state) body();
  bench::count_allocations(state, body);
  end_capture();
}
BENCHMARK(BM_CapturingDrawInARun)->Apply(bench::repeated);

void BM_CapturingDescribedDraw(benchmark::State& state) {
  begin_warm_up();
  auto bind = recorder<event::bind_pipeline, capture::on_bind_pipeline>();
  auto draw = recorder<event::draw, capture::on_draw>();
  auto execute = recorder<event::execute_command_list, capture::on_execute_command_list>();
  auto body = [&] {
    bind(cmd(), host::pipeline_stage::all, world->pipeline);
    benchmark::DoNotOptimize(draw(cmd(), 3u, 1u, 0u, 0u));
    execute(world->queue.get(), cmd());
  };
  for (auto _ : state) body();
  bench::count_allocations(state, body);
  end_capture();
}
BENCHMARK(BM_CapturingDescribedDraw)->Apply(bench::repeated);

// ---- Goals ---------------------------------------------------------------------------------------

void print_goals(const bench::RatioReporter& r) {
  if (!r.has("BM_EmptyTimedDraw")) return;
  const double floor = r.ns("BM_EmptyTimedDraw");
  std::printf("\nns per call (fastest of 5 repetitions); floor: a timed handler that does nothing, %.2f ns\n", floor);
  struct Row {
    const char* goal;  // null: context only
    const char* name;
    const char* what;
  };
  const Row rows[] = {
      {"idle_draw", "BM_IdleDraw", "draw, no capture"},
      {"idle_dispatch", "BM_IdleDispatch", "dispatch, no capture"},
      {"idle_bind_pipeline", "BM_IdleBindPipeline", "bind_pipeline, no capture"},
      {"idle_bind_tables", "BM_IdleBindTables", "bind_descriptor_tables, no capture"},
      {"idle_push", "BM_IdlePush", "push_descriptors, no capture"},
      {nullptr, "BM_CapturingDrawInARun", "draw joining a run, capturing"},
      {nullptr, "BM_CapturingDescribedDraw", "bind + described draw + execute, capturing"},
  };
  for (const Row& row : rows)
    if (r.has(row.name))
      std::printf("  %-44s %9.2f ns  ratio %6.2f  allocs/call %.3f\n", row.what, r.ns(row.name), r.ns(row.name) / floor,
                  r.allocs(row.name));
  // While no capture runs a handler adds one read of the capture state to the empty timed
  // handler: at most half as much again, and nothing allocated.
  constexpr double limit = 1.5;
  for (const Row& row : rows) {
    if (row.goal == nullptr || !r.has(row.name)) continue;
    const double ratio = r.ns(row.name) / floor;
    const bool met = ratio <= limit && r.allocs(row.name) == 0;
    std::printf("goal %s: %.2f (<= %.2f) %s\n", row.goal, ratio, limit, met ? "met" : "missed");
  }
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;

  World w;
  world = &w;
  w.host = bench::make_host([] { core::register_events(); });
  w.device.make_heap(64);
  w.list = std::make_unique<bench::CommandList>(&w.device);
  w.queue = std::make_unique<Queue>(&w.device);
  // The registry knows the pipeline, as after the game's loading.
  std::vector<uint8_t> vs = sim::bytecode_with_hash(0x11112222u, 48), ps = sim::bytecode_with_hash(0x33334444u, 80);
  host::shader_desc v{vs.data(), vs.size(), nullptr}, p{ps.data(), ps.size(), nullptr};
  host::pipeline_subobject so[2] = {{host::pipeline_subobject_type::vertex_shader, 1, &v},
                                    {host::pipeline_subobject_type::pixel_shader, 1, &p}};
  w.host->fire<event::init_pipeline>(static_cast<host::device*>(&w.device), w.layout, 2u,
                                     static_cast<const host::pipeline_subobject*>(so), w.pipeline);

  bench::RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  print_goals(reporter);
  benchmark::Shutdown();
  return 0;
}
