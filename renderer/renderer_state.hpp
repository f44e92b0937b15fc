// The renderer's process-wide state, guarded by the renderer lock.
#pragma once

#include <mutex>

namespace renderer {

struct Renderer {
  std::mutex lock;  // the renderer lock
};

}  // namespace renderer
