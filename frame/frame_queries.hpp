// What a command list has bound, asked of the tracking data and the device, and reading a
// constant buffer's rows on the CPU.
//
// Contract:
// - Called on the thread of the list's event (draw, dispatch, injection), usually with the
//   list's lock held; they take only the pipelines lock and ask the host.
// - Graphics walks use the bound-tables entry keyed by all graphics stages (0xDF); compute walks
//   the first entry whose mask includes the compute stage (0x20), and stop there.
// - Anything missing (no tracking data, no such binding, an index past the tables, an empty
//   table, a failed host call) gives the empty answer: {0, 0, all ones} or resource 0.
// - ReadConstantRows relies on the game writing its per-draw constants into upload memory before
//   it records the draw: what it reads is what the draw will see.
#pragma once

#include <cstdint>

#include "frame/frame_command_list.hpp"
#include "platform/host_api.hpp"

namespace frame {

host::buffer_range graphics_cb(host::command_list* list, uint32_t reg);
host::buffer_range compute_cb(host::command_list* list, uint32_t reg);
host::resource graphics_srv_resource(host::command_list* list, uint32_t reg);
host::resource compute_srv_resource(host::command_list* list, uint32_t reg);
host::resource compute_uav_resource(host::command_list* list, uint32_t reg);

// Copies `rows` float4 rows of a constant buffer in upload memory (CPU-to-GPU heap) to `out`.
// False, with `out` untouched, for buffer 0, another heap, a buffer shorter than offset + 16 x
// rows, or a failed map.
bool ReadConstantRows(host::device* device, const host::buffer_range& range, uint32_t rows, float4* out);

// The format in which a depth format is read as a texture: 19/20/21 -> 21, 39/40/41 -> 41,
// 44/45/46 -> 46, 53/55/56 -> 56; any other -> 0.
uint32_t depth_read_format(uint32_t format);

}  // namespace frame
