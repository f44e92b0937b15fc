// The shader program's text as the cost model names places in it: a line's code (what the
// model's tables match), the function whose body holds the line, and the part of the program it
// belongs to (the function, and inside a function its last heading comment "// ---- ... ----"
// above the line). A compiled instruction's OpLine leads here, so a loop or a branch is found by
// its own text and function, wherever the function stands in the file and whatever it was
// inlined into.
//
// Contract:
// - Lines are numbered from 1, as OpLine numbers them; a number outside the text gives "".
// - A function is a top-level `name(...) { ... }`; cbuffer and struct bodies are not functions.
//   Attributes ([numthreads(...)], [loop]) before a name are skipped. Braces inside comments do
//   not count; the program has no string literals.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace gpucost {

class SourceMap {
 public:
  explicit SourceMap(std::string_view text);

  // The line's code: without its comment, its spaces at both ends, and runs of spaces as one.
  std::string code(uint32_t line) const;
  // The function whose body holds the line, "" outside every function.
  const std::string& function(uint32_t line) const;
  // The function, then ": " and the heading the line falls under when there is one.
  std::string part(uint32_t line) const;
  uint32_t lines() const { return static_cast<uint32_t>(lines_.size()); }

 private:
  std::vector<std::string> lines_;      // the text's lines, [0] is line 1
  std::vector<std::string> functions_;  // the function of each line
  std::vector<std::string> headings_;   // the heading inside its function each line falls under
  std::string none_;                    // what function() gives outside the text
};

}  // namespace gpucost
