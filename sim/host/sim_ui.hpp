// The simulated host's scripted UI: implements the UI function table, records every widget of
// the current overlay frame with what a player would see of it (label, value, format, range,
// colour, width, tooltip), and lets a test press a button, tick a checkbox, open a combo or choose
// one of its rows, set a slider, hover an item or open a header for the next frame.
//
// Contract:
// - Scripted input is used up by the first widget of that label in the next overlay frame(s);
//   hovering and open headers stay until changed.
// - The widgets answer as the host's library does: a checkbox, a slider or a chosen combo row
//   reports a change; a combo row chosen again reports one too, even when it was already the
//   current row (the caller must compare); a slider keeps a value set outside its range.
// - Entries of the table it does not model answer "nothing happened" (false, 0, null, a zero
//   vector through the result pointer).
#pragma once

#include <map>
#include <string>
#include <vector>

#include "platform/ui_table.hpp"

namespace sim {

struct Widget {
  std::string kind;               // "text", "text_disabled", "text_colored", "text_wrapped", "separator", "spacing",
                                  // "button", "checkbox", "slider_float", "slider_int", "combo", "header"
  std::string label;              // the label, or the text of a text line
  std::string value;              // checkbox and header "0"/"1", a slider's value in its format, a combo's face,
                                  // a text input's text
  std::string format;             // a slider's format
  float min = 0, max = 0;         // a slider's range
  int flags = 0;                  // the flags a slider, combo, header or text input was drawn with
  size_t capacity = 0;            // a text input's buffer, in bytes with the end mark
  ui::vec4 color;                 // a coloured text's colour
  float width = 0;                // the width set for it just before (SetNextItemWidth); 0 the default
  bool same_line = false;         // drawn on the line of the widget before it (SameLine)
  float spacing = -1;             // that SameLine's spacing; -1 the library's default
  std::vector<std::string> rows;  // a combo's rows, as listed while it was open (all of a list combo)
  int selected_row = -1;          // the row listed as selected; -1 none
  std::string tooltip;            // the tooltip shown while it was hovered
  bool tooltip_at_once = false;   // that tooltip asked for no hover delay
};

class ScriptedUi {
 public:
  ScriptedUi();
  const ui::imgui_table* table() const { return &table_; }

  void begin_frame();  // forgets the last frame's widgets
  const std::vector<Widget>& widgets() const { return widgets_; }
  // The first widget with this label (of this kind when one is given), or null.
  const Widget* find(const std::string& label, const std::string& kind = {}) const;
  std::vector<std::string> texts() const;  // every text line of the frame, in order
  bool has_text(const std::string& text) const;
  std::string clipboard;

  // Scripted input for the next frame.
  void press(const std::string& button_label) { presses_[button_label] = true; }
  void tick(const std::string& checkbox_label, bool value) {
    checks_[checkbox_label] = value;
  }                                                                                // clicks when it differs
  void open_combo(const std::string& combo_label) { opens_[combo_label] = true; }  // lists the rows, chooses none
  void choose(const std::string& combo_label, const std::string& row) { choices_[combo_label] = row; }
  void slide(const std::string& slider_label, float value) { slides_[slider_label] = value; }
  // Replaces a text input's text, as typing does: cut to what its buffer holds.
  void type(const std::string& input_label, const std::string& text) { typed_[input_label] = text; }
  void hover(const std::string& label) { hovered_ = label; }  // "" hovers nothing
  void open_header(const std::string& label, bool open) { headers_[label] = open; }

  // Used by the table's functions.
  Widget& add(const std::string& kind, const std::string& label, const std::string& value = {});
  Widget& widget_at(size_t index) { return widgets_[index]; }
  Widget* last() { return widgets_.empty() ? nullptr : &widgets_.back(); }
  std::map<std::string, bool> presses_, checks_, headers_, opens_;
  std::map<std::string, std::string> choices_, typed_;
  std::map<std::string, float> slides_;
  std::string hovered_;
  int open_combo_ = -1;       // index of the combo widget whose rows are being listed; -1 none
  std::string combo_choice_;  // the row to choose in it
  float next_width_ = 0;      // SetNextItemWidth for the next widget
  bool next_same_line_ = false;
  float next_spacing_ = -1;
  int last_hover_flags_ = 0;  // flags of the last IsItemHovered

 private:
  ui::imgui_table table_{};
  std::vector<Widget> widgets_;
};

}  // namespace sim
