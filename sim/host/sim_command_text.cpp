/*
 * Renders recorded commands as short one-line texts, so that a whole sequence can be compared as
 * strings. command_texts calls command_text for each command, which picks a format by kind and
 * reads just the fields that kind fills. Handles go through name_of, so a caller's HandleNames can
 * replace raw values with readable names. The code keeps no state, and the exact wording and
 * spacing matter to whoever compares the lines.
 */
#include "sim/host/sim_command_text.hpp"

#include <cinttypes>
#include <cstdio>

namespace sim {
namespace {

std::string hex(uint64_t v) {
  // The longest result is 0x, sixteen digits and the terminator, 19 characters in all, so 24 is
  // enough.
  char text[24];
  std::snprintf(text, sizeof(text), "0x%" PRIX64, v);
  return text;
}

// Zero is answered before the lookup, so a name given to handle 0 is not used. A handle without a
// name appears in hex: 255 gives 0xFF.
std::string name_of(uint64_t handle, const HandleNames& names) {
  if (handle == 0) return "none";
  auto it = names.find(handle);
  return it == names.end() ? hex(handle) : it->second;
}

// UINT64_MAX stands for the whole rest of the buffer and would be unreadable as a number.
std::string size_text(uint64_t size) { return size == UINT64_MAX ? "all" : std::to_string(size); }

const char* type_text(host::descriptor_type t) {
  switch (t) {
    case host::descriptor_type::sampler:
      return "sampler";
    case host::descriptor_type::sampler_with_resource_view:
      return "sampler+view";
    case host::descriptor_type::shader_resource_view:
      return "srv";
    case host::descriptor_type::unordered_access_view:
      return "uav";
    case host::descriptor_type::buffer_shader_resource_view:
      return "buffer-srv";
    case host::descriptor_type::buffer_unordered_access_view:
      return "buffer-uav";
    case host::descriptor_type::constant_buffer:
      return "cbv";
    case host::descriptor_type::shader_storage_buffer:
      return "storage";
    default:
      return "other";
  }
}

// The handles of a command, each with a space before it.
std::string handle_list(const std::vector<uint64_t>& handles, const HandleNames& names) {
  // Because each space comes before its handle, the result can follow a word directly, and an
  // empty list adds nothing: a target bind without colour or depth views reads "targets depth
  // none".
  std::string s;
  for (uint64_t h : handles) {
    s += ' ';
    s += name_of(h, names);
  }
  return s;
}

}  // namespace

// by_addon and refused do not show in the text, so a refused dispatch reads like one that was
// accepted; check those fields on the Command itself.
std::string command_text(const Command& c, const HandleNames& names) {
  // Built by appending only: GCC 12 warns falsely (-Wrestrict) about a text literal added to a
  // std::string temporary at -O2.
  std::string s;
  // Appends its arguments from left to right. Each must be text already, which is why numbers pass
  // through num or hex first.
  auto add = [&s](const auto&... parts) { (s.append(parts), ...); };
  auto num = [](uint64_t v) { return std::to_string(v); };
  // There is no default case: a kind without its own case would give an empty line.
  switch (c.kind) {
    case CommandKind::barrier:
      s = "barrier";
      // Needs two values for each handle. For A and B with values {1, 2, 4, 8} the line is
      // "barrier A 0x1>0x4, B 0x2>0x8".
      for (size_t i = 0; i < c.handles.size(); ++i)
        add(i == 0 ? " " : ", ", name_of(c.handles[i], names), " ", hex(c.values[i]), ">",
            hex(c.values[c.handles.size() + i]));
      break;
    case CommandKind::bind_pipeline:
      add("bind ", hex(c.stages), " ", name_of(c.pipeline, names));
      break;
    case CommandKind::push_constants:
      add("constants ", hex(c.stages), " ", name_of(c.layout, names), " p", num(c.param), " first ", num(c.first), ":");
      for (uint32_t v : c.values) add(" ", hex(v));
      break;
    case CommandKind::push_descriptors:
      add("push ", hex(c.stages), " ", name_of(c.layout, names), " p", num(c.param), " ", type_text(c.descriptor_type));
      if (c.first != 0) add(" at ", num(c.first));
      // Only one of ranges and handles is filled for a push, so one of these two steps adds
      // nothing. A constant buffer B at offset 256 with no size limit ends in "cbv B+256:all".
      for (const host::buffer_range& r : c.ranges)
        add(" ", name_of(r.buffer.handle, names), "+", num(r.offset), ":", size_text(r.size));
      add(handle_list(c.handles, names));
      break;
    case CommandKind::bind_descriptor_tables:
      add("tables ", hex(c.stages), " ", name_of(c.layout, names), " first ", num(c.first), ":",
          handle_list(c.handles, names));
      break;
    case CommandKind::dispatch:
      add("dispatch ", num(c.x), " ", num(c.y), " ", num(c.z));
      break;
    case CommandKind::draw:
      add("draw ", num(c.x));
      break;
    case CommandKind::draw_indexed:
      add("draw_indexed ", num(c.x));
      break;
    case CommandKind::copy_resource:
      add("copy ", name_of(c.source, names), " > ", name_of(c.dest, names));
      break;
    case CommandKind::copy_buffer_region:
      add("copy ", name_of(c.source, names), "+", num(c.source_offset), " > ", name_of(c.dest, names), "+",
          num(c.dest_offset), " ", size_text(c.size));
      break;
    case CommandKind::copy_texture_region:
      // Brackets mark a subresource index and a plus sign marks a byte offset into a buffer. Boxes
      // are not written, so copies of different regions can give equal lines.
      add("copy_texture ", name_of(c.source, names), "[", num(c.source_offset), "] > ", name_of(c.dest, names), "[",
          num(c.dest_offset), "]");
      break;
    case CommandKind::copy_texture_to_buffer:
      add("copy_to_buffer ", name_of(c.source, names), "[", num(c.source_offset), "] > ", name_of(c.dest, names), "+",
          num(c.dest_offset), " rows of ", num(c.x));
      break;
    case CommandKind::begin_debug_event:
      add("begin_event \"", c.label, "\"", c.has_color ? " colour" : "");
      break;
    case CommandKind::end_debug_event:
      s = "end_event";
      break;
    case CommandKind::end_query:
      add("timestamp ", name_of(c.source, names), " ", num(c.first));
      break;
    case CommandKind::resolve_query_data:
      add("resolve ", name_of(c.source, names), " ", num(c.first), " ", num(c.count), " > ", name_of(c.dest, names),
          "+", num(c.dest_offset));
      break;
    case CommandKind::bind_render_targets:
      add("targets", handle_list(c.handles, names), " depth ", name_of(c.dest, names));
      break;
    case CommandKind::begin_render_pass:
      add("render_pass", handle_list(c.handles, names), " depth ", name_of(c.dest, names));
      break;
    case CommandKind::bind_viewports:
      s = "viewports";
      break;
  }
  return s;
}

std::vector<std::string> command_texts(const std::vector<Command>& commands, const HandleNames& names) {
  std::vector<std::string> out;
  out.reserve(commands.size());
  // Keeps the order, so line i describes commands[i].
  for (const Command& c : commands) out.push_back(command_text(c, names));
  return out;
}

}  // namespace sim
