// Events and thread-pool waits on POSIX: an event is a flag under a mutex with a condition; a wait
// is a thread of its own that stands on the condition until the event is signalled or the wait is
// taken down, and then runs its callback once.
#include <condition_variable>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>

#include "platform/os.hpp"

namespace os {
namespace {

struct Event {
  std::mutex lock;                  // guards `signalled` and the waits' `cancelled`
  std::condition_variable changed;  // signalled, or a wait taken down
  bool signalled = false;           // guarded by lock; cleared by the wait it releases (auto-reset)
};

struct Wait {
  Event* event = nullptr;            // what the thread waits on
  wait_callback callback = nullptr;  // run once when the event is signalled
  void* context = nullptr;           // handed to the callback
  bool cancelled = false;            // guarded by event->lock: taken down before it fired
  std::thread thread;                // stands on the event's condition, then runs the callback
};

void run_wait(Wait* w) {
  {
    std::unique_lock<std::mutex> g(w->event->lock);
    w->event->changed.wait(g, [w] { return w->event->signalled || w->cancelled; });
    if (w->cancelled) return;
    w->event->signalled = false;
  }
  w->callback(w->context);
}

}  // namespace

event_handle create_event() { return new (std::nothrow) Event(); }

void close_event(event_handle event) { delete static_cast<Event*>(event); }

void signal_event(event_handle event) {
  if (event == nullptr) return;
  auto* e = static_cast<Event*>(event);
  {
    std::lock_guard<std::mutex> g(e->lock);
    e->signalled = true;
  }
  e->changed.notify_all();
}

wait_handle register_event_wait(event_handle event, wait_callback callback, void* context) {
  if (event == nullptr || callback == nullptr) return nullptr;
  auto* w = new (std::nothrow) Wait();
  if (w == nullptr) return nullptr;
  w->event = static_cast<Event*>(event);
  w->callback = callback;
  w->context = context;
  try {
    w->thread = std::thread(run_wait, w);
  } catch (const std::system_error&) {
    delete w;
    return nullptr;
  }
  return w;
}

void unregister_event_wait(wait_handle wait) {
  if (wait == nullptr) return;
  auto* w = static_cast<Wait*>(wait);
  {
    std::lock_guard<std::mutex> g(w->event->lock);
    w->cancelled = true;
  }
  w->event->changed.notify_all();
  // Joining waits for a callback that has started; from the callback's own thread it cannot.
  if (w->thread.get_id() == std::this_thread::get_id())
    w->thread.detach();
  else
    w->thread.join();
  delete w;
}

}  // namespace os
