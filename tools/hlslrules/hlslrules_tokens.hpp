// The program's text as tokens, for the rules' checker (hlslrules_check.cpp): identifiers,
// numbers and punctuation with their lines, comments and the preprocessor's lines left out (an
// #include among them is a finding of its own).
#pragma once

#include <cstdint>
#include <regex>
#include <string>
#include <vector>

#include "tools/hlslrules/hlslrules_check.hpp"

namespace hlslrules {

struct Token {
  enum Kind { ident, number, punct, end } kind = end;
  std::string text;
  uint32_t line = 0;  // 1-based
};

inline bool is_text(const Token& t, const char* text) { return t.text == text && t.kind != Token::end; }

// The tokens of `text`, ending with one of kind end; an #include line (matched by `include`) adds
// its finding to `out`.
std::vector<Token> tokenize(const std::string& text, const std::regex& include, std::vector<Finding>* out);

}  // namespace hlslrules
