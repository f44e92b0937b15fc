// The renderer's process-wide state, guarded by the renderer lock.
//
// Locks:
// - `lock` (the renderer lock) guards every field of Renderer except those of ViewCaches that say
//   otherwise and `build_worker`. It is taken by the shader build at present and again by the
//   build's worker to install what it made, by the pass sequence for the whole recording, by the
//   execute-time rewrite of the constants, by the release, and by the overlay to read the status
//   and the read-backs. One build at a time: `building` is set under it by the present that
//   starts a build and cleared under it by the install; the release waits on `build_ended` until
//   it is clear, so it never meets a build.
// - `views.lock` (the views lock) guards `views.viewed` and `views.dropped` only. It is a leaf:
//   nothing is taken under it. Order: the renderer lock before the views lock, never the reverse.
// - `build_worker` is an atomic of its own: the present swaps it under the renderer lock, and the
//   detach takes it without that lock (at the process's end a game thread may have been ended
//   while holding it).
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "base/base_not_running.hpp"
#include "base/base_text.hpp"
#include "platform/host_api.hpp"
#include "platform/module_local.hpp"
#include "platform/os.hpp"
#include "renderer/renderer_budget.hpp"
#include "renderer/renderer_input_copy.hpp"

namespace renderer {

// The renderer status: 256 bytes, at most 255 characters.
using StatusText = base::FixedText<256>;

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

// One light texture with its two views (2D, one level, one layer; rests in unordered access).
struct LightTexture {
  host::resource texture;   // the texture (none: not made)
  host::resource_view srv;  // its shader-resource view
  host::resource_view uav;  // its unordered-access view
};

// Two textures that alternate by `history_parity`: a render writes one and reads the other.
struct TexturePair {
  LightTexture member[2];  // index 0 and 1
};

// A buffer of the renderer's own with the raw (R32_TYPELESS) view the shaders write it through.
struct RawBuffer {
  host::resource buffer;     // GPU-only memory, rests in unordered access (none: not made)
  host::resource_view view;  // its raw unordered-access view
};

// What the passes bind in the parameters they do not use: Direct3D 12 leaves a parameter that
// nothing set since the layout was bound undefined, and on resource binding tiers 1 and 2 every
// descriptor a bound table covers must be valid, read or not. Made once, never written by a pass.
struct StandBys {
  host::resource constants;                // zeros in CPU-to-GPU memory, as large as the program's largest constants
  host::resource texture;                  // 1x1 RGBA16F, rests in shader resource
  host::resource_view texture_view;        // its 2D shader-resource view
  host::resource_view texture_array_view;  // its 2D-array shader-resource view (one layer)
  host::resource image;                    // 1x1 RGBA16F, rests in unordered access
  host::resource_view image_view;          // its unordered-access view
  RawBuffer buffer;                        // 16 bytes with its raw view
};

inline constexpr uint32_t ring_slots_most = 8;  // the largest ring has eight slots

// A read-back ring: GPU-to-CPU memory the GPU copies into, read by the CPU a few renders later.
// Recording a copy uses slot `copies` modulo `slot_count`; afterwards `copies` grows by one and
// the slot's tag becomes the new `copies`.
struct ReadbackRing {
  host::resource buffer;                // slot_count slots of slot_size bytes (none: not made)
  uint32_t slot_count = 0;              // slots in the ring
  uint32_t slot_size = 0;               // bytes a slot
  uint64_t tags[ring_slots_most] = {};  // per slot: `copies` after its last copy; 0 never written
  uint64_t copies = 0;                  // copies recorded into the ring
  uint64_t last_read = 0;               // tag of the slot read last; 0 none yet
};

// The views the renderer made of the game's resources, cached by resource.
struct ViewCaches {
  std::unordered_map<uint64_t, uint64_t> image_views;  // game image -> its unordered-access view
  std::unordered_map<uint64_t, uint64_t> input_views;  // shadow map, atlas, cubes, terrain -> shader-resource view
  std::mutex lock;                                     // the views lock; guards the two fields below only
  std::unordered_set<uint64_t> viewed;                 // every resource with a view in either cache; views lock
  std::vector<uint64_t> dropped;                       // destroyed by the game, views still to destroy; views lock
  std::vector<uint64_t> dropping;                      // DropViewsOfDestroyed's working list (keeps its memory)
};

// What a shader build compiles, chosen by the present that starts it.
struct ShaderBuildJob {
  host::device* device = nullptr;  // the device it makes the layout and the pipelines on
  std::string path;                // the override file to read; empty for the embedded source
  host::pipeline_layout layout;    // the light pipeline layout when it began (none: this build makes it)
};

inline constexpr uint32_t lights_dump_buffer_count = 10;  // blocks of the lighting constants a dump copies

struct Renderer {
  Renderer() = default;
  Renderer(const Renderer&) = delete;
  Renderer& operator=(const Renderer&) = delete;
  ~Renderer() { os::join_worker(build_worker.exchange(nullptr)); }  // a build still under way ends first

  std::mutex lock;  // the renderer lock; guards every field below but `build_worker` (ViewCaches says which of its own)

  // ---- Shader program build ----
  std::string override_path;         // "<add-on folder>/Sunweft/Sunweft.hlsl"; empty when the folder is unknown
  std::string folder_override_path;  // "<add-on folder>/Sunweft.hlsl", the second candidate
  uint64_t build_count = 0;          // calls of BuildShaders; tags retired objects
  uint64_t timestamp_frequency = 0;  // ticks per second of the game's queue; 0 until known
  uint64_t override_write_time = 0;  // last-write time of the override file when last read; 0 for the embedded source
  bool override_read = false;        // the last source taken was the override file of `override_write_time`
  bool built_from_embedded_source = false;  // the installed pipelines come from the embedded source
  host::pipeline_layout light_layout;  // the light pipeline layout (seven push-descriptor parameters, a static sampler)
  host::pipeline scatter_pipeline;     // CSScatter
  host::pipeline composite_pipeline;   // CSComposite
  host::pipeline copy_globals_pipeline;            // CSCopyGlobals
  host::pipeline pick_lights_pipeline;             // CSPickLights
  std::vector<RetiredPipeline> retired_pipelines;  // oldest first
  std::vector<RetiredTexture> retired_textures;    // oldest first; appended by the resources, emptied by the build
  // The renderer status the overlay shows.
  StatusText status{base::not_running(base::NotRunning::shaders_not_compiled)};
  StatusText compiler_text{"not loaded yet"};  // the compiler of the last compile: file, version, target
  bool building = false;                       // a build is under way: from the present that starts it to its install
  ShaderBuildJob build_job;                    // what the build under way (or the last one) compiles
  std::condition_variable build_ended;         // notified, under the renderer lock, as `building` turns false
  std::atomic<os::worker_thread*> build_worker{nullptr};  // the last build's thread, until joined (see the locks)

  // ---- Resources ----
  TexturePair scatter;           // light size, R16G16B16A16_FLOAT: u0 of the scatter pass, t2
  TexturePair accumulation;      // image size, R16G16_FLOAT: u1 of the composite pass, t3
  TexturePair glow;              // image size, R11G11B10_FLOAT: u3 of the composite pass, t4
  uint32_t light_width = 0;      // width of the scatter textures; 0 none
  uint32_t light_height = 0;     // their height; 0 none
  uint32_t image_width = 0;      // width of the image the light textures were made for; 0 none
  uint32_t image_height = 0;     // its height; 0 none
  host::resource constant_ring;  // 16 slots of 2048 bytes in CPU-to-GPU memory, one per render
  RawBuffer lights_buffer;       // 6656 bytes: the lights pass's tracked and picked lights
  RawBuffer globals_buffer;      // 5632 bytes: the copy of the game's global constants
  ReadbackRing globals_ring;     // 8 slots of 5632 bytes
  RawBuffer haze_sums;           // 16 bytes: the frame's haze sums, cleared before each scatter pass
  host::resource zero_buffer;    // 16 zero bytes in CPU-to-GPU memory, the source of that clearing
  ReadbackRing haze_sums_ring;   // 8 slots of 16 bytes
  uint64_t timestamp_heap = 0;   // native timestamp query heap of 16 queries (two per ring slot); 0 none
  ReadbackRing timestamp_ring;   // 8 slots of two 64-bit ticks
  RawBuffer lights_dump[lights_dump_buffer_count];  // 5632 bytes each, made by the lights dump
  ReadbackRing lights_dump_ring;                    // 6 slots of 56,320 bytes, made by the lights dump
  ViewCaches views;                                 // views of the game's resources
  StandBys stand_bys;                               // bound where a pass reads nothing

  // ---- Per render ----
  uint32_t constant_slot_counter = 0;  // constant slots handed out
  uint32_t history_parity = 0;         // 0 or 1: the member of each pair written by the last render
  uint64_t last_rendered_frame = 0;    // frame number of the last render; 0 none (no history)
  uint64_t last_render_time = 0;       // tick count (ms) of the last render
  bool lights_buffer_new = false;      // the lights buffer was made and holds no light list yet
  uint32_t running_sizes[5] = {};      // image and light sizes (and auto's divisor) of the "Running" text
  uint64_t renders_recorded = 0;       // renders recorded into a list since load
  InputCopyState input_copy;           // a capture's copy of one render's inputs (its `wanted` without a lock)

  // ---- Read back ----
  float sunlit_share = -1;       // sunlit haze over all haze of a frame a few renders old; -1 unknown
  float open_share = -1;         // open sky over the points tested; -1 unknown
  double gpu_milliseconds = -1;  // the light's GPU time, smoothed; -1 unknown
  GpuBudget budget;              // the GPU-time budget's level and what it held at the last render
};

// The current add-on object's renderer record (the pointer is defined and set by the add-on's root with the add-on
// object, before any handler can run; reaching the record costs one load).
extern SUNWEFT_MODULE_LOCAL Renderer* g_renderer;
inline Renderer& renderer_state() { return *g_renderer; }

}  // namespace renderer
