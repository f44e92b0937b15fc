// The texts a player can see that say the light is not running: the light status of a refused
// injection, the renderer status of a failed build or render, and the lines of the Details section
// and the settings tab that say the light is not in the frame. Every place that shows one of them
// formats it from this table, and the player's guide has one row per text (a unit test holds the
// two together), so a text changed here changes the guide's table or fails that test.
//
// Contract:
// - `format` is the text exactly as shown, with printf-style conversions for its values; a text
//   without a conversion is set as it stands.
// - Rows are in the order of NotRunning; not_running(id) is the row's text.
// Pitfall: the compiler checks no conversion of these texts against the values passed with them
// (they are not literals where they are used); the tests that assert each formatted text do.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iterator>

namespace base {

enum class NotRunning : uint8_t {
  // The light status (the Details section's first line).
  not_run_yet,
  no_image,
  image_format,
  image_not_writable,
  depth_copy_refused,
  waiting_for_depth,
  waiting_for_data,
  no_sun_shadows,
  view_not_invertible,
  // The checks of what the light assumes of the game's inputs (frame/frame_checks.hpp).
  cascade_not_finite,
  cascade_singular,
  cascade_not_nested,
  camera_not_finite,
  near_plane_implausible,
  depth_not_reversed,
  fog_density_out_of_range,
  fog_falloff_out_of_range,
  haze_colour_out_of_range,
  atlas_place_outside,
  cube_past_end,
  not_rendered,
  // The renderer status (the Details section's second line).
  shaders_not_compiled,
  shader_error,
  pipelines_refused,
  light_texture_refused,
  shadow_format_unknown,
  views_refused,
  constants_unwritable,
  no_typed_image_loads,
  // Lines of the Details section and of the settings tab.
  missed_this_frame,
  post_draw_not_seen,
  not_running_this_frame,
  count
};

struct NotRunningText {
  NotRunning id;       // the row's name; equal to its index
  const char* format;  // the text as shown, printf-style for its values
};

inline constexpr NotRunningText not_running_texts[] = {
    {NotRunning::not_run_yet, "Not run yet."},
    {NotRunning::no_image, "Found the post-processing draw, but not the image it reads"},
    {NotRunning::image_format, "The image read is %ux%u format %u, expected RGBA16F"},  // width, height, format
    {NotRunning::image_not_writable,
     "The image read cannot be written to (made without unordered access): the light is left out"},
    {NotRunning::depth_copy_refused, "Could not create the depth copy: the device refused its texture or view"},
    {NotRunning::waiting_for_depth, "Waiting for the depth: the game's own depth copy was not seen this frame"},
    {NotRunning::waiting_for_data, "Waiting for the game's data: the main view or the shadow map was not seen yet"},
    {NotRunning::no_sun_shadows,
     "Not in this scene: the game has not drawn the sun's shadows lately (inventory, menus)"},
    {NotRunning::view_not_invertible, "Main view matrix not invertible"},
    {NotRunning::cascade_not_finite, "Cascade %u's matrix holds a value that is not a number: the light is left out"},
    {NotRunning::cascade_singular, "Cascade %u's matrix cannot be inverted: the light is left out"},
    // The cascade, the next one, where a corner of the first lies in the next one's square (-1 to 1).
    {NotRunning::cascade_not_nested,
     "Cascade %u is not inside cascade %u (a corner at %.2f, %.2f of it): the light is left out"},
    {NotRunning::camera_not_finite,
     "The camera's position or view matrix holds a value that is not a number, or cannot be inverted: the light is "
     "left out"},
    {NotRunning::near_plane_implausible,
     "The camera's near plane is %.3g m away, not 0.01 to 10 m: the light is left out"},  // metres
    // Metres at depth 1 and at depth 0.5.
    {NotRunning::depth_not_reversed,
     "The depth does not fall with distance (%.3g m at depth 1, %.3g m at depth 0.5): the light is left out"},
    {NotRunning::fog_density_out_of_range,
     "The game's fog density is %.3g per metre, not 0 to 0.05: the light is left out"},
    {NotRunning::fog_falloff_out_of_range,
     "The game's fog height falloff is %.3g per metre, not 0 to 1: the light is left out"},
    // Which colour ("toward the sun", "across", "away from the sun"), its three channels.
    {NotRunning::haze_colour_out_of_range,
     "The game's haze colour %s is %.3g %.3g %.3g, not 0 to 1000: the light is left out"},
    // Light, face, x, y, size (texels), layer; the atlas's width, height, layers.
    {NotRunning::atlas_place_outside,
     "Light %u's shadow place for cube face %u (%u, %u, %u texels wide, layer %u) is outside the %ux%u atlas of %u "
     "layer(s): the light is left out"},
    // Light, its cube, the cubes the cube maps hold.
    {NotRunning::cube_past_end,
     "Light %u's cube shadow map %u is past the %u cubes the cube maps hold: the light is left out"},
    {NotRunning::not_rendered, "Not rendered (the reason is on the line below)"},
    {NotRunning::shaders_not_compiled, "Shaders not compiled yet."},
    {NotRunning::shader_error, "Shader error: %s"},  // the compiler's messages
    {NotRunning::pipelines_refused, "Could not create the compute pipelines"},
    {NotRunning::light_texture_refused, "Could not create the light texture"},
    {NotRunning::shadow_format_unknown, "The shadow map has a format not known (%u)"},  // its format number
    {NotRunning::views_refused, "Could not create views of the game's image or shadow map"},
    {NotRunning::constants_unwritable, "Could not write the constants"},
    {NotRunning::no_typed_image_loads,
     "This graphics card cannot read the image through its unordered-access view: the light is left out"},
    // After the light status on its line, when the light last ran more than 16 frames ago.
    {NotRunning::missed_this_frame, "  [not this frame: the post-processing draw was not seen]"},
    // The configured pixel shader's hash.
    {NotRunning::post_draw_not_seen,
     "Post-processing draw (pixel shader %08X) not seen: candidates go into ReShade.log"},
    // The settings tab, in orange, with the light status.
    {NotRunning::not_running_this_frame, "Not running this frame: %s"},
};

static_assert(std::size(not_running_texts) == static_cast<size_t>(NotRunning::count), "one row per text");
static_assert(
    [] {
      for (size_t i = 0; i < std::size(not_running_texts); ++i)
        if (static_cast<size_t>(not_running_texts[i].id) != i) return false;
      return true;
    }(),
    "each row at the index of its name");

constexpr const char* not_running(NotRunning id) { return not_running_texts[static_cast<size_t>(id)].format; }

}  // namespace base
