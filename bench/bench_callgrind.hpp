// Reading a callgrind output file (valgrind --tool=callgrind, one event: Ir): the instructions of
// the calls that functions whose names contain a given text made, summed per such function. The
// heavy frame's instruction count uses it for the simulated host's call_handler, whose calls are
// exactly the add-on's handler calls (with the host calls they make), leaving the call_handler's
// own instructions out.
//
// The format (as valgrind documents callgrind's output): "fn=(id) name" starts the costs of a
// function ("fn=(id)" names one given before; "cfn=" names a callee the same way); a cost line is
// "position cost"; the cost line right after a "calls=count target" line is the inclusive cost of
// those calls to the last "cfn=" function. Header lines ("events:", "summary:", ...) have no cost.
#pragma once

#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <map>
#include <string>

namespace bench {

// Per calling function (full name) whose name contains `caller`: the instructions of the calls
// it made. Empty when the file cannot be read.
inline std::map<std::string, uint64_t> callgrind_calls_from(const std::string& file, const std::string& caller) {
  std::map<std::string, uint64_t> out;
  std::map<std::string, std::string> names;  // "(id)" -> name, for fn= and cfn= alike
  std::ifstream in(file);
  std::string line, current;  // the function whose costs follow
  bool call_cost_next = false;
  // "fn=(12) name" or "fn=(12)": the name, remembering it under its id.
  auto name_of = [&](const std::string& rest) {
    if (rest.empty() || rest[0] != '(') return rest;
    const size_t close = rest.find(')');
    if (close == std::string::npos) return rest;
    const std::string id = rest.substr(0, close + 1);
    if (close + 1 < rest.size()) names[id] = rest.substr(close + 2);
    return names[id];
  };
  while (std::getline(in, line)) {
    if (line.rfind("fn=", 0) == 0) {
      current = name_of(line.substr(3));
      call_cost_next = false;
    } else if (line.rfind("cfn=", 0) == 0) {
      name_of(line.substr(4));
    } else if (line.rfind("calls=", 0) == 0) {
      call_cost_next = true;
    } else if (!line.empty() && (std::isdigit(static_cast<unsigned char>(line[0])) || line[0] == '+' ||
                                 line[0] == '-' || line[0] == '*')) {
      if (call_cost_next && current.find(caller) != std::string::npos) {
        const size_t space = line.find(' ');
        if (space != std::string::npos) out[current] += std::strtoull(line.c_str() + space + 1, nullptr, 10);
      }
      call_cost_next = false;
    }
  }
  return out;
}

}  // namespace bench
