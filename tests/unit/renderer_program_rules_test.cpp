// Rules of the shader program that the tests' own compiler cannot show: the game's compiler
// (D3DCompile, before HLSL 2021) evaluates both sides of &&, || and ?:, so a read that one side
// guards still happens where the other side says it must not (an unbound parameter, an index out
// of range). The program guards such reads with if statements. This test reads the program's text
// and fails on any read of a texture, a buffer or the game's constants (b1, b2), or any call of a
// function that makes one or of the listed costly shadow tests, in an operand of && or ||, or in
// either branch of ?: (its condition is always evaluated). It also holds every register to
// register space 0, which the cs_5_0 build of the program needs.
//
// A table of small programs checks the checker first: each must be flagged, or must not.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "renderer/renderer_embedded_source.hpp"

namespace {

// The costly calls, as the program's header lists them: none may stand in an operand either.
const std::vector<std::string> costly_calls = {
    "ShadowTestBiased", "ShadowTest",          "SunlitPoint",       "RayVisibility", "TerrainShadowsForOurLight",
    "TerrainLevels",    "TerrainVisibilityOf", "TerrainVisibilityAt", "TerrainVisibility", "PointShadowAt"};

// The text with its comments and preprocessor lines turned into blanks (line ends kept).
std::string without_comments(const std::string& text) {
  std::string out = text;
  for (size_t i = 0; i < out.size(); ++i) {
    if (out.compare(i, 2, "//") == 0 || (out[i] == '#' && (i == 0 || out[i - 1] == '\n'))) {
      while (i < out.size() && out[i] != '\n') out[i++] = ' ';
    } else if (out.compare(i, 2, "/*") == 0) {
      for (; i < out.size() && out.compare(i, 2, "*/") != 0; ++i)
        if (out[i] != '\n') out[i] = ' ';
      if (i + 1 < out.size()) out[i] = out[i + 1] = ' ';
      ++i;
    }
  }
  return out;
}

struct Token {
  std::string text;
  size_t at;  // offset into the text
};

bool is_name_char(char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_'; }

std::vector<Token> tokens_of(const std::string& text) {
  static const char* const operators[] = {"<<=", ">>=", "&&", "||", "==", "!=", "<=", ">=", "<<", ">>", "+=",
                                          "-=",  "*=",  "/=", "%=", "&=", "|=", "^=", "++", "--", "::"};
  std::vector<Token> out;
  for (size_t i = 0; i < text.size();) {
    const char c = text[i];
    if (std::isspace(static_cast<unsigned char>(c)) != 0) {
      ++i;
    } else if (is_name_char(c)) {  // names and numbers (a number's '.' and exponent join it)
      size_t j = i;
      while (j < text.size() &&
             (is_name_char(text[j]) || (text[j] == '.' && std::isdigit(static_cast<unsigned char>(text[i])) != 0)))
        ++j;
      out.push_back({text.substr(i, j - i), i});
      i = j;
    } else {
      size_t length = 1;
      for (const char* op : operators)
        if (text.compare(i, std::strlen(op), op) == 0) {
          length = std::strlen(op);
          break;
        }
      out.push_back({text.substr(i, length), i});
      i += length;
    }
  }
  return out;
}

bool opens(const std::string& t) { return t == "(" || t == "[" || t == "{"; }
bool closes(const std::string& t) { return t == ")" || t == "]" || t == "}"; }
bool is_assignment(const std::string& t) {
  return t == "=" || t == "+=" || t == "-=" || t == "*=" || t == "/=" || t == "%=" || t == "&=" || t == "|=" ||
         t == "^=" || t == "<<=" || t == ">>=";
}

// One rule broken: where, and the expression's text.
struct Finding {
  int line;
  std::string text;
};

class ProgramRules {
 public:
  explicit ProgramRules(const std::string& program) : text_(without_comments(program)), t_(tokens_of(text_)) {
    find_declarations();
    find_functions();
  }

  // Every operand of &&, || and every branch of ?: that reads or calls what it must not.
  std::vector<Finding> guard_findings() const {
    std::vector<Finding> out;
    for (size_t i = 0; i < t_.size(); ++i) {
      if (t_[i].text == "&&" || t_[i].text == "||") {
        const size_t from = chain_start(i), to = chain_end(i);
        if (reads(from, to)) out.push_back({line_of(i), text_of(from, to)});
      } else if (t_[i].text == "?") {
        const size_t colon = branch_end(i + 1), to = branch_end(colon + 1);
        if (colon < t_.size() && reads(i + 1, to)) out.push_back({line_of(i), text_of(i, to)});
      }
    }
    return out;
  }

  // Every register() that names a space other than space0.
  std::vector<Finding> space_findings() const {
    std::vector<Finding> out;
    for (size_t i = 0; i + 1 < t_.size(); ++i) {
      if (t_[i].text != "register" || t_[i + 1].text != "(") continue;
      const size_t end = matching(i + 1);
      for (size_t k = i + 2; k < end; ++k)
        if (t_[k].text.rfind("space", 0) == 0 && t_[k].text != "space0")
          out.push_back({line_of(i), text_of(i, end + 1)});
    }
    return out;
  }

  bool defines(const std::string& function) const { return functions_.count(function) != 0; }
  const std::set<std::string>& reading_functions() const { return reading_; }
  const std::set<std::string>& resources() const { return resources_; }

 private:
  // Resources: whatever is bound to a t or u register; the members of constant buffers other
  // than b0 (the frame constants, always bound).
  void find_declarations() {
    for (size_t i = 0; i + 4 < t_.size(); ++i) {
      if (t_[i].text != "register" || t_[i + 1].text != "(") continue;
      const char kind = t_[i + 2].text.empty() ? ' ' : t_[i + 2].text[0];
      if ((kind == 't' || kind == 'u') && i >= 2 && t_[i - 1].text == ":") resources_.insert(t_[i - 2].text);
      if (kind == 'b' && t_[i + 2].text != "b0" && i >= 3 && t_[i - 3].text == "cbuffer") {
        size_t k = matching(i + 1) + 1;
        if (k >= t_.size() || t_[k].text != "{") continue;
        const size_t end = matching(k);
        for (++k; k < end; ++k)
          if (k + 1 < end && (t_[k + 1].text == "[" || t_[k + 1].text == ";") && is_name_char(t_[k].text[0]))
            constants_.insert(t_[k].text);
      }
    }
  }

  // Functions: a name, its parameters and a body at the outermost level. A function reads when
  // its body reads a resource or calls a function that reads.
  void find_functions() {
    int depth = 0;
    for (size_t i = 0; i < t_.size(); ++i) {
      const std::string& s = t_[i].text;
      if (s == "{") ++depth;
      if (s == "}") --depth;
      if (depth != 0 || i + 1 >= t_.size() || t_[i + 1].text != "(" || !is_name_char(s[0])) continue;
      if (s == "register" || s == "if" || s == "for" || s == "while" || s == "switch") continue;
      const size_t close = matching(i + 1);
      if (close + 1 < t_.size() && t_[close + 1].text == "{") functions_[s] = {close + 1, matching(close + 1)};
    }
    for (bool grew = true; grew;) {
      grew = false;
      for (const auto& [name, body] : functions_)
        if (reading_.count(name) == 0 && reads_resource_or_calls(body.first, body.second, reading_)) {
          reading_.insert(name);
          grew = true;
        }
    }
  }

  // The token that closes the bracket opened at `open`.
  size_t matching(size_t open) const {
    int depth = 0;
    for (size_t k = open; k < t_.size(); ++k) {
      if (opens(t_[k].text)) ++depth;
      if (closes(t_[k].text) && --depth == 0) return k;
    }
    return t_.size();
  }

  // Whether tokens [from, to) read a resource (a write, `Name[...] =`, does not count) or call
  // one of `calls`.
  bool reads_resource_or_calls(size_t from, size_t to, const std::set<std::string>& calls) const {
    for (size_t k = from; k < to && k < t_.size(); ++k) {
      const std::string& s = t_[k].text;
      const bool call = k + 1 < t_.size() && t_[k + 1].text == "(" && (k == 0 || t_[k - 1].text != ".");
      if (call && calls.count(s) != 0) return true;
      if (constants_.count(s) != 0) return true;
      if (resources_.count(s) == 0 || k + 1 >= t_.size()) continue;
      const std::string& next = t_[k + 1].text;
      if (next == "[") {
        const size_t close = matching(k + 1);
        if (close + 1 >= t_.size() || t_[close + 1].text != "=") return true;
      } else if (next == "." && k + 2 < t_.size()) {
        const std::string& method = t_[k + 2].text;
        if (method.rfind("Load", 0) == 0 || method.rfind("Sample", 0) == 0 || method.rfind("Gather", 0) == 0)
          return true;
      }
    }
    return false;
  }

  bool reads(size_t from, size_t to) const {
    std::set<std::string> calls(reading_.begin(), reading_.end());
    calls.insert(costly_calls.begin(), costly_calls.end());
    return reads_resource_or_calls(from, to, calls);
  }

  // The first token of the && / || chain around token i: the expression stops at an unmatched
  // opening bracket, a comma, a semicolon, a brace, ?, :, an assignment or `return`.
  size_t chain_start(size_t i) const {
    int depth = 0;
    size_t k = i;
    while (k > 0) {
      const std::string& s = t_[k - 1].text;
      if (closes(s)) ++depth;
      if (opens(s) && depth-- == 0) break;
      if (depth == 0 && (s == "," || s == ";" || s == "?" || s == ":" || is_assignment(s) || s == "return")) break;
      --k;
    }
    return k;
  }
  // One past the last token of the chain: an unmatched closing bracket, a comma, a semicolon, ?,
  // : or a brace ends it.
  size_t chain_end(size_t i) const {
    int depth = 0;
    size_t k = i + 1;
    for (; k < t_.size(); ++k) {
      const std::string& s = t_[k].text;
      if (opens(s)) ++depth;
      if (closes(s) && depth-- == 0) break;
      if (depth == 0 && (s == "," || s == ";" || s == "?" || s == ":")) break;
    }
    return k;
  }
  // The end of a branch of ?: from `from`: the : that closes it (for the first branch) or what
  // ends the expression (for the second), past the ?: nested in it.
  size_t branch_end(size_t from) const {
    int depth = 0, nested = 0;
    size_t k = from;
    for (; k < t_.size(); ++k) {
      const std::string& s = t_[k].text;
      if (opens(s)) ++depth;
      if (closes(s) && depth-- == 0) break;
      if (depth != 0) continue;
      if (s == "?") ++nested;
      if (s == ":" && nested-- == 0) break;
      if (s == "," || s == ";") break;
    }
    return k;
  }

  int line_of(size_t token) const {
    return 1 +
           static_cast<int>(std::count(text_.begin(), text_.begin() + static_cast<std::ptrdiff_t>(t_[token].at), '\n'));
  }
  std::string text_of(size_t from, size_t to) const {
    if (from >= t_.size()) return {};
    const size_t end = to < t_.size() ? t_[to].at : text_.size();
    std::string s = text_.substr(t_[from].at, end - t_[from].at);
    std::replace(s.begin(), s.end(), '\n', ' ');
    return s;
  }

  std::string text_;
  std::vector<Token> t_;
  std::set<std::string> resources_;                             // names bound to t and u registers
  std::set<std::string> constants_;                             // members of the constant buffers but b0
  std::map<std::string, std::pair<size_t, size_t>> functions_;  // name -> its body's braces
  std::set<std::string> reading_;                               // functions that read
};

std::string describe(const std::vector<Finding>& findings) {
  std::string out;
  for (const Finding& f : findings) out += "\n  line " + std::to_string(f.line) + ": " + f.text;
  return out;
}

// What the small programs below declare, as the program does.
const std::string declarations = R"(
cbuffer Constants : register(b0) { float4 Terrain; float4 Lights; };
Texture2DArray<float> ShadowTex : register(t1);
RWTexture2D<float4> Output : register(u0);
RWByteAddressBuffer GlobalsOut : register(u2);
cbuffer GameTerrainRows : register(b2) { float4 TerrainRows[64]; };
groupshared float Scores[8];
float Helper(uint c) { return ShadowTex.Load(int4(0, 0, c, 0)); }
float SunlitPoint(float3 p) { return p.z; }
)";

TEST(ProgramRules, TheCheckerFlagsAReadThatOneSideGuardsAndNothingElse) {
  struct Case {
    const char* label;
    const char* body;  // after the declarations
    bool flagged;
  } cases[] = {
      {"a texture read in a branch of ?:",
       "float F(uint c) { return c < 4u ? ShadowTex.Load(int4(0, 0, c, 0)) : 1.0; }", true},
      {"a function that reads, in the other branch", "float F(uint c) { return c >= 4u ? 1.0 : Helper(c); }", true},
      {"a listed costly call in a branch", "float F(float3 p) { return p.z > 0.0 ? SunlitPoint(p) : 1.0; }", true},
      {"the terrain rows behind ||",
       "uint F() { if (Terrain.x <= 0.5 || TerrainRows[34].x > 0.0) return 0u; return 1u; }", true},
      {"a function that reads, behind || and !", "bool F() { return Terrain.x <= 0.5 || !(Helper(0u) > 0.5); }", true},
      {"a read of the image through its view behind &&",
       "bool F(uint2 p) { return Lights.x > 0.5 && Output[p].a > 0.0; }", true},
      {"a raw buffer's load in a nested ?:",
       "uint F(uint i) { return i == 0u ? 1u : i == 1u ? GlobalsOut.Load(i * 4u) : 0u; }", true},
      {"in brackets inside the condition of an if",
       "float F(uint c) { float v = 0.0; if ((c < 4u && (ShadowTex.Load(int4(0, 0, c, 0)) > 0.5))) v = 1.0; return v; "
       "}",
       true},
      {"the read under an if", "float F(uint c) { if (c >= 4u) return 1.0; return ShadowTex.Load(int4(0, 0, c, 0)); }",
       false},
      {"a read in the condition of ?: (always made)",
       "float F() { return ShadowTex.Load(int4(0, 0, 0, 0)) > 0.5 ? 1.0 : 0.0; }", false},
      {"the frame constants behind &&", "bool F() { return Terrain.x > 0.5 && Lights.x > 0.5; }", false},
      {"group-shared memory behind &&", "bool F(uint i) { return i < 8u && Scores[min(i, 7u)] > 0.0; }", false},
      {"a write of the image with a ?: after it", "void F(uint2 p, bool a, bool b) { Output[p] = a && b ? 1.0 : 0.0; }",
       false},
      {"only in a comment", "bool F(uint c) { return c < 4u; }  // c < 4u && ShadowTex.Load(int4(0, 0, c, 0))", false},
      {"a longer name that holds a listed one",
       "float SunlitPointCount(float x) { return x; }\n"
       "float F(float x) { return x > 0.0 ? SunlitPointCount(x) : 0.0; }",
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const ProgramRules rules(declarations + c.body);
    const std::vector<Finding> found = rules.guard_findings();
    EXPECT_EQ(!found.empty(), c.flagged) << describe(found);
  }
}

TEST(ProgramRules, TheCheckerFlagsARegisterSpaceOtherThanZero) {
  struct Case {
    const char* label;
    const char* declaration;
    bool flagged;
  } cases[] = {
      {"no space", "Texture2D<float> A : register(t0);", false},
      {"space 0 named", "Texture2D<float> A : register(t0, space0);", false},
      {"space 1", "Texture2D<float> A : register(t0, space1);", true},
      {"a constant buffer in space 2", "cbuffer B : register(b3, space2) { float4 X; };", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(!ProgramRules(c.declaration).space_findings().empty(), c.flagged);
  }
}

TEST(ProgramRules, TheProgramGuardsItsReadsWithIfAndKeepsToRegisterSpaceZero) {
  const std::string program = renderer::embedded_source;
  const ProgramRules rules(program);
  // The checker sees the program's resources and the functions that read them.
  for (const char* name :
       {"DepthTex", "ShadowTex", "PointShadowTex", "PointCubeTex", "TerrainShadowTex", "Output", "GlobalsOut"})
    EXPECT_EQ(rules.resources().count(name), 1u) << name;
  for (const char* name : {"SceneDepth", "ShadowTestBiased", "TerrainShadowsForOurLight", "PointShadowAt"})
    EXPECT_EQ(rules.reading_functions().count(name), 1u) << name;
  // The listed costly calls are the program's own, and its header names each.
  const std::string header = program.substr(0, program.find("[SEC:CONSTANTS]"));
  for (const std::string& name : costly_calls) {
    EXPECT_TRUE(rules.defines(name)) << name;
    EXPECT_NE(header.find(name), std::string::npos) << name << " is not listed in the program's header";
  }

  EXPECT_EQ(describe(rules.guard_findings()), "") << "reads one side of &&, || or ?: guards";
  EXPECT_EQ(describe(rules.space_findings()), "") << "registers outside space 0";
}

}  // namespace
