// What a described draw or dispatch shows of its bind point: the pushed descriptors, every
// descriptor of its bound tables, and for the chosen passes the contents of their constant
// buffers.
//
// Contract (the caller holds the capture lock; functions take the pipelines lock inside it,
// briefly, for the layout's copy):
// - An unknown layout gives no table lines; a device without a descriptor tracker gives "?" for
//   every table descriptor; a descriptor whose description fails is "untracked".
// - A table range of more than 24 registers is one "large table, skipped" line.
// - Constant buffers are read only from memory the processor can map (upload, read-back,
//   processor-only heaps), at most 4096 bytes per range, never past the buffer's end, and each
//   (buffer, offset) once per capture; GPU-only memory is reported and never mapped.
#pragma once

#include <cstdint>
#include <string>

#include "capture/capture_state.hpp"
#include "capture/capture_text.hpp"
#include "platform/host_api.hpp"

namespace capture {

inline constexpr uint32_t largest_listed_range = 24;  // registers of a table range listed one by one
inline constexpr uint64_t largest_dump = 4096;        // bytes of a constant-buffer range dumped at most

// Appends the resource lines of the bind point to the list's text; with_contents also dumps the
// constant buffers (a sun-shadow-map view among the descriptors turns it on).
void write_resource_lines_capture_locked(CaptureModule& c, host::device* device, CaptureList& list, int bind_point,
                                         bool with_contents);

// The description of a pushed descriptor ("t%u space%u (root): ..."), empty for other types or an
// empty push; `pushed_buffer` takes a pushed constant buffer's range.
Piece describe_push_capture_locked(CaptureModule& c, host::device* device, uint32_t reg, uint32_t space,
                                   const host::descriptor_table_update& update, host::buffer_range* pushed_buffer);

}  // namespace capture
