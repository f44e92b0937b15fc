/*
 * Plays a graphics device in memory: it hands out handles, keeps a record for each resource, view,
 * pipeline and layout, and can refuse calls on demand through failure knobs and the host. A
 * creation asks the knobs first, then takes a handle, then tells the optional GPU backend, and
 * last enters the record under lock_. Without a backend, buffer and texture contents live in the
 * records themselves. Destruction runs the other way and gives the handle back at the end. The
 * game_ methods wrap these calls and fire the host's events around them.
 */
#include "sim/host/sim_device.hpp"

#include <cstring>

#include "sim/host/sim_failures.hpp"
#include "sim/host/sim_gpu_device.hpp"
#include "sim/host/sim_host.hpp"

namespace sim {
namespace {

// One creation under a failure knob: while failures are pending, the successes allowed before
// them go first; then each call takes one failure.
bool take_failure(std::atomic<int>& failures, std::atomic<int>& successes_first) {
  // With no failures pending the allowance of successes is left alone, so it counts from the
  // moment failures are set.
  if (failures.load() <= 0) return false;
  // With failures 2 and successes_first 1, four calls in a row succeed, fail, fail and succeed.
  if (successes_first.load() > 0) {
    successes_first.fetch_sub(1);
    return false;
  }
  failures.fetch_sub(1);
  return true;
}

}  // namespace

// make_gpu_device may give null; the rest of the class tests gpu_ and then keeps contents in its
// own memory. The host is used without a null check, so it must stay valid as long as the device
// is in use.
Device::Device(Host* host, host::device_api api, gpu::Vulkan* vulkan)
    : host_(host), api_(api), gpu_(make_gpu_device(vulkan)) {}

Device::~Device() = default;

// Lists dispatch faults first, then the backend's errors, then validation messages with a prefix
// that tells them apart. Without a backend, the faults are the whole answer.
std::vector<std::string> Device::gpu_errors() const {
  std::vector<std::string> out = dispatch_faults();
  if (gpu_ == nullptr) return out;
  for (const std::string& e : gpu_->errors()) out.push_back(e);
  for (const std::string& m : gpu_->validation_messages()) out.push_back("validation: " + m);
  return out;
}

// Returns a copy made under the lock, so the caller can walk the list while recording threads
// report more.
std::vector<std::string> Device::dispatch_faults() const {
  std::lock_guard<std::mutex> g(faults_lock_);
  return dispatch_faults_;
}

void Device::report_dispatch_fault(const std::string& text) {
  {
    // The inner braces release this lock before the host is told, so the host's handling may ask
    // this device for its faults without a deadlock.
    std::lock_guard<std::mutex> g(faults_lock_);
    // Keeps the earliest faults and drops later ones once the limit is reached; the host still
    // hears of each one.
    if (dispatch_faults_.size() < dispatch_faults_kept) dispatch_faults_.push_back(text);
  }
  host_->report_dispatch_fault(text);
}

// Finds a pipeline's layout and how many parameters it has. On false, nothing is written. If the
// pipeline is known but its layout has been destroyed, the result is true with a count of 0.
bool Device::pipeline_layout_of(host::pipeline p, uint64_t* layout, uint32_t* param_count,
                                uint64_t* fixed_params) const {
  std::shared_lock<std::shared_mutex> g(lock_);
  auto it = pipelines_.find(p.handle);
  if (it == pipelines_.end()) return false;
  *layout = it->second.layout.handle;
  auto lit = layouts_.find(*layout);
  *param_count = lit == layouts_.end() ? 0 : static_cast<uint32_t>(lit->second.params.size());
  // Callers that do not need the mask pass null.
  if (fixed_params != nullptr) {
    // A parameter of static samplers alone is set by the layout itself: nothing is pushed for it.
    *fixed_params = 0;
    // The mask has 64 bits, and shifting by 64 or more is undefined, so parameters from 64 on are
    // not reported. The test of lit comes first because the body reads through it.
    for (uint32_t i = 0; lit != layouts_.end() && i < *param_count && i < 64; ++i) {
      const host::pipeline_layout_param& param = lit->second.params[i];
      using T = host::pipeline_layout_param_type;
      if (param.type != T::push_descriptors_with_static_samplers &&
          param.type != T::descriptor_table_with_static_samplers)
        continue;
      const auto& with = param.descriptor_table_with_static_samplers;
      // A parameter without ranges does not count as fixed; with ranges, a single one that is no
      // sampler or brings no static samplers clears the flag.
      bool only_static = with.count > 0;
      for (uint32_t r = 0; r < with.count; ++r)
        only_static = only_static && with.ranges[r].range.type == host::descriptor_type::sampler &&
                      with.ranges[r].static_samplers != nullptr;
      // Bit i stands for parameter i: if just parameters 1 and 3 are fixed, the mask is 2 + 8 =
      // 10.
      if (only_static) *fixed_params |= uint64_t{1} << i;
    }
  }
  return true;
}

// The caller must hold lock_, shared or exclusive, since the record is read here without locking.
// The pointer stays good after the lock is released, because a buffer's memory is sized at
// creation and not resized afterwards; it ends with the resource.
bool Device::buffer_bytes_device_locked(uint64_t handle, const SimResource& r, uint8_t** data, size_t* size) const {
  if (r.desc.type != host::resource_type::buffer) return false;
  if (gpu_ != nullptr) return gpu_->buffer_bytes(handle, data, size);
  // The bytes are the device's own; callers that hold the lock exclusively may write them.
  *data = const_cast<uint8_t*>(r.memory.data());
  *size = r.memory.size();
  return true;
}

// Counter values 0, 1 and 2 give 0x10000, 0x10040 and 0x10080, so handles are spaced like
// addresses and start well above the null handle. The counter is atomic, so no lock is needed.
uint64_t Device::new_handle() { return 0x10000 + 0x40 * handle_counter_.fetch_add(1); }

// Reuses the most recently freed handle of the same kind unless the host wants fresh addresses, so
// a stale handle kept by a caller can come to name a new object. It takes lock_ itself and must
// not be called with it held.
uint64_t Device::next_handle(Kind kind) {
  if (!host_->fresh_addresses()) {
    std::unique_lock<std::shared_mutex> g(lock_);
    std::vector<uint64_t>& freed = free_handles_[static_cast<size_t>(kind)];
    if (!freed.empty()) {
      const uint64_t h = freed.back();
      freed.pop_back();
      return h;
    }
  }
  return new_handle();
}

void Device::free_handle(Kind kind, uint64_t handle) {
  // Handle 0 means null; in the list it would later be handed out as a valid new object.
  if (handle == 0) return;
  std::unique_lock<std::shared_mutex> g(lock_);
  free_handles_[static_cast<size_t>(kind)].push_back(handle);
}

// A non-zero override wins, and 0 means that none is set.
uint64_t Device::get_native() const {
  if (uint64_t native = native_override.load()) return native;
#ifdef _WIN32
  return native_com_.handle();
#else
  // The cast to the base comes before the cast to a number, so the result is the address of that
  // base part, which can lie elsewhere than the start of the whole object.
  return reinterpret_cast<uint64_t>(static_cast<const d3d12_native::sim_native_device*>(this));
#endif
}

bool Device::get_property(host::device_properties property, void* data) const {
  switch (property) {
    // The caller's buffer must hold 256 bytes, as strncpy fills 255 with text and zeros.
    case host::device_properties::description: {
      auto* out = static_cast<char*>(data);
      std::strncpy(out, description.c_str(), 255);
      // strncpy leaves no terminator when the text has 255 characters or more; a text of 300 is
      // cut to 255 and ended here.
      out[255] = '\0';
      return true;
    }
    case host::device_properties::vendor_id:
      *static_cast<uint32_t*>(data) = vendor_id;
      return true;
    case host::device_properties::driver_version:
      *static_cast<uint32_t*>(data) = 55012;
      return true;
    // Unknown properties leave data untouched, so the caller must test the result.
    default:
      return false;
  }
}

bool Device::create_resource(const host::resource_desc& desc, const host::subresource_data* initial,
                             host::resource_usage state, host::resource* out, void** shared_handle) {
  if (shared_handle != nullptr) *shared_handle = nullptr;  // nothing here is shared between processes
  *out = {};
  // Asked before a handle is taken, so a refusal has nothing to undo. When the knob refuses, the
  // host is not asked, and the host's count is not affected.
  if (take_failure(fail_resource_creations, resource_creations_before_failing) ||
      host_->failures.refuse(Refusable::resource))
    return false;
  SimResource r;
  r.desc = desc;
  r.initial_state = state;
  // Taken before the backend is called, because the backend files the resource under this handle.
  uint64_t h = next_handle(Kind::resource);
#ifdef _WIN32
  // On a real device, a read-back buffer is a real one, so the GPU can write into it; its handle
  // is then the real buffer's address, which is not handed out again.
  if (desc.type == host::resource_type::buffer && desc.heap == host::memory_heap::gpu_to_cpu) {
    const uint64_t taken = h;
    // May replace h with the address of a real buffer; the handle taken from the pool is kept
    // aside so that it can be returned.
    if (!native_com_.place_readback_buffer(desc.buffer.size, &h)) {
      free_handle(Kind::resource, taken);
      return false;
    }
    if (h != taken) {
      free_handle(Kind::resource, taken);
      r.recycled_handle = false;
    }
  }
#endif
  if (gpu_ != nullptr) {
    if (!gpu_->create_resource(h, desc, initial, state)) {
      // A handle that is a real buffer's address stays out of the pool on this path too.
      if (r.recycled_handle) free_handle(Kind::resource, h);
      return false;
    }
  } else if (desc.type == host::resource_type::buffer) {
    // Buffers start zeroed. Textures get no memory here; write_texture allocates it at the first
    // write.
    r.memory.assign(static_cast<size_t>(desc.buffer.size), 0);
    // Copies the full buffer size, so initial data must be at least that long.
    if (initial != nullptr && initial->data != nullptr) std::memcpy(r.memory.data(), initial->data, r.memory.size());
  }
  // Locked this late because next_handle and free_handle lock the same mutex, which a thread may
  // not take twice.
  std::unique_lock<std::shared_mutex> g(lock_);
  resources_.emplace(h, std::move(r));
  out->handle = h;
  return true;
}

// The record goes first, so lookups fail from then on, then the backend's object, and the handle
// last: freed earlier, it could be given to a new resource while the backend still files the old
// one under it. Unknown handles are ignored.
void Device::destroy_resource(host::resource res) {
  bool recycle = false;
  {
    std::unique_lock<std::shared_mutex> g(lock_);
    auto it = resources_.find(res.handle);
    if (it == resources_.end()) return;
    // Read before the erase, which destroys the record.
    recycle = it->second.recycled_handle;
    resources_.erase(it);
  }
  if (gpu_ != nullptr) gpu_->destroy_resource(res.handle);
  if (recycle) free_handle(Kind::resource, res.handle);
}

host::resource_desc* Device::get_resource_desc(host::resource_desc* result, host::resource res) const {
  std::shared_lock<std::shared_mutex> g(lock_);
  auto it = resources_.find(res.handle);
  *result = it == resources_.end() ? host::resource_desc{} : it->second.desc;
  return result;
}

bool Device::create_resource_view(host::resource res, host::resource_usage usage, const host::resource_view_desc& desc,
                                  host::resource_view* out) {
  *out = {};
  if (take_failure(fail_view_creations, view_creations_before_failing) || host_->failures.refuse(Refusable::view))
    return false;
  // Taken before the lock below, as next_handle locks for itself.
  const uint64_t h = next_handle(Kind::view);
  std::unique_lock<std::shared_mutex> g(lock_);
  // One lock covers the check and the insertion, so the resource cannot be removed from the
  // records in between.
  if (resources_.count(res.handle) == 0 || (gpu_ != nullptr && !gpu_->create_view(h, res.handle, usage, desc))) {
    free_handles_[static_cast<size_t>(Kind::view)].push_back(h);  // lock_ is held
    return false;
  }
  // The view holds the resource's handle and does not keep it alive: destroying the resource
  // leaves this record in place.
  views_.emplace(h, SimView{res, usage, desc});
  out->handle = h;
  return true;
}

void Device::destroy_resource_view(host::resource_view view) {
  {
    std::unique_lock<std::shared_mutex> g(lock_);
    // Erasing nothing means an unknown or already destroyed view; returning here keeps its handle
    // from entering the free list twice.
    if (views_.erase(view.handle) == 0) return;
  }
  if (gpu_ != nullptr) gpu_->destroy_view(view.handle);
  free_handle(Kind::view, view.handle);
}

// The handle is the one recorded at creation, and may name a resource that has since been
// destroyed.
host::resource* Device::get_resource_from_view(host::resource* result, host::resource_view view) const {
  std::shared_lock<std::shared_mutex> g(lock_);
  auto it = views_.find(view.handle);
  *result = it == views_.end() ? host::resource{} : it->second.resource;
  return result;
}

host::resource_view_desc* Device::get_resource_view_desc(host::resource_view_desc* result,
                                                         host::resource_view view) const {
  std::shared_lock<std::shared_mutex> g(lock_);
  auto it = views_.find(view.handle);
  *result = it == views_.end() ? host::resource_view_desc{} : it->second.desc;
  return result;
}

bool Device::map_buffer_region(host::resource res, uint64_t offset, uint64_t size, host::map_access access,
                               void** data) {
  *data = nullptr;
  // Counted and remembered before any check, so refused calls show up in both figures too.
  maps_.fetch_add(1);
  last_map_access_.store(access);
  // The host knows four kinds of access, numbered from 1; anything else is refused.
  const auto kind = static_cast<uint32_t>(access);
  if (kind < static_cast<uint32_t>(host::map_access::read_only) ||
      kind > static_cast<uint32_t>(host::map_access::write_discard))
    return false;
  // 0 lets the failure knob hit any kind of access; another value limits it to that kind, and maps
  // of other kinds then use up neither failures nor allowed successes.
  const uint32_t failing = failing_map_access.load();
  if (fail_maps.load() || ((failing == 0 || failing == kind) && take_failure(fail_map_calls, maps_before_failing)) ||
      host_->failures.refuse(Refusable::map))
    return false;
  std::unique_lock<std::shared_mutex> g(lock_);
  auto it = resources_.find(res.handle);
  uint8_t* bytes = nullptr;
  size_t total = 0;
  if (it == resources_.end() || !buffer_bytes_device_locked(res.handle, it->second, &bytes, &total)) return false;
  // The largest value asks for the rest of the buffer: with 256 bytes and offset 64 the size
  // becomes 192. An offset past the end gives 0 here and is refused by the next line.
  if (size == UINT64_MAX) size = total > offset ? total - offset : 0;
  // Compares with total - offset instead of adding, since offset + size could wrap around for huge
  // sizes.
  if (offset > total || size > total - offset) return false;
  *data = bytes + offset;
  return true;
}

// Empty because a map hands out the bytes themselves: there is no copy to write back.
void Device::unmap_buffer_region(host::resource) {}

bool Device::create_pipeline(host::pipeline_layout layout, uint32_t count, const host::pipeline_subobject* subobjects,
                             host::pipeline* out) {
  *out = {};
  if (take_failure(fail_pipeline_creations, pipeline_creations_before_failing) ||
      host_->failures.refuse(Refusable::pipeline))
    return false;
  SimPipeline p;
  p.layout = layout;
  for (uint32_t i = 0; i < count; ++i) {
    const auto& s = subobjects[i];
    auto t = static_cast<uint32_t>(s.type);
    // Types 1 to 6 are read as shader descriptions, and their data must be one. Other subobjects
    // are left out of the record but still reach the backend through the full list.
    if (t < 1 || t > 6 || s.count == 0 || s.data == nullptr) continue;
    const auto* sd = static_cast<const host::shader_desc*>(s.data);
    const auto* bytes = static_cast<const uint8_t*>(sd->code);
    // The code is copied, so pipeline_code works after the caller has freed its own. A null
    // pointer gives an entry with empty code and not a missing one.
    p.shaders.emplace_back(
        s.type, bytes == nullptr ? std::vector<uint8_t>{} : std::vector<uint8_t>(bytes, bytes + sd->code_size));
  }
  const uint64_t h = next_handle(Kind::pipeline);
  if (gpu_ != nullptr && !gpu_->create_pipeline(h, layout.handle, count, subobjects)) {
    free_handle(Kind::pipeline, h);
    return false;
  }
  std::unique_lock<std::shared_mutex> g(lock_);
  pipelines_.emplace(h, std::move(p));
  out->handle = h;
  return true;
}

void Device::destroy_pipeline(host::pipeline p) {
  {
    std::unique_lock<std::shared_mutex> g(lock_);
    // As with views, a second destroy stops here and cannot put the handle in the free list again.
    if (pipelines_.erase(p.handle) == 0) return;
  }
  if (gpu_ != nullptr) gpu_->destroy_pipeline(p.handle);
  free_handle(Kind::pipeline, p.handle);
}

bool Device::create_pipeline_layout(uint32_t count, const host::pipeline_layout_param* params,
                                    host::pipeline_layout* out) {
  *out = {};
  if (take_failure(fail_layout_creations, layout_creations_before_failing) || host_->failures.refuse(Refusable::layout))
    return false;
  SimLayout l;
  // Copies the parameters but not what they point to; the loop below replaces those pointers with
  // copies owned by the record, as the caller's arrays may be gone after the call.
  l.params.assign(params, params + count);
  l.ranges.resize(count);
  l.sampler_ranges.resize(count);
  for (uint32_t i = 0; i < count; ++i) {
    auto& p = l.params[i];
    using T = host::pipeline_layout_param_type;
    if ((p.type == T::descriptor_table || p.type == T::push_descriptors_with_ranges) && p.descriptor_table.ranges) {
      l.ranges[i].assign(p.descriptor_table.ranges, p.descriptor_table.ranges + p.descriptor_table.count);
      // Redirects the stored parameter to the copied ranges, so layout_params and
      // pipeline_layout_of can follow it later.
      p.descriptor_table.ranges = l.ranges[i].data();
    }
    auto& with = p.descriptor_table_with_static_samplers;
    if ((p.type == T::descriptor_table_with_static_samplers || p.type == T::push_descriptors_with_static_samplers) &&
        with.ranges) {
      std::vector<host::descriptor_range_with_static_samplers>& kept = l.sampler_ranges[i];
      kept.assign(with.ranges, with.ranges + with.count);
      for (host::descriptor_range_with_static_samplers& r : kept) {
        // Ranges without static samplers keep their values as copied; there is nothing behind them
        // to own.
        if (r.static_samplers == nullptr || r.range.type != host::descriptor_type::sampler) continue;
        l.static_samplers.emplace_back(r.static_samplers, r.static_samplers + r.range.count);
        r.static_samplers = l.static_samplers.back().data();  // a vector's buffer stays where it is as it moves
      }
      with.ranges = kept.data();
    }
  }
  const uint64_t h = next_handle(Kind::layout);
  // The backend gets the caller's array, which is still valid during this call.
  if (gpu_ != nullptr && !gpu_->create_layout(h, count, params)) {
    free_handle(Kind::layout, h);
    return false;
  }
  std::unique_lock<std::shared_mutex> g(lock_);
  layouts_.emplace(h, std::move(l));
  out->handle = h;
  return true;
}

void Device::destroy_pipeline_layout(host::pipeline_layout layout) {
  {
    std::unique_lock<std::shared_mutex> g(lock_);
    if (layouts_.erase(layout.handle) == 0) return;
  }
  if (gpu_ != nullptr) gpu_->destroy_layout(layout.handle);
  free_handle(Kind::layout, layout.handle);
}

// A table handle is (heap index + 1) << 32 | first descriptor.
void Device::get_descriptor_heap_offset(host::descriptor_table table, uint32_t binding, uint32_t array_offset,
                                        host::descriptor_heap* heap, uint32_t* offset) const {
  *heap = {};
  *offset = 0;
  // Undoes table_at: handle 0x200000005 gives index 2, which is the second heap, and first
  // descriptor 5; with binding 3 and array offset 1 the result is offset 9.
  uint64_t index = table.handle >> 32;
  // Index 0 is the null table, and an index above the count names no heap; both leave the null
  // results. The acquiring load makes the entries below the count visible without taking lock_.
  if (index == 0 || index > heap_count_.load(std::memory_order_acquire)) return;
  heap->handle = heap_entry(index - 1).handle;
  *offset = static_cast<uint32_t>(table.handle & 0xFFFFFFFFu) + binding + array_offset;
}

// Searches the heaps in order of creation. 0 stands for a refused query as well as for an unknown
// heap.
uint32_t Device::descriptor_heap_size(uint64_t heap) const {
  if (take_failure(fail_heap_size_queries, heap_size_queries_before_failing) ||
      host_->failures.refuse(Refusable::heap_size))
    return 0;
  const size_t count = heap_count_.load(std::memory_order_acquire);
  for (size_t i = 0; i < count; ++i)
    if (heap_entry(i).handle == heap) return heap_entry(i).descriptors;
  return 0;
}

bool Device::create_timestamp_heap(uint32_t count, uint64_t* heap) {
  if (take_failure(fail_timestamp_heaps, timestamp_heaps_before_failing) ||
      host_->failures.refuse(Refusable::timestamp_heap))
    return false;
  // Uses new_handle directly, so these handles are not recycled; destroy_timestamp_heap
  // accordingly returns none to the free lists.
  const uint64_t h = new_handle();
  if (gpu_ != nullptr && !gpu_->create_timestamp_heap(h, count)) return false;
  std::unique_lock<std::shared_mutex> g(lock_);
  timestamp_heaps_.emplace(h, std::vector<uint64_t>(count, 0));
  *heap = h;
  return true;
}

void Device::write_timestamp(uint64_t heap, uint32_t index) {
  // fetch_add returns the sum before this query, so the step is added once more to include it. If
  // the clock contributes 5000 ticks, a query costs 10 and nothing has elapsed, two writes give
  // 5010 and 5020: later stamps are larger even when the clock stands still.
  const uint64_t ticks = host_->clock.tick_ms.load() * timestamp_ticks_per_ms +
                         gpu_elapsed_.fetch_add(gpu_ticks_per_query.load()) + gpu_ticks_per_query.load();
  std::unique_lock<std::shared_mutex> g(lock_);
  auto it = timestamp_heaps_.find(heap);
  // An unknown heap or an index past its end stores nothing, though the elapsed ticks have already
  // advanced.
  if (it != timestamp_heaps_.end() && index < it->second.size()) it->second[index] = ticks;
}

void Device::resolve_timestamps(uint64_t heap, uint32_t first, uint32_t count, host::resource dest,
                                uint64_t dest_offset) {
  std::unique_lock<std::shared_mutex> g(lock_);
  auto h = timestamp_heaps_.find(heap);
  auto d = resources_.find(dest.handle);
  if (h == timestamp_heaps_.end() || d == resources_.end()) return;
  const std::vector<uint64_t>& stamps = h->second;
  std::vector<uint8_t>& memory = d->second.memory;
  // The tests subtract to avoid wrapping: in a heap of 4 stamps, first 2 with count 2 passes and
  // count 3 is dropped. Stamps take 8 bytes each, so 2 of them at offset 16 need a buffer of 32
  // bytes.
  if (first > stamps.size() || count > stamps.size() - first || dest_offset > memory.size() ||
      uint64_t{count} * 8 > memory.size() - dest_offset)
    return;
  std::memcpy(memory.data() + dest_offset, stamps.data() + first, size_t{count} * 8);
}

void Device::destroy_timestamp_heap(uint64_t heap) {
  {
    std::unique_lock<std::shared_mutex> g(lock_);
    // Erasing an unknown heap does nothing, and the backend is told in either case, after the lock
    // is released.
    timestamp_heaps_.erase(heap);
  }
  if (gpu_ != nullptr) gpu_->destroy_timestamp_heap(heap);
}

host::resource Device::make_resource(const host::resource_desc& desc, const std::string& name) {
  const GameSide game;  // the game's own: never refused at random
  host::resource r;
  // Sets the test's pending failures aside, so that the game's resources neither fail from them
  // nor use them up; they are restored right after the creation.
  int saved = fail_resource_creations.exchange(0);
  create_resource(desc, nullptr, host::usage::undefined, &r, nullptr);
  fail_resource_creations.store(saved);
  if (r.handle == 0) return r;  // refused (a description the GPU backend cannot make)
  // create_resource has released the lock by now, so it can be taken again to add the name.
  std::unique_lock<std::shared_mutex> g(lock_);
  resources_[r.handle].name = name;
  return r;
}

// Shields the creation from the view failure knob as make_resource does for its own. A view that
// cannot be made comes back as handle 0.
host::resource_view Device::make_view(host::resource res, uint32_t usage, const host::resource_view_desc& desc) {
  const GameSide game;
  host::resource_view v;
  int saved = fail_view_creations.exchange(0);
  create_resource_view(res, usage, desc, &v);
  fail_view_creations.store(saved);
  return v;
}

host::resource Device::make_texture(uint32_t width, uint32_t height, uint32_t layers, uint32_t format, uint32_t usage,
                                    const std::string& name) {
  host::resource_desc d;
  d.type = host::resource_type::texture_2d;
  d.texture.width = width;
  d.texture.height = height;
  // The description has 16 bits for this, so layers must not exceed 65535.
  d.texture.depth_or_layers = static_cast<uint16_t>(layers);
  d.texture.format = format;
  d.heap = host::memory_heap::gpu_only;
  d.usage = usage;
  return make_resource(d, name);
}

host::resource Device::make_buffer(uint64_t size, host::memory_heap heap, uint32_t usage, const std::string& name) {
  host::resource_desc d;
  d.type = host::resource_type::buffer;
  d.buffer = {size, 0};
  d.heap = heap;
  d.usage = usage;
  return make_resource(d, name);
}

// Writes the whole range or nothing: 8 bytes at offset 252 of a 256-byte buffer are refused, not
// cut short.
bool Device::write_buffer(host::resource res, uint64_t offset, const void* data, size_t size) {
  std::unique_lock<std::shared_mutex> g(lock_);
  auto it = resources_.find(res.handle);
  uint8_t* bytes = nullptr;
  size_t total = 0;
  if (it == resources_.end() || !buffer_bytes_device_locked(res.handle, it->second, &bytes, &total) || offset > total ||
      size > total - offset)
    return false;
  std::memcpy(bytes + offset, data, size);
  return true;
}

bool Device::read_buffer(host::resource res, uint64_t offset, void* data, size_t size) const {
  // A shared lock is enough for reading, and lets several readers in at once.
  std::shared_lock<std::shared_mutex> g(lock_);
  auto it = resources_.find(res.handle);
  uint8_t* bytes = nullptr;
  size_t total = 0;
  if (it == resources_.end() || !buffer_bytes_device_locked(res.handle, it->second, &bytes, &total) || offset > total ||
      size > total - offset)
    return false;
  std::memcpy(data, bytes + offset, size);
  return true;
}

// ---- Texture contents ----------------------------------------------------------------------

namespace {

// Where a subresource lies in a texture's contents: its offset and size in bytes, and the whole
// size. False for a buffer, a format without a known texel size or a subresource past the last.
bool subresource_place(const host::resource_desc& desc, uint32_t subresource, size_t* offset, size_t* size,
                       size_t* total) {
  const uint32_t texel = Device::texel_bytes(desc.texture.format);
  // A level or layer count of 0 is treated as 1, so a description that leaves them unset still has
  // one subresource.
  const uint32_t levels = desc.texture.levels == 0 ? 1 : desc.texture.levels;
  const uint32_t layers = desc.texture.depth_or_layers == 0 ? 1 : desc.texture.depth_or_layers;
  if (desc.type == host::resource_type::buffer || desc.type == host::resource_type::unknown || texel == 0 ||
      subresource >= levels * layers)
    return false;
  size_t layer_size = 0, mip_offset = 0;
  // Adds up one layer, mip by mip. For 4x4 texels of 4 bytes, 2 levels and 2 layers, the mips take
  // 64 and 16 bytes and a layer 80; subresource 3 is mip 1 of layer 1, at 80 + 64 = 144, with 16
  // bytes out of 160.
  for (uint32_t m = 0; m < levels; ++m) {
    // Halved sides stop at 1, so a 4x1 texture has mips of 4x1, 2x1 and 1x1 texels.
    const size_t w = desc.texture.width >> m != 0 ? desc.texture.width >> m : 1,
                 h = desc.texture.height >> m != 0 ? desc.texture.height >> m : 1;
    if (m == subresource % levels) {
      mip_offset = layer_size;
      *size = w * h * texel;
    }
    layer_size += w * h * texel;
  }
  *offset = layer_size * (subresource / levels) + mip_offset;
  *total = layer_size * layers;
  return true;
}

}  // namespace

// A format not listed gives 0, which makes subresource_place refuse it; a texture's contents can
// be written or read just for the formats named here. Combined depth and stencil formats count as
// a single texel.
uint32_t Device::texel_bytes(uint32_t format) {
  switch (format) {
    case host::fmt::r32g32b32a32_float:
      return 16;
    case host::fmt::r16g16b16a16_typeless:
    case host::fmt::r16g16b16a16_float:
    case host::fmt::r32g8x24_typeless:
    case host::fmt::d32_float_s8x24_uint:
    case host::fmt::r32_float_x8x24_typeless:
      return 8;
    case host::fmt::r11g11b10_float:
    case host::fmt::r8g8b8a8_typeless:
    case host::fmt::r8g8b8a8_unorm:
    case host::fmt::r16g16_float:
    case host::fmt::r32_typeless:
    case host::fmt::d32_float:
    case host::fmt::r32_float:
    case host::fmt::r24g8_typeless:
    case host::fmt::d24_unorm_s8_uint:
    case host::fmt::r24_unorm_x8_typeless:
      return 4;
    case host::fmt::r16_typeless:
    case host::fmt::r16_float:
    case host::fmt::d16_unorm:
    case host::fmt::r16_unorm:
      return 2;
    default:
      return 0;
  }
}

bool Device::write_texture(host::resource res, uint32_t subresource, const void* data, size_t bytes) {
  std::unique_lock<std::shared_mutex> g(lock_);
  auto it = resources_.find(res.handle);
  size_t offset = 0, size = 0, total = 0;
  if (it == resources_.end() || data == nullptr ||
      !subresource_place(it->second.desc, subresource, &offset, &size, &total) || bytes != size)
    return false;
  if (gpu_ != nullptr) {
    g.unlock();  // the upload waits for the device: nothing of the device's records is needed for it
    return gpu_->write_subresource(res.handle, subresource, data, bytes);
  }
  auto& contents = it->second.memory;
  // The first write allocates the whole texture in zeros, so subresources not yet written read as
  // zero.
  if (contents.size() != total) contents.assign(total, 0);
  std::memcpy(contents.data() + offset, data, size);
  return true;
}

std::vector<uint8_t> Device::read_texture(host::resource res, uint32_t subresource) const {
  std::shared_lock<std::shared_mutex> g(lock_);
  auto it = resources_.find(res.handle);
  size_t offset = 0, size = 0, total = 0;
  if (it == resources_.end() || !subresource_place(it->second.desc, subresource, &offset, &size, &total)) return {};
  if (gpu_ != nullptr) {
    g.unlock();  // the download waits for the device: nothing of the device's records is needed for it
    return gpu_->read_subresource(res.handle, subresource);
  }
  const auto& contents = it->second.memory;
  // A texture not written yet has no memory; zeros are returned without allocating, as the record
  // may not change under a shared lock.
  if (contents.size() != total) return std::vector<uint8_t>(size, 0);
  return std::vector<uint8_t>(contents.begin() + static_cast<std::ptrdiff_t>(offset),
                              contents.begin() + static_cast<std::ptrdiff_t>(offset + size));
}

host::descriptor_heap Device::make_descriptor_heap(uint32_t descriptors) {
  std::unique_lock<std::shared_mutex> g(lock_);
  // A relaxed load is enough, because heaps are added under the exclusive lock held here.
  const size_t index = heap_count_.load(std::memory_order_relaxed);
  // When the chunks are full, the caller gets a null heap.
  if (index >= heap_chunk * heap_chunk_count) return {};
#ifdef _WIN32
  const uint64_t h = native_com_.make_descriptor_heap(descriptors);  // a native heap's address, as the host's
#else
  const uint64_t h = 0x7f0000000000ull + 0x10000ull * (index + 1);
#endif
  // Chunks are allocated as needed and stay where they are, so readers without the lock can use
  // older entries while heaps are added.
  std::unique_ptr<DescriptorHeapEntry[]>& chunk = heap_chunks_[index / heap_chunk];
  if (chunk == nullptr) chunk = std::make_unique<DescriptorHeapEntry[]>(heap_chunk);
  chunk[index % heap_chunk] = {h, descriptors};
  // Published last, with release order: a reader that sees the new count also sees the entry
  // written above it.
  heap_count_.store(index + 1, std::memory_order_release);
  return {h};
}

// Builds the handle that get_descriptor_heap_offset takes apart: offset 5 in the second heap gives
// 0x200000005. The offset is not compared with the heap's size; an unknown heap gives the null
// table.
host::descriptor_table Device::table_at(host::descriptor_heap heap, uint32_t offset) const {
  const size_t count = heap_count_.load(std::memory_order_acquire);
  for (size_t i = 0; i < count; ++i)
    if (heap_entry(i).handle == heap.handle) return {((i + 1) << 32) | offset};
  return {};
}

host::pipeline Device::game_create_pipeline(host::pipeline_layout layout, uint32_t count,
                                            const host::pipeline_subobject* subobjects) {
  host::pipeline p;
  {
    // The braces end the game's scope before the event fires, so whatever the event's handlers
    // create is not taken for the game's own.
    const GameSide game;
    create_pipeline(layout, count, subobjects, &p);
  }
  host_->fire<host::event::init_pipeline>(static_cast<host::device*>(this), layout, count, subobjects, p);
  return p;
}

host::pipeline Device::game_create_shader_pipeline(host::pipeline_subobject_type stage,
                                                   const std::vector<uint8_t>& code, host::pipeline_layout layout) {
  // Both descriptions live on the stack and point into the caller's code, so an event handler that
  // wants the code later must copy it.
  host::shader_desc sd;
  sd.code = code.data();
  sd.code_size = code.size();
  host::pipeline_subobject so;
  so.type = stage;
  so.count = 1;
  so.data = &sd;
  return game_create_pipeline(layout, 1, &so);
}

void Device::game_destroy_pipeline(host::pipeline p) {
  // Fired before the destruction, so handlers can still look up the pipeline and its code.
  host_->fire<host::event::destroy_pipeline>(static_cast<host::device*>(this), p);
  destroy_pipeline(p);
}

host::pipeline_layout Device::game_create_pipeline_layout(uint32_t count, const host::pipeline_layout_param* params) {
  host::pipeline_layout l;
  {
    const GameSide game;
    create_pipeline_layout(count, params, &l);
  }
  host_->fire<host::event::init_pipeline_layout>(static_cast<host::device*>(this), count, params, l);
  return l;
}

void Device::game_destroy_pipeline_layout(host::pipeline_layout layout) {
  // The layout is still on record while handlers run; its handle can be reused once the next line
  // has finished.
  host_->fire<host::event::destroy_pipeline_layout>(static_cast<host::device*>(this), layout);
  destroy_pipeline_layout(layout);
}

// Fires the event and stores nothing: the device keeps no descriptor contents, so a handler that
// needs them must take them from the updates.
void Device::game_update_descriptors(uint32_t count, const host::descriptor_table_update* updates) {
  host_->fire<host::event::update_descriptor_tables>(static_cast<host::device*>(this), count, updates);
}

void Device::game_copy_descriptors(uint32_t count, const host::descriptor_table_copy* copies) {
  host_->fire<host::event::copy_descriptor_tables>(static_cast<host::device*>(this), count, copies);
}

void Device::game_destroy_resource(host::resource res) {
  // Handlers run while the description and contents can still be read.
  host_->fire<host::event::destroy_resource>(static_cast<host::device*>(this), res);
  destroy_resource(res);
}

bool Device::resource_exists(host::resource res) const {
  std::unique_lock<std::shared_mutex> g(lock_);
  return resources_.count(res.handle) != 0;
}
// An unknown resource gives 0, which cannot be told from a state whose value is 0; resource_exists
// settles it.
uint32_t Device::initial_state_of(host::resource res) const {
  std::shared_lock<std::shared_mutex> g(lock_);
  auto it = resources_.find(res.handle);
  return it == resources_.end() ? 0 : it->second.initial_state;
}
bool Device::view_exists(host::resource_view view) const {
  std::unique_lock<std::shared_mutex> g(lock_);
  return views_.count(view.handle) != 0;
}
bool Device::pipeline_exists(host::pipeline p) const {
  std::unique_lock<std::shared_mutex> g(lock_);
  return pipelines_.count(p.handle) != 0;
}
bool Device::layout_exists(host::pipeline_layout l) const {
  std::unique_lock<std::shared_mutex> g(lock_);
  return layouts_.count(l.handle) != 0;
}

// If a stage was given more than once, the first entry wins. Empty code means an unknown pipeline,
// a stage it lacks or a shader without code.
std::vector<uint8_t> Device::pipeline_code(host::pipeline p, host::pipeline_subobject_type stage) const {
  std::unique_lock<std::shared_mutex> g(lock_);
  auto it = pipelines_.find(p.handle);
  if (it == pipelines_.end()) return {};
  for (const auto& [s, code] : it->second.shaders)
    if (s == stage) return code;
  return {};
}

// The parameters are copies, but their range pointers lead into the layout's record and end with
// it, so the layout must outlive their use.
std::vector<host::pipeline_layout_param> Device::layout_params(host::pipeline_layout l) const {
  std::shared_lock<std::shared_mutex> g(lock_);
  auto it = layouts_.find(l.handle);
  return it == layouts_.end() ? std::vector<host::pipeline_layout_param>{} : it->second.params;
}

// Counts the records at this moment, the game's and the add-on's together; a test for leaks
// compares the figure before and after. The counts below work alike.
size_t Device::live_resources() const {
  std::unique_lock<std::shared_mutex> g(lock_);
  return resources_.size();
}
size_t Device::live_views() const {
  std::unique_lock<std::shared_mutex> g(lock_);
  return views_.size();
}
size_t Device::live_pipelines() const {
  std::unique_lock<std::shared_mutex> g(lock_);
  return pipelines_.size();
}
size_t Device::live_layouts() const {
  std::unique_lock<std::shared_mutex> g(lock_);
  return layouts_.size();
}
size_t Device::live_timestamp_heaps() const {
  std::unique_lock<std::shared_mutex> g(lock_);
  return timestamp_heaps_.size();
}

}  // namespace sim
