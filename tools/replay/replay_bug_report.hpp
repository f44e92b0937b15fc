// sunweft-replay's bug report (--host-log FILE): the given log is placed where the add-on looks
// for the host's log, beside the game's executable (which the simulated host names in the output
// folder), and at the end of the run the Details section's "Copy report for a bug report" is
// pressed as a player presses it and the clipboard's text is printed, so that anyone can try the
// report on a real log.
#pragma once

#include <string>

#include "sim/host/sim_host.hpp"

namespace replay {

struct BugReportRun {
  std::string host_log;  // --host-log FILE; empty: no report
  std::string out_dir;   // where the game's executable is said to be, and the log placed
};

// Before the add-on loads: copies the log into the output folder as "ReShade.log" and names the
// game's executable there. False (after saying why) when the log cannot be copied.
bool place_host_log(sim::Host& host, const BugReportRun& run);

// Presses the report button and prints the clipboard, one "bug report | " line per line of it.
// False when nothing was put on the clipboard.
bool print_bug_report(sim::Host& host, sim::EffectRuntime* runtime);

// Removes the copied log from the output folder.
void finish_bug_report_run(const BugReportRun& run);

}  // namespace replay
