// The tracking handlers on their hot paths: descriptor updates and copies, the two descriptor
// queries with a cache hit and a miss, table bindings, and the pipeline hash. Each is measured
// beside its floor (a plain copy of the same bytes, or one uncontended mutex lock and unlock),
// and the ratios against the goals are printed at the end.
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "base/base_event_rows.hpp"
#include "bench/bench_support.hpp"
#include "tracking/tracking_bound_tables.hpp"
#include "tracking/tracking_descriptor_tracker.hpp"
#include "tracking/tracking_descriptors.hpp"
#include "tracking/tracking_pipelines.hpp"

namespace {

using D = host::descriptor_type;

// The tracking's parts in rows of their own, as the add-on's event table holds them (without the
// other modules' parts of the same events): what the host calls here.
template <host::event E, auto Fn, base::Category C>
using Alone = base::Row<E, base::Part<Fn, C, "tracking part">>;
using base::Category;
using TrackingRows = base::Table<
    Alone<host::event::init_device, tracking::on_init_device, Category::descriptors>,
    Alone<host::event::destroy_device, tracking::on_destroy_device, Category::descriptors>,
    Alone<host::event::copy_descriptor_tables, tracking::on_copy_descriptor_tables, Category::descriptors>,
    Alone<host::event::update_descriptor_tables, tracking::on_update_descriptor_tables, Category::descriptors>,
    Alone<host::event::init_pipeline, tracking::on_init_pipeline, Category::capture>,
    Alone<host::event::destroy_pipeline, tracking::on_destroy_pipeline, Category::capture>,
    Alone<host::event::init_pipeline_layout, tracking::on_init_pipeline_layout, Category::capture>,
    Alone<host::event::destroy_pipeline_layout, tracking::on_destroy_pipeline_layout, Category::capture>,
    Alone<host::event::init_command_list, tracking::on_init_command_list, Category::bound_tables>,
    Alone<host::event::destroy_command_list, tracking::on_destroy_command_list, Category::bound_tables>,
    Alone<host::event::reset_command_list, tracking::on_reset_command_list, Category::bound_tables>,
    Alone<host::event::bind_descriptor_tables, tracking::on_bind_descriptor_tables, Category::bound_tables>>;

// Everything the benchmarks share, made once in main before any runs.
struct World {
  std::unique_ptr<sim::Host> host;
  bench::Device device;
  host::descriptor_heap heap_a, heap_b;  // both written: their arrays exist
  tracking::DescriptorTracker* tracker = nullptr;
  std::unique_ptr<bench::CommandList> list;
};
World* world = nullptr;  // set in main

constexpr uint32_t heap_size = 4096;

host::device* dev() { return &world->device; }

// ---- Floors ------------------------------------------------------------------------------------

void BM_MutexFloor(benchmark::State& state) {
  std::mutex m;
  for (auto _ : state) {
    m.lock();
    benchmark::ClobberMemory();
    m.unlock();
  }
}
BENCHMARK(BM_MutexFloor)->Apply(bench::repeated);

// A plain copy of the bytes a batch leaves in the tracker: count entries of 32 bytes. Source and
// destination sit 256 KiB apart in one page-aligned block, as two heaps' arrays do (two small
// neighbouring allocations would instead meet the processor's 4 KiB aliasing stalls and make
// the floor look far slower than it is).
void BM_CopyFloor(benchmark::State& state) {
  const size_t bytes = static_cast<size_t>(state.range(0)) * sizeof(tracking::TrackedDescriptor);
  constexpr size_t apart = 256 * 1024;
  std::unique_ptr<unsigned char, void (*)(void*)> block(
      static_cast<unsigned char*>(std::aligned_alloc(4096, apart + ((bytes + 4095) & ~size_t{4095}))), std::free);
  unsigned char* src = block.get();
  unsigned char* dst = block.get() + apart;
  std::memset(block.get(), 0x5A, apart + bytes);
  for (auto _ : state) {
    benchmark::DoNotOptimize(src);
    std::memcpy(dst, src, bytes);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_CopyFloor)->Arg(1)->Arg(16)->Arg(256)->Apply(bench::repeated);

// Not floors of the goals but their context: one event dispatched to a handler that does
// nothing, as a bare indirect call and through the add-on's timed wrapper (every handler pays
// the latter).
bool do_nothing(host::device*, uint32_t, const host::descriptor_table_update*) { return false; }
using Dispatch = bool (*)(host::device*, uint32_t, const host::descriptor_table_update*);

void BM_EmptyCall(benchmark::State& state) {
  Dispatch handler = do_nothing;
  for (auto _ : state) {
    benchmark::DoNotOptimize(handler);
    benchmark::DoNotOptimize(handler(dev(), 1u, nullptr));
  }
}
BENCHMARK(BM_EmptyCall)->Apply(bench::repeated);

void BM_EmptyHandler(benchmark::State& state) {
  Dispatch handler =
      base::timed_handler<host::event::update_descriptor_tables, do_nothing, base::Category::descriptors>();
  for (auto _ : state) {
    benchmark::DoNotOptimize(handler);
    benchmark::DoNotOptimize(handler(dev(), 1u, nullptr));
  }
}
BENCHMARK(BM_EmptyHandler)->Apply(bench::repeated);

// ---- Descriptor updates and copies --------------------------------------------------------------

void BM_UpdateDescriptors(benchmark::State& state) {
  const auto count = static_cast<uint32_t>(state.range(0));
  std::vector<host::resource_view> views(count);
  for (uint32_t i = 0; i < count; ++i) views[i].handle = 0x1000 + i;
  host::descriptor_table_update u{
      world->device.table_at(world->heap_a, 512), 0, 0, count, D::shader_resource_view, views.data()};
  auto body = [&] {
    world->host->fire<host::event::update_descriptor_tables>(dev(), 1u,
                                                             static_cast<const host::descriptor_table_update*>(&u));
    benchmark::ClobberMemory();
  };
  for (auto _ : state) body();
  bench::count_allocations(state, body);
  state.SetItemsProcessed(state.iterations() * count);
}
BENCHMARK(BM_UpdateDescriptors)->Arg(1)->Arg(16)->Arg(256)->Apply(bench::repeated);

void BM_CopyDescriptors(benchmark::State& state) {
  const auto count = static_cast<uint32_t>(state.range(0));
  host::descriptor_table_copy c{
      world->device.table_at(world->heap_b, 0), 0, 0, world->device.table_at(world->heap_a, 1024), 0, 0, count};
  auto body = [&] {
    world->host->fire<host::event::copy_descriptor_tables>(dev(), 1u,
                                                           static_cast<const host::descriptor_table_copy*>(&c));
    benchmark::ClobberMemory();
  };
  for (auto _ : state) body();
  bench::count_allocations(state, body);
  state.SetItemsProcessed(state.iterations() * count);
}
BENCHMARK(BM_CopyDescriptors)->Arg(1)->Arg(16)->Arg(256)->Apply(bench::repeated);

// ---- Queries -------------------------------------------------------------------------------------
// A hit asks the heap this thread asked last; a miss alternates two heaps, so every query probes.

void BM_QueryViewHit(benchmark::State& state) {
  uint32_t i = 0;
  auto body = [&] {
    benchmark::DoNotOptimize(tracking::descriptor_view(world->tracker, world->heap_a, i));
    i = (i + 1) & 1023;
  };
  for (auto _ : state) body();
  bench::count_allocations(state, body);
}
BENCHMARK(BM_QueryViewHit)->Apply(bench::repeated);

void BM_QueryViewMiss(benchmark::State& state) {
  uint32_t i = 0;
  const host::descriptor_heap heaps[2] = {world->heap_a, world->heap_b};
  auto body = [&] {
    benchmark::DoNotOptimize(tracking::descriptor_view(world->tracker, heaps[i & 1], i));
    i = (i + 1) & 1023;
  };
  for (auto _ : state) body();
  bench::count_allocations(state, body);
}
BENCHMARK(BM_QueryViewMiss)->Apply(bench::repeated);

void BM_QueryBufferHit(benchmark::State& state) {
  uint32_t i = 0;
  auto body = [&] {
    benchmark::DoNotOptimize(tracking::descriptor_buffer_range(world->tracker, world->heap_b, i));
    i = (i + 1) & 1023;
  };
  for (auto _ : state) body();
  bench::count_allocations(state, body);
}
BENCHMARK(BM_QueryBufferHit)->Apply(bench::repeated);

void BM_QueryBufferMiss(benchmark::State& state) {
  uint32_t i = 0;
  const host::descriptor_heap heaps[2] = {world->heap_a, world->heap_b};
  auto body = [&] {
    benchmark::DoNotOptimize(tracking::descriptor_buffer_range(world->tracker, heaps[i & 1], i));
    i = (i + 1) & 1023;
  };
  for (auto _ : state) body();
  bench::count_allocations(state, body);
}
BENCHMARK(BM_QueryBufferMiss)->Apply(bench::repeated);

// ---- Table bindings ------------------------------------------------------------------------------

void BM_BindDescriptorTables(benchmark::State& state) {
  const host::descriptor_table tables[4] = {{0x100}, {0x200}, {0x300}, {0x400}};
  host::command_list* list = world->list.get();
  auto body = [&] {
    world->host->fire<host::event::bind_descriptor_tables>(list, host::stage::all_graphics, host::pipeline_layout{0x77},
                                                           1u, 4u, static_cast<const host::descriptor_table*>(tables));
    benchmark::ClobberMemory();
  };
  for (auto _ : state) body();
  bench::count_allocations(state, body);
}
BENCHMARK(BM_BindDescriptorTables)->Apply(bench::repeated);

// A reset, then a graphics and a compute binding: what a list does at the start of each frame.
void BM_ResetThenBind(benchmark::State& state) {
  const host::descriptor_table tables[4] = {{0x100}, {0x200}, {0x300}, {0x400}};
  host::command_list* list = world->list.get();
  auto body = [&] {
    world->host->fire<host::event::reset_command_list>(list);
    world->host->fire<host::event::bind_descriptor_tables>(list, host::stage::all_graphics, host::pipeline_layout{0x77},
                                                           0u, 4u, static_cast<const host::descriptor_table*>(tables));
    world->host->fire<host::event::bind_descriptor_tables>(list, host::stage::compute, host::pipeline_layout{0x78}, 0u,
                                                           2u, static_cast<const host::descriptor_table*>(tables));
    benchmark::ClobberMemory();
  };
  for (auto _ : state) body();
  bench::count_allocations(state, body);
}
BENCHMARK(BM_ResetThenBind)->Apply(bench::repeated);

// ---- Pipeline hashing ------------------------------------------------------------------------------

std::vector<uint8_t> shader_code(size_t size) {
  std::vector<uint8_t> code(size);
  for (size_t i = 0; i < size; ++i) code[i] = static_cast<uint8_t>(i * 131 + (i >> 7));
  return code;
}

void BM_ShaderHashFloor(benchmark::State& state) {
  const std::vector<uint8_t> code = shader_code(static_cast<size_t>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(tracking::shader_hash(code.data(), code.size()));
  state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_ShaderHashFloor)->Arg(4096)->Arg(65536)->Apply(bench::repeated);

// The whole init_pipeline handler on one handle (overwritten each time): hash, the dump's look-up
// of "DumpShaders" (not set), the registry insert and the counter.
void BM_InitPipeline(benchmark::State& state) {
  const std::vector<uint8_t> code = shader_code(static_cast<size_t>(state.range(0)));
  host::shader_desc desc{code.data(), code.size(), nullptr};
  host::pipeline_subobject so{host::pipeline_subobject_type::compute_shader, 1, &desc};
  auto body = [&] {
    world->host->fire<host::event::init_pipeline>(
        dev(), host::pipeline_layout{}, 1u, static_cast<const host::pipeline_subobject*>(&so), host::pipeline{0xBE0C});
  };
  for (auto _ : state) body();
  bench::count_allocations(state, body);
  state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_InitPipeline)->Arg(4096)->Arg(65536)->Apply(bench::repeated);

// ---- Ratios against the goals --------------------------------------------------------------------

void print_ratios(const bench::RatioReporter& r) {
  auto line = [&](const char* what, const std::string& name, double floor_ns, const char* floor_name, double goal) {
    if (!r.has(name)) return;
    const double ratio = r.ns(name) / floor_ns;
    std::printf("%-34s %9.2f ns  %-26s %8.2f ns  ratio %6.2f", what, r.ns(name), floor_name, floor_ns, ratio);
    if (goal > 0) std::printf("  goal <= %.2f %s", goal, ratio <= goal ? "met" : "MISSED");
    std::printf("  allocs/call %.3f\n", r.allocs(name));
  };
  if (!r.has("BM_MutexFloor")) return;
  const double mutex = r.ns("BM_MutexFloor");
  std::printf("\nRatios (time / floor):\n");
  line("an empty handler, bare call", "BM_EmptyCall", mutex, "mutex lock+unlock", 0);
  line("an empty handler, timed", "BM_EmptyHandler", mutex, "mutex lock+unlock", 0);
  for (int n : {1, 16, 256}) {
    const std::string copy = "BM_CopyFloor/" + std::to_string(n);
    if (!r.has(copy)) continue;
    const double plain = r.ns(copy);
    const std::string u = "BM_UpdateDescriptors/" + std::to_string(n), c = "BM_CopyDescriptors/" + std::to_string(n);
    line(("update " + std::to_string(n)).c_str(), u, plain, "plain copy", 0);
    line(("update " + std::to_string(n) + " vs goal").c_str(), u, 2 * plain + mutex, "2 x copy + 1 mutex", 1.0);
    if (r.has(u) && r.has("BM_EmptyHandler"))
      std::printf("%-34s %9.2f ns  (the update less an empty timed handler) ratio to the goal %.2f\n",
                  ("update " + std::to_string(n) + " net").c_str(), r.ns(u) - r.ns("BM_EmptyHandler"),
                  (r.ns(u) - r.ns("BM_EmptyHandler")) / (2 * plain + mutex));
    line(("copy " + std::to_string(n)).c_str(), c, plain, "plain copy", 0);
  }
  line("descriptor_view, cache hit", "BM_QueryViewHit", mutex, "mutex lock+unlock", 1.0);
  line("descriptor_view, cache miss", "BM_QueryViewMiss", mutex, "mutex lock+unlock", 0);
  line("descriptor_buffer_range, cache hit", "BM_QueryBufferHit", mutex, "mutex lock+unlock", 1.0);
  line("descriptor_buffer_range, cache miss", "BM_QueryBufferMiss", mutex, "mutex lock+unlock", 0);
  line("bind_descriptor_tables", "BM_BindDescriptorTables", mutex, "mutex lock+unlock", 0);
  line("reset + 2 bindings", "BM_ResetThenBind", mutex, "mutex lock+unlock", 0);
  for (int n : {4096, 65536}) {
    const std::string h = "BM_ShaderHashFloor/" + std::to_string(n), p = "BM_InitPipeline/" + std::to_string(n);
    if (!r.has(h) || !r.has(p)) continue;
    std::printf("init_pipeline %6d bytes: %8.1f MB/s, the hash alone %8.1f MB/s, ratio %.2f, allocs/call %.3f\n", n,
                n / r.ns(p) * 1e3, n / r.ns(h) * 1e3, r.ns(p) / r.ns(h), r.allocs(p));
  }
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;

  World w;
  world = &w;
  w.host = bench::make_host([] { TrackingRows::register_all(); });
  w.heap_a = w.device.make_heap(heap_size);
  w.heap_b = w.device.make_heap(heap_size);
  w.host->fire<host::event::init_device>(dev());
  w.tracker = tracking::tracker_of(dev());
  if (w.tracker == nullptr) {
    std::fprintf(stderr, "no tracker was made for the stand-in device\n");
    return 1;
  }
  // Both heaps written once: their arrays exist, with views in one and buffer ranges in the other.
  std::vector<host::resource_view> views(heap_size);
  std::vector<host::buffer_range> ranges(heap_size);
  for (uint32_t i = 0; i < heap_size; ++i) views[i].handle = 0x1000 + i, ranges[i] = {{0x2000 + i}, i * 256ull, 256};
  host::descriptor_table_update fill[2] = {
      {w.device.table_at(w.heap_a, 0), 0, 0, heap_size, D::shader_resource_view, views.data()},
      {w.device.table_at(w.heap_b, 0), 0, 0, heap_size, D::constant_buffer, ranges.data()}};
  w.host->fire<host::event::update_descriptor_tables>(dev(), 2u,
                                                      static_cast<const host::descriptor_table_update*>(fill));
  w.list = std::make_unique<bench::CommandList>(dev());
  w.host->fire<host::event::init_command_list>(static_cast<host::command_list*>(w.list.get()));

  bench::RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  print_ratios(reporter);
  benchmark::Shutdown();
  w.host->fire<host::event::destroy_command_list>(static_cast<host::command_list*>(w.list.get()));
  w.host->fire<host::event::destroy_device>(dev());
  return 0;
}
