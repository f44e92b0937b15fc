// The add-on's copy of the game's main depth (and of the sun's cascades), made when the game copies
// its depth.
//
// When the game copies its main depth it has already put it into the copy-source state, so the
// add-on records its own copy right there, into a texture of its own that rests in the
// shader-resource state. Copies are remade only when the depth's size or format changes; replaced
// copies are retired with the frame number and destroyed more than 16 presents later, when no
// command list recorded with them can still be in flight.
#pragma once

#include <cstdint>
#include <mutex>
#include <vector>

#include "platform/host_api.hpp"

namespace frame {

// A replaced copy waiting to be destroyed.
struct RetiredCopy {
  uint64_t frame = 0;        // frame number when it was retired
  host::resource resource;   // the texture (0 none)
  host::resource_view view;  // its view (0 none)
};

// One single-layer copy of a shadow-map cascade.
struct CascadeCopy {
  host::resource resource;   // the texture
  host::resource_view view;  // its shader-resource view
};

// Everything below `lock` is guarded by it (the depth-copy lock).
struct DepthCopyState {
  std::mutex lock;                            // the depth-copy lock
  host::resource depth_copy;                  // the add-on's copy of the main depth
  host::resource_view depth_copy_view;        // its shader-resource view
  host::resource_desc depth_copy_desc{};      // the game depth it was made for (zero = none)
  uint64_t depth_copy_frame = 0;              // frame number of the last recorded copy; 0 never
  bool depth_copy_failed = false;             // the last try to make the copy was refused by the device
  CascadeCopy cascade_copies[4];              // one per cascade of the shadow map
  host::resource_desc cascade_copies_desc{};  // the shadow map they were made for (zero = none)
  std::vector<RetiredCopy> retired;           // replaced copies, in retiring order
};

// ---- Handlers -----------------------------------------------------------------------------
// Contract: never skip the game's copy (always false). Only a copy of the main depth while the
// light (or the shadow-debug view) is on records anything: the copy's barriers and the copy,
// into the game's list, with the depth-copy lock held throughout so the copy cannot be retired
// in between.

bool on_copy_resource(host::command_list* list, host::resource source, host::resource dest);
bool on_copy_texture_region(host::command_list* list, host::resource source, uint32_t source_subresource,
                            const host::subresource_box* source_box, host::resource dest, uint32_t dest_subresource,
                            const host::subresource_box* dest_box, host::filter_mode filter);

// ---- The copies (caller holds the depth-copy lock) ----------------------------------------
// Contract:
// - The Ensure functions keep the copies while width, height and format stay; otherwise they
//   retire the old ones and make new ones. On failure nothing half-made is kept (what this
//   attempt created is destroyed at once: no list has seen it) and the stored description stays
//   cleared, so the next call tries again. A depth outside the four depth families is refused.
// - RetireCopy_depth_copy_locked zeroes both handles it was given.
// - Nothing here is destroyed at once except by ReleaseCopies, which is for the end of the
//   effect runtime, when no list is in flight.

bool EnsureDepthCopy_depth_copy_locked(host::device* device, const host::resource_desc& depth_desc);
bool EnsureCascadeCopies_depth_copy_locked(host::device* device, const host::resource_desc& shadow_desc);
void RetireCopy_depth_copy_locked(host::resource& resource, host::resource_view& view);
// Destroys every retired copy retired more than 16 frames ago (at each present).
void sweep_retired_copies_depth_copy_locked(host::device* device);
// Releases every copy at once (the kept effect runtime is going away). Takes the lock itself.
void ReleaseCopies(host::device* device);

// The copies with the depth-copy lock held, for a caller outside the frame analysis that records
// its own copies into them (the shadow-debug feed): the lock is held as long as the handle lives,
// and the handle's holder calls only the _locked functions above with it.
struct LockedCopies {
  std::unique_lock<std::mutex> lock;  // the depth-copy lock, held
  DepthCopyState& copies;             // the current add-on object's copies
};
LockedCopies lock_copies();

// The typeless copy format and the view format for a depth format; false outside the four depth
// families.
bool depth_copy_formats(uint32_t depth_format, uint32_t* copy_format, uint32_t* view_format);

}  // namespace frame
