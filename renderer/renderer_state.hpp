// The renderer's process-wide state, guarded by the renderer lock.
//
// Locks: `lock` (the renderer lock) guards every field of Renderer. It is taken by the shader
// build at present, by the pass sequence while it records into the game's command list, and by
// the overlay to read the status. Order: the renderer lock before the views lock.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "core/core_text.hpp"
#include "platform/host_api.hpp"

namespace renderer {

// The renderer status: 256 bytes, at most 255 characters.
using StatusText = core::FixedText<256>;

// A pipeline replaced by a rebuild; destroyed once no command list in flight can use it.
struct RetiredPipeline {
  uint64_t tag = 0;         // `build_count` when it was retired
  host::pipeline pipeline;  // the pipeline to destroy
};

// A light texture replaced when the image size changed; destroyed like a retired pipeline.
struct RetiredTexture {
  uint64_t tag = 0;         // `build_count` when it was retired
  host::resource texture;   // the texture (none: nothing to destroy)
  host::resource_view srv;  // its shader-resource view (may be none)
  host::resource_view uav;  // its unordered-access view (may be none)
};

struct Renderer {
  std::mutex lock;  // the renderer lock; guards every field below

  // ---- Shader program build ----
  std::string override_path;         // "<add-on folder>/Sunweft/Sunweft.hlsl"; empty when the folder is unknown
  std::string folder_override_path;  // "<add-on folder>/Sunweft.hlsl", the second candidate
  uint64_t build_count = 0;          // calls of BuildShaders; tags retired objects
  uint64_t timestamp_frequency = 0;  // ticks per second of the game's queue; 0 until known
  uint64_t override_write_time = 0;  // last-write time of the override file when last read; 0 for the embedded source
  bool override_read = false;        // the last source taken was the override file of `override_write_time`
  bool built_from_embedded_source = false;         // the installed pipelines come from the embedded source
  host::pipeline_layout light_layout;              // the light pipeline layout (seven push-descriptor parameters)
  host::pipeline scatter_pipeline;                 // CSScatter
  host::pipeline composite_pipeline;               // CSComposite
  host::pipeline copy_globals_pipeline;            // CSCopyGlobals
  host::pipeline pick_lights_pipeline;             // CSPickLights
  std::vector<RetiredPipeline> retired_pipelines;  // oldest first
  std::vector<RetiredTexture> retired_textures;    // oldest first; appended by the resources, emptied by the build
  StatusText status{"Shaders not compiled yet."};  // the renderer status the overlay shows

  // ---- Read back ----
  float sunlit_share = -1;       // sunlit haze over all haze of a frame a few renders old; -1 unknown
  float open_share = -1;         // open sky over the points tested; -1 unknown
  double gpu_milliseconds = -1;  // the light's GPU time, smoothed; -1 unknown
};

}  // namespace renderer
