// Dear ImGui itself behind the host's UI function table, for pictures of the add-on's overlay:
// the simulated host serves this table instead of the scripted one while it draws the overlay
// page into a window, then renders the library's draw lists on the CPU (sim_imgui_raster.cpp).
//
// The distribution's library is older (1.86) than the table (1.92.5). The table's entries keep
// their 1.92.5 meaning; where 1.86 has the same function they call it, converting what differs
// (vectors, hover flags, the item tooltip 1.86 lacks); every other entry answers as a host does
// when it cannot (false, 0, null, a zero vector). Only the simulated host and the replay link the
// library; the add-on reaches it only through the table.
//
// Pitfalls:
// - One library context for the process: at most one ImGuiOverlay exists at a time.
// - The add-on keeps the table the host handed it at attach; the host copies this table into
//   that same place for one drawing and puts the scripted one back (Host::serve_ui).
#pragma once

#include <cstdint>
#include <set>
#include <string>

#include "platform/ui_table.hpp"
#include "sim/imgui/sim_png.hpp"

namespace sim {

class Host;
class EffectRuntime;

// The window the picture shows: wide enough for the tab's sliders and their labels, tall enough
// for the Details lines and the developer tools below them.
inline constexpr uint32_t overlay_picture_width = 760;
inline constexpr uint32_t overlay_picture_height = 1024;

class ImGuiOverlay {
 public:
  ImGuiOverlay(uint32_t width, uint32_t height);
  ~ImGuiOverlay();
  ImGuiOverlay(const ImGuiOverlay&) = delete;
  ImGuiOverlay& operator=(const ImGuiOverlay&) = delete;

  const ui::imgui_table& table() const { return table_; }
  // Collapsing headers with these labels are drawn open, as if the player had opened them.
  std::set<std::string> open_headers;

  // Draws the overlays registered under `title` into one window filling the picture, with the
  // host serving this table meanwhile, and renders the frame.
  Picture draw(Host& host, EffectRuntime* runtime, const std::string& title);

 private:
  ui::imgui_table table_{};
  uint32_t width_, height_;
  void* context_ = nullptr;  // the library's context
};

// Renders one frame of the library's draw lists (textured, coloured triangles clipped to their
// rectangles, blended over `background`) with its alpha-only font atlas. `draw_data` is the
// library's ImDrawData.
Picture rasterise_draw_data(const void* draw_data, const uint8_t* atlas, int atlas_width, int atlas_height,
                            uint32_t width, uint32_t height, const uint8_t background[3]);

}  // namespace sim
