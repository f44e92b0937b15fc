// The add-on's own threads on Windows. Each holds a reference on the library that holds this
// code and leaves through FreeLibraryAndExitThread, so the host's FreeLibrary never unmaps code
// the thread still runs; the library's detach can then only run once the thread has dropped that
// reference, and it waits for the work's end (an event set as the work returns), never for the
// thread's exit, which needs the loader lock that the detach holds.
#include <windows.h>

#include <new>

#include "platform/os.hpp"

namespace os {

struct worker_thread {
  void (*work)(void*) = nullptr;  // what the thread runs
  void* context = nullptr;        // its argument
  HMODULE library = nullptr;      // the reference the thread holds and drops as it ends
  HANDLE done = nullptr;          // set when `work` has returned (manual reset)
  HANDLE thread = nullptr;        // the thread; signalled when it ends
};

namespace {

DWORD WINAPI worker_main(void* parameter) {
  auto* worker = static_cast<worker_thread*>(parameter);
  HMODULE library = worker->library;  // the record may be freed once `done` is set
  worker->work(worker->context);
  SetEvent(worker->done);
  FreeLibraryAndExitThread(library, 0);  // never returns into this library's code
  return 0;
}

}  // namespace

worker_thread* start_worker(void (*work)(void*), void* context) {
  auto* worker = new (std::nothrow) worker_thread;
  if (worker == nullptr) return nullptr;
  worker->work = work;
  worker->context = context;
  if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS, reinterpret_cast<LPCWSTR>(&worker_main),
                          &worker->library)) {
    delete worker;
    return nullptr;
  }
  worker->done = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  if (worker->done != nullptr) worker->thread = CreateThread(nullptr, 0, worker_main, worker, 0, nullptr);
  if (worker->thread == nullptr) {
    if (worker->done != nullptr) CloseHandle(worker->done);
    FreeLibrary(worker->library);
    delete worker;
    return nullptr;
  }
  return worker;
}

void join_worker(worker_thread* worker) {
  if (worker == nullptr) return;
  // The thread's own handle also ends the wait: at process exit the system ends threads before
  // the detach, and a thread ended in the middle of its work never sets `done`.
  HANDLE handles[2] = {worker->done, worker->thread};
  WaitForMultipleObjects(2, handles, FALSE, INFINITE);
  CloseHandle(worker->thread);
  CloseHandle(worker->done);
  delete worker;
}

}  // namespace os
