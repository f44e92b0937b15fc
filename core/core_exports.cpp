// The library's exports: the name and description the host lists, and, for tools over the
// simulated host (sunweft-replay), two reads of what the add-on holds and a wait for its shader
// build.
#include <cstddef>
#include <cstdio>

#include "core/core_addon.hpp"
#include "core/core_entry.hpp"
#include "frame/frame_facts.hpp"
#include "platform/entry.hpp"
#include "renderer/renderer_build.hpp"

extern "C" {
SUNWEFT_EXPORT extern const char* const NAME;
SUNWEFT_EXPORT extern const char* const DESCRIPTION;
const char* const NAME = core::addon_name;
const char* const DESCRIPTION = core::addon_description;
}

// The renderer status, cut to fit `size`; empty before the attach.
extern "C" SUNWEFT_TOOL_EXPORT void SunweftRendererStatus(char* buffer, size_t size) {
  if (buffer == nullptr || size == 0) return;
  buffer[0] = '\0';
  if (core::g_addon == nullptr) return;
  std::snprintf(buffer, size, "%s", renderer::renderer_status().c_str());
}

// Waits until the shader build started so far has ended (the build runs on a thread of the
// add-on's own); returns at once when none runs or before the attach.
extern "C" SUNWEFT_TOOL_EXPORT void SunweftFinishShaderBuild() {
  if (core::g_addon == nullptr) return;
  renderer::finish_shader_build();
}

// What the frame analysis holds now (the per-second texts, the shown depth, the camera as read
// and the ages of its parts); left as it was before the attach.
extern "C" SUNWEFT_TOOL_EXPORT void SunweftFrameFacts(frame::FrameFacts* out) {
  if (out == nullptr || core::g_addon == nullptr) return;
  frame::read_frame_facts(out);
}
