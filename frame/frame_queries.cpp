#include "frame/frame_queries.hpp"

#include <cstring>

#include "tracking/tracking_bound_tables.hpp"
#include "tracking/tracking_descriptors.hpp"
#include "tracking/tracking_pipelines.hpp"

namespace frame {
namespace {

enum class Wanted { constant_buffer, shader_resource, unordered_access };

// Where a register's descriptor lies in the heap, as the list's bound tables say.
struct Located {
  host::device* device = nullptr;
  tracking::DescriptorTracker* tracker = nullptr;
  host::descriptor_heap heap;
  uint32_t index = 0;
};

const tracking::BoundEntry* entry_for(const tracking::BoundTables& bound, bool compute) {
  if (!compute) return bound.find(host::stage::all_graphics);
  for (const tracking::BoundEntry& e : bound.entries)
    if ((e.stages & host::stage::compute) != 0) return &e;
  return nullptr;
}

bool locate(host::command_list* list, bool compute, Wanted wanted, uint32_t reg, Located* out) {
  if (list == nullptr) return false;
  const tracking::BoundTables* bound = tracking::bound_tables_of(list);
  if (bound == nullptr) return false;
  const tracking::BoundEntry* entry = entry_for(*bound, compute);
  if (entry == nullptr) return false;
  tracking::TableSlot slot;
  bool found = false;
  switch (wanted) {
    case Wanted::constant_buffer:
      found = tracking::find_constant_buffer_slot(entry->layout, reg, &slot);
      break;
    case Wanted::shader_resource:
      found = tracking::find_shader_resource_slot(entry->layout, reg, &slot);
      break;
    case Wanted::unordered_access:
      found = tracking::find_unordered_access_slot(entry->layout, reg, &slot);
      break;
  }
  if (!found || slot.param_index >= entry->tables.size()) return false;
  const host::descriptor_table table = entry->tables[slot.param_index];
  if (table.handle == 0) return false;
  out->device = list->get_device();
  if (out->device == nullptr) return false;
  out->tracker = tracking::tracker_of(out->device);
  if (out->tracker == nullptr) return false;
  out->device->get_descriptor_heap_offset(table, slot.offset, 0, &out->heap, &out->index);
  return out->heap.handle != 0;
}

host::buffer_range cb_at(host::command_list* list, bool compute, uint32_t reg) {
  Located at;
  if (!locate(list, compute, Wanted::constant_buffer, reg, &at)) return host::buffer_range{};
  return tracking::descriptor_buffer_range(at.tracker, at.heap, at.index);
}

host::resource resource_at(host::command_list* list, bool compute, Wanted wanted, uint32_t reg) {
  Located at;
  if (!locate(list, compute, wanted, reg, &at)) return host::resource{};
  const host::resource_view view = tracking::descriptor_view(at.tracker, at.heap, at.index);
  if (view.handle == 0) return host::resource{};
  return at.device->resource_of(view);
}

}  // namespace

host::buffer_range graphics_cb(host::command_list* list, uint32_t reg) { return cb_at(list, false, reg); }
host::buffer_range compute_cb(host::command_list* list, uint32_t reg) { return cb_at(list, true, reg); }

host::resource graphics_srv_resource(host::command_list* list, uint32_t reg) {
  return resource_at(list, false, Wanted::shader_resource, reg);
}
host::resource compute_srv_resource(host::command_list* list, uint32_t reg) {
  return resource_at(list, true, Wanted::shader_resource, reg);
}
host::resource compute_uav_resource(host::command_list* list, uint32_t reg) {
  return resource_at(list, true, Wanted::unordered_access, reg);
}

bool ReadConstantRows(host::device* device, const host::buffer_range& range, uint32_t rows, float4* out) {
  if (device == nullptr || range.buffer.handle == 0 || out == nullptr) return false;
  const host::resource_desc d = device->resource_desc_of(range.buffer);
  // Memory the CPU writes and the GPU reads: upload memory, or Direct3D 12's GPU upload heap.
  if (d.type != host::resource_type::buffer ||
      (d.heap != host::memory_heap::upload && d.heap != host::memory_heap::gpu_upload))
    return false;
  const uint64_t bytes = uint64_t{16} * rows;
  if (d.buffer.size < range.offset || d.buffer.size - range.offset < bytes) return false;
  void* data = nullptr;
  if (!device->map_buffer_region(range.buffer, range.offset, bytes, host::map_access::read_only, &data)) return false;
  if (data == nullptr) {
    device->unmap_buffer_region(range.buffer);
    return false;
  }
  std::memcpy(out, data, bytes);
  device->unmap_buffer_region(range.buffer);
  return true;
}

uint32_t depth_read_format(uint32_t format) {
  switch (format) {
    case 19:
    case 20:
    case 21:
      return 21;
    case 39:
    case 40:
    case 41:
      return 41;
    case 44:
    case 45:
    case 46:
      return 46;
    case 53:
    case 55:
    case 56:
      return 56;
    default:
      return 0;
  }
}

}  // namespace frame
