// Events and thread-pool waits on Windows: CreateEventW and RegisterWaitForSingleObject, taken
// down with UnregisterWaitEx, which waits for a running callback.
#include <windows.h>

#include <new>

#include "platform/os.hpp"

namespace os {
namespace {

struct Wait {
  HANDLE wait = nullptr;             // the registered pool wait
  wait_callback callback = nullptr;  // run once when the event is signalled
  void* context = nullptr;           // handed to the callback
};

VOID CALLBACK run_wait(PVOID parameter, BOOLEAN) {
  auto* w = static_cast<Wait*>(parameter);
  w->callback(w->context);
}

}  // namespace

event_handle create_event() { return CreateEventW(nullptr, FALSE, FALSE, nullptr); }

void close_event(event_handle event) {
  if (event != nullptr) CloseHandle(event);
}

void signal_event(event_handle event) {
  if (event != nullptr) SetEvent(event);
}

wait_handle register_event_wait(event_handle event, wait_callback callback, void* context) {
  if (event == nullptr || callback == nullptr) return nullptr;
  auto* w = new (std::nothrow) Wait{nullptr, callback, context};
  if (w == nullptr) return nullptr;
  if (!RegisterWaitForSingleObject(&w->wait, event, run_wait, w, INFINITE, WT_EXECUTEONLYONCE)) {
    delete w;
    return nullptr;
  }
  return w;
}

void unregister_event_wait(wait_handle wait) {
  if (wait == nullptr) return;
  auto* w = static_cast<Wait*>(wait);
  UnregisterWaitEx(w->wait, INVALID_HANDLE_VALUE);  // returns once a running callback has finished
  delete w;
}

}  // namespace os
