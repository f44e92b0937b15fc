// The add-on's CPU in its handlers, measured twice over the same frames of sunweft-replay: by the
// add-on itself (its handler timing on the system's time stamp and performance counter: the
// figures of the Details line and the bug report, by their rule), and by the simulated host's
// clock around each call it makes into the add-on (sim/host/sim_callback_times.hpp). The replay
// prints both at the end, with a verdict on whether they agree within a quarter.
//
// What is compared (the host knows calls, the add-on categories): per category, the add-on's
// figure against the host's nanoseconds of the calls that category's parts ran in, a call of
// several categories divided between them as the add-on's own stamps divided it. So per category
// the host checks the add-on's whole time of those calls; how one call divides between its
// categories is the add-on's alone. And the totals: every category's figure against every call.
#pragma once

#include <cstdint>

#include "base/base_timing.hpp"
#include "sim/host/sim_callback_times.hpp"
#include "sim/host/sim_host.hpp"

namespace replay {

inline constexpr double cpu_agreement = 0.25;  // the most the two may differ by, of the add-on's figure

class CpuComparison {
 public:
  explicit CpuComparison(sim::Host& host) : host_(host) {}
  // From here on both count: takes both sides' totals. Call between frames on the present thread,
  // once the add-on's timing has started (one present after the Details section was drawn).
  void start();
  // Counts the frame just played (call once per frame after start).
  void frame_played() { ++frames_; }
  // Takes both sides' totals again: the span ends here.
  void finish();
  bool finished() const { return finish_called_; }
  // Prints the host's figure of each event, then the two sides' figures per category, for the
  // mixed calls and in total, and the verdict. True when every figure agrees within
  // cpu_agreement.
  bool print() const;

 private:
  sim::Host& host_;
  bool started_ = false;          // start() has taken its totals
  bool finish_called_ = false;    // finish() has run
  bool finished_ = false;         // finish() has taken both sides' totals
  uint64_t frames_ = 0;           // frames played since start()
  base::TimingTotals addon_from;  // the add-on's totals at start()
  base::TimingTotals addon_to;    // and at finish()
  base::TimingResults addon;      // its figures of the span, by the window's rule
  sim::CallbackTotals host_from;  // the host's totals at start()
  sim::CallbackTotals host_to;    // and at finish()
};

}  // namespace replay
