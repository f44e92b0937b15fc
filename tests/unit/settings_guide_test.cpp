// The player's guide (docs/player-guide.md) against the add-on: its table of what the player sees
// when the light is not running holds exactly the texts the add-on can show, and its settings
// table has a row for every key the add-on writes into the host's configuration, with the default
// the add-on writes and the range it keeps on load.
#include <gtest/gtest.h>

#include <charconv>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "base/base_not_running.hpp"
#include "settings/settings_model.hpp"
#include "settings/settings_tables.hpp"
#include "support/addon_fixture.hpp"

namespace {

using Row = std::vector<std::string>;

std::string trimmed(const std::string& s) {
  const size_t first = s.find_first_not_of(' ');
  if (first == std::string::npos) return "";
  return s.substr(first, s.find_last_not_of(' ') - first + 1);
}

std::string guide_text() {
  std::ifstream in(std::string(SUNWEFT_SOURCE_DIR) + "/docs/player-guide.md", std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// The body rows of the first table under the heading `heading` (a whole line), cells trimmed;
// empty when the section or its table is missing.
std::vector<Row> table_under(const std::string& guide, const std::string& heading) {
  std::istringstream lines(guide);
  std::string line;
  bool in_section = false;
  bool in_table = false;
  int header_lines = 0;
  std::vector<Row> rows;
  while (std::getline(lines, line)) {
    if (!in_section) {
      in_section = line == heading;
      continue;
    }
    if (line.rfind("## ", 0) == 0 || line.rfind("# ", 0) == 0) break;  // the next section
    if (line.empty() || line[0] != '|') {
      if (in_table) break;  // the table has ended
      continue;
    }
    in_table = true;
    if (header_lines < 2) {  // the column names and the line under them
      ++header_lines;
      continue;
    }
    Row row;
    std::string cell;
    for (size_t i = 1; i < line.size(); ++i) {
      if (line[i] == '|') {
        row.push_back(trimmed(cell));
        cell.clear();
      } else {
        cell += line[i];
      }
    }
    rows.push_back(row);
  }
  return rows;
}

// A text as the guide writes it: each printf conversion becomes "…", "%%" becomes "%", and the
// blanks at either end go (the guide's cells cannot begin or end with one).
std::string as_in_guide(const char* format) {
  std::string out;
  for (const char* p = format; *p != '\0'; ++p) {
    if (*p != '%') {
      out += *p;
      continue;
    }
    ++p;
    if (*p == '%') {
      out += '%';
      continue;
    }
    while (*p != '\0' && std::string("-+ #0123456789.hlLqjzt").find(*p) != std::string::npos) ++p;
    if (*p == '\0') break;
    out += "\xE2\x80\xA6";  // the conversion's letter is passed over with it
  }
  return trimmed(out);
}

// The guide's quoted text in a cell; "" when the cell is not one quoted text.
std::string unquoted(const std::string& cell) {
  if (cell.size() < 2 || cell.front() != '"' || cell.back() != '"') return "";
  return cell.substr(1, cell.size() - 2);
}

constexpr const char* not_running_heading = "## If the light does not show";

TEST(SettingsGuide, EveryRowOfTheNotRunningTableIsATextTheAddOnShows) {
  std::set<std::string> shown;
  for (const base::NotRunningText& t : base::not_running_texts) shown.insert(as_in_guide(t.format));
  const std::vector<Row> rows = table_under(guide_text(), not_running_heading);
  ASSERT_FALSE(rows.empty()) << "no table under \"" << not_running_heading << "\"";
  std::set<std::string> seen;
  for (const Row& row : rows) {
    ASSERT_FALSE(row.empty());
    const std::string text = unquoted(row[0]);
    EXPECT_FALSE(text.empty()) << "the first cell is not a quoted text: " << row[0];
    EXPECT_TRUE(shown.count(text) == 1) << "the add-on shows no such text: " << row[0];
    EXPECT_TRUE(seen.insert(text).second) << "a second row for: " << row[0];
    EXPECT_EQ(row.size(), 4u) << "what you see, where, what it means, what to do: " << row[0];
  }
}

TEST(SettingsGuide, EveryTextThatSaysTheLightIsNotRunningHasARow) {
  std::set<std::string> in_guide;
  for (const Row& row : table_under(guide_text(), not_running_heading))
    if (!row.empty()) in_guide.insert(unquoted(row[0]));
  for (const base::NotRunningText& t : base::not_running_texts)
    EXPECT_TRUE(in_guide.count(as_in_guide(t.format)) == 1)
        << "the guide has no row \"" << as_in_guide(t.format) << "\" (row " << static_cast<int>(t.id) << ")";
}

// The settings table's columns.
constexpr size_t key_column = 1;
constexpr size_t default_column = 3;
constexpr size_t range_column = 4;

std::string shortest(float v) {
  char text[32];
  const auto result = std::to_chars(text, text + sizeof(text), v);
  return std::string(text, result.ptr);
}

// The guide's settings rows by their key (the second column, in backquotes).
std::map<std::string, Row> settings_rows() {
  std::map<std::string, Row> out;
  for (const Row& row : table_under(guide_text(), "## The settings")) {
    if (row.size() <= range_column) continue;
    const std::string& key = row[key_column];
    if (key.size() > 2 && key.front() == '`' && key.back() == '`') out[key.substr(1, key.size() - 2)] = row;
  }
  return out;
}

using SettingsGuideKeys = test::AddonTest;

TEST_F(SettingsGuideKeys, EveryStoredKeyHasARowWithTheDefaultItIsSavedWith) {
  ASSERT_TRUE(attach());
  host->clear_config_writes();
  settings::save_settings();  // the defaults, as the host's configuration gets them
  const std::map<std::string, Row> rows = settings_rows();
  ASSERT_FALSE(rows.empty()) << "no settings table with keys in the guide";
  // How the guide writes the saved text of a default, by the kind of setting; "" when the guide
  // names the value in words of its own (the key's row is still required).
  const std::map<std::string, std::map<std::string, std::string>> worded = {
      {"Enabled", {{"1", "on"}, {"0", "off"}}},
      {"FollowWeather", {{"1", "on"}, {"0", "off"}}},
      {"DimBehind", {{"1", "on"}, {"0", "off"}}},
      {"FireShadows", {{"1", "on"}, {"0", "off"}}},
      {"LightResolution", {{"0", "Auto"}, {"2", "Half"}, {"4", "Quarter"}}},
      {"ToggleKey", {{"0", "None"}}},
  };
  size_t keys = 0;
  for (const auto& [path, value] : host->config_writes()) {
    const std::string key = path.substr(path.find('/') + 1);
    ++keys;
    const auto row = rows.find(key);
    if (row == rows.end()) {
      ADD_FAILURE() << "the guide's settings table has no row for " << key;
      continue;
    }
    const auto words = worded.find(key);
    std::string expected = value;
    if (words != worded.end()) {
      const auto word = words->second.find(value);
      ASSERT_NE(word, words->second.end()) << key << " is saved as " << value;
      expected = word->second;
    }
    EXPECT_EQ(row->second[default_column], expected) << key;
  }
  EXPECT_GT(keys, 0u) << "nothing was saved";
}

TEST(SettingsGuide, EachFloatSettingsRangeIsTheOneKeptOnLoad) {
  const std::map<std::string, Row> rows = settings_rows();
  for (const settings::FloatSettingRow& f : settings::FloatSettings) {
    const auto row = rows.find(f.key);
    if (row == rows.end()) {
      ADD_FAILURE() << "the guide's settings table has no row for " << f.key;
      continue;
    }
    EXPECT_EQ(row->second[range_column], shortest(f.min) + " to " + shortest(f.max)) << f.key;
  }
}

}  // namespace
