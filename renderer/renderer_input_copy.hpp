// The light's inputs of one render copied for a capture bundle: the depth copy, the sun's shadow
// map, the image before the light, the terrain shadows, the point-light atlas and the cube layers
// in use, the constants the light read (its own slot, the game's global and lighting constants)
// and its lights buffer, recorded into the game's list beside the light's passes, and read back
// four renders later without waiting for the GPU, as every read-back ring is.
//
// Contract:
// - request_input_copy, cancel_input_copy and poll_input_copy run on any thread but a recording one
//   (the capture's present step, tests); each takes the renderer lock. input_copy_wanted is one
//   atomic load, for the injection point to decide whether to hand the game's rows along.
// - A request is taken by the first render after it whose inputs come with the game's rows
//   (LightInputs::kept_rows). That render records, before the light's passes, a copy of each
//   texture (each from its own state to copy source and back) and, after them, of the buffers,
//   into one buffer of GPU-to-CPU memory made for it. Nothing of the light's own work changes:
//   the copies only read.
// - poll_input_copy answers `ready` once four more renders were recorded after the copy, with
//   every part read back tightly packed, and then forgets the copy (its buffer destroyed: no list
//   in flight can still use it). `failed` carries the reason in words.
// - The read-back buffer lives only while a copy waits; ReleaseRenderer destroys it at once.
//
// Pitfalls:
// - On a device that runs no commands (the simulated CPU device) the copies are recorded but never
//   run: the parts read back are zeros.
// - The 24-bit depth and the depth with a 32-bit stencil part are planar in Direct3D 12 (copied a
//   plane at a time): a render with such a depth or shadow map fails the copy, saying so.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "base/base_text.hpp"
#include "platform/host_api.hpp"
#include "renderer/renderer_passes.hpp"

namespace renderer {

// The parts, in the order they lie in the read-back buffer.
enum class InputPart : uint8_t {
  depth,            // the add-on's depth copy
  shadow_map,       // the sun's cascades
  image_before,     // the game's image before the light wrote it
  terrain,          // the terrain shadows
  atlas,            // the point-light shadow atlas
  cubes,            // the point-light cube shadow maps: only the layers in use
  light_constants,  // the light's constant slot (704 bytes) as the GPU read it
  game_globals,     // the game's b12 as the light copied it (5632 bytes)
  game_lighting,    // the game's b13, its light list (56,320 bytes)
  lights_buffer,    // the light's own lights buffer after the lights pass (6656 bytes)
  count
};

inline constexpr uint64_t input_copy_placement = 512;  // a part's offset in the buffer: a multiple of this
inline constexpr uint32_t input_copy_row_pitch = 256;  // a texture row's pitch: a multiple of this

// What the injection point hands along with a render when a capture waits for one: the game's
// rows the light's constants were built from, and facts of the frame.
struct KeptGameRows {
  float b0[64][4] = {};                // the game's b0 at the accepted G-buffer pass
  float b1[49][4] = {};                // its b1
  float cascades[4][4][4] = {};        // each cascade's rows
  uint64_t cascade_frame[4] = {};      // the frame each was handed over; 0 never
  float view_rect[4] = {};             // the G-buffer pass's viewport
  uint64_t frame = 0;                  // the frame number of the render
  uint64_t time_ms = 0;                // the milliseconds the light's time was made of (modulo an hour)
  uint32_t game_depth_format = 0;      // the format of the game's depth the copy was made of
  uint32_t image_state = 0;            // the image's state at the light
  uint32_t shadow_state = 0;           // the shadow map's
  bool cubes_known = false;            // the game's light list was read: cubes_in_use is all it uses
  std::vector<uint32_t> cubes_in_use;  // the cubes (six layers each) the game's lights use, ascending
};

// One part read back: a texture's stored layers, each of height rows of width texels, tightly
// packed; a buffer's bytes.
struct CopiedPart {
  InputPart part = InputPart::count;    // which part
  bool texture = false;                 // a texture (else bytes)
  uint32_t format = 0;                  // textures: DXGI format
  uint32_t width = 0, height = 0;       // textures: texels
  uint32_t layers = 0;                  // textures: the texture's array layers
  uint32_t texel_bytes = 0;             // textures
  std::vector<uint32_t> stored_layers;  // textures: the layers in `bytes`, ascending
  std::vector<uint8_t> bytes;           // the contents
};

struct CopiedInputs {
  std::vector<CopiedPart> parts;  // in InputPart order, those the render had
  KeptGameRows rows;              // as the injection point handed them
};

enum class InputCopyStage : uint32_t {
  idle,      // nothing asked
  wanted,    // a capture waits for the next render
  recorded,  // a render recorded the copies; read back four renders later
  failed,    // the copy could not be made (the reason is kept)
};

// Which of the optional inputs a render read, as the pass sequence decided.
struct InputsRead {
  bool atlas = false, cubes = false, terrain = false;  // bound with their own views
  bool lights = false;                                 // the lights pass ran
  uint64_t constant_slot = 0;                          // the constant slot's offset in the ring
};

// One part's place in the read-back buffer.
struct InputPlanPart {
  InputPart part = InputPart::count;  // which part
  host::resource source;              // textures: the texture copied
  uint32_t state = 0;                 // textures: its state at the light
  uint32_t format = 0, width = 0, height = 0, layers = 0, levels = 1, texel_bytes = 0;  // textures
  std::vector<uint32_t> stored_layers;                                                  // textures: the layers copied
  uint64_t source_offset = 0;  // buffers: where the part begins in its source
  uint32_t row_pitch = 0;      // textures: bytes from row to row in the buffer
  uint64_t layer_stride = 0;   // textures: bytes from layer to layer in the buffer
  uint64_t offset = 0;         // where the part begins in the buffer
  uint64_t bytes = 0;          // what it takes there
};

// The renderer's record of a copy, guarded by the renderer lock (but `wanted`).
struct InputCopyState {
  std::atomic<bool> wanted{false};              // a capture waits for a render's inputs; read without a lock
  InputCopyStage stage = InputCopyStage::idle;  // where the copy stands
  host::device* device = nullptr;               // the device of the read-back buffer
  host::resource buffer;                        // GPU-to-CPU memory holding every part (none: not made)
  std::vector<InputPlanPart> plan;              // the parts, in order
  uint64_t recorded_at = 0;                     // `renders_recorded` once the render that copied ended
  KeptGameRows rows;                            // what that render was handed
  base::FixedText<200> failure;                 // why the copy failed (stage failed)
  std::atomic<bool> estimate_wanted{false};     // the overlay asks the next render for the estimate; no lock
  uint64_t estimated_bytes = 0;                 // what the last render asked would copy; 0 not known
};

// Bytes of one texel of the textures a copy takes (the R32 and R16 families, RGBA16); 0 for others.
uint32_t input_texel_bytes(uint32_t format);

// A capture asks for the next render's inputs (any earlier copy is dropped).
void request_input_copy();
// The capture no longer waits: the copy is dropped wherever it stands.
void cancel_input_copy();
// Read the injection point's way: a capture waits for a render's inputs.
bool input_copy_wanted();

enum class InputCopyPoll { none, waiting, ready, failed };
// Where the copy stands; `ready` fills `out` and forgets the copy; `failed` gives the reason in
// `why` and forgets it.
InputCopyPoll poll_input_copy(CopiedInputs* out, std::string* why);

// The bytes a copy of a render's inputs takes (every cube layer counted), as the last render
// asked worked it out; 0 until one has. With `ask_again` the next render works it out again (the
// renderer looks at the game's resources only while it records with them).
uint64_t estimate_input_copy_bytes(bool ask_again = true);

// ---- Inside RenderLight (renderer lock held) ------------------------------------------------

// Works the estimate out when it was asked for; then, when a copy is wanted and `in` carries the
// game's rows: plans the parts, makes the read-back buffer and keeps the rows. True when this
// render is to record the copies. A failure marks the copy failed; the render goes on.
bool take_input_copy_renderer_locked(host::device* device, const LightInputs& in, const InputsRead& read);
// The textures, recorded before the light's passes (each from its state to copy source and back).
void record_input_texture_copies_renderer_locked(host::command_list* list);
// The buffers, recorded after the light's passes; `globals_copied`: this render copied the
// game's b12 into the globals buffer.
void record_input_buffer_copies_renderer_locked(host::command_list* list, const LightInputs& in, bool globals_copied);
// Destroys the read-back buffer at once (the release); a waiting capture is told why.
void release_input_copy_renderer_locked(host::device* device);

}  // namespace renderer
