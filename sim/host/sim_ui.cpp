/*
 * Stands in for the UI library: a function table whose modelled entries record widgets and answer
 * from scripted inputs, while the rest do nothing. A test scripts inputs by label; the add-on then
 * draws a frame through the table, where widget calls append to the current host's ScriptedUi and
 * interactive ones use up the input waiting for their label. Width and same-line calls only set
 * values that the next widget takes. Afterwards the test looks the widgets up by label or text.
 * This code takes no lock, so scripting and drawing must not overlap on different threads.
 */
#include "sim/host/sim_ui.hpp"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "sim/host/sim_host.hpp"

namespace sim {
namespace {

ScriptedUi& cur() { return Host::current()->ui; }

// Text beyond 4095 characters is cut. The argument list is used up here, so a caller cannot format
// from it a second time.
std::string vformat(const char* fmt, va_list args) {
  char buf[4096];
  std::vsnprintf(buf, sizeof(buf), fmt, args);
  return buf;
}

// The library's hover flags that ask for a delay before a tooltip (1.92: for-tooltip,
// stationary, short and normal delay).
constexpr int hover_delay_flags = (1 << 12) | (1 << 13) | (1 << 15) | (1 << 16);

// Every entry the scripted UI does not model: the library's "nothing happened" (false, 0, null,
// a zero vector written through the result pointer).
template <typename Fn>
struct Inert;
// Matches any table entry's pointer type and answers a value-initialised result, which is also
// valid for void.
template <typename R, typename... A>
struct Inert<R (*)(A...)> {
  static R call(A...) { return R(); }
};
// More specialised than the general form, so the compiler prefers it for entries that return a
// vector through a pointer. The general form would answer null and leave the caller's vector
// unwritten.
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

// Takes the scripted value for `label` out of `inputs`, if there is one.
template <typename T>
bool take(std::map<std::string, T>& inputs, const char* label, T* value) {
  auto it = inputs.find(label);
  if (it == inputs.end()) return false;
  *value = it->second;
  // Each scripted input works once: a second widget with the same label, in this frame or a later
  // one, finds nothing.
  inputs.erase(it);
  return true;
}

void ui_text(const char* fmt, va_list args) { cur().add("text", vformat(fmt, args)); }
void ui_text_disabled(const char* fmt, va_list args) { cur().add("text_disabled", vformat(fmt, args)); }
void ui_text_colored(const ui::vec4& color, const char* fmt, va_list args) {
  cur().add("text_colored", vformat(fmt, args)).color = color;
}
void ui_text_wrapped(const char* fmt, va_list args) { cur().add("text_wrapped", vformat(fmt, args)); }
void ui_text_unformatted(const char* text, const char* end) {
  // With an end pointer the text need not be zero-terminated. It is recorded under the same kind
  // as formatted text, so tests see no difference.
  cur().add("text", end == nullptr ? std::string(text) : std::string(text, end));
}
void ui_separator() { cur().add("separator", ""); }
void ui_same_line(float, float spacing) {
  auto& u = cur();
  u.next_same_line_ = true;
  u.next_spacing_ = spacing;
}
void ui_spacing() { cur().add("spacing", ""); }
bool ui_button(const char* label, const ui::vec2&) {
  auto& u = cur();
  u.add("button", label);
  bool pressed = false;
  return take(u.presses_, label, &pressed) && pressed;
}
bool ui_checkbox(const char* label, bool* v) {
  auto& u = cur();
  bool wanted = false;
  // The script names the state wanted, not a click. If the box is already in that state, the input
  // is used up and no click is reported.
  const bool clicked = take(u.checks_, label, &wanted) && wanted != *v;
  if (clicked) *v = !*v;
  // Recorded after the toggle, so the widget shows the new state in the frame of the click.
  u.add("checkbox", label, *v ? "1" : "0");
  return clicked;
}
bool ui_slider_float(const char* label, float* v, float v_min, float v_max, const char* format, int flags) {
  auto& u = cur();
  float wanted = 0;
  bool changed = false;
  if (take(u.slides_, label, &wanted)) {
    // The scripted value is stored as given; the range is only recorded on the widget below.
    changed = *v != wanted;
    *v = wanted;
  }
  const char* shown = format == nullptr ? "%.3f" : format;
  char buf[64];
  std::snprintf(buf, sizeof(buf), shown, static_cast<double>(*v));
  Widget& w = u.add("slider_float", label, buf);
  w.format = shown;
  w.min = v_min;
  w.max = v_max;
  w.flags = flags;
  return changed;
}
bool ui_slider_int(const char* label, int* v, int v_min, int v_max, const char* format, int flags) {
  auto& u = cur();
  float wanted = 0;
  bool changed = false;
  if (take(u.slides_, label, &wanted)) {
    // Both slider kinds share one map of floats, so the value is truncated before it is compared:
    // 2.9 becomes 2, and is no change if the slider was at 2.
    const int nv = static_cast<int>(wanted);
    changed = *v != nv;
    *v = nv;
  }
  const char* shown = format == nullptr ? "%d" : format;
  char buf[64];
  std::snprintf(buf, sizeof(buf), shown, *v);
  Widget& w = u.add("slider_int", label, buf);
  w.format = shown;
  w.min = static_cast<float>(v_min);
  w.max = static_cast<float>(v_max);
  w.flags = flags;
  return changed;
}
bool ui_begin_combo(const char* label, const char* preview, int flags) {
  auto& u = cur();
  u.add("combo", label, preview == nullptr ? "" : preview).flags = flags;
  bool open = false;
  const bool chosen = take(u.choices_, label, &u.combo_choice_);
  // The open request is taken first, so it is used up even when a choice alone would open the
  // combo. With the operands swapped, it would stay behind and open the combo again in a later
  // frame.
  if (!take(u.opens_, label, &open) && !chosen) return false;
  // Kept as an index, not a pointer, because a widget added while the combo is open may move the
  // whole vector.
  u.open_combo_ = static_cast<int>(u.widgets().size()) - 1;
  return true;
}
bool ui_selectable(const char* label, bool selected, int, const ui::vec2&) {
  auto& u = cur();
  // Outside an open combo the row is recorded as a widget of its own and never reports a click.
  if (u.open_combo_ < 0) {
    u.add("selectable", label, selected ? "1" : "0");
    return false;
  }
  Widget& combo = u.widget_at(static_cast<size_t>(u.open_combo_));
  // Taken before the row is appended, so the size is this row's own index: with two rows listed
  // already, the selected one is 2.
  if (selected) combo.selected_row = static_cast<int>(combo.rows.size());
  combo.rows.push_back(label);
  return u.combo_choice_ == label;
}
void ui_end_combo() {
  auto& u = cur();
  u.open_combo_ = -1;
  // Without this, a row of the next combo opened without a choice could match the old choice and
  // report a click.
  u.combo_choice_.clear();
}
// A combo over a list of zero-separated names: every row is listed, the current one selected.
bool ui_combo_list(const char* label, int* current, const char* items, int) {
  auto& u = cur();
  std::vector<std::string> rows;
  // An empty name ends the list: "Off", zero, "On", zero, zero gives two rows.
  for (const char* p = items; *p != '\0'; p += std::strlen(p) + 1) rows.emplace_back(p);
  std::string choice;
  bool changed = false;
  if (take(u.choices_, label, &choice)) {
    auto it = std::find(rows.begin(), rows.end(), choice);
    // A choice that names no row has been used up by now and changes nothing.
    if (it != rows.end()) {
      *current = static_cast<int>(it - rows.begin());
      changed = true;  // the library reports a click on a row, also on the current one
    }
  }
  // Every row is listed whether or not the combo is open, so a request to open it is dropped here
  // rather than left waiting.
  u.opens_.erase(label);
  // An index outside the rows, such as -1, is recorded as an empty value with no selected row.
  const bool valid = *current >= 0 && static_cast<size_t>(*current) < rows.size();
  Widget& w = u.add("combo", label, valid ? rows[static_cast<size_t>(*current)] : "");
  w.rows = rows;
  w.selected_row = valid ? *current : -1;
  return changed;
}
// A text input: scripted typing replaces the text, cut to the buffer as the library cuts it.
bool ui_input_text(const char* label, char* buf, size_t size, int flags, ui::input_text_callback, void*) {
  auto& u = cur();
  std::string typed;
  bool changed = false;
  if (size > 0 && take(u.typed_, label, &typed)) {
    // One byte is reserved for the terminator: "abcdef" typed into a 4-byte buffer leaves "abc".
    // With size 0 the buffer is not touched and the typed text stays waiting.
    const size_t n = std::min(typed.size(), size - 1);
    // Must be compared before the copy overwrites the old text, and against the cut text, since
    // that is what the buffer will hold.
    changed = std::string(buf) != typed.substr(0, n);
    std::memcpy(buf, typed.data(), n);
    buf[n] = '\0';
  }
  Widget& w = u.add("input_text", label, size > 0 ? std::string(buf) : std::string());
  w.flags = flags;
  w.capacity = size;
  return changed;
}
void ui_set_next_item_width(float width) { cur().next_width_ = width; }
float ui_get_font_size() { return 13.0f; }
bool ui_collapsing_header(const char* label, int flags) {
  auto& u = cur();
  // Headers are looked up without being used up, so one scripted open stays open across frames; an
  // unknown label is closed.
  auto it = u.headers_.find(label);
  const bool open = it != u.headers_.end() && it->second;
  u.add("header", label, open ? "1" : "0").flags = flags;
  return open;
}
bool ui_is_item_hovered(int flags) {
  auto& u = cur();
  // Kept even when the answer is false, because ui_set_tooltip derives from the latest flags
  // whether its tooltip waits.
  u.last_hover_flags_ = flags;
  // The empty test matters: separators and spacings have empty labels and would otherwise match
  // when nothing is hovered.
  return !u.hovered_.empty() && !u.widgets().empty() && u.widgets().back().label == u.hovered_;
}
void ui_set_tooltip(const char* fmt, va_list args) {
  auto& u = cur();
  Widget* w = u.last();
  if (w == nullptr) return;
  w->tooltip = vformat(fmt, args);
  // Flags of 0 give a tooltip at once, while any delay bit, such as 1 << 13, marks it as delayed.
  w->tooltip_at_once = (u.last_hover_flags_ & hover_delay_flags) == 0;
}
// The library's item tooltip: shown after its usual hover delay while the last item is hovered.
void ui_set_item_tooltip(const char* fmt, va_list args) {
  auto& u = cur();
  Widget* w = u.last();
  if (u.hovered_.empty() || w == nullptr || w->label != u.hovered_) return;
  w->tooltip = vformat(fmt, args);
  w->tooltip_at_once = false;
}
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
  // The modelled entries must be set after the inert ones above, which fill every entry and would
  // overwrite them.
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
  table_.Combo2 = ui_combo_list;
  table_.InputText = ui_input_text;
  table_.SetNextItemWidth = ui_set_next_item_width;
  table_.GetFontSize = ui_get_font_size;
  table_.CollapsingHeader = ui_collapsing_header;
  table_.IsItemHovered = ui_is_item_hovered;
  table_.SetTooltipV = ui_set_tooltip;
  table_.SetItemTooltipV = ui_set_item_tooltip;
  table_.SetClipboardText = ui_set_clipboard_text;
}

// Scripted inputs, open headers and the hovered label are not reset, so an input waits through
// frames until its widget is drawn.
void ScriptedUi::begin_frame() {
  widgets_.clear();
  open_combo_ = -1;
  next_width_ = 0;
  next_same_line_ = false;
  next_spacing_ = -1;
}

// Pending width and same-line settings go to this widget and are reset at once, so they affect one
// widget only. The returned reference holds until the next add or begin_frame.
Widget& ScriptedUi::add(const std::string& kind, const std::string& label, const std::string& value) {
  Widget w;
  w.kind = kind;
  w.label = label;
  w.value = value;
  w.width = next_width_;
  w.same_line = next_same_line_;
  w.spacing = next_spacing_;
  next_width_ = 0;
  next_same_line_ = false;
  next_spacing_ = -1;
  widgets_.push_back(std::move(w));
  return widgets_.back();
}

const Widget* ScriptedUi::find(const std::string& label, const std::string& kind) const {
  // The first match in drawing order wins, and an empty kind accepts any. The pointer is valid
  // only until the widgets change.
  for (const auto& w : widgets_)
    if (w.label == label && (kind.empty() || w.kind == kind)) return &w;
  return nullptr;
}

std::vector<std::string> ScriptedUi::texts() const {
  std::vector<std::string> out;
  // This tests for a prefix, so "text_disabled" and "text_wrapped" count while "input_text" does
  // not.
  for (const auto& w : widgets_)
    if (w.kind.rfind("text", 0) == 0) out.push_back(w.label);
  return out;
}

bool ScriptedUi::has_text(const std::string& text) const {
  auto t = texts();
  // Matches a whole recorded text, not a part of one.
  return std::find(t.begin(), t.end(), text) != t.end();
}

}  // namespace sim
