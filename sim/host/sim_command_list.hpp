// The simulated command list and queue. Commands the add-on records through the host interface
// are kept for tests to read back (by_addon true); game-side calls (game_*) fire the host's
// events first and are then kept too, unless a handler asked to skip them. The native timestamp
// queries run as they are recorded: a query takes the simulated GPU's time, a resolve writes the
// heap's times into the destination buffer (see Device::write_timestamp). sim_command_text.hpp
// turns a recorded sequence into lines for tests to compare.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "platform/d3d12_native.hpp"
#include "platform/host_api.hpp"
#include "sim/host/sim_defaults.hpp"
#include "sim/host/sim_objects.hpp"
#ifdef _WIN32
#include "sim/host/sim_native_win32.hpp"
#endif

namespace sim {

class Device;
class Host;

enum class CommandKind {
  barrier,
  bind_pipeline,
  push_constants,
  push_descriptors,
  bind_descriptor_tables,
  dispatch,
  draw,
  draw_indexed,
  copy_resource,
  copy_buffer_region,
  copy_texture_region,
  begin_debug_event,
  end_debug_event,
  end_query,
  resolve_query_data,
  bind_render_targets,
  begin_render_pass,
  bind_viewports,
  copy_texture_to_buffer
};

struct Command {
  CommandKind kind;
  bool by_addon = false;  // recorded by the add-on (not by the game)
  uint32_t stages = 0;    // binds and pushes
  uint64_t pipeline = 0;
  uint64_t layout = 0;
  uint32_t param = 0, first = 0, count = 0;  // pushes and table bindings
  host::descriptor_type descriptor_type = host::descriptor_type::sampler;
  std::vector<uint64_t> handles;           // resources of a barrier, views or tables bound
  std::vector<host::buffer_range> ranges;  // constant buffers pushed
  std::vector<uint32_t> values;            // push constants; barrier old states then new states
  uint32_t x = 0, y = 0, z = 0;            // dispatch groups, draw counts; into a buffer: row length, rows
  uint64_t source = 0, dest = 0;           // copies
  // Texture copies: the subresources in the offsets (into a buffer: the buffer's offset).
  uint64_t source_offset = 0, dest_offset = 0, size = 0;
  bool has_source_box = false;       // texture region copies: a source box was given
  bool has_dest_box = false;         // texture region copies: a destination box was given
  host::subresource_box source_box;  // texture region copies
  host::subresource_box dest_box;    // texture region copies
  std::string label;                 // debug events
  bool has_color = false;            // a debug event given a colour
  bool refused = false;              // an add-on's dispatch refused: a parameter it may read was not set
};

// Which parameters of the compute root were set since its layout was bound, by the rules of
// sim_bound_state.hpp (its apply is there).
struct ComputeParamsSet {
  static constexpr uint32_t followed = 64;  // parameters past these are not followed
  uint64_t layout = 0;                      // the compute root's layout (0: none bound yet)
  uint64_t set = 0;                         // bit i: parameter i set since `layout` was bound
  uint64_t pipeline = 0;                    // the pipeline slot

  // Applies one recorded command (commands that bind nothing change nothing).
  void apply(const Command& command);
};

class CommandList final : public CommandListDefaults, public d3d12_native::sim_native_command_list {
 public:
  CommandList(Host* host, Device* device) : host_(host), device_(device) {}

  // host::command_list (what the simulation models; every other method answers as CommandListDefaults)
  uint64_t get_native() const override;
  SIM_PRIVATE_DATA_METHODS
  host::device* get_device() override;
  void barrier(uint32_t count, const host::resource* resources, const uint32_t* old_states,
               const uint32_t* new_states) override;
  void bind_pipeline(uint32_t stages, host::pipeline p) override;
  void push_constants(uint32_t stages, host::pipeline_layout layout, uint32_t param, uint32_t first, uint32_t count,
                      const void* values) override;
  void push_descriptors(uint32_t stages, host::pipeline_layout layout, uint32_t param,
                        const host::descriptor_table_update& update) override;
  void bind_descriptor_tables(uint32_t stages, host::pipeline_layout layout, uint32_t first, uint32_t count,
                              const host::descriptor_table* tables) override;
  void dispatch(uint32_t x, uint32_t y, uint32_t z) override;
  void copy_resource(host::resource source, host::resource dest) override;
  void copy_buffer_region(host::resource source, uint64_t source_offset, host::resource dest, uint64_t dest_offset,
                          uint64_t size) override;
  void copy_texture_region(host::resource source, uint32_t source_subresource, const host::subresource_box* source_box,
                           host::resource dest, uint32_t dest_subresource, const host::subresource_box* dest_box,
                           host::filter_mode filter) override;
  // A texture's subresource into a buffer: recorded, and run only on the GPU backend (the CPU
  // device leaves the buffer as it was).
  void copy_texture_to_buffer(host::resource source, uint32_t source_subresource,
                              const host::subresource_box* source_box, host::resource dest, uint64_t dest_offset,
                              uint32_t row_length, uint32_t slice_height) override;
  void begin_debug_event(const char* label, const float color[4]) override;
  void end_debug_event() override;

  // d3d12_native::sim_native_command_list
  void end_query(uint64_t heap, uint32_t index) override;
  void resolve_query_data(uint64_t heap, uint32_t first, uint32_t count, host::resource dest,
                          uint64_t dest_offset) override;

  // ---- Game side: each fires its event, then records the command unless it was skipped ----
  void game_reset();
  void game_barrier(host::resource res, uint32_t old_state, uint32_t new_state);
  void game_bind_pipeline(uint32_t stages, host::pipeline p);
  void game_push_constants(uint32_t stages, host::pipeline_layout layout, uint32_t param, uint32_t first,
                           uint32_t count, const void* values);
  void game_push_descriptors(uint32_t stages, host::pipeline_layout layout, uint32_t param,
                             const host::descriptor_table_update& update);
  void game_push_cbv(uint32_t stages, host::pipeline_layout layout, uint32_t param, host::buffer_range range);
  void game_bind_descriptor_tables(uint32_t stages, host::pipeline_layout layout, uint32_t first, uint32_t count,
                                   const host::descriptor_table* tables);
  void game_bind_render_targets(uint32_t count, const host::resource_view* rtvs, host::resource_view dsv);
  void game_begin_render_pass(uint32_t count, const host::resource_view* rtvs, host::resource_view dsv);
  void game_bind_viewport(float x, float y, float width, float height);
  void game_draw(uint32_t vertices);
  void game_draw_indexed(uint32_t indices);
  void game_dispatch(uint32_t x, uint32_t y, uint32_t z);
  void game_dispatch_indirect(host::resource buffer);
  void game_copy_resource(host::resource source, host::resource dest);
  void game_copy_texture_region(host::resource source, host::resource dest);

  // ---- Reading back ----
  std::vector<Command> commands() const;
  std::vector<Command> addon_commands() const;
  void clear_commands();
  // One line for each of the add-on's dispatches recorded since the list was last cleared that
  // the device refused because a parameter of its pipeline's layout was not set since that
  // layout was bound (each also goes to the device's dispatch_faults). A refused dispatch is
  // kept, marked `refused`, and never runs.
  std::vector<std::string> unbound_parameter_faults() const;
  // One line for each way one of the game's dispatches or draws sees other than the game bound
  // for it (pipeline, tables, pushes; sim_bound_state.hpp): empty when whatever the add-on
  // recorded in between left the game's state as the game had it.
  std::vector<std::string> game_state_faults() const;
  Device* sim_device() const { return device_; }
  // The game's draws, dispatches and copies that a handler asked to skip (they were not kept).
  uint64_t skipped_game_commands() const { return skipped_.load(); }
  std::atomic<uint64_t> native_override{0};  // when set, get_native answers it (a stand-in native list)

 private:
  void record(Command c);
  Host* host_;
  Device* device_;
  PrivateData private_;
  mutable std::mutex lock_;                  // guards commands_, params_set_ and unbound_faults_
  std::vector<Command> commands_;            // guarded by lock_
  ComputeParamsSet params_set_;              // what commands_ leave set in the compute root; guarded by lock_
  std::vector<std::string> unbound_faults_;  // the add-on's dispatches refused; guarded by lock_
  std::atomic<uint64_t> skipped_{0};         // game commands skipped by a handler
#ifdef _WIN32
  NativeComCommandList native_com_{this, device_};  // the native side the Win32 native layer calls through

 public:
  NativeComCommandList& native_com() { return native_com_; }  // Windows only
#endif
};

class CommandQueue final : public CommandQueueDefaults {
 public:
  CommandQueue(Host* host, Device* device) : host_(host), device_(device) {}
#ifdef _WIN32
  // The device's real queue and its frequency when it has one (sim/host/sim_native_win32.cpp).
  uint64_t get_native() const override;
  uint64_t get_timestamp_frequency() const override;
#else
  uint64_t get_native() const override { return 0; }
  uint64_t get_timestamp_frequency() const override { return timestamp_frequency; }
#endif
  SIM_PRIVATE_DATA_METHODS
  host::device* get_device() override;
  host::command_queue_type get_type() const override { return host::command_queue_type::graphics; }

  // Fires execute_command_list; on the GPU backend, then runs the list (sim_gpu_device.hpp).
  void game_execute(CommandList* list);

  uint64_t timestamp_frequency = 1000000000;  // on the GPU backend, the Vulkan device's

 private:
  Host* host_;
  Device* device_;
  PrivateData private_;
};

}  // namespace sim
