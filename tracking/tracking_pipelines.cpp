#include "tracking/tracking_pipelines.hpp"

#include <array>
#include <memory>
#include <new>

#include "base/base_host.hpp"
#include "tracking/tracking_module.hpp"
#include "tracking/tracking_shader_dump.hpp"
#include "tracking/tracking_thread_cache.hpp"

namespace tracking {
namespace {

// ---- The shader hash: reflected CRC-32, one table look-up per byte ---------------------------

constexpr std::array<uint32_t, 256> make_crc_table() {
  std::array<uint32_t, 256> table{};
  for (uint32_t i = 0; i < 256; ++i) {
    uint32_t c = i;
    for (int bit = 0; bit < 8; ++bit) c = (c & 1u) != 0 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    table[i] = c;
  }
  return table;
}
constexpr std::array<uint32_t, 256> crc_table = make_crc_table();  // a constant, not state

// ---- Handlers ----------------------------------------------------------------------------------
// Contract: hashing and the dump run with no lock held; each handler then takes the pipelines
// lock once, only around its map work. Null arrays from the host are treated as empty.

void set_stage(PipelineShaders& s, host::pipeline_subobject_type type, uint32_t hash) {
  using T = host::pipeline_subobject_type;
  switch (type) {
    case T::vertex_shader:
      s.vs = hash;
      break;
    case T::hull_shader:
      s.hs = hash;
      break;
    case T::domain_shader:
      s.ds = hash;
      break;
    case T::geometry_shader:
      s.gs = hash;
      break;
    case T::pixel_shader:
      s.ps = hash;
      break;
    case T::compute_shader:
      s.cs = hash;
      break;
    default:
      break;
  }
}

}  // namespace

void on_init_pipeline(host::device*, host::pipeline_layout, uint32_t subobject_count,
                      const host::pipeline_subobject* subobjects, host::pipeline pipeline) {
  PipelineShaders shaders;
  for (uint32_t i = 0; subobjects != nullptr && i < subobject_count; ++i) {
    const host::pipeline_subobject& so = subobjects[i];
    const auto type = static_cast<uint32_t>(so.type);
    if (type < 1 || type > 6 || so.count == 0 || so.data == nullptr) continue;
    const auto* desc = static_cast<const host::shader_desc*>(so.data);  // only the first is looked at
    if (desc->code == nullptr || desc->code_size == 0) continue;
    const uint32_t hash = shader_hash(desc->code, desc->code_size);
    dump_shader_if_listed(hash, desc->code, desc->code_size);
    set_stage(shaders, so.type, hash);
  }

  PipelineRegistry& r = tracking_state().pipelines;
  std::lock_guard<std::mutex> guard(r.lock);
  if (!r.pipelines.insert_or_assign(pipeline.handle, shaders).second)
    r.generation.store(new_cache_generation(), std::memory_order_release);  // a record the caches may hold changed
  if (shaders.cs != 0)
    ++r.compute_pipelines_seen;
  else if (shaders.vs != 0 || shaders.ps != 0)
    ++r.graphics_pipelines_seen;
  else
    ++r.pipelines_without_shaders_seen;
}

void on_destroy_pipeline(host::device*, host::pipeline pipeline) {
  PipelineRegistry& r = tracking_state().pipelines;
  std::lock_guard<std::mutex> guard(r.lock);
  if (r.pipelines.erase(pipeline.handle) != 0) r.generation.store(new_cache_generation(), std::memory_order_release);
}

std::vector<host::descriptor_range> ranges_of(const host::pipeline_layout_param& p) {
  using T = host::pipeline_layout_param_type;
  std::vector<host::descriptor_range> ranges;
  switch (p.type) {
    case T::descriptor_table:
    case T::push_descriptors_with_ranges:
      if (p.descriptor_table.ranges != nullptr)
        ranges.assign(p.descriptor_table.ranges, p.descriptor_table.ranges + p.descriptor_table.count);
      break;
    case T::push_descriptors:
      ranges.push_back(p.push_descriptors);
      break;
    case T::descriptor_table_with_static_samplers:
    case T::push_descriptors_with_static_samplers:
      if (p.descriptor_table_with_static_samplers.ranges != nullptr) {
        ranges.reserve(p.descriptor_table_with_static_samplers.count);
        for (uint32_t i = 0; i < p.descriptor_table_with_static_samplers.count; ++i)
          ranges.push_back(p.descriptor_table_with_static_samplers.ranges[i].range);  // samplers not copied
      }
      break;
    default:
      break;
  }
  return ranges;
}

void on_init_pipeline_layout(host::device*, uint32_t param_count, const host::pipeline_layout_param* params,
                             host::pipeline_layout layout) {
  std::vector<LayoutParam> copy;
  if (params != nullptr) {
    copy.reserve(param_count);
    for (uint32_t i = 0; i < param_count; ++i)
      copy.push_back(LayoutParam{static_cast<uint32_t>(params[i].type), ranges_of(params[i])});
  }
  PipelineRegistry& r = tracking_state().pipelines;
  std::lock_guard<std::mutex> guard(r.lock);
  r.layouts[layout.handle] = std::move(copy);
  // The push look-up caches "no such layout" too, so a new layout changes the generation as well.
  r.generation.store(new_cache_generation(), std::memory_order_release);
}

void on_destroy_pipeline_layout(host::device*, host::pipeline_layout layout) {
  PipelineRegistry& r = tracking_state().pipelines;
  std::lock_guard<std::mutex> guard(r.lock);
  if (r.layouts.erase(layout.handle) != 0) r.generation.store(new_cache_generation(), std::memory_order_release);
}

namespace {

// ---- Register look-ups -------------------------------------------------------------------------

enum class Wanted { constant_buffer, shader_resource, unordered_access };

bool is_wanted(host::descriptor_type type, Wanted wanted) {
  using D = host::descriptor_type;
  switch (wanted) {
    case Wanted::constant_buffer:
      return type == D::constant_buffer;
    case Wanted::shader_resource:
      return type == D::shader_resource_view || type == D::buffer_shader_resource_view;
    case Wanted::unordered_access:
      return type == D::unordered_access_view;
  }
  return false;
}

bool find_slot(host::pipeline_layout layout, uint32_t reg, Wanted wanted, TableSlot* out) {
  PipelineRegistry& r = tracking_state().pipelines;
  std::lock_guard<std::mutex> guard(r.lock);
  auto it = r.layouts.find(layout.handle);
  if (it == r.layouts.end()) return false;
  const std::vector<LayoutParam>& params = it->second;
  for (size_t i = 0; i < params.size(); ++i) {
    const uint32_t type = params[i].type;
    if (type != static_cast<uint32_t>(host::pipeline_layout_param_type::descriptor_table) &&
        type != static_cast<uint32_t>(host::pipeline_layout_param_type::descriptor_table_with_static_samplers))
      continue;
    for (const host::descriptor_range& range : params[i].ranges) {
      if (!is_wanted(range.type, wanted) || range.dx_register_space != 0) continue;
      // 64-bit sum: a range near the top of the register numbers must not wrap around.
      if (reg < range.dx_register_index || reg >= uint64_t{range.dx_register_index} + range.count) continue;
      out->param_index = static_cast<uint32_t>(i);
      out->offset = range.binding + (reg - range.dx_register_index);
      return true;
    }
  }
  return false;
}

// ---- The recording threads' caches ------------------------------------------------------------
// Contract: an answer is cached with the registry's generation read under the lock, so it is
// returned only while no pipeline or layout it could depend on has changed since. Unknown
// pipelines are not cached (a pipeline made later takes a new handle without changing the
// generation); unknown layouts are (making a layout changes it).

struct ParamKey {
  uint64_t layout = 0;  // the layout handle
  uint32_t param = 0;   // the parameter index
  bool operator==(const ParamKey&) const = default;
};
uint64_t thread_cache_hash(const ParamKey& k) { return tracking::thread_cache_hash(k.layout * 31 + k.param); }

struct FirstRange {
  bool found = false;  // the layout is known, the index in range, the parameter has a range
  uint32_t reg = 0;    // its first range's register
  uint32_t space = 0;  // and register space
};
}  // namespace

// The calling thread's two caches, in one block on the heap: their 12.5 KB would not fit the room
// the loader keeps for the thread-locals of a library loaded at run time, and without that room
// every thread-local of the library is reached through a slower call. A block belongs to the
// registry that made it (freed with it, also for threads that have ended).
struct PipelineCaches {
  ThreadCache<uint64_t, PipelineShaders, 256> pipelines;  // pipeline handle -> its stage hashes
  ThreadCache<ParamKey, FirstRange, 64> first_ranges;     // (layout, parameter) -> first range
};

namespace {

struct ThreadPipelineCaches {
  uint64_t owner = 0;                // the id of the registry that made `caches`; 0 none yet
  PipelineCaches* caches = nullptr;  // that registry's block for the calling thread
  // The last push look-up's answer, asked before the block: a game pushes with one layout and
  // parameter draw after draw. Its generation names the registry too (no two share one).
  ThreadCache<ParamKey, FirstRange> last_first_range;
};
thread_local ThreadPipelineCaches t_caches;

// A thread's first look-up under this registry: its block, made and handed to the registry.
// Null when memory runs out (the look-ups then go to the registry under its lock, uncached).
[[gnu::noinline]] PipelineCaches* new_thread_caches(PipelineRegistry& r) {
  std::unique_ptr<PipelineCaches> block(new (std::nothrow) PipelineCaches);
  if (block == nullptr) return nullptr;
  PipelineCaches* raw = block.get();
  {
    std::lock_guard<std::mutex> guard(r.lock);
    r.thread_caches.push_back(std::move(block));
  }
  t_caches = {r.id, raw, {}};
  return raw;
}

// The calling thread's block under the registry (never one of an older registry). The caller
// does not hold the registry's lock.
inline PipelineCaches* thread_caches(PipelineRegistry& r) {
  if (t_caches.owner == r.id) return t_caches.caches;
  return new_thread_caches(r);
}

bool find_shaders(host::pipeline pipeline, PipelineShaders* out) {
  PipelineRegistry& r = tracking_state().pipelines;
  PipelineCaches* caches = thread_caches(r);
  if (caches != nullptr) {
    if (const PipelineShaders* hit =
            caches->pipelines.find(pipeline.handle, r.generation.load(std::memory_order_acquire))) {
      *out = *hit;
      return true;
    }
  }
  std::lock_guard<std::mutex> guard(r.lock);
  auto it = r.pipelines.find(pipeline.handle);
  if (it == r.pipelines.end()) return false;
  *out = it->second;
  if (caches != nullptr)
    caches->pipelines.store(pipeline.handle, r.generation.load(std::memory_order_relaxed), it->second);
  return true;
}

}  // namespace

PipelineRegistry::PipelineRegistry() : generation(new_cache_generation()), id(new_cache_generation()) {}

PipelineRegistry::~PipelineRegistry() = default;

uint32_t shader_hash(const void* code, size_t size) {
  const auto* bytes = static_cast<const uint8_t*>(code);
  uint32_t crc = 0xFFFFFFFFu;
  for (size_t i = 0; i < size; ++i) crc = crc_table[(crc ^ bytes[i]) & 0xFFu] ^ (crc >> 8);
  return ~crc;
}

uint32_t compute_shader_of(host::pipeline pipeline) {
  PipelineShaders s;
  return find_shaders(pipeline, &s) ? s.cs : 0;
}

uint32_t pixel_shader_of(host::pipeline pipeline) {
  PipelineShaders s;
  return find_shaders(pipeline, &s) ? s.ps : 0;
}

bool shaders_of(host::pipeline pipeline, PipelineShaders* out) { return find_shaders(pipeline, out); }

PipelineCounts pipeline_counts() {
  PipelineRegistry& r = tracking_state().pipelines;
  std::lock_guard<std::mutex> guard(r.lock);
  return {r.compute_pipelines_seen, r.graphics_pipelines_seen, r.pipelines_without_shaders_seen,
          static_cast<uint32_t>(r.pipelines.size())};
}

bool find_constant_buffer_slot(host::pipeline_layout layout, uint32_t reg, TableSlot* out) {
  return find_slot(layout, reg, Wanted::constant_buffer, out);
}

bool find_shader_resource_slot(host::pipeline_layout layout, uint32_t reg, TableSlot* out) {
  return find_slot(layout, reg, Wanted::shader_resource, out);
}

bool find_unordered_access_slot(host::pipeline_layout layout, uint32_t reg, TableSlot* out) {
  return find_slot(layout, reg, Wanted::unordered_access, out);
}

bool first_range_of(host::pipeline_layout layout, uint32_t param_index, uint32_t* reg, uint32_t* space) {
  PipelineRegistry& r = tracking_state().pipelines;
  const ParamKey key{layout.handle, param_index};
  uint64_t generation = r.generation.load(std::memory_order_acquire);
  FirstRange found;
  if (const FirstRange* last = t_caches.last_first_range.find(key, generation)) {
    found = *last;
  } else if (PipelineCaches* caches = thread_caches(r);
             const FirstRange* hit = caches != nullptr ? caches->first_ranges.find(key, generation) : nullptr) {
    found = *hit;
    t_caches.last_first_range.store(key, generation, found);
  } else {
    std::lock_guard<std::mutex> guard(r.lock);
    auto it = r.layouts.find(layout.handle);
    if (it != r.layouts.end() && param_index < it->second.size() && !it->second[param_index].ranges.empty()) {
      const host::descriptor_range& first = it->second[param_index].ranges.front();
      found = {true, first.dx_register_index, first.dx_register_space};
    }
    generation = r.generation.load(std::memory_order_relaxed);  // what the answer was read under
    if (caches != nullptr) caches->first_ranges.store(key, generation, found);
    t_caches.last_first_range.store(key, generation, found);
  }
  if (!found.found) return false;
  *reg = found.reg;
  *space = found.space;
  return true;
}

bool layout_of(host::pipeline_layout layout, std::vector<LayoutParam>* out) {
  PipelineRegistry& r = tracking_state().pipelines;
  std::lock_guard<std::mutex> guard(r.lock);
  auto it = r.layouts.find(layout.handle);
  if (it == r.layouts.end()) {
    out->clear();
    return false;
  }
  *out = it->second;
  return true;
}

}  // namespace tracking
