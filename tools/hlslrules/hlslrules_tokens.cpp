#include "tools/hlslrules/hlslrules_tokens.hpp"

#include <cctype>

namespace hlslrules {

std::vector<Token> tokenize(const std::string& s, const std::regex& include, std::vector<Finding>* out) {
  std::vector<Token> tokens;
  uint32_t line = 1;
  bool line_start = true;
  size_t i = 0;
  static constexpr const char* three[] = {"<<=", ">>="};
  static constexpr const char* two[] = {
      "&&", "||", "<=", ">=", "==", "!=", "+=", "-=", "*=", "/=", "%=", "|=", "&=", "^=", "<<", ">>", "++", "--", "::"};
  while (i < s.size()) {
    const char c = s[i];
    if (c == '\n') {
      ++line, ++i, line_start = true;
      continue;
    }
    if (std::isspace(static_cast<unsigned char>(c))) {
      ++i;
      continue;
    }
    if (c == '/' && i + 1 < s.size() && s[i + 1] == '/') {
      while (i < s.size() && s[i] != '\n') ++i;
      continue;
    }
    if (c == '/' && i + 1 < s.size() && s[i + 1] == '*') {
      i += 2;
      while (i + 1 < s.size() && !(s[i] == '*' && s[i + 1] == '/')) line += s[i++] == '\n' ? 1 : 0;
      i += 2;
      continue;
    }
    if (c == '#' && line_start) {  // a preprocessor line, with its continuations
      const size_t from = i;
      while (i < s.size() && s[i] != '\n') {
        if (s[i] == '\\' && i + 1 < s.size() && s[i + 1] == '\n') ++line, ++i;
        ++i;
      }
      const std::string directive = s.substr(from, i - from);
      if (std::regex_search(directive, include))
        out->push_back({Rule::include, line, "#include (the add-on compiles with no include handler)"});
      continue;
    }
    line_start = false;
    Token t;
    t.line = line;
    if (std::isalpha(static_cast<unsigned char>(c)) || c == '_') {
      const size_t from = i;
      while (i < s.size() && (std::isalnum(static_cast<unsigned char>(s[i])) || s[i] == '_')) ++i;
      t.kind = Token::ident;
      t.text = s.substr(from, i - from);
    } else if (std::isdigit(static_cast<unsigned char>(c)) ||
               (c == '.' && i + 1 < s.size() && std::isdigit(static_cast<unsigned char>(s[i + 1])))) {
      const size_t from = i;
      while (i < s.size() && (std::isalnum(static_cast<unsigned char>(s[i])) || s[i] == '.' || s[i] == '_')) {
        const bool exponent = (s[i] == 'e' || s[i] == 'E') && i + 1 < s.size() && (s[i + 1] == '-' || s[i + 1] == '+');
        i += exponent ? 2 : 1;
      }
      t.kind = Token::number;
      t.text = s.substr(from, i - from);
    } else {
      t.kind = Token::punct;
      t.text = std::string(1, c);
      for (const char* op : three)
        if (s.compare(i, 3, op) == 0) t.text = op;
      if (t.text.size() == 1)
        for (const char* op : two)
          if (s.compare(i, 2, op) == 0) t.text = op;
      i += t.text.size();
    }
    tokens.push_back(t);
  }
  tokens.push_back({Token::end, "", line});
  return tokens;
}

}  // namespace hlslrules
