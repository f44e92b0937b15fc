// The host's published binary tables, as the tests read them: every virtual method of every host
// interface with its slot (host-abi-vtables.tsv) and every entry of the UI function table 19250
// with its position (host-abi-imgui.tsv). The files in tests/data are facts copied from the
// host's headers; a new host version appends rows to them.
#pragma once

#include <cstdint>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace test {

extern const char host_abi_vtables_tsv[];  // interface, slot, method, returns_struct_by_value
extern const char host_abi_imgui_tsv[];    // index, member, takes_va_list

struct VtableRow {
  std::string interface_name;  // api_object, device, device_object, command_list, ...
  uint32_t slot = 0;           // the inherited slots are listed again under each interface
  std::string method;
  bool by_value = false;  // returns a structure by value (MSVC: through a result pointer)
};

struct UiRow {
  uint32_t index = 0;  // position in the table
  std::string member;
  bool takes_va_list = false;
};

// The rows of a tab-separated table, its header line left out.
inline std::vector<std::vector<std::string>> tsv_rows(const char* text) {
  std::vector<std::vector<std::string>> rows;
  std::istringstream in(text);
  std::string line;
  bool header = true;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty()) continue;
    if (header) {
      header = false;
      continue;
    }
    std::vector<std::string> cells;
    std::istringstream cols(line);
    std::string cell;
    while (std::getline(cols, cell, '\t')) cells.push_back(cell);
    rows.push_back(cells);
  }
  return rows;
}

inline std::vector<VtableRow> vtable_rows() {
  std::vector<VtableRow> out;
  for (const auto& r : tsv_rows(host_abi_vtables_tsv))
    if (r.size() == 4) out.push_back({r[0], static_cast<uint32_t>(std::stoul(r[1])), r[2], r[3] == "yes"});
  return out;
}

inline std::vector<UiRow> ui_rows() {
  std::vector<UiRow> out;
  for (const auto& r : tsv_rows(host_abi_imgui_tsv))
    if (r.size() == 3) out.push_back({static_cast<uint32_t>(std::stoul(r[0])), r[1], r[2] == "yes"});
  return out;
}

// The slot of `method` of `interface_name` in the table; -1 when the table has no such row.
inline int vtable_slot(const std::string& interface_name, const std::string& method) {
  for (const VtableRow& r : vtable_rows())
    if (r.interface_name == interface_name && r.method == method) return static_cast<int>(r.slot);
  return -1;
}

// Slots per interface (the inherited ones included).
inline std::map<std::string, uint32_t> vtable_sizes() {
  std::map<std::string, uint32_t> sizes;
  for (const VtableRow& r : vtable_rows())
    if (r.slot + 1 > sizes[r.interface_name]) sizes[r.interface_name] = r.slot + 1;
  return sizes;
}

// The position of a UI table entry; -1 when the table has none of that name.
inline int ui_index(const std::string& member) {
  for (const UiRow& r : ui_rows())
    if (r.member == member) return static_cast<int>(r.index);
  return -1;
}

}  // namespace test
