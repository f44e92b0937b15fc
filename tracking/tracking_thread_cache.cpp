#include "tracking/tracking_thread_cache.hpp"

#include <atomic>

namespace tracking {
namespace {

// The one process-wide counter behind every cache generation. It lives outside the add-on object
// on purpose: a thread's cache outlives the object whose tables it names, so a fresh object must
// never hand out a generation an older one used.
std::atomic<uint64_t> g_cache_generations{0};

}  // namespace

uint64_t new_cache_generation() { return g_cache_generations.fetch_add(1, std::memory_order_relaxed) + 1; }

}  // namespace tracking
