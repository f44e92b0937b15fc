// What every benchmark executable shares: an allocation counter (the global operator new is
// replaced), a lean stand-in device and command list, the simulated host with chosen modules
// registered, and a reporter that keeps each benchmark's time for ratio lines at the end.
//
// Include this header in exactly one file of an executable (each bench/bench_<area>.cpp is its
// own executable): it defines the replaced operator new and delete.
//
// The stand-in objects answer private data and descriptor-table look-ups without a lock, the
// way a host keeps them in its own objects, so the figures are the add-on's own cost and not
// the simulated device's bookkeeping.
#pragma once

#include <benchmark/benchmark.h>
#include <pthread.h>
#include <sched.h>

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "core/core_addon.hpp"
#include "platform/d3d12_native.hpp"
#include "platform/host_api.hpp"
#include "sim/host/sim_defaults.hpp"
#include "sim/host/sim_host.hpp"

// ---- Allocation counter ------------------------------------------------------------------------

namespace bench {
inline std::atomic<uint64_t> allocations{0};  // every operator new of the process since start
// Whether `allocations` counts. A benchmark whose threads allocate a lot (the heavy frame's
// simulated host) turns it off: one counter that every thread adds to would slow them all.
inline std::atomic<bool> count_every_allocation{true};
// Calls of operator new from code between these two addresses (set with count_calls_from: the
// add-on's own code, when it is loaded as a library), and how many there were.
inline std::atomic<uintptr_t> counted_code_begin{0}, counted_code_end{0};
inline std::atomic<uint64_t> allocations_from_counted_code{0};

inline void count_calls_from(uintptr_t begin, uintptr_t end) {
  counted_code_begin.store(begin);
  counted_code_end.store(end);
}

// Out of line, so that the compiler never pairs a malloc it sees inside operator new with a free
// it sees inside operator delete (it warns about those as mismatched). `caller` is where operator
// new was called from.
[[gnu::noinline]] inline void* allocate(std::size_t n, std::size_t align, const void* caller) noexcept {
  if (count_every_allocation.load(std::memory_order_relaxed)) allocations.fetch_add(1, std::memory_order_relaxed);
  const auto at = reinterpret_cast<uintptr_t>(caller);
  if (at >= counted_code_begin.load(std::memory_order_relaxed) && at < counted_code_end.load(std::memory_order_relaxed))
    allocations_from_counted_code.fetch_add(1, std::memory_order_relaxed);
  if (n == 0) n = 1;
  return align <= alignof(std::max_align_t) ? std::malloc(n)
                                            : std::aligned_alloc(align, (n + align - 1) / align * align);
}
[[gnu::noinline]] inline void release(void* p) noexcept { std::free(p); }
}  // namespace bench

#define SUNWEFT_BENCH_CALLER __builtin_return_address(0)
void* operator new(std::size_t n) {
  if (void* p = bench::allocate(n, 0, SUNWEFT_BENCH_CALLER)) return p;
  throw std::bad_alloc();
}
void* operator new[](std::size_t n) {
  if (void* p = bench::allocate(n, 0, SUNWEFT_BENCH_CALLER)) return p;
  throw std::bad_alloc();
}
void* operator new(std::size_t n, const std::nothrow_t&) noexcept {
  return bench::allocate(n, 0, SUNWEFT_BENCH_CALLER);
}
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept {
  return bench::allocate(n, 0, SUNWEFT_BENCH_CALLER);
}
void* operator new(std::size_t n, std::align_val_t a) {
  if (void* p = bench::allocate(n, static_cast<std::size_t>(a), SUNWEFT_BENCH_CALLER)) return p;
  throw std::bad_alloc();
}
void* operator new[](std::size_t n, std::align_val_t a) {
  if (void* p = bench::allocate(n, static_cast<std::size_t>(a), SUNWEFT_BENCH_CALLER)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { bench::release(p); }
void operator delete[](void* p) noexcept { bench::release(p); }
void operator delete(void* p, std::size_t) noexcept { bench::release(p); }
void operator delete[](void* p, std::size_t) noexcept { bench::release(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { bench::release(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { bench::release(p); }
void operator delete(void* p, std::align_val_t) noexcept { bench::release(p); }
void operator delete[](void* p, std::align_val_t) noexcept { bench::release(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { bench::release(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { bench::release(p); }

namespace bench {

// Runs a benchmark's body `calls` more times after its timed loop and reports the allocations
// per call it made (outside the timed loop, so the framework's own bookkeeping at the loop's end
// is not counted).
template <typename Body>
void count_allocations(benchmark::State& state, Body&& body, int calls = 1000) {
  const uint64_t start = allocations.load();
  for (int i = 0; i < calls; ++i) body();
  state.counters["allocs_per_call"] = static_cast<double>(allocations.load() - start) / calls;
}

// ---- Threads on distinct processors -------------------------------------------------------------

// The processors the process may run on, as they were when remember_processors ran (first thing
// in main, before any thread was pinned: a thread inherits the mask of the thread that made it).
inline cpu_set_t processors;
inline void remember_processors() {
  CPU_ZERO(&processors);
  if (sched_getaffinity(0, sizeof(processors), &processors) != 0) CPU_ZERO(&processors);
}

// Pins the calling thread to the n-th of those processors (wrapping around when there are
// fewer), so that a benchmark's threads never share one: start the executable under `taskset -c`
// to choose them.
inline void pin_thread(int n) {
  const int count = CPU_COUNT(&processors);
  if (count == 0) return;
  int index = n % count;
  for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
    if (!CPU_ISSET(cpu, &processors) || index-- != 0) continue;
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(cpu, &one);
    pthread_setaffinity_np(pthread_self(), sizeof(one), &one);
    return;
  }
}

// Lets the thread run on all of them again (the framework runs a benchmark's first thread on the
// main thread, which must not stay pinned).
inline void unpin_thread() {
  if (CPU_COUNT(&processors) != 0) pthread_setaffinity_np(pthread_self(), sizeof(processors), &processors);
}

// The goal line every benchmark executable ends with, one per goal.
inline void print_goal(const char* name, double ratio, double limit) {
  std::printf("goal %s: %.3f (<= %g) %s\n", name, ratio, limit, ratio <= limit ? "met" : "missed");
}

// ---- Stand-in host objects -------------------------------------------------------------------

// A Direct3D 12 device with heaps numbered like the simulated device's: a table handle is
// (heap index + 1) << 32 | first descriptor. Heaps are made before the benchmark runs.
class Device final : public sim::DeviceDefaults, public d3d12_native::sim_native_device {
 public:
  host::descriptor_heap make_heap(uint32_t descriptors) {
    heaps_.push_back({0x7f0000000000ull + 0x10000ull * (heaps_.size() + 1), descriptors});
    return {heaps_.back().first};
  }
  host::descriptor_table table_at(host::descriptor_heap heap, uint32_t offset) const {
    for (size_t i = 0; i < heaps_.size(); ++i)
      if (heaps_[i].first == heap.handle) return {((i + 1) << 32) | offset};
    return {};
  }

  // host::device: what the benchmarks reach (every other method answers as DeviceDefaults)
  uint64_t get_native() const override {
    return reinterpret_cast<uint64_t>(static_cast<const d3d12_native::sim_native_device*>(this));
  }
  void get_private_data(const host::guid&, uint64_t* data) const override { *data = private_.load(); }
  void set_private_data(const host::guid&, uint64_t data) override { private_.store(data); }
  host::device_api get_api() const override { return host::device_api::d3d12; }
  void get_descriptor_heap_offset(host::descriptor_table table, uint32_t binding, uint32_t array_offset,
                                  host::descriptor_heap* heap, uint32_t* offset) const override {
    const uint64_t index = table.handle >> 32;
    *heap =
        index == 0 || index > heaps_.size() ? host::descriptor_heap{} : host::descriptor_heap{heaps_[index - 1].first};
    *offset = static_cast<uint32_t>(table.handle & 0xFFFFFFFFu) + binding + array_offset;
  }

  uint32_t descriptor_heap_size(uint64_t heap) const override {
    for (const auto& [h, n] : heaps_)
      if (h == heap) return n;
    return 0;
  }
  bool create_timestamp_heap(uint32_t, uint64_t*) override { return false; }
  void destroy_timestamp_heap(uint64_t) override {}
  int32_t removed_reason() const override { return 0; }

 private:
  std::vector<std::pair<uint64_t, uint32_t>> heaps_;  // handle, descriptors; fixed before the run
  std::atomic<uint64_t> private_{0};                  // the one private-data value the benchmarks use
};

class CommandList final : public sim::CommandListDefaults {
 public:
  explicit CommandList(host::device* device) : device_(device) {}
  // host::command_list: what the benchmarks reach (every other method answers as CommandListDefaults)
  uint64_t get_native() const override { return 0; }
  void get_private_data(const host::guid&, uint64_t* data) const override { *data = private_.load(); }
  void set_private_data(const host::guid&, uint64_t data) override { private_.store(data); }
  host::device* get_device() override { return device_; }

 private:
  host::device* device_;
  std::atomic<uint64_t> private_{0};  // the one private-data value the benchmarks use
};

// ---- The host --------------------------------------------------------------------------------

// The simulated host with a fresh add-on object; `register_modules` registers the handlers the
// benchmarks need (only those, so each event runs exactly the handlers measured).
inline int module_marker = 0;  // its address stands for the add-on's module

template <typename Register>
std::unique_ptr<sim::Host> make_host(Register register_modules) {
  auto host = std::make_unique<sim::Host>();
  if (!host->open_host_module()) {
    std::fprintf(stderr, "the simulated host module could not be opened\n");
    std::exit(1);
  }
  addon_reset().base.addon_module = &module_marker;
  register_modules();
  return host;
}

// ---- Ratios ------------------------------------------------------------------------------------

// Every benchmark runs five times; the ratios use the fastest repetition of each, since other
// work on the machine only ever adds time (the mean and median are printed beside it).
inline void repeated(benchmark::internal::Benchmark* b) {
  b->Repetitions(5)->ReportAggregatesOnly(true)->MinTime(0.2)->ComputeStatistics(
      "min", [](const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); });
}

// Prints what the console reporter prints and keeps each benchmark's time per iteration (the
// fastest repetition) and its allocations per call (the mean over the repetitions).
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& r : runs) {
      if (r.error_occurred) continue;
      const std::string name =
          r.run_name.function_name + (r.run_name.args.empty() ? std::string() : "/" + r.run_name.args);
      const bool single = r.run_type == Run::RT_Iteration;
      if (single || r.aggregate_name == "min") ns_[name] = r.GetAdjustedRealTime();
      if (single || r.aggregate_name == "mean") {
        auto it = r.counters.find("allocs_per_call");
        allocs_[name] = it == r.counters.end() ? 0.0 : static_cast<double>(it->second.value);
      }
    }
    ConsoleReporter::ReportRuns(runs);
  }
  bool has(const std::string& name) const { return ns_.count(name) != 0; }
  double ns(const std::string& name) const { return ns_.at(name); }
  double allocs(const std::string& name) const { return allocs_.count(name) != 0 ? allocs_.at(name) : 0.0; }

 private:
  std::map<std::string, double> ns_;      // nanoseconds per iteration
  std::map<std::string, double> allocs_;  // allocations per call
};

}  // namespace bench
