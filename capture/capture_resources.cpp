#include "capture/capture_resources.hpp"

#include <algorithm>
#include <cstring>

#include "tracking/tracking_descriptors.hpp"
#include "tracking/tracking_pipelines.hpp"

namespace capture {
namespace {

using host::descriptor_type;

char letter_of(descriptor_type type) {
  switch (type) {
    case descriptor_type::constant_buffer:
      return 'b';
    case descriptor_type::unordered_access_view:
    case descriptor_type::buffer_unordered_access_view:
      return 'u';
    default:
      return 't';
  }
}

// A constant buffer's description: the buffer's, then its range.
Piece describe_buffer_range_capture_locked(CaptureModule& c, host::device* device, const host::buffer_range& range) {
  Piece d = describe_resource_capture_locked(c, device, range.buffer);
  if (range.buffer.handle == 0) return d;
  Piece suffix;
  suffix.format(" +%llu size %llu", static_cast<unsigned long long>(range.offset),
                static_cast<unsigned long long>(range.size));
  d.append(suffix.c_str());
  return d;
}

bool is_sun_shadow_map_view(host::device* device, host::resource_view view) {
  if (view.handle == 0) return false;
  const host::resource res = device->resource_of(view);
  if (res.handle == 0) return false;
  return has_sun_shadow_map_shape(device->resource_desc_of(res));
}

bool processor_can_read(host::memory_heap heap) {
  return heap == host::memory_heap::cpu_to_gpu || heap == host::memory_heap::gpu_to_cpu ||
         heap == host::memory_heap::cpu_only;
}

// The contents of one named constant-buffer range.
void dump_contents_capture_locked(CaptureModule& c, host::device* device, const char* name,
                                  const host::buffer_range& range, std::string* out) {
  if (range.buffer.handle == 0) return;
  const int number = resource_number_capture_locked(c, range.buffer);
  const auto offset = static_cast<unsigned long long>(range.offset);
  if (!c.buffers_dumped.emplace(range.buffer.handle, range.offset).second) {
    append_line(out, "   CB %s R%d+%llu: (contents written above)\n", name, number, offset);
    return;
  }
  const host::resource_desc desc = device->resource_desc_of(range.buffer);
  if (!processor_can_read(desc.heap)) {
    append_line(out, "   CB %s R%d+%llu: GPU memory (heap %d), not readable\n", name, number, offset,
                static_cast<int>(desc.heap));
    return;
  }
  if (desc.type != host::resource_type::buffer || range.offset >= desc.buffer.size) return;
  const uint64_t bytes = std::min({desc.buffer.size - range.offset, range.size, largest_dump}) & ~uint64_t{15};
  void* data = nullptr;
  const bool mapped =
      bytes == 0 || device->map_buffer_region(range.buffer, range.offset, bytes, host::map_access::read_only, &data);
  if (!mapped || (bytes != 0 && data == nullptr)) {
    if (mapped) device->unmap_buffer_region(range.buffer);
    append_line(out, "   CB %s R%d+%llu: map failed\n", name, number, offset);
    return;
  }
  append_line(out, "   CB %s R%d+%llu (%llu bytes):\n", name, number, offset, static_cast<unsigned long long>(bytes));
  const auto* bytes_in = static_cast<const unsigned char*>(data);
  for (uint64_t row = 0; row < bytes / 16; ++row) {
    float v[4];
    std::memcpy(v, bytes_in + row * 16, sizeof(v));
    append_line(out, "    [%3llu] %.7g %.7g %.7g %.7g\n", static_cast<unsigned long long>(row), v[0], v[1], v[2], v[3]);
  }
  if (bytes != 0) device->unmap_buffer_region(range.buffer);
}

// One descriptor of a bound table: its description, "?" without a tracker, "untracked" when
// describing it fails.
Piece describe_table_descriptor_capture_locked(CaptureModule& c, host::device* device,
                                               tracking::DescriptorTracker* tracker, host::descriptor_table table,
                                               const host::descriptor_range& range, uint32_t k, bool* sun_shadow_map) {
  if (tracker == nullptr) return Piece("?");
  try {
    host::descriptor_heap heap;
    uint32_t offset = 0;
    device->get_descriptor_heap_offset(table, range.binding + k, 0, &heap, &offset);
    if (range.type == descriptor_type::constant_buffer) {
      const host::buffer_range b = tracking::descriptor_buffer_range(tracker, heap, offset);
      c.table_buffers_scratch.push_back(TableBuffer{range.dx_register_index + k, b});
      return describe_buffer_range_capture_locked(c, device, b);
    }
    const host::resource_view view = tracking::descriptor_view(tracker, heap, offset);
    Piece d = describe_view_capture_locked(c, device, view);
    if (is_sun_shadow_map_view(device, view)) {
      d.append("   <-- SUN SHADOW MAP");
      *sun_shadow_map = true;
    }
    return d;
  } catch (...) {
    return Piece("untracked");
  }
}

}  // namespace

void write_resource_lines_capture_locked(CaptureModule& c, host::device* device, CaptureList& list, int bind_point,
                                         bool with_contents) {
  BindPoint& p = list.points[bind_point];
  std::string* out = &list.text;
  tracking::DescriptorTracker* tracker = tracking::tracker_of(device);
  tracking::layout_of(host::pipeline_layout{p.layout}, &c.layout_scratch);
  const std::vector<tracking::LayoutParam>& params = c.layout_scratch;

  for (size_t i = 0; i < p.root_texts.size(); ++i)
    if (!p.root_texts[i].empty()) append_line(out, "   p%zu %s\n", i, p.root_texts[i].c_str());

  c.table_buffers_scratch.clear();
  const size_t tables = std::min(p.tables.size(), params.size());
  for (size_t i = 0; i < tables; ++i) {
    const host::descriptor_table table{p.tables[i]};
    if (table.handle == 0) continue;
    for (const host::descriptor_range& range : params[i].ranges) {
      if (range.type == descriptor_type::sampler) continue;
      const char letter = letter_of(range.type);
      if (range.count > largest_listed_range) {
        append_line(out, "   p%zu %c%u space%u x%u (large table, skipped)\n", i, letter, range.dx_register_index,
                    range.dx_register_space, range.count);
        continue;
      }
      for (uint32_t k = 0; k < range.count; ++k) {
        bool sun_shadow_map = false;
        const Piece d = describe_table_descriptor_capture_locked(c, device, tracker, table, range, k, &sun_shadow_map);
        with_contents = with_contents || sun_shadow_map;
        append_line(out, "   p%zu %c%u space%u: %s\n", i, letter, range.dx_register_index + k, range.dx_register_space,
                    d.c_str());
      }
    }
  }

  if (!with_contents) return;
  for (size_t i = 0; i < p.root_buffers.size(); ++i) {
    Piece name;
    name.format("p%zu (root)", i);
    dump_contents_capture_locked(c, device, name.c_str(), p.root_buffers[i], out);
  }
  for (const TableBuffer& b : c.table_buffers_scratch) {
    Piece name;
    name.format("b%u", b.reg);
    dump_contents_capture_locked(c, device, name.c_str(), b.range, out);
  }
}

Piece describe_push_capture_locked(CaptureModule& c, host::device* device, uint32_t reg, uint32_t space,
                                   const host::descriptor_table_update& update, host::buffer_range* pushed_buffer) {
  Piece d;
  if (update.count == 0 || update.descriptors == nullptr) return d;
  switch (update.type) {
    case descriptor_type::shader_resource_view:
    case descriptor_type::buffer_shader_resource_view:
    case descriptor_type::unordered_access_view:
    case descriptor_type::buffer_unordered_access_view: {
      const char letter = letter_of(update.type);
      const Piece view =
          describe_view_capture_locked(c, device, static_cast<const host::resource_view*>(update.descriptors)[0]);
      d.format("%c%u space%u (root): %s", letter, reg, space, view.c_str());
      return d;
    }
    case descriptor_type::constant_buffer: {
      const host::buffer_range& range = static_cast<const host::buffer_range*>(update.descriptors)[0];
      *pushed_buffer = range;
      const Piece buffer = describe_resource_capture_locked(c, device, range.buffer);
      d.format("b%u space%u (root): %s +%llu size %llu", reg, space, buffer.c_str(),
               static_cast<unsigned long long>(range.offset), static_cast<unsigned long long>(range.size));
      return d;
    }
    default:
      return d;
  }
}

}  // namespace capture
