// The host's immediate-mode UI function table, version 19250 (Dear ImGui 1.92.5 as the host
// serves it), in this project's own words.
//
// The table is a struct of 421 function pointers in the host's order (platform/ui_table_entries.hpp
// lists them with their positions); the host fills it, the add-on only calls through it. The
// simulated host's scripted UI (sim/host/sim_ui.*) fills one of its own.
//
// Contract:
// - Formatted text: the table has no variadic entries, only the `...V` ones that take a va_list.
//   The add-on calls the printf-style members below (Text, TextColored, TextDisabled,
//   TextWrapped, LabelText, BulletText, SetTooltip, SetItemTooltip), which build the va_list and
//   call the entry; the host formats the text.
// - Entries that return a vec2 or vec4 take a result pointer first and return it (the host's
//   compiler returns the library's vector classes through a hidden pointer).
// - Pass every parameter: the library's default arguments are not part of the table.
//
// Pitfalls:
// - Never pass outside text as a format: use TextUnformatted, or "%s".
// - Combo boxes are BeginCombo/Selectable/EndCombo; EndCombo only when BeginCombo answered true.
// - The host formats with its own C library: keep to C99 conversions (%u, %llu, %zu, %.3f, %s).
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>

#include "platform/printf_like.hpp"

namespace ui {

struct vec2 {
  float x = 0, y = 0;
};
struct vec4 {
  float x = 0, y = 0, z = 0, w = 0;
};
static_assert(sizeof(vec2) == 8 && sizeof(vec4) == 16);

// A texture as the library names it: 16 bytes, passed by value (both compilers pass a pointer to
// a copy).
struct texture_ref {
  void* texture_data = nullptr;  // the library's managed texture, or null
  uint64_t texture_id = 0;       // the renderer's texture (a host resource view)
};
static_assert(sizeof(texture_ref) == 16);

// The library's objects, only ever handled by pointer.
struct io;
struct style;
struct draw_list;
struct draw_list_shared_data;
struct draw_cmd;
struct font;
struct font_baked;
struct storage;
struct list_clipper;
struct viewport;
struct window_class;
struct payload;
struct table_sort_specs;
struct multi_select_io;
struct size_callback_data;
struct input_text_callback_data;

using size_callback = void (*)(size_callback_data* data);
using input_text_callback = int (*)(input_text_callback_data* data);
using draw_callback = void (*)(const draw_list* list, const draw_cmd* cmd);
using alloc_func = void* (*)(size_t size, void* user_data);
using free_func = void (*)(void* ptr, void* user_data);
// A character: 16 or 32 bits as the host's build chose; a 32-bit argument is right for both.
using wchar = uint32_t;

struct imgui_table {
#define SUNWEFT_UI_ENTRY(position, name, returns, parameters) returns(*name) parameters;
#include "platform/ui_table_entries.hpp"
#undef SUNWEFT_UI_ENTRY

  // ---- The add-on's formatted text, through the `...V` entries ----
  void Text(const char* fmt, ...) const SUNWEFT_PRINTF_LIKE(2, 3);
  void TextColored(const vec4& color, const char* fmt, ...) const SUNWEFT_PRINTF_LIKE(3, 4);
  void TextDisabled(const char* fmt, ...) const SUNWEFT_PRINTF_LIKE(2, 3);
  void TextWrapped(const char* fmt, ...) const SUNWEFT_PRINTF_LIKE(2, 3);
  void LabelText(const char* label, const char* fmt, ...) const SUNWEFT_PRINTF_LIKE(3, 4);
  void BulletText(const char* fmt, ...) const SUNWEFT_PRINTF_LIKE(2, 3);
  void SetTooltip(const char* fmt, ...) const SUNWEFT_PRINTF_LIKE(2, 3);
  void SetItemTooltip(const char* fmt, ...) const SUNWEFT_PRINTF_LIKE(2, 3);
};
static_assert(sizeof(imgui_table) == 421 * sizeof(void*));
// The positions written beside the entries are where the entries are.
#define SUNWEFT_UI_ENTRY(position, name, returns, parameters) \
  static_assert(offsetof(imgui_table, name) == (position) * sizeof(void*), #name);
#include "platform/ui_table_entries.hpp"
#undef SUNWEFT_UI_ENTRY

#define SUNWEFT_UI_FORMATTED(call) \
  va_list args;                    \
  va_start(args, fmt);             \
  call;                            \
  va_end(args)

inline void imgui_table::Text(const char* fmt, ...) const { SUNWEFT_UI_FORMATTED(TextV(fmt, args)); }
inline void imgui_table::TextColored(const vec4& color, const char* fmt, ...) const {
  SUNWEFT_UI_FORMATTED(TextColoredV(color, fmt, args));
}
inline void imgui_table::TextDisabled(const char* fmt, ...) const { SUNWEFT_UI_FORMATTED(TextDisabledV(fmt, args)); }
inline void imgui_table::TextWrapped(const char* fmt, ...) const { SUNWEFT_UI_FORMATTED(TextWrappedV(fmt, args)); }
inline void imgui_table::LabelText(const char* label, const char* fmt, ...) const {
  SUNWEFT_UI_FORMATTED(LabelTextV(label, fmt, args));
}
inline void imgui_table::BulletText(const char* fmt, ...) const { SUNWEFT_UI_FORMATTED(BulletTextV(fmt, args)); }
inline void imgui_table::SetTooltip(const char* fmt, ...) const { SUNWEFT_UI_FORMATTED(SetTooltipV(fmt, args)); }
inline void imgui_table::SetItemTooltip(const char* fmt, ...) const {
  SUNWEFT_UI_FORMATTED(SetItemTooltipV(fmt, args));
}

#undef SUNWEFT_UI_FORMATTED

// Flags the overlay passes (the library's values at 1.92; 1 << 12 and 1 << 13 are the
// for-tooltip and stationary flags there, no longer the delays).
inline constexpr int slider_logarithmic = 1 << 5;
inline constexpr int hovered_delay_normal = 1 << 16;
inline constexpr int hovered_no_shared_delay = 1 << 17;

}  // namespace ui
