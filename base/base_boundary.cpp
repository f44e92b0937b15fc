#include "base/base_boundary.hpp"

#include "base/base_host.hpp"
#include "base/base_state.hpp"

namespace base {

void handler_threw(Category category, const char* handler, const char* what) noexcept {
  CaughtErrors& e = base_state().errors;
  const auto i = static_cast<int>(category);
  if (e.counts[i].fetch_add(1, std::memory_order_relaxed) != 0) return;  // logged at its category's first
  FixedText<256> words;
  if (what != nullptr)
    words.format("%s threw: %s", handler, what);
  else
    words.format("%s threw a non-standard exception", handler);
  try {
    std::lock_guard<std::mutex> guard(e.first_lock);
    if (e.first.empty()) e.first = words;
  } catch (...) {
  }
  logf(1, "Sunweft: %s", words.c_str());
}

bool CaughtCounts::any() const {
  for (uint64_t n : counts)
    if (n != 0) return true;
  return false;
}

CaughtCounts caught_errors() {
  CaughtErrors& e = base_state().errors;
  CaughtCounts out;
  for (int i = 0; i < category_count; ++i) out.counts[i] = e.counts[i].load(std::memory_order_relaxed);
  std::lock_guard<std::mutex> guard(e.first_lock);
  out.first = e.first;
  return out;
}

}  // namespace base
