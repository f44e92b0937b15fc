// The bug report: one plain text that a player copies with "Copy report for a bug report" (in the
// Details section) and pastes into a comment on the mod's page. In this order: the add-on's
// version, the GPU, a line to fill in by hand, the light's GPU time, every setting, the Details
// lines as last shown, the add-ons and plug-ins loaded into the game, and the last 20 warnings and
// errors of the host's log "ReShade.log".
//
// Contract:
// - Built fresh on each press on the host's overlay thread, and kept nowhere: nothing is written
//   to disk, only the clipboard holds it (the caller puts it there).
// - No part fails the whole: without a runtime the GPU line is left out, empty details give a
//   hint, a module whose path cannot be read is skipped, and a log that cannot be found ends the
//   report with "(ReShade.log not found)".
// - The text is well-formed UTF-8 without NULs, whatever the log holds.
// - The log is read shared, at most its last 256 KiB, while the host may go on writing it.
#pragma once

#include <string>

#include "platform/host_api.hpp"

namespace diagnostics {

// `runtime`: the one the host passed the overlay; may be null.
std::string build_bug_report(host::effect_runtime* runtime);

}  // namespace diagnostics
