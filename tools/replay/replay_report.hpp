// What the add-on made of each simulated second, as sunweft-replay prints it: the light status, the
// indoor estimate's lines (as the Details section words them), the per-second texts, the part of
// the depth the scene fills, and the camera and cascades it captured with their ages.
#pragma once

#include <cstdint>

#include "sim/host/sim_host.hpp"

namespace replay {

// Prints once for every second whose texts the add-on has written since the last call. Reads
// the loaded add-on through its SunweftFrameFacts export; prints nothing without it.
class SecondReport {
 public:
  explicit SecondReport(const sim::Host& host) : host_(host) {}
  void after_frame();

 private:
  const sim::Host& host_;
  uint64_t printed_ = 0;  // seconds already printed
};

}  // namespace replay
