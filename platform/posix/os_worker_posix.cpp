// The add-on's own threads on POSIX: a std::thread, joined. The simulated host never unmaps the
// library while it runs, so nothing needs to hold it.
#include <new>
#include <system_error>
#include <thread>

#include "platform/os.hpp"

namespace os {

struct worker_thread {
  std::thread thread;  // runs the work once
};

worker_thread* start_worker(void (*work)(void*), void* context) {
  auto* worker = new (std::nothrow) worker_thread;
  if (worker == nullptr) return nullptr;
  try {
    worker->thread = std::thread(work, context);
  } catch (const std::system_error&) {
    delete worker;
    return nullptr;
  }
  return worker;
}

void join_worker(worker_thread* worker) {
  if (worker == nullptr) return;
  if (worker->thread.joinable()) worker->thread.join();
  delete worker;
}

}  // namespace os
