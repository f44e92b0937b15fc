#include "tools/replay/replay_dred.hpp"

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

namespace replay {
namespace {

constexpr int32_t device_hung = static_cast<int32_t>(0x887A0006u);  // DXGI_ERROR_DEVICE_HUNG
constexpr int32_t allocation_resource = 34;                         // D3D12_DRED_ALLOCATION_TYPE_RESOURCE
constexpr const char* report_name = "GLMV_dred.txt";

std::string addon_copy(const DredRun& run) { return (std::filesystem::path(run.out_dir) / "Sunweft.addon64").string(); }

// The D3D12_AUTO_BREADCRUMB_OP of a recorded command; -1 for state the GPU does not mark.
int breadcrumb_of(sim::CommandKind kind) {
  switch (kind) {
    case sim::CommandKind::draw:
      return 3;  // DrawInstanced
    case sim::CommandKind::draw_indexed:
      return 4;  // DrawIndexedInstanced
    case sim::CommandKind::dispatch:
      return 6;  // Dispatch
    case sim::CommandKind::copy_buffer_region:
      return 7;  // CopyBufferRegion
    case sim::CommandKind::copy_texture_region:
      return 8;  // CopyTextureRegion
    case sim::CommandKind::copy_resource:
      return 9;  // CopyResource
    case sim::CommandKind::barrier:
      return 15;  // ResourceBarrier
    case sim::CommandKind::resolve_query_data:
      return 18;  // ResolveQueryData
    case sim::CommandKind::begin_debug_event:
      return 1;  // BeginEvent
    case sim::CommandKind::end_debug_event:
      return 2;  // EndEvent
    default:
      return -1;
  }
}

// What DRED would have kept: the list's operations with the GPU two thirds through them, a list
// that had finished, and a page fault in the shadow map with the depth copy freed just before.
d3d12_native::dred_output removal_data(sim::Game& game, sim::CommandList* list) {
  d3d12_native::dred_output out;
  d3d12_native::dred_command_list stopped;
  stopped.list = list->get_native();
  stopped.queue = reinterpret_cast<uintptr_t>(game.queue);
  stopped.list_name = u"Game frame list 0";
  stopped.queue_name = u"Game direct queue";
  for (const sim::Command& c : list->commands())
    if (int op = breadcrumb_of(c.kind); op >= 0) stopped.history.push_back(static_cast<uint32_t>(op));
  stopped.count = static_cast<uint32_t>(stopped.history.size());
  stopped.done = stopped.count * 2 / 3;
  d3d12_native::dred_command_list finished = stopped;
  finished.list_name = u"Game frame list 1 (previous frame)";
  finished.done = finished.count;
  out.lists = {stopped, finished};
  out.page_fault_address = 0x00000007FF3A0000ull;
  out.existing = {{u"Game shadow map", allocation_resource}};
  out.recently_freed = {{u"Game depth copy", allocation_resource}};
  return out;
}

}  // namespace

std::string prepare_dred_run(sim::Host& host, const DredRun& run) {
  if (run.dred) {
    host.set_config("Sunweft", "DRED", "1");
    if (!host.load_d3d12_module()) std::printf("dred | the simulated d3d12.dll did not load\n");
  }
  if (run.out_dir.empty()) return sim::Host::default_addon_path();
  std::error_code ec;
  std::filesystem::create_directories(run.out_dir, ec);
  // A report left by an earlier run must not pass for this run's.
  if (run.remove_device) std::filesystem::remove(std::filesystem::path(run.out_dir) / report_name, ec);
  std::filesystem::copy_file(sim::Host::default_addon_path(), addon_copy(run),
                             std::filesystem::copy_options::overwrite_existing, ec);
  if (ec) {
    std::printf("dred | could not copy the add-on into %s: %s\n", run.out_dir.c_str(), ec.message().c_str());
    return {};
  }
  return addon_copy(run);
}

bool play_frame_removing_device(sim::Host& host, sim::Game& game, const DredRun& run, const std::string& addon_path) {
  sim::CommandList* list = game.lists[0];
  list->game_reset();
  game.record_gbuffer(list);
  game.record_depth_copy(list);
  game.record_cascades(list);
  game.queue->game_execute(list);
  std::printf("dred | removing the device while the GPU is inside the cascades of frame %llu\n",
              static_cast<unsigned long long>(game.frame));
  game.device->remove(device_hung, removal_data(game, list));

  // With DRED on, the add-on's watch writes the report from a thread of its own, in the middle of
  // the frame; without it the device's destruction finds the removal.
  const std::filesystem::path path = std::filesystem::path(addon_path).parent_path() / report_name;
  for (int i = 0; run.dred && i < 500 && !std::filesystem::exists(path); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  const bool by_watch = std::filesystem::exists(path);
  host.destroy_effect_runtime(game.runtime);
  host.destroy_device(game.device);

  std::ifstream report(path, std::ios::binary);
  if (!report) {
    std::printf("dred | no report at %s\n", path.string().c_str());
    return false;
  }
  std::printf("dred | report written to %s (%s)\n", path.string().c_str(),
              by_watch ? "by the removal watch, in the middle of the frame" : "when the device was destroyed");
  for (std::string line; std::getline(report, line);) std::printf("report | %s\n", line.c_str());
  return true;
}

void finish_dred_run(const DredRun& run) {
  if (run.out_dir.empty()) return;
  std::error_code ec;
  std::filesystem::remove(addon_copy(run), ec);
}

}  // namespace replay
