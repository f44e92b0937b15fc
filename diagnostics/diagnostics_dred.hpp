// The device-removal module: DRED switched on before a Direct3D 12 device is created when the
// "DRED" key asks for it, a watch for the device's removal, and one report, "GLMV_dred.txt"
// beside the add-on, when a device is found removed. It stands apart from the rest of the add-on:
// a part in four events' rows, counted under "other", and nothing shared with the renderer.
//
// Contract:
// - WriteDredReport can run at once on the present thread, on the thread that destroys the
//   device and on the watch's pool thread: the exchange of `report_written` lets one of them
//   write, and no second report is ever written in the process (even for a later device).
// - The watch is set up at init_device and taken down at destroy_device; taking it down waits
//   for a running callback, so the callback never sees a released fence or event.
//
// Pitfalls:
// - The callback reports on the device it was registered for, which stays alive while it runs
//   (destroy_device waits for it).
// - Nothing here ever writes the "DRED" key.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

#include "platform/host_api.hpp"
#include "platform/module_local.hpp"
#include "platform/os.hpp"

namespace diagnostics {

struct DredState {
  std::string report_path;                   // DredReportPath: "GLMV_dred.txt" in the add-on's folder
  std::atomic<bool> requested{false};        // DredRequested: "DRED" was on at a Direct3D 12 device creation
  std::atomic<bool> report_written{false};   // DredReportWritten: the process's one report was taken
  std::mutex watch_lock;                     // guards the watch: the four fields below
  host::device* watched_device = nullptr;    // WatchedDevice; guarded by watch_lock
  uint64_t removal_fence = 0;                // RemovalFence on the watched device; guarded by watch_lock
  os::event_handle removal_event = nullptr;  // RemovalEvent, which the fence signals; guarded by watch_lock
  os::wait_handle removal_wait = nullptr;    // RemovalWait on that event; guarded by watch_lock
};

// The current add-on object's device-removal record (the pointer is defined and set by the
// add-on's root with the add-on object, before any handler can run).
extern SUNWEFT_MODULE_LOCAL DredState* g_dred;
inline DredState& dred() { return *g_dred; }

// The report's path, "GLMV_dred.txt" beside the add-on's own module file (once, at attach, before
// the event rows are registered).
void form_dred_report_path();

// Writes the report if the device is a removed Direct3D 12 device and no report was taken yet.
void WriteDredReport(host::device* device);

// The handlers, one per event, parts of the add-on's event rows under "other" (core/core_events.cpp).
bool on_create_device(host::device_api api, uint32_t& api_version);
void on_init_device(host::device* device);
void on_present(host::command_queue* queue, host::swapchain* swapchain, const host::rect* source,
                const host::rect* dest, uint32_t dirty_rect_count, const host::rect* dirty_rects);
void on_destroy_device(host::device* device);

}  // namespace diagnostics
