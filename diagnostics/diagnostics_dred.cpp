#include "diagnostics/diagnostics_dred.hpp"

#include <exception>

#include "base/base_boundary.hpp"
#include "base/base_host.hpp"
#include "base/base_state.hpp"
#include "diagnostics/diagnostics_dred_report.hpp"
#include "platform/d3d12_native.hpp"
#include "settings/settings_model.hpp"

namespace diagnostics {
namespace {

constexpr const char* report_name = "GLMV_dred.txt";

bool is_d3d12(host::device* device) { return device != nullptr && device->get_api() == host::device_api::d3d12; }

// The removal event's pool callback: the watch's entry point, with its own error boundary.
void on_removal_signalled(void* device) noexcept {
  try {
    WriteDredReport(static_cast<host::device*>(device));
  } catch (const std::exception& e) {
    base::handler_threw(base::Category::other, "diagnostics::on_removal_signalled", e.what());
  } catch (...) {
    base::handler_threw(base::Category::other, "diagnostics::on_removal_signalled", nullptr);
  }
}

}  // namespace

void form_dred_report_path() {
  dred().report_path = os::folder_of(os::module_file_name(base::base_state().addon_module)) + report_name;
}

// ---- Switching DRED on ----------------------------------------------------------------------
// Runs before the device exists: DRED's settings apply to the devices created after them.

bool on_create_device(host::device_api api, uint32_t&) {
  if (api != host::device_api::d3d12) return false;
  int32_t value = 0;
  if (!base::get_config_int(nullptr, settings::config_section, "DRED", &value) || value == 0) return false;
  dred().requested.store(true);
  if (d3d12_native::switch_dred_on())
    base::log_info("Sunweft: DRED switched on");
  else
    base::log(2, "Sunweft: could not switch DRED on");
  return false;  // the API version stays as the game asked
}

// ---- The removal watch ----------------------------------------------------------------------
// A fence that Direct3D 12 sets to the largest value when it removes the device signals an
// event; a pool wait on the event writes the report as soon as that happens, in the middle of a
// frame if need be. Without it (DRED off, or the watch failed) the next present or the device's
// destruction still finds the removal.

void on_init_device(host::device* device) {
  DredState& s = dred();
  if (!s.requested.load() || !is_d3d12(device)) return;
  bool failed = false;
  {
    std::lock_guard<std::mutex> g(s.watch_lock);
    if (s.watched_device != nullptr) return;  // one device at a time
    os::event_handle event = os::create_event();
    uint64_t fence = 0;
    os::wait_handle wait = nullptr;
    if (event != nullptr && d3d12_native::create_removal_fence(device, event, &fence))
      wait = os::register_event_wait(event, on_removal_signalled, device);
    if (wait != nullptr) {
      s.watched_device = device;
      s.removal_fence = fence;
      s.removal_event = event;
      s.removal_wait = wait;
    } else {
      if (fence != 0) d3d12_native::destroy_fence(device, fence);
      if (event != nullptr) os::close_event(event);
      failed = true;
    }
  }
  // The lock is released before the log call: the host is called with no lock of ours held.
  if (failed) base::log(2, "Sunweft: could not watch for the device's removal");
}

void on_destroy_device(host::device* device) {
  WriteDredReport(device);
  DredState& s = dred();
  std::lock_guard<std::mutex> g(s.watch_lock);
  if (device == nullptr || s.watched_device != device) return;
  // Waits for a callback that is running; the callback takes no lock, so holding the watch lock
  // here cannot block it.
  os::unregister_event_wait(s.removal_wait);
  d3d12_native::destroy_fence(device, s.removal_fence);
  os::close_event(s.removal_event);
  s.watched_device = nullptr;
  s.removal_fence = 0;
  s.removal_event = nullptr;
  s.removal_wait = nullptr;
}

void on_present(host::command_queue* queue, host::swapchain*, const host::rect*, const host::rect*, uint32_t,
                const host::rect*) {
  if (queue != nullptr) WriteDredReport(queue->get_device());
}

// ---- The report -----------------------------------------------------------------------------

void WriteDredReport(host::device* device) {
  DredState& s = dred();
  if (s.report_written.load() || !is_d3d12(device)) return;
  const int32_t reason = d3d12_native::device_removed_reason(device);
  if (reason >= 0) return;                      // the device works
  if (s.report_written.exchange(true)) return;  // another thread got there first

  d3d12_native::dred_output data;
  const bool has_dred = d3d12_native::read_dred_output(device, &data);
  const std::string text = dred_report_text(reason, has_dred ? &data : nullptr);
  // A report that cannot be written whole (no folder, a full disk) is said so, with its path; it
  // is never tried again.
  if (!os::write_file(s.report_path, text.data(), text.size())) {
    base::logf(2, "Sunweft: the device-removal report could not be written to %s", s.report_path.c_str());
    return;
  }
  if (has_dred) base::log(1, "Sunweft: device removed, DRED report written to GLMV_dred.txt");
}

}  // namespace diagnostics
