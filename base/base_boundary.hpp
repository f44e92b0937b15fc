// The error boundary's count: what the handlers' boundaries caught, by timing category, and the
// first catch in words. Nothing thrown inside a handler ever reaches the host; this makes it
// visible instead of silent.
//
// Contract:
// - handler_threw is called from a boundary's catch block on any thread. It adds one to its
//   category's count (an atomic add: no allocation, no lock) and, for the first catch of a
//   category, logs one error line, "Sunweft: <handler> threw: <what>" (or "... threw a
//   non-standard exception"), and keeps the first catch of all for the Details section.
// - It never throws; a catch that cannot take the texts lock keeps its count and loses only the
//   words.
// - caught_errors copies the counts and the first catch's words out.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>

#include "base/base_text.hpp"
#include "base/base_timing.hpp"

namespace base {

struct CaughtErrors {
  std::atomic<uint64_t> counts[category_count] = {};  // exceptions caught, by category (atomic)
  std::mutex first_lock;                              // guards `first` (a leaf: nothing is taken under it)
  FixedText<256> first;                               // "<handler> threw: <what>" of the first catch; empty until then
};

// Counts (and the first time in its category, logs) an exception caught around `handler`, a
// part of the category `category`; `what` is the exception's text, or null for one that is not a
// std::exception.
void handler_threw(Category category, const char* handler, const char* what) noexcept;

// A copy of the counts and of the first catch's words.
struct CaughtCounts {
  uint64_t counts[category_count] = {};  // by category
  FixedText<256> first;                  // the first catch, in words; empty when none
  bool any() const;                      // a count is above 0
};
CaughtCounts caught_errors();

}  // namespace base
