// The host's immediate-mode UI function table (version 19250), as far as the overlay uses it.
//
// The table is the host's; the add-on only calls through it. The simulated host's scripted UI
// implements it so that tests can see every widget and press, tick, choose and hover.
//
// Pitfalls:
// - Text and TextDisabled/TextColored/SetTooltip take printf formats: never pass outside text as
//   the format; use TextUnformatted or "%s".
// - Combo boxes are BeginCombo/Selectable/EndCombo; EndCombo only when BeginCombo answered true.
#pragma once

#include <cstdint>

namespace ui {

struct vec2 {
  float x = 0, y = 0;
};
struct vec4 {
  float x = 0, y = 0, z = 0, w = 0;
};

struct imgui_table {
  void (*Text)(const char* fmt, ...);
  void (*TextDisabled)(const char* fmt, ...);
  void (*TextColored)(const vec4& color, const char* fmt, ...);
  void (*TextUnformatted)(const char* text, const char* text_end);
  void (*TextWrapped)(const char* fmt, ...);
  void (*Separator)();
  void (*SameLine)(float offset_from_start_x, float spacing);
  void (*Spacing)();
  bool (*Button)(const char* label, const vec2& size);
  bool (*Checkbox)(const char* label, bool* v);
  bool (*SliderFloat)(const char* label, float* v, float v_min, float v_max, const char* format, int flags);
  bool (*SliderInt)(const char* label, int* v, int v_min, int v_max, const char* format, int flags);
  bool (*BeginCombo)(const char* label, const char* preview_value, int flags);
  bool (*Selectable)(const char* label, bool selected, int flags, const vec2& size);
  void (*EndCombo)();
  void (*SetNextItemWidth)(float item_width);
  float (*GetFontSize)();
  bool (*CollapsingHeader)(const char* label, int flags);
  bool (*IsItemHovered)(int flags);
  void (*SetTooltip)(const char* fmt, ...);
  void (*SetClipboardText)(const char* text);
};

// Flags the overlay passes (the UI library's values).
inline constexpr int slider_logarithmic = 1 << 5;
inline constexpr int hovered_delay_normal = 1 << 12;
inline constexpr int hovered_no_shared_delay = 1 << 13;

}  // namespace ui
