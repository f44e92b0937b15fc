// The host log's reader for the bug report: on any bytes, the problems it keeps against a
// long-hand reading (split at every line feed, filter, the last 20), and the text it makes for
// the clipboard always well-formed UTF-8 without NULs, equal to the input when that already is.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "diagnostics/diagnostics_report_log.hpp"

namespace {

std::vector<std::string_view> long_hand(std::string_view text) {
  std::vector<std::string_view> lines;
  size_t begin = 0;
  for (size_t i = 0; i <= text.size(); ++i)
    if (i == text.size() || text[i] == '\n') {
      lines.push_back(text.substr(begin, i - begin));
      begin = i + 1;
    }
  std::vector<std::string_view> kept;
  for (std::string_view l : lines) {
    const bool marked = l.find("| ERROR |") != std::string_view::npos || l.find("| WARN  |") != std::string_view::npos;
    if (marked && l.find("Ignoring LoadLibrary") == std::string_view::npos) kept.push_back(l);
  }
  if (kept.size() > diagnostics::host_log_problems_most)
    kept.erase(kept.begin(), kept.end() - static_cast<std::ptrdiff_t>(diagnostics::host_log_problems_most));
  return kept;
}

// Well-formed UTF-8 by the table of well-formed byte sequences, and no NUL.
bool well_formed(std::string_view text) {
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const size_t n = text.size();
  for (size_t i = 0; i < n;) {
    const unsigned char b = p[i];
    auto in = [&](size_t k, unsigned lo, unsigned hi) { return i + k < n && p[i + k] >= lo && p[i + k] <= hi; };
    size_t len = 0;
    if (b >= 0x01 && b <= 0x7F) {
      len = 1;
    } else if (b >= 0xC2 && b <= 0xDF) {
      len = in(1, 0x80, 0xBF) ? 2 : 0;
    } else if (b == 0xE0) {
      len = in(1, 0xA0, 0xBF) && in(2, 0x80, 0xBF) ? 3 : 0;
    } else if ((b >= 0xE1 && b <= 0xEC) || b == 0xEE || b == 0xEF) {
      len = in(1, 0x80, 0xBF) && in(2, 0x80, 0xBF) ? 3 : 0;
    } else if (b == 0xED) {
      len = in(1, 0x80, 0x9F) && in(2, 0x80, 0xBF) ? 3 : 0;
    } else if (b == 0xF0) {
      len = in(1, 0x90, 0xBF) && in(2, 0x80, 0xBF) && in(3, 0x80, 0xBF) ? 4 : 0;
    } else if (b >= 0xF1 && b <= 0xF3) {
      len = in(1, 0x80, 0xBF) && in(2, 0x80, 0xBF) && in(3, 0x80, 0xBF) ? 4 : 0;
    } else if (b == 0xF4) {
      len = in(1, 0x80, 0x8F) && in(2, 0x80, 0xBF) && in(3, 0x80, 0xBF) ? 4 : 0;
    }
    if (len == 0) return false;
    i += len;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  if (diagnostics::host_log_problems(text) != long_hand(text)) __builtin_trap();

  std::string out;
  diagnostics::append_valid_utf8(text, &out);
  if (!well_formed(out)) __builtin_trap();
  if (well_formed(text) && out != text) __builtin_trap();  // what was already fine stays as it was
  return 0;
}
