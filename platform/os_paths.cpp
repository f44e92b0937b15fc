// Path helpers that read the same on every system: both separators count.
#include "platform/os.hpp"

namespace os {

std::string folder_of(const std::string& path) {
  size_t p = path.find_last_of("\\/");
  return p == std::string::npos ? std::string() : path.substr(0, p + 1);
}

}  // namespace os
