// The checks of what the light assumes of the game's inputs, made before the first render and
// again whenever an input changes: a game patch that moves a constant shows as a failed check
// naming the values, and the light stays out of that frame instead of drawing garbage.
//
// - the cascades: each seen cascade's matrix finite and invertible, and each inside the next
//   seen one (the corners of its square, at its middle depth, within the next one's square);
// - the camera: its position and view matrix finite; its near plane (how far ahead the view's
//   centre lies at depth 1) between 0.01 and 10 m; the depth reversed (falling with distance:
//   farther ahead at depth 0.5);
// - the fog, when the light takes it from the game: the density 0 to 0.05 per metre, the height
//   falloff 0 to 1 per metre, each haze colour's channels 0 to 1000;
// - the point-light shadows, when the light reads them: every atlas place of a light with atlas
//   shadows inside the atlas (its layer among the atlas's), and every light's cube below the
//   number of cubes the cube maps hold.
//
// Contract: pure. check_light_inputs looks only at what it is given and writes one text, formatted
// from the table of base/base_not_running.hpp (the guide lists each).
#pragma once

#include <cstddef>
#include <cstdint>

#include "base/base_not_running.hpp"
#include "base/base_text.hpp"
#include "frame/frame_command_list.hpp"

namespace frame {

inline constexpr uint32_t checked_lights_most = 342;  // the game's list holds at most these (row 67 y)

// The inputs the checks look at: 32-bit fields only, without padding, so that a hash of the
// record's bytes tells records apart by their values alone.
struct CheckedInputs {
  float4 cascades[4][4];          // each cascade's world-to-clip rows
  uint32_t cascade_seen[4] = {};  // 1: cascade c was handed over
  float4 view[4];                 // the main view's camera-relative world-to-clip rows (b1 45..48)
  float4 camera;                  // the camera's position (b1 row 36)
  uint32_t fog_from_game = 0;     // 1: the light takes its fog from the game's b12
  float4 fog[5];                  // b12 rows 39..43: the haze colours, then density and falloff
  uint32_t atlas_read = 0;        // 1: the light reads the point-light atlas
  uint32_t atlas_width = 0;       // its size
  uint32_t atlas_height = 0;      //   and height
  uint32_t atlas_layers = 0;      //   and layers
  uint32_t cubes_read = 0;        // 1: the light reads the point-light cube maps
  uint32_t cube_layers = 0;       // their layers (six a cube)
};
static_assert(sizeof(CheckedInputs) == 26 * 16 + 11 * 4, "no padding between the fields");

struct CheckOutcome {
  bool passed = true;         // every check held
  base::NotRunning failed{};  // the first check that did not (when not passed)
  base::FixedText<200> text;  // its text with the values, for the light status
};

// The checks in the order above; the first that fails is the outcome. `lighting` holds
// `lighting_rows` rows of the game's lighting constants (b13), read from its light list only when
// atlas_read or cubes_read; null: the point-light checks are left out (the game's list is not
// readable).
CheckOutcome check_light_inputs(const CheckedInputs& in, const float4* lighting, size_t lighting_rows);

// The game's light list in its lighting constants: the count at row 67 y (its bits), light l at
// row 98 + 10 l (the lights pass's own layout).
inline constexpr uint32_t light_count_row = 67;
inline constexpr uint32_t first_light_row = 98;
inline constexpr uint32_t rows_a_light = 10;

}  // namespace frame
