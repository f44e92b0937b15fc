/*
 * Carries a capture's bundle from the request for the light's inputs to the writer's queue,
 * without waiting inside a present. start_bundle makes the folder, asks the renderer and raises
 * the waiting flag; bundle_present_step then polls until the copy is back, has failed or has taken
 * too long, and hands a self-contained job over. cancel_bundle lowers the same flag from the
 * overlay's side. Status texts pass through the status lock, where a generation number holds back
 * those of an earlier capture.
 */
#include "capture/capture_bundle.hpp"

#include <memory>
#include <mutex>
#include <utility>

#include "base/base_host.hpp"
#include "base/base_state.hpp"
#include "capture/capture_state.hpp"
#include "capture/capture_writer.hpp"
#include "platform/os.hpp"
#include "settings/settings_model.hpp"

namespace capture {
namespace {

constexpr uint64_t size_ask_interval_ms = 1000;
constexpr uint64_t small_files_bytes = 80 * 1024;  // the constants, the settings, the manifest: at most

// The generation is compared under the lock that also guards the write, so no arming can slip in
// between. The caller must not hold status_lock, which is not recursive.
void set_bundle_status(CaptureModule& c, uint64_t generation, const char* text) {
  std::lock_guard<std::mutex> guard(c.status_lock);
  if (c.status_generation == generation) c.bundle.status.set(text);
}

void append_setting(void* context, const char* key, const char* value) {
  auto* text = static_cast<std::string*>(context);
  *text += key;
  *text += '=';
  *text += value;
  *text += '\n';
}

std::string settings_text() {
  std::string text = "# The settings of the captured frame, as the host's configuration keeps them\n";
  settings::for_each_stored_setting(append_setting, &text);
  // The line needs 21 bytes: 11 for the key and its equals sign, 8 hex digits, the line feed and
  // the terminator. A value of 0x2A gives PostShader=0000002A.
  char post[32];
  std::snprintf(post, sizeof(post), "PostShader=%08X\n", static_cast<unsigned>(settings::settings().PostShader));
  return text + post;
}

}  // namespace

std::string data_folder() {
  const std::string folder = os::folder_of(os::module_file_name(base::base_state().addon_module));
  if (folder.empty()) return {};
  return folder + "Sunweft" + os::path_separator();
}

void start_bundle(CaptureModule& c, uint64_t status_generation) {
  BundleState& b = c.bundle;
  const std::string data = data_folder();
  if (data.empty() || !os::folder_exists(data)) {
    set_bundle_status(c, status_generation,
                      "The light's inputs are kept only when the folder Sunweft exists beside the add-on");
    return;
  }
  const os::local_time t = os::now_local();
  char name[96], taken[64];
  std::snprintf(name, sizeof(name), "capture-%04u-%02u-%02u-%02u%02u%02u", t.year, t.month, t.day, t.hour, t.minute,
                t.second);
  std::snprintf(taken, sizeof(taken), "%04u-%02u-%02u %02u:%02u:%02u", t.year, t.month, t.day, t.hour, t.minute,
                t.second);
  // The folder kept is the one really made: a second capture within the same second gets the name
  // with "-2".
  b.folder = make_bundle_folder(data + name);
  if (b.folder.empty()) {
    set_bundle_status(c, status_generation,
                      "The light's inputs were not kept: their folder could not be made in Sunweft");
    base::logf(2, "Sunweft: the capture bundle's folder could not be made in %s", data.c_str());
    return;
  }
  b.taken = taken;
  b.presents = 0;
  b.status_generation = status_generation;
  renderer::request_input_copy();
  // The flag goes up after the request and the fields that belong to it, since the present step
  // polls as soon as it reads true.
  b.waiting.store(true, std::memory_order_release);
  set_bundle_status(c, status_generation, "Keeping the light's inputs...");
}

void bundle_present_step(CaptureModule& c) {
  BundleState& b = c.bundle;
  if (!b.waiting.load(std::memory_order_acquire)) return;
  // Counted before the poll, so the 599th unanswered poll still waits and the 600th gives up;
  // inputs that are ready on the 600th are still taken.
  ++b.presents;
  auto job = std::make_unique<BundleJob>();
  std::string why;
  switch (renderer::poll_input_copy(&job->inputs, &why)) {
    case renderer::InputCopyPoll::waiting:
      if (b.presents < bundle_presents_most) return;
      renderer::cancel_input_copy();
      b.waiting.store(false, std::memory_order_release);
      set_bundle_status(c, b.status_generation,
                        "The light's inputs were not kept: the light did not run while the capture waited for them");
      base::logf(2, "Sunweft: the light's inputs were not kept: the light did not run during the capture");
      return;
    case renderer::InputCopyPoll::failed:
      b.waiting.store(false, std::memory_order_release);
      set_bundle_status(c, b.status_generation, why.c_str());
      base::logf(2, "Sunweft: %s", why.c_str());
      return;
    case renderer::InputCopyPoll::none:  // cancelled meanwhile
      b.waiting.store(false, std::memory_order_release);
      return;
    case renderer::InputCopyPoll::ready:
      break;
  }
  // Lowered before the hand-over, so the next present does not poll again for inputs already
  // taken. The job gets copies of the folder and time, which leaves this record free for another
  // capture while the writer works.
  b.waiting.store(false, std::memory_order_release);
  job->folder = b.folder;
  job->taken = b.taken;
  job->settings = settings_text();
  job->status_generation = b.status_generation;
  // Set before the job is queued; afterwards it could overwrite the final status from the writer's
  // thread.
  set_bundle_status(c, b.status_generation, "Writing the light's inputs...");
  CaptureFile file;
  file.bundle = std::move(job);
  file.status_generation = b.status_generation;
  queue_capture_file(c, std::move(file));
}

void cancel_bundle(CaptureModule& c) {
  // The exchange lets one caller take the flag down, so the renderer's copy is cancelled only if
  // one was still awaited. A job already queued is not called back.
  if (c.bundle.waiting.exchange(false, std::memory_order_acq_rel)) renderer::cancel_input_copy();
  std::lock_guard<std::mutex> guard(c.status_lock);
  c.bundle.status.set("");
}

base::FixedText<256> bundle_status_of(CaptureModule& c) {
  std::lock_guard<std::mutex> guard(c.status_lock);
  return c.bundle.status;
}

std::string bundle_size_text_of(CaptureModule& c) {
  const std::string data = data_folder();
  if (data.empty() || !os::folder_exists(data))
    return "The light's inputs are kept with a capture only when the folder Sunweft exists beside the add-on.";
  BundleState& b = c.bundle;
  const uint64_t now = os::tick_count_ms();
  uint64_t bytes = 0;
  // Zero means not asked yet, so the first call asks at once. After asking at 5000 ms, a call at
  // 5999 passes false and one at 6000 asks again.
  if (b.size_asked_ms == 0 || now - b.size_asked_ms >= size_ask_interval_ms) {
    b.size_asked_ms = now;
    bytes = renderer::estimate_input_copy_bytes();
  } else {
    bytes = renderer::estimate_input_copy_bytes(false);
  }
  char text[256];
  // Zero bytes means no estimate yet, so no figure is shown. Otherwise the small files' 81920
  // bytes are added and a megabyte is 1e6 bytes: 100000000 shows as 100.1 MB.
  if (bytes == 0)
    std::snprintf(text, sizeof(text),
                  "A capture also keeps the light's inputs in Sunweft%ccapture-<date>: their size shows once the light "
                  "has run.",
                  os::path_separator());
  else
    std::snprintf(text, sizeof(text),
                  "A capture also keeps the light's inputs in Sunweft%ccapture-<date>: about %.1f MB.",
                  os::path_separator(), static_cast<double>(bytes + small_files_bytes) / 1e6);
  return text;
}

}  // namespace capture
