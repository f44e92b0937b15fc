// The simulated host's scripted UI: implements the UI function table, records every widget of
// the current overlay frame, and lets a test press a button, tick a checkbox, choose a combo row,
// set a slider or hover an item for the next frame.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "platform/ui_table.hpp"

namespace sim {

struct Widget {
  std::string kind;   // "text", "text_disabled", "text_colored", "separator", "button", "checkbox", ...
  std::string label;  // label, or the formatted text of a text line
  std::string value;  // the value shown (checkbox "0"/"1", slider value, combo preview)
};

class ScriptedUi {
 public:
  ScriptedUi();
  const ui::imgui_table* table() const { return &table_; }

  void begin_frame();  // forgets the last frame's widgets
  const std::vector<Widget>& widgets() const { return widgets_; }
  std::vector<std::string> texts() const;  // every text line of the frame, in order
  bool has_text(const std::string& text) const;
  std::string clipboard;

  // Scripted input for the next frame.
  void press(const std::string& button_label) { presses_[button_label] = true; }
  void tick(const std::string& checkbox_label, bool value) { checks_[checkbox_label] = value; }
  void choose(const std::string& combo_label, const std::string& row) { choices_[combo_label] = row; }
  void slide(const std::string& slider_label, float value) { slides_[slider_label] = value; }
  void hover(const std::string& label) { hovered_ = label; }
  void open_header(const std::string& label, bool open) { headers_[label] = open; }

  // Used by the table's functions.
  void add(const std::string& kind, const std::string& label, const std::string& value = {});
  std::map<std::string, bool> presses_, checks_, headers_;
  std::map<std::string, std::string> choices_;
  std::map<std::string, float> slides_;
  std::string hovered_;
  std::string open_combo_;  // the combo whose rows are being listed
  std::string combo_choice_;

 private:
  ui::imgui_table table_{};
  std::vector<Widget> widgets_;
};

}  // namespace sim
