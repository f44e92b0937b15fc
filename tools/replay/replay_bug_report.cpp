#include "tools/replay/replay_bug_report.hpp"

#include <cstdio>
#include <filesystem>
#include <system_error>

namespace replay {
namespace {

namespace fs = std::filesystem;

fs::path placed_log(const BugReportRun& run) { return fs::path(run.out_dir) / "ReShade.log"; }

}  // namespace

bool place_host_log(sim::Host& host, const BugReportRun& run) {
  std::error_code ec;
  fs::create_directories(run.out_dir, ec);
  fs::copy_file(run.host_log, placed_log(run), fs::copy_options::overwrite_existing, ec);
  if (ec) {
    std::printf("bug report | could not place %s as %s: %s\n", run.host_log.c_str(), placed_log(run).string().c_str(),
                ec.message().c_str());
    return false;
  }
  // The host's log lies beside the game's executable; the add-on never opens the executable itself.
  host.executable_path = fs::absolute(fs::path(run.out_dir) / "witcher3.exe", ec).string();
  return !ec;
}

bool print_bug_report(sim::Host& host, sim::EffectRuntime* runtime) {
  const int before = host.clipboard_writes();
  host.ui.open_header("Details", true);
  host.ui.press("Copy report for a bug report");
  host.draw_overlay(runtime);
  if (host.clipboard_writes() == before) {
    std::printf("bug report | nothing was put on the clipboard\n");
    return false;
  }
  const std::string text = host.clipboard();
  size_t from = 0;
  while (from < text.size()) {
    size_t end = text.find('\n', from);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(from, end - from);
    if (!line.empty() && line.back() == '\r') line.pop_back();  // the log's own line ends, for the terminal
    std::printf("bug report | %s\n", line.c_str());
    from = end + 1;
  }
  return true;
}

void finish_bug_report_run(const BugReportRun& run) {
  if (run.host_log.empty()) return;
  std::error_code ec;
  fs::remove(placed_log(run), ec);
}

}  // namespace replay
