// The frame data record: everything the light reads from the game's constants, with the frame
// at which each part was taken. Guarded by FrameModule::frame_data_lock; readers copy it.
#pragma once

#include <cstdint>

#include "frame/frame_command_list.hpp"

namespace frame {

struct FrameData {
  float4 view_b0[64];                        // the game's b0 at the accepted G-buffer pass
  float4 view_b1[49];                        // the game's b1 at the accepted G-buffer pass
  float4 globals[352];                       // the game's b12 as last read back
  bool globals_valid = false;                // globals holds a read-back
  uint64_t globals_frame = 0;                // frame number of that read-back; 0 never
  uint64_t view_frame = 0;                   // frame number when the view was accepted; 0 never
  float4 cascades[4][4];                     // b1 rows 0..3 at the first draw into each cascade
  float view_rect[4] = {0, 0, 0, 0};         // viewport 0 at the accepted G-buffer pass
  uint64_t cascade_frame[4] = {0, 0, 0, 0};  // frame number each cascade was handed over; 0 never
};

struct FogValues {
  float density = 0;       // scattering per metre at the camera's height
  float falloff = 0;       // metres over which the medium thins by e
  float4 haze[3];          // haze colour toward the sun, across, away (w always 0)
  float weight = 1;        // eases toward 1
  float raw_density = 0;   // the game's density before the slider, not eased
  uint32_t from_game = 0;  // the values came from the game
};

}  // namespace frame
