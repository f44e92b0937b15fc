// The Details section at the end of the settings tab: what the add-on found in the game this
// frame, in words, for a player and for a developer reading a bug report; the three debug-view
// switches; the bug report button.
//
// Contract:
// - draw_details runs on the overlay thread, as the settings tab's last step. While the section is
//   closed nothing below its header is drawn, DetailsText keeps the lines of the last frame it was
//   open, and the handler timing is not kept on.
// - Every status line goes through AddDetailsLine, which shows it and appends it to DetailsText.
// - The report button puts the bug report on the system's clipboard (platform/os.hpp) and says
//   so for 4 seconds, or says that the clipboard refused it.
// - The section computes nothing of its own but percentages and the choice of wording; every
//   value comes from the module that keeps it, through its copy-out reads (frame/frame_facts.hpp,
//   the renderer's status and read-backs, the handler timing's results).
//
// Pitfalls:
// - Never pass a text from elsewhere as AddDetailsLine's format: use "%s".
// - The section must keep the handler timing on (keep_timing_on) each time it draws the CPU line,
//   or the measurement stops 2 seconds later.
#pragma once

#include <cstdint>
#include <string>

#include "platform/host_api.hpp"
#include "platform/printf_like.hpp"

namespace settings {

// The section's process-wide record; overlay thread only.
struct DetailsState {
  std::string text;               // DetailsText: the last open frame's lines, each ending in "\n"
  uint64_t report_copied_at = 0;  // tick count (ms) of the last press of the report button; 0 never
  bool report_copied = false;     // that press put the report on the clipboard (else the clipboard refused it)
  std::string (*build_report)(host::effect_runtime* runtime) = nullptr;  // the bug report's text; null: none
};

// The current add-on object's Details record (the pointer is defined and set by the add-on's root
// with the add-on object).
extern DetailsState* g_details;
inline DetailsState& details_state() { return *g_details; }

inline constexpr size_t details_line_capacity = 1024;  // a status line is cut to 1023 characters
inline constexpr uint64_t report_confirmation_ms = 4000;

// `runtime`: the one the host gave the overlay (may be null); the bug report names its GPU.
void draw_details(host::effect_runtime* runtime);

// Formats one status line (cut to 1023 characters), shows it as wrapped text and appends it and
// a line break to DetailsText.
void AddDetailsLine(const char* fmt, ...) SUNWEFT_PRINTF_LIKE(1, 2);

// The lines of the last frame the section was open (read by the bug report).
const std::string& DetailsText();

// The status lines 1 to 16 with the calls between them (companion state, keeping timing on), then
// the caught errors' line once an error boundary caught something.
void draw_status_lines();

}  // namespace settings
