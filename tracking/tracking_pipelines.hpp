// Pipeline registry and shader identification: every live pipeline's six stage hashes and a copy
// of every live pipeline layout, under the pipelines lock.
//
// Contract:
// - shader_hash is the reflected CRC-32 (ISO-HDLC) of the whole bytecode; "%08X" everywhere.
// - Queries return copies; 0 or false for unknown handles. The stage-hash queries and
//   first_range_of (the recording threads' binds and pushes) answer from the calling thread's
//   cache while the registry's generation stands, and take the pipelines lock only on a miss;
//   the register look-ups take it for their own duration. Hashing and the shader dump run
//   outside the lock.
// - The generation changes (under the lock) whenever a cached answer may have become wrong: a
//   pipeline destroyed or its record overwritten, any layout made, replaced or destroyed. A new
//   pipeline leaves it alone (no cache can hold an answer for a handle not seen before: unknown
//   pipelines are never cached).
// - Lock order: a list's lock (frame analysis) may be held when these are called, never the
//   reverse.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "platform/host_api.hpp"

namespace tracking {

uint32_t shader_hash(const void* code, size_t size);

struct PipelineShaders {
  uint32_t vs = 0, hs = 0, ds = 0, gs = 0, ps = 0, cs = 0;
};

struct LayoutParam {
  uint32_t type = 0;                           // the host's parameter type
  std::vector<host::descriptor_range> ranges;  // copied as the type says
};

struct PipelineCaches;  // one thread's caches of the registry's answers

struct PipelineRegistry {
  PipelineRegistry();
  PipelineRegistry(const PipelineRegistry&) = delete;
  PipelineRegistry& operator=(const PipelineRegistry&) = delete;
  ~PipelineRegistry();

  // Read at every pipeline bind and push; on a line of its own, apart from the lock that a miss takes.
  alignas(
      64) std::atomic<uint64_t> generation;  // stamps the per-thread caches' answers; written under lock, read without
  alignas(64) std::mutex lock;               // the pipelines lock
  std::unordered_map<uint64_t, PipelineShaders> pipelines;         // guarded by lock
  std::unordered_map<uint64_t, std::vector<LayoutParam>> layouts;  // guarded by lock
  uint32_t compute_pipelines_seen = 0;                             // guarded by lock
  uint32_t graphics_pipelines_seen = 0;                            // guarded by lock
  uint32_t pipelines_without_shaders_seen = 0;                     // guarded by lock
  // Each looking-up thread's caches, made at its first look-up and freed with the registry; a
  // thread reaches its own through a thread-local that names the registry by `id`.
  const uint64_t id;                                           // unique in the process (never 0)
  std::vector<std::unique_ptr<PipelineCaches>> thread_caches;  // guarded by lock
};

// The four handlers, parts of the add-on's event rows (core/core_events.cpp) under "capture":
// a pipeline's shaders hashed and kept, forgotten at its destruction; a layout copied, forgotten.
void on_init_pipeline(host::device* device, host::pipeline_layout layout, uint32_t subobject_count,
                      const host::pipeline_subobject* subobjects, host::pipeline pipeline);
void on_destroy_pipeline(host::device* device, host::pipeline pipeline);
void on_init_pipeline_layout(host::device* device, uint32_t param_count, const host::pipeline_layout_param* params,
                             host::pipeline_layout layout);
void on_destroy_pipeline_layout(host::device* device, host::pipeline_layout layout);

uint32_t compute_shader_of(host::pipeline pipeline);
uint32_t pixel_shader_of(host::pipeline pipeline);
// The whole record of a pipeline (false when it is not in the registry).
bool shaders_of(host::pipeline pipeline, PipelineShaders* out);

// The three counters and the registry's size, read together under the lock.
struct PipelineCounts {
  uint32_t compute = 0;          // compute pipelines seen
  uint32_t graphics = 0;         // graphics pipelines seen
  uint32_t without_shaders = 0;  // pipelines without shaders seen
  uint32_t live = 0;             // pipelines in the registry now
};
PipelineCounts pipeline_counts();

struct TableSlot {
  uint32_t param_index = 0;  // the layout parameter (descriptor table) that feeds the register
  uint32_t offset = 0;       // the descriptor's place within the table bound there
};
bool find_constant_buffer_slot(host::pipeline_layout layout, uint32_t reg, TableSlot* out);
bool find_shader_resource_slot(host::pipeline_layout layout, uint32_t reg, TableSlot* out);
bool find_unordered_access_slot(host::pipeline_layout layout, uint32_t reg, TableSlot* out);
bool first_range_of(host::pipeline_layout layout, uint32_t param_index, uint32_t* reg, uint32_t* space);
// A copy of the layout's parameters (false, and `out` emptied, when the layout is unknown). `out`
// keeps its memory where it can.
bool layout_of(host::pipeline_layout layout, std::vector<LayoutParam>* out);

}  // namespace tracking
