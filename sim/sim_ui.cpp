#include "sim/sim_ui.hpp"

#include <algorithm>
#include <cstdarg>
#include <cstdio>

#include "sim/sim_host.hpp"

namespace sim {
namespace {

ScriptedUi& cur() { return Host::current()->ui; }

std::string vformat(const char* fmt, va_list args) {
  char buf[4096];
  std::vsnprintf(buf, sizeof(buf), fmt, args);
  return buf;
}

// Every entry the scripted UI does not model: the library's "nothing happened" (false, 0, null,
// a zero vector written through the result pointer).
template <typename Fn>
struct Inert;
template <typename R, typename... A>
struct Inert<R (*)(A...)> {
  static R call(A...) { return R(); }
};
template <typename... A>
struct Inert<ui::vec2* (*)(ui::vec2*, A...)> {
  static ui::vec2* call(ui::vec2* result, A...) {
    *result = {};
    return result;
  }
};
template <typename... A>
struct Inert<ui::vec4* (*)(ui::vec4*, A...)> {
  static ui::vec4* call(ui::vec4* result, A...) {
    *result = {};
    return result;
  }
};

void ui_text(const char* fmt, va_list args) { cur().add("text", vformat(fmt, args)); }
void ui_text_disabled(const char* fmt, va_list args) { cur().add("text_disabled", vformat(fmt, args)); }
void ui_text_colored(const ui::vec4&, const char* fmt, va_list args) { cur().add("text_colored", vformat(fmt, args)); }
void ui_text_wrapped(const char* fmt, va_list args) { cur().add("text", vformat(fmt, args)); }
void ui_text_unformatted(const char* text, const char* end) {
  cur().add("text", end == nullptr ? std::string(text) : std::string(text, end));
}
void ui_separator() { cur().add("separator", ""); }
void ui_same_line(float, float) { cur().add("same_line", ""); }
void ui_spacing() { cur().add("spacing", ""); }
bool ui_button(const char* label, const ui::vec2&) {
  auto& u = cur();
  u.add("button", label);
  auto it = u.presses_.find(label);
  if (it == u.presses_.end()) return false;
  u.presses_.erase(it);
  return true;
}
bool ui_checkbox(const char* label, bool* v) {
  auto& u = cur();
  bool changed = false;
  auto it = u.checks_.find(label);
  if (it != u.checks_.end()) {
    changed = *v != it->second;
    *v = it->second;
    u.checks_.erase(it);
  }
  u.add("checkbox", label, *v ? "1" : "0");
  return changed;
}
bool ui_slider_float(const char* label, float* v, float, float, const char* format, int) {
  auto& u = cur();
  bool changed = false;
  auto it = u.slides_.find(label);
  if (it != u.slides_.end()) {
    changed = *v != it->second;
    *v = it->second;
    u.slides_.erase(it);
  }
  char buf[64];
  std::snprintf(buf, sizeof(buf), format == nullptr ? "%.3f" : format, static_cast<double>(*v));
  u.add("slider_float", label, buf);
  return changed;
}
bool ui_slider_int(const char* label, int* v, int, int, const char*, int) {
  auto& u = cur();
  bool changed = false;
  auto it = u.slides_.find(label);
  if (it != u.slides_.end()) {
    int nv = static_cast<int>(it->second);
    changed = *v != nv;
    *v = nv;
    u.slides_.erase(it);
  }
  u.add("slider_int", label, std::to_string(*v));
  return changed;
}
bool ui_begin_combo(const char* label, const char* preview, int) {
  auto& u = cur();
  u.add("combo", label, preview == nullptr ? "" : preview);
  auto it = u.choices_.find(label);
  if (it == u.choices_.end()) return false;
  u.open_combo_ = label;
  u.combo_choice_ = it->second;
  u.choices_.erase(it);
  return true;
}
bool ui_selectable(const char* label, bool selected, int, const ui::vec2&) {
  auto& u = cur();
  u.add("selectable", label, selected ? "1" : "0");
  return !u.open_combo_.empty() && u.combo_choice_ == label;
}
void ui_end_combo() {
  auto& u = cur();
  u.open_combo_.clear();
  u.combo_choice_.clear();
}
void ui_set_next_item_width(float) {}
float ui_get_font_size() { return 13.0f; }
bool ui_collapsing_header(const char* label, int) {
  auto& u = cur();
  auto it = u.headers_.find(label);
  bool open = it != u.headers_.end() && it->second;
  u.add("header", label, open ? "1" : "0");
  return open;
}
bool ui_is_item_hovered(int) {
  auto& u = cur();
  return !u.hovered_.empty() && !u.widgets().empty() && u.widgets().back().label == u.hovered_;
}
void ui_set_tooltip(const char* fmt, va_list args) { cur().add("tooltip", vformat(fmt, args)); }
void ui_set_clipboard_text(const char* text) { cur().clipboard = text == nullptr ? "" : text; }

}  // namespace

ScriptedUi::ScriptedUi() {
  // MinGW's va_list carries a calling-convention attribute that a template argument drops (with
  // a warning); the type stays the same pointer, so the inert entries are right as they are.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wignored-attributes"
#define SUNWEFT_UI_ENTRY(position, name, returns, parameters) table_.name = Inert<decltype(table_.name)>::call;
#include "platform/ui_table_entries.hpp"
#undef SUNWEFT_UI_ENTRY
#pragma GCC diagnostic pop
  table_.TextV = ui_text;
  table_.TextDisabledV = ui_text_disabled;
  table_.TextColoredV = ui_text_colored;
  table_.TextUnformatted = ui_text_unformatted;
  table_.TextWrappedV = ui_text_wrapped;
  table_.Separator = ui_separator;
  table_.SameLine = ui_same_line;
  table_.Spacing = ui_spacing;
  table_.Button = ui_button;
  table_.Checkbox = ui_checkbox;
  table_.SliderFloat = ui_slider_float;
  table_.SliderInt = ui_slider_int;
  table_.BeginCombo = ui_begin_combo;
  table_.Selectable = ui_selectable;
  table_.EndCombo = ui_end_combo;
  table_.SetNextItemWidth = ui_set_next_item_width;
  table_.GetFontSize = ui_get_font_size;
  table_.CollapsingHeader = ui_collapsing_header;
  table_.IsItemHovered = ui_is_item_hovered;
  table_.SetTooltipV = ui_set_tooltip;
  table_.SetClipboardText = ui_set_clipboard_text;
}

void ScriptedUi::begin_frame() { widgets_.clear(); }

void ScriptedUi::add(const std::string& kind, const std::string& label, const std::string& value) {
  widgets_.push_back({kind, label, value});
}

std::vector<std::string> ScriptedUi::texts() const {
  std::vector<std::string> out;
  for (const auto& w : widgets_)
    if (w.kind.rfind("text", 0) == 0) out.push_back(w.label);
  return out;
}

bool ScriptedUi::has_text(const std::string& text) const {
  auto t = texts();
  return std::find(t.begin(), t.end(), text) != t.end();
}

}  // namespace sim
