#include "tools/gpucost/gpucost_source.hpp"

#include <cctype>

namespace gpucost {
namespace {

bool is_name_char(char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_'; }

// The function a top-level header names (the text between the last top-level `;` or `}` and a
// `{`): the name before its first `(` once attributes in brackets are gone; "" for cbuffers,
// structs and anything without a parameter list.
std::string function_name(const std::string& header) {
  std::string text;
  int brackets = 0;
  for (char c : header) {
    if (c == '[') ++brackets;
    if (brackets == 0) text.push_back(c);
    if (c == ']' && brackets > 0) --brackets;
  }
  size_t start = 0;
  while (start < text.size() && std::isspace(static_cast<unsigned char>(text[start])) != 0) ++start;
  if (text.compare(start, 7, "cbuffer") == 0 || text.compare(start, 6, "struct") == 0) return "";
  const size_t paren = text.find('(');
  if (paren == std::string::npos) return "";
  size_t end = paren;
  while (end > 0 && std::isspace(static_cast<unsigned char>(text[end - 1])) != 0) --end;
  size_t begin = end;
  while (begin > 0 && is_name_char(text[begin - 1])) --begin;
  return text.substr(begin, end - begin);
}

// The heading of a comment line "// ---- Heading ----", or "" when the line is not one.
std::string heading_of(const std::string& line) {
  size_t at = line.find_first_not_of(" \t");
  if (at == std::string::npos || line.compare(at, 8, "// ---- ") != 0) return "";
  at += 8;
  size_t end = line.size();
  while (end > at && (line[end - 1] == '-' || line[end - 1] == ' ' || line[end - 1] == '\r')) --end;
  return line.substr(at, end - at);
}

}  // namespace

SourceMap::SourceMap(std::string_view text) {
  std::string current;
  for (char c : text) {
    if (c == '\n') {
      lines_.push_back(current);
      current.clear();
    } else {
      current.push_back(c);
    }
  }
  if (!current.empty()) lines_.push_back(current);
  functions_.assign(lines_.size(), "");
  headings_.assign(lines_.size(), "");

  // One walk over the characters: comments skipped, braces counted, each top-level body given
  // the name of its header.
  int depth = 0;
  std::string header, name;
  bool in_block_comment = false;
  for (size_t n = 0; n < lines_.size(); ++n) {
    const std::string& line = lines_[n];
    bool body_line = depth > 0;  // a line that starts inside a body belongs to it
    std::string line_function = depth > 0 ? name : "";
    for (size_t i = 0; i < line.size(); ++i) {
      const char c = line[i];
      if (in_block_comment) {
        if (c == '*' && i + 1 < line.size() && line[i + 1] == '/') in_block_comment = false, ++i;
        continue;
      }
      if (c == '/' && i + 1 < line.size() && line[i + 1] == '/') break;
      if (c == '/' && i + 1 < line.size() && line[i + 1] == '*') {
        in_block_comment = true;
        ++i;
        continue;
      }
      if (c == '{') {
        if (depth == 0) {
          name = function_name(header);
          header.clear();
          line_function = name;
          body_line = true;
        }
        ++depth;
      } else if (c == '}') {
        if (depth > 0) --depth;
        if (depth == 0) header.clear();
      } else if (depth == 0) {
        if (c == ';') {
          header.clear();
        } else {
          header.push_back(c);
        }
      }
    }
    if (depth == 0) header.push_back('\n');
    if (body_line) functions_[n] = line_function;
  }

  // Headings inside a function hold until the function ends.
  std::string heading;
  for (size_t n = 0; n < lines_.size(); ++n) {
    if (n == 0 || functions_[n] != functions_[n - 1]) heading.clear();
    if (!functions_[n].empty()) {
      const std::string h = heading_of(lines_[n]);
      if (!h.empty()) heading = h;
      headings_[n] = heading;
    }
  }
}

std::string SourceMap::code(uint32_t line) const {
  if (line == 0 || line > lines_.size()) return "";
  std::string text = lines_[line - 1];
  const size_t comment = text.find("//");
  if (comment != std::string::npos) text.erase(comment);
  std::string out;
  for (char c : text) {
    const bool space = std::isspace(static_cast<unsigned char>(c)) != 0;
    if (space) {
      if (!out.empty() && out.back() != ' ') out.push_back(' ');
    } else {
      out.push_back(c);
    }
  }
  while (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

const std::string& SourceMap::function(uint32_t line) const {
  if (line == 0 || line > functions_.size()) return none_;
  return functions_[line - 1];
}

std::string SourceMap::part(uint32_t line) const {
  if (line == 0 || line > functions_.size()) return "(no line)";
  const std::string& f = functions_[line - 1];
  if (f.empty()) return "(outside functions)";
  const std::string& h = headings_[line - 1];
  return h.empty() ? f : f + ": " + h;
}

}  // namespace gpucost
