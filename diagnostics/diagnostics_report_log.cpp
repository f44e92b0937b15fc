#include "diagnostics/diagnostics_report_log.hpp"

#include <algorithm>
#include <cstdint>

namespace diagnostics {
namespace {

constexpr std::string_view error_marker = "| ERROR |";
constexpr std::string_view warning_marker = "| WARN  |";
constexpr std::string_view ignored = "Ignoring LoadLibrary";
constexpr std::string_view replacement = "\xEF\xBF\xBD";  // U+FFFD

bool is_problem(std::string_view line) {
  return (line.find(error_marker) != std::string_view::npos || line.find(warning_marker) != std::string_view::npos) &&
         line.find(ignored) == std::string_view::npos;
}

bool continuation(unsigned char c) { return (c & 0xC0u) == 0x80u; }

// The length of the well-formed UTF-8 sequence at `p` (of `left` bytes), or 0.
size_t sequence_length(const unsigned char* p, size_t left) {
  const unsigned char b = p[0];
  if (b < 0x80) return b == 0 ? 0 : 1;
  size_t n = 0;
  uint32_t lowest = 0;
  if (b >= 0xC2 && b <= 0xDF) {
    n = 2, lowest = 0x80;
  } else if (b >= 0xE0 && b <= 0xEF) {
    n = 3, lowest = 0x800;
  } else if (b >= 0xF0 && b <= 0xF4) {
    n = 4, lowest = 0x10000;
  } else {
    return 0;
  }
  if (left < n) return 0;
  uint32_t c = b & (0x7Fu >> n);
  for (size_t i = 1; i < n; ++i) {
    if (!continuation(p[i])) return 0;
    c = (c << 6) | (p[i] & 0x3Fu);
  }
  if (c < lowest || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return 0;  // overlong, too large, a surrogate
  return n;
}

}  // namespace

std::vector<std::string_view> host_log_problems(std::string_view tail) {
  // From the end backwards, so that a long log costs only as many lines as it takes.
  std::vector<std::string_view> kept;
  size_t end = tail.size();
  for (;;) {
    const size_t nl = end == 0 ? std::string_view::npos : tail.rfind('\n', end - 1);
    const size_t begin = nl == std::string_view::npos ? 0 : nl + 1;
    const std::string_view line = tail.substr(begin, end - begin);
    if (is_problem(line)) {
      kept.push_back(line);
      if (kept.size() == host_log_problems_most) break;
    }
    if (nl == std::string_view::npos) break;
    end = nl;
  }
  std::reverse(kept.begin(), kept.end());
  return kept;
}

void append_valid_utf8(std::string_view text, std::string* out) {
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  size_t i = 0;
  while (i < text.size()) {
    const size_t n = sequence_length(p + i, text.size() - i);
    if (n == 0) {
      out->append(replacement);
      ++i;
    } else {
      out->append(text.data() + i, n);
      i += n;
    }
  }
}

}  // namespace diagnostics
