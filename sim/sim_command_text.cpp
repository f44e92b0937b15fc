#include "sim/sim_command_text.hpp"

#include <cinttypes>
#include <cstdio>

namespace sim {
namespace {

std::string hex(uint64_t v) {
  char text[24];
  std::snprintf(text, sizeof(text), "0x%" PRIX64, v);
  return text;
}

std::string name_of(uint64_t handle, const HandleNames& names) {
  if (handle == 0) return "none";
  auto it = names.find(handle);
  return it == names.end() ? hex(handle) : it->second;
}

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
  std::string s;
  for (uint64_t h : handles) s += " " + name_of(h, names);
  return s;
}

}  // namespace

std::string command_text(const Command& c, const HandleNames& names) {
  switch (c.kind) {
    case CommandKind::barrier: {
      std::string s = "barrier";
      for (size_t i = 0; i < c.handles.size(); ++i) {
        s += i == 0 ? " " : ", ";
        s += name_of(c.handles[i], names) + " " + hex(c.values[i]) + ">" + hex(c.values[c.handles.size() + i]);
      }
      return s;
    }
    case CommandKind::bind_pipeline:
      return "bind " + hex(c.stages) + " " + name_of(c.pipeline, names);
    case CommandKind::push_constants: {
      std::string s = "constants " + hex(c.stages) + " " + name_of(c.layout, names) + " p" + std::to_string(c.param) +
                      " first " + std::to_string(c.first) + ":";
      for (uint32_t v : c.values) s += " " + hex(v);
      return s;
    }
    case CommandKind::push_descriptors: {
      std::string s = "push " + hex(c.stages) + " " + name_of(c.layout, names) + " p" + std::to_string(c.param) + " " +
                      type_text(c.descriptor_type);
      if (c.first != 0) s += " at " + std::to_string(c.first);
      for (const host::buffer_range& r : c.ranges)
        s += " " + name_of(r.buffer.handle, names) + "+" + std::to_string(r.offset) + ":" + size_text(r.size);
      return s + handle_list(c.handles, names);
    }
    case CommandKind::bind_descriptor_tables:
      return "tables " + hex(c.stages) + " " + name_of(c.layout, names) + " first " + std::to_string(c.first) + ":" +
             handle_list(c.handles, names);
    case CommandKind::dispatch:
      return "dispatch " + std::to_string(c.x) + " " + std::to_string(c.y) + " " + std::to_string(c.z);
    case CommandKind::draw:
      return "draw " + std::to_string(c.x);
    case CommandKind::draw_indexed:
      return "draw_indexed " + std::to_string(c.x);
    case CommandKind::copy_resource:
      return "copy " + name_of(c.source, names) + " > " + name_of(c.dest, names);
    case CommandKind::copy_buffer_region:
      return "copy " + name_of(c.source, names) + "+" + std::to_string(c.source_offset) + " > " +
             name_of(c.dest, names) + "+" + std::to_string(c.dest_offset) + " " + size_text(c.size);
    case CommandKind::copy_texture_region:
      return "copy_texture " + name_of(c.source, names) + "[" + std::to_string(c.source_offset) + "] > " +
             name_of(c.dest, names) + "[" + std::to_string(c.dest_offset) + "]";
    case CommandKind::begin_debug_event:
      return "begin_event \"" + c.label + "\"" + (c.has_color ? " colour" : "");
    case CommandKind::end_debug_event:
      return "end_event";
    case CommandKind::end_query:
      return "timestamp " + name_of(c.source, names) + " " + std::to_string(c.first);
    case CommandKind::resolve_query_data:
      return "resolve " + name_of(c.source, names) + " " + std::to_string(c.first) + " " + std::to_string(c.count) +
             " > " + name_of(c.dest, names) + "+" + std::to_string(c.dest_offset);
    case CommandKind::bind_render_targets:
      return "targets" + handle_list(c.handles, names) + " depth " + name_of(c.dest, names);
    case CommandKind::begin_render_pass:
      return "render_pass" + handle_list(c.handles, names) + " depth " + name_of(c.dest, names);
    case CommandKind::bind_viewports:
      return "viewports";
  }
  return "unknown";
}

std::vector<std::string> command_texts(const std::vector<Command>& commands, const HandleNames& names) {
  std::vector<std::string> out;
  out.reserve(commands.size());
  for (const Command& c : commands) out.push_back(command_text(c, names));
  return out;
}

}  // namespace sim
