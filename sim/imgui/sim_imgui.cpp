/*
 * Turns the overlay callbacks a host holds into a picture by running them against the linked Dear
 * ImGui. Thin forwarding functions adapt the table's signatures to the library's, and fill lays
 * them over default answers. The constructor fills the table and sets up a context with its font
 * atlas; draw makes that context current, lends the table to the host, runs the matching callbacks
 * inside one window and hands the resulting draw data to the rasteriser. The forwarders act on
 * whichever context is current, so widget calls belong between NewFrame and Render. The
 * open-header set reaches collapsing_header through a file-level pointer that is set only while
 * draw runs.
 */
#include "sim/imgui/sim_imgui.hpp"

#include <imgui.h>

#include <cstdarg>
#include <cstring>

#include "sim/host/sim_host.hpp"

namespace sim {
namespace {

// The open headers of the overlay being drawn (one at a time: the library has one context).
const std::set<std::string>* g_open_headers = nullptr;

// Views the table's vector as the library's without copying, so the reference is good only as long
// as the argument lives. The fields must also stand in the same order, since the assertion below
// compares sizes alone.
const ImVec2& iv(const ui::vec2& v) { return reinterpret_cast<const ImVec2&>(v); }
const ImVec4& iv(const ui::vec4& v) { return reinterpret_cast<const ImVec4&>(v); }
static_assert(sizeof(ImVec2) == sizeof(ui::vec2) && sizeof(ImVec4) == sizeof(ui::vec4));

// Entries that yield a vector take the place for it as their first argument and return that same
// pointer, so a caller may read the result either way. The write is unconditional: result must
// point to a vector.
ui::vec2* put(ui::vec2* result, const ImVec2& v) {
  *result = {v.x, v.y};
  return result;
}

// Entries 1.86 lacks, and those whose objects 1.86 lays out differently (its io, style, draw
// lists, fonts, storage): what a host answers when it cannot.
template <typename Fn>
struct Cannot;
// Takes the answer from R(): false for bool, 0 for a number, null for a pointer, nothing for void.
// The arguments are ignored, so out parameters keep what the caller put there. The primary
// template has no body, so an entry whose type fits none of these forms stops the build.
template <typename R, typename... A>
struct Cannot<R (*)(A...)> {
  static R call(A...) { return R(); }
};
// More specialised than the form above, so the compiler picks it for entries that return a vector
// through their first argument. The general form would return null and leave *result unwritten.
template <typename... A>
struct Cannot<ui::vec2* (*)(ui::vec2*, A...)> {
  static ui::vec2* call(ui::vec2* result, A...) {
    *result = {};
    return result;
  }
};
template <typename... A>
struct Cannot<ui::vec4* (*)(ui::vec4*, A...)> {
  static ui::vec4* call(ui::vec4* result, A...) {
    *result = {};
    return result;
  }
};

// ---- Windows and layout ----
bool begin(const char* name, bool* open, int flags) { return ImGui::Begin(name, open, flags); }
// Must follow every begin, even one that returned false. The combo, popup and table pairs differ:
// their end call is due only when the begin call returned true.
void end() { ImGui::End(); }
float window_width() { return ImGui::GetWindowWidth(); }
ui::vec2* content_region_avail(ui::vec2* r) { return put(r, ImGui::GetContentRegionAvail()); }
void push_item_width(float w) { ImGui::PushItemWidth(w); }
void pop_item_width() { ImGui::PopItemWidth(); }
void set_next_item_width(float w) { ImGui::SetNextItemWidth(w); }
float calc_item_width() { return ImGui::CalcItemWidth(); }
void push_text_wrap_pos(float x) { ImGui::PushTextWrapPos(x); }
void pop_text_wrap_pos() { ImGui::PopTextWrapPos(); }
float font_size() { return ImGui::GetFontSize(); }
void push_style_color(int idx, uint32_t color) { ImGui::PushStyleColor(idx, color); }
// The library tells its two overloads apart by argument type, but a table of function pointers
// needs an entry for each: this one takes four floats, the one above a packed 32-bit colour. The
// same holds for push_id and push_id4, and for combo and combo2.
void push_style_color2(int idx, const ui::vec4& color) { ImGui::PushStyleColor(idx, iv(color)); }
void pop_style_color(int count) { ImGui::PopStyleColor(count); }
void separator() { ImGui::Separator(); }
void same_line(float offset, float spacing) { ImGui::SameLine(offset, spacing); }
void new_line() { ImGui::NewLine(); }
void spacing() { ImGui::Spacing(); }
void dummy(const ui::vec2& size) { ImGui::Dummy(iv(size)); }
void indent(float w) { ImGui::Indent(w); }
void unindent(float w) { ImGui::Unindent(w); }
void begin_group() { ImGui::BeginGroup(); }
void end_group() { ImGui::EndGroup(); }
void align_text() { ImGui::AlignTextToFramePadding(); }
float text_line_height() { return ImGui::GetTextLineHeight(); }
float frame_height() { return ImGui::GetFrameHeight(); }
void push_id(const char* id) { ImGui::PushID(id); }
void push_id4(int id) { ImGui::PushID(id); }
void pop_id() { ImGui::PopID(); }
void begin_disabled(bool disabled) { ImGui::BeginDisabled(disabled); }
void end_disabled() { ImGui::EndDisabled(); }
// A null end measures up to the terminator, and a negative wrap means no wrapping. With hide set,
// the part from "##" on is left out, so "Play##1" measures as "Play".
ui::vec2* calc_text_size(ui::vec2* r, const char* text, const char* end, bool hide, float wrap) {
  return put(r, ImGui::CalcTextSize(text, end, hide, wrap));
}

// ---- Text ----
void text_unformatted(const char* text, const char* end) { ImGui::TextUnformatted(text, end); }
// Variadic arguments cannot be passed on as they are, so the formatted entries take a va_list and
// call the library's V variants. The list is spent by that call and must not be read again here.
void text_v(const char* fmt, va_list args) { ImGui::TextV(fmt, args); }
void text_colored_v(const ui::vec4& color, const char* fmt, va_list args) { ImGui::TextColoredV(iv(color), fmt, args); }
void text_disabled_v(const char* fmt, va_list args) { ImGui::TextDisabledV(fmt, args); }
void text_wrapped_v(const char* fmt, va_list args) { ImGui::TextWrappedV(fmt, args); }
void label_text_v(const char* label, const char* fmt, va_list args) { ImGui::LabelTextV(label, fmt, args); }
void bullet_text_v(const char* fmt, va_list args) { ImGui::BulletTextV(fmt, args); }
void bullet() { ImGui::Bullet(); }

// ---- Widgets ----
bool button(const char* label, const ui::vec2& size) { return ImGui::Button(label, iv(size)); }
bool small_button(const char* label) { return ImGui::SmallButton(label); }
bool checkbox(const char* label, bool* v) { return ImGui::Checkbox(label, v); }
bool radio_button(const char* label, bool active) { return ImGui::RadioButton(label, active); }
void progress_bar(float fraction, const ui::vec2& size, const char* overlay) {
  ImGui::ProgressBar(fraction, iv(size), overlay);
}
bool begin_combo(const char* label, const char* preview, int flags) { return ImGui::BeginCombo(label, preview, flags); }
void end_combo() { ImGui::EndCombo(); }
bool combo(const char* label, int* current, const char* const* items, int count, int height) {
  return ImGui::Combo(label, current, items, count, height);
}
// The rows come as one string, each ended by a zero and the whole by an empty row: the literal
// "Low\0High\0" gives two rows, its implicit terminator closing the list.
bool combo2(const char* label, int* current, const char* zero_separated, int height) {
  return ImGui::Combo(label, current, zero_separated, height);
}
bool drag_float(const char* label, float* v, float speed, float v_min, float v_max, const char* format, int flags) {
  return ImGui::DragFloat(label, v, speed, v_min, v_max, format, flags);
}
bool drag_int(const char* label, int* v, float speed, int v_min, int v_max, const char* format, int flags) {
  return ImGui::DragInt(label, v, speed, v_min, v_max, format, flags);
}
bool slider_float(const char* label, float* v, float v_min, float v_max, const char* format, int flags) {
  return ImGui::SliderFloat(label, v, v_min, v_max, format, flags);
}
bool slider_int(const char* label, int* v, int v_min, int v_max, const char* format, int flags) {
  return ImGui::SliderInt(label, v, v_min, v_max, format, flags);
}
// The library edits buf in place, and size counts the end mark. The unnamed last argument is the
// callback's user data, which has no use without the callback.
bool input_text(const char* label, char* buf, size_t size, int flags, ui::input_text_callback, void*) {
  return ImGui::InputText(label, buf, size, flags);  // 1.86's callback data differs: no callback
}
bool input_int(const char* label, int* v, int step, int step_fast, int flags) {
  return ImGui::InputInt(label, v, step, step_fast, flags);
}
bool input_float(const char* label, float* v, float step, float step_fast, const char* format, int flags) {
  return ImGui::InputFloat(label, v, step, step_fast, format, flags);
}
bool color_edit3(const char* label, float* col, int flags) { return ImGui::ColorEdit3(label, col, flags); }
bool color_edit4(const char* label, float* col, int flags) { return ImGui::ColorEdit4(label, col, flags); }
bool tree_node(const char* label) { return ImGui::TreeNode(label); }
void tree_pop() { ImGui::TreePop(); }
bool collapsing_header(const char* label, int flags) {
  // Looks the label up exactly as the caller passes it, including any "##" suffix.
  // ImGuiCond_Always overrides the stored state in each frame; a header not in the set keeps its
  // stored state or the default its flags give. The request applies to the next item only, so it
  // has to come right before the header.
  if (g_open_headers != nullptr && g_open_headers->count(label) != 0) ImGui::SetNextItemOpen(true, ImGuiCond_Always);
  return ImGui::CollapsingHeader(label, flags);
}
void set_next_item_open(bool open, int cond) { ImGui::SetNextItemOpen(open, cond); }
bool selectable(const char* label, bool selected, int flags, const ui::vec2& size) {
  return ImGui::Selectable(label, selected, flags, iv(size));
}

// ---- Tooltips, popups, items ----
bool begin_tooltip() {
  ImGui::BeginTooltip();  // 1.86 always begins one
  return true;
}
void end_tooltip() { ImGui::EndTooltip(); }
void set_tooltip_v(const char* fmt, va_list args) { ImGui::SetTooltipV(fmt, args); }
// 1.86 numbers its hover flags differently and has no delays: the item is asked plainly.
bool is_item_hovered(int) { return ImGui::IsItemHovered(0); }
// The item tooltip 1.86 lacks: shown while the item is hovered.
void set_item_tooltip_v(const char* fmt, va_list args) {
  // Asks about the item submitted last, so the call must come directly after that item. The text
  // is formatted only when the tooltip shows. Neither the constructor nor draw feeds in a mouse
  // position.
  if (ImGui::IsItemHovered(0)) ImGui::SetTooltipV(fmt, args);
}
bool begin_popup(const char* id, int flags) { return ImGui::BeginPopup(id, flags); }
void end_popup() { ImGui::EndPopup(); }
void open_popup(const char* id, int flags) { ImGui::OpenPopup(id, flags); }
void close_current_popup() { ImGui::CloseCurrentPopup(); }
bool is_item_active() { return ImGui::IsItemActive(); }
bool is_item_clicked(int button) { return ImGui::IsItemClicked(button); }
// The library's clock, not the wall clock: each NewFrame adds the fixed DeltaTime set in the
// constructor. It runs on from one draw to the next, as the context is kept.
double time() { return ImGui::GetTime(); }
int frame_count() { return ImGui::GetFrameCount(); }
const char* clipboard_text() { return ImGui::GetClipboardText(); }
void set_clipboard_text(const char* text) { ImGui::SetClipboardText(text); }
const char* version() { return ImGui::GetVersion(); }

// ---- Tables ----
bool begin_table(const char* id, int columns, int flags, const ui::vec2& outer, float inner_width) {
  return ImGui::BeginTable(id, columns, flags, iv(outer), inner_width);
}
void end_table() { ImGui::EndTable(); }
void table_next_row(int flags, float height) { ImGui::TableNextRow(flags, height); }
// Moves on to the next cell, starting a new row after the last column, and returns whether that
// column is visible.
bool table_next_column() { return ImGui::TableNextColumn(); }
void table_setup_column(const char* label, int flags, float width, uint32_t id) {
  ImGui::TableSetupColumn(label, flags, width, id);
}
void table_headers_row() { ImGui::TableHeadersRow(); }

// Works in two passes: first every entry gets its default answer, then the entries the library can
// serve are overwritten. The order matters, as the first pass would wipe out anything assigned
// before it. Each assignment is type-checked, so a forwarder whose signature strays from the
// table's does not compile.
void fill(ui::imgui_table& t) {
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wignored-attributes"
#define SUNWEFT_UI_ENTRY(position, name, returns, parameters) t.name = Cannot<decltype(t.name)>::call;
#include "platform/ui_table_entries.hpp"
#undef SUNWEFT_UI_ENTRY
#pragma GCC diagnostic pop
  t.GetVersion = version;
  t.Begin = begin;
  t.End = end;
  t.GetWindowWidth = window_width;
  t.GetContentRegionAvail = content_region_avail;
  t.PushItemWidth = push_item_width;
  t.PopItemWidth = pop_item_width;
  t.SetNextItemWidth = set_next_item_width;
  t.CalcItemWidth = calc_item_width;
  t.PushTextWrapPos = push_text_wrap_pos;
  t.PopTextWrapPos = pop_text_wrap_pos;
  t.GetFontSize = font_size;
  t.PushStyleColor = push_style_color;
  t.PushStyleColor2 = push_style_color2;
  t.PopStyleColor = pop_style_color;
  t.Separator = separator;
  t.SameLine = same_line;
  t.NewLine = new_line;
  t.Spacing = spacing;
  t.Dummy = dummy;
  t.Indent = indent;
  t.Unindent = unindent;
  t.BeginGroup = begin_group;
  t.EndGroup = end_group;
  t.AlignTextToFramePadding = align_text;
  t.GetTextLineHeight = text_line_height;
  t.GetFrameHeight = frame_height;
  t.PushID = push_id;
  t.PushID4 = push_id4;
  t.PopID = pop_id;
  t.BeginDisabled = begin_disabled;
  t.EndDisabled = end_disabled;
  t.CalcTextSize = calc_text_size;
  t.TextUnformatted = text_unformatted;
  t.TextV = text_v;
  t.TextColoredV = text_colored_v;
  t.TextDisabledV = text_disabled_v;
  t.TextWrappedV = text_wrapped_v;
  t.LabelTextV = label_text_v;
  t.BulletTextV = bullet_text_v;
  t.Bullet = bullet;
  t.Button = button;
  t.SmallButton = small_button;
  t.Checkbox = checkbox;
  t.RadioButton = radio_button;
  t.ProgressBar = progress_bar;
  t.BeginCombo = begin_combo;
  t.EndCombo = end_combo;
  t.Combo = combo;
  t.Combo2 = combo2;
  t.DragFloat = drag_float;
  t.DragInt = drag_int;
  t.SliderFloat = slider_float;
  t.SliderInt = slider_int;
  t.InputText = input_text;
  t.InputInt = input_int;
  t.InputFloat = input_float;
  t.ColorEdit3 = color_edit3;
  t.ColorEdit4 = color_edit4;
  t.TreeNode = tree_node;
  t.TreePop = tree_pop;
  t.CollapsingHeader = collapsing_header;
  t.SetNextItemOpen = set_next_item_open;
  t.Selectable = selectable;
  t.BeginTooltip = begin_tooltip;
  t.EndTooltip = end_tooltip;
  t.SetTooltipV = set_tooltip_v;
  t.IsItemHovered = is_item_hovered;
  t.SetItemTooltipV = set_item_tooltip_v;
  t.BeginPopup = begin_popup;
  t.EndPopup = end_popup;
  t.OpenPopup = open_popup;
  t.CloseCurrentPopup = close_current_popup;
  t.IsItemActive = is_item_active;
  t.IsItemClicked = is_item_clicked;
  t.GetTime = time;
  t.GetFrameCount = frame_count;
  t.GetClipboardText = clipboard_text;
  t.SetClipboardText = set_clipboard_text;
  t.BeginTable = begin_table;
  t.EndTable = end_table;
  t.TableNextRow = table_next_row;
  t.TableNextColumn = table_next_column;
  t.TableSetupColumn = table_setup_column;
  t.TableHeadersRow = table_headers_row;
}

constexpr uint8_t picture_background[3] = {24, 24, 28};  // behind the window: a dark game
constexpr int frames_to_settle = 2;  // the first frame lays the window out; the second draws it settled

}  // namespace

ImGuiOverlay::ImGuiOverlay(uint32_t width, uint32_t height) : width_(width), height_(height) {
  fill(table_);
  // A new context becomes current only when there is none yet, and the GetIO call below relies on
  // that.
  ImGuiContext* context = ImGui::CreateContext();
  context_ = context;
  ImGuiIO& io = ImGui::GetIO();
  // Without these file names the library neither loads nor saves window settings or a log, so a
  // picture does not depend on earlier runs.
  io.IniFilename = nullptr;
  io.LogFilename = nullptr;
  io.DisplaySize = ImVec2(static_cast<float>(width), static_cast<float>(height));
  // A fixed step keeps animations and the library's clock the same from run to run.
  io.DeltaTime = 1.0f / 60.0f;
  unsigned char* pixels = nullptr;
  int w = 0, h = 0;
  io.Fonts->GetTexDataAsAlpha8(&pixels, &w, &h);  // builds the default font's atlas
  // The rasteriser never reads this id: it samples the font atlas for every command.
  io.Fonts->SetTexID(reinterpret_cast<ImTextureID>(static_cast<intptr_t>(1)));
  ImGui::StyleColorsDark();
}

ImGuiOverlay::~ImGuiOverlay() { ImGui::DestroyContext(static_cast<ImGuiContext*>(context_)); }

// The title both names the window and selects the overlays: all those registered under it draw
// into the one window, in the host's order, and with no match the window stays empty. The table is
// lent for the length of the loop, then serve_ui(nullptr) takes it back.
Picture ImGuiOverlay::draw(Host& host, EffectRuntime* runtime, const std::string& title) {
  ImGui::SetCurrentContext(static_cast<ImGuiContext*>(context_));
  host.serve_ui(&table_);
  g_open_headers = &open_headers;
  const ImGuiWindowFlags window_flags = ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoResize |
                                        ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoSavedSettings;
  // The callbacks run once per pass, so one picture calls each of them twice and any state they
  // change is changed twice.
  for (int frame = 0; frame < frames_to_settle; ++frame) {
    ImGui::NewFrame();
    // Position and size requests are used up by the next Begin, so they are repeated in each pass.
    ImGui::SetNextWindowPos(ImVec2(0, 0), ImGuiCond_Always);
    ImGui::SetNextWindowSize(ImVec2(static_cast<float>(width_), static_cast<float>(height_)), ImGuiCond_Always);
    if (ImGui::Begin(title.c_str(), nullptr, window_flags)) {
      for (const auto& [t, callback] : host.overlays())
        if (t == title) callback(runtime);
    }
    ImGui::End();
    ImGui::Render();
  }
  // Cleared so that collapsing_header cannot reach the set of an overlay that is no longer
  // drawing.
  g_open_headers = nullptr;
  host.serve_ui(nullptr);
  unsigned char* atlas = nullptr;
  int aw = 0, ah = 0;
  // Returns the atlas already built in the constructor; the pixels stay the library's. The draw
  // data is that of the last Render and holds only until the next NewFrame, so it is rasterised
  // before returning.
  ImGui::GetIO().Fonts->GetTexDataAsAlpha8(&atlas, &aw, &ah);
  return rasterise_draw_data(ImGui::GetDrawData(), atlas, aw, ah, width_, height_, picture_background);
}

}  // namespace sim
