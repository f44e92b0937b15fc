// The add-on's version: the overlay's version line and the bug report's first line show it, and
// ./dev.sh release names the archive after it (reading it from this line).
#pragma once

namespace base {

inline constexpr const char* addon_version = "0.2 beta";

}  // namespace base
