// The frames the GPU cost model prices: the settings' defaults (read from the settings record's
// own defaults), the game's inputs (the built-in scene's sizes), the scene's facts that decide how
// often the program's loops run and which way its branches go, and for each pass the groups it
// dispatches and the bytes it reads and writes.
//
// The rules name the program's loops and branches by their code (gpucost_flow.hpp), with the
// function only where the same code stands in several functions, so that moving, splitting or
// inlining functions leaves them matching; a rule that matches nothing, or a loop that no rule
// names, is reported.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "tools/gpucost/gpucost_cards.hpp"
#include "tools/gpucost/gpucost_flow.hpp"

namespace gpucost {

// What the model takes from the settings' defaults.
struct Defaults {
  int32_t steps = 0;             // march steps, clamped as the scatter pass clamps them
  int32_t light_resolution = 0;  // 0 auto, 2 half, 4 quarter
  bool lights = false;           // FireGlow or FireGlowIndoors above 0: the lights pass and the glow
  bool fire_shadows = false;     // the glow samples the lights' shadows
  bool dust = false;             // Dust above 0
  float max_distance = 0;        // metres the scatter marches at most
};
Defaults defaults_from_settings();

struct Scenario {
  std::string goal;                            // the goal line's name, without the card
  std::string title;                           // as the tables name it
  uint32_t image_width = 0, image_height = 0;  // the game's image
  uint32_t depth_width = 0, depth_height = 0;  // its depth: the render resolution
  bool town = false;                           // 32 lights in view, else the campfire; dust in both
  double budget_ms = 0;                        // the goal
};
// 3840x2160 native and under an upscaler at its Quality mode (2560x1440 rendered), 2560x1440,
// 1920x1080, and the town at night at 3840x2160.
std::vector<Scenario> scenarios();

// One priced frame: the defaults, the scenario, the light size the renderer chooses for it, and
// once add_shadow_footprint has run, the cascades' footprint of its rays.
struct Frame {
  Defaults defaults;                           // the settings
  Scenario scenario;                           // the picture and the scene
  uint32_t light_width = 0, light_height = 0;  // the scatter texture, as the renderer sizes it
  std::array<double, 4> shadow_bytes{};        // per cascade: the bytes the scatter's shadow tests fetch
  bool footprint_known = false;                // shadow_bytes holds the footprint (else the cascades count whole)
  bool upscaled() const;                       // the depth is smaller than the image
  double pixel_angle() const;                  // radians one image pixel spans (vertically)
  uint32_t lights_in_list() const;             // picked lights the glow and the dust walk (before the list's end)
};
Frame frame_for(const Defaults& defaults, const Scenario& scenario);
// Sets the frame's cascades' footprint (gpucost_shadows.hpp): the larger of the built-in scene's
// evening view where the camera path holds still and the campfire at night, cascade by cascade.
// Pitfall: it casts a ray per light texel and marches it (seconds a frame); the tables call it
// once per priced frame, the rules' checks need none of it.
void add_shadow_footprint(Frame* f);

// The program's entry points in the order the renderer records them between its two timestamps.
struct EntryPass {
  const char* entry;  // the entry point
  const char* name;   // as the tables name it
};
std::vector<EntryPass> entry_passes(const Frame& f);  // the lights pass only while the lights are on

std::vector<Rule> rules_for(const std::string& entry, const Frame& f);

// The pass's groups, lanes and bytes (its per-lane cost is the caller's count).
PassWork work_of(const std::string& entry, const Frame& f);

// The mean number of dust motes a group of 8x8 pixels finds near its rays (the scene's dust
// density over the volume of the group's cone out to the dust's 8 m), for pixels `pixel_angle`
// radians apart.
double motes_per_group(double pixel_angle);

}  // namespace gpucost
