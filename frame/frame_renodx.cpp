// RenoDX replaces the game's tone mapping and wraps its post-processing draw; with it loaded the
// light goes in when the post-processing draw's pipeline is bound, on the image that draw has
// read in earlier frames.
#include <algorithm>
#include <cctype>
#include <cstring>
#include <string>

#include "base/base_host.hpp"
#include "base/base_timing.hpp"
#include "frame/frame_injection.hpp"
#include "frame/frame_module.hpp"
#include "frame/frame_post.hpp"
#include "platform/os.hpp"
#include "settings/settings_model.hpp"

namespace frame {
namespace {

constexpr uint32_t modules_most = 1024;  // modules of the process looked at

// The file name after its last separator begins with "renodx", in any case.
bool is_renodx(const std::string& path) {
  const size_t slash = path.find_last_of("\\/");
  const char* name = path.c_str() + (slash == std::string::npos ? 0 : slash + 1);
  static constexpr char prefix[] = "renodx";
  for (size_t i = 0; i + 1 < sizeof(prefix); ++i)
    if (name[i] == '\0' || std::tolower(static_cast<unsigned char>(name[i])) != prefix[i]) return false;
  return true;
}

bool look_for_renodx() {
  os::module_handle modules[modules_most];
  uint32_t bytes = 0;
  if (!os::enum_process_modules(modules, modules_most, &bytes)) return false;  // counts as absent
  const uint32_t count = std::min<uint32_t>(bytes / sizeof(os::module_handle), modules_most);
  for (uint32_t i = 0; i < count; ++i)
    if (is_renodx(os::module_file_name(modules[i]))) return true;
  return false;
}

}  // namespace

bool RenoDXPresent() {
  std::atomic<int32_t>& known = frame_state().injection.renodx_present;
  const int32_t seen = known.load();
  if (seen >= 0) return seen == 1;
  const bool present = look_for_renodx();
  int32_t expected = -1;
  // Two threads may look at once: the first to store the answer logs it.
  if (known.compare_exchange_strong(expected, present ? 1 : 0) && present)
    base::logf(3, "Sunweft: RenoDX found: the light goes in when the post-processing draw's pipeline is bound");
  return present;
}

bool injects_at_pipeline_bind_list_locked(const CommandListState& s, uint32_t ps, uint64_t* image) {
  PostState& p = frame_state().post;
  const settings::Settings& set = settings::settings();
  if (!set.Enabled || !s.enabled_at_reset || s.injection.light_recorded || ps == 0) return false;
  if (ps != set.PostShader && ps != known_post_shader) {
    // Only a verdict already made: the bind has no draw's inputs to judge by.
    bool verdict = false;
    if (!p.post_shader_verdicts.find(ps, &verdict) || !verdict) return false;
  }
  // Every bind of every recording thread comes here: the image is read without the post lock.
  const uint64_t post_image = p.steady_post_image.load(std::memory_order_acquire);
  if (post_image == 0) return false;
  if (!RenoDXPresent()) return false;
  *image = post_image;
  return true;
}

}  // namespace frame
