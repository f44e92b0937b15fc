// Reading the host's log for the bug report: which lines of its tail are problems, and the text
// made safe to paste. Pure functions over bytes, with no file or host in them, so that any input
// can be fuzzed (tests/fuzz/fuzz_host_log.cpp).
//
// Contract:
// - Lines are split at each "\n" (not included); a "\r" before it stays part of the line. The text
//   after the last "\n" is a line too, and the first line may be the tail of a longer one.
// - A problem is a line that contains "| ERROR |" or "| WARN  |" (two blanks after WARN) and not
//   "Ignoring LoadLibrary". The last host_log_problems_most of them are kept, in the log's order.
// - Any bytes are accepted: empty, without a line end, with NULs or text that is not UTF-8.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace diagnostics {

inline constexpr size_t host_log_tail_bytes = 262144;  // the most of the log's end that is read
inline constexpr size_t host_log_problems_most = 20;   // problems the report lists

// The problem lines of `tail`, as views into it.
std::vector<std::string_view> host_log_problems(std::string_view tail);

// Appends `text` as well-formed UTF-8: every byte that does not begin a well-formed sequence, and
// every NUL (which would end the text for the clipboard), becomes U+FFFD.
void append_valid_utf8(std::string_view text, std::string* out);

}  // namespace diagnostics
