#include "tools/hlslrules/hlslrules_check.hpp"

#include <cctype>
#include <cstring>
#include <map>
#include <optional>
#include <regex>
#include <set>

#include "tools/hlslrules/hlslrules_tokens.hpp"

namespace hlslrules {
namespace {

constexpr uint64_t group_shared_most = 32768;  // bytes of group-shared memory a thread group may hold
constexpr uint64_t threads_most = 1024;        // threads of a group
constexpr uint64_t threads_z_most = 64;        // its third dimension

// ---- What words mean ---------------------------------------------------------------------------

// The patterns of the words the rules look for, made once a check.
struct Patterns {
  std::regex wide{
      "^(half|double|float16_t|int16_t|uint16_t|float64_t|int64_t|uint64_t|min16float|min16int|min16uint|min10float|"
      "min12int)([1-4](x[1-4])?)?$"};
  std::regex scalar{"^(float|int|uint|bool|dword)([1-4])?(x([1-4]))?$"};
  std::regex resource{
      "^(RW)?(Texture(1D|2D|3D|Cube)(Array|MS|MSArray)?|Buffer|ByteAddressBuffer|StructuredBuffer)$|^(Append|Consume)"
      "StructuredBuffer$|^Sampler(State|ComparisonState)$"};
  std::regex wave{"^Wave[A-Z]\\w*$|^Quad(Read\\w*|Any|All)$"};
  std::regex pixel_only{"^(ddx|ddy)(_fine|_coarse)?$|^fwidth$|^clip$"};
  std::regex read_method{"^(Load[234]?|Gather\\w*|SampleLevel|SampleCmpLevelZero)$"};
  std::regex barrier{"^(Group|All|Device)MemoryBarrierWithGroupSync$"};
  std::regex interlocked{"^Interlocked\\w+$"};
  std::regex integer{"^(0[xX][0-9a-fA-F]+|[0-9]+)([uUlL]*)$"};
};

bool is_assignment(const std::string& op) {
  return op == "=" || op == "+=" || op == "-=" || op == "*=" || op == "/=" || op == "%=" || op == "|=" || op == "&=" ||
         op == "^=" || op == "<<=" || op == ">>=";
}

bool has_unsigned_suffix(const Token& t) { return t.text.find_first_of("uU") != std::string::npos; }

// ---- The checker ------------------------------------------------------------------------------

class Checker {
 public:
  Checker(std::vector<Token> tokens, const Patterns& patterns, std::vector<Finding>* out)
      : t_(std::move(tokens)), re_(patterns), out_(out) {}

  void run_checks() {
    while (peek_token().kind != Token::end) parse_top_level();
    if (group_shared_bytes_ > group_shared_most)
      add_finding(Rule::group_shared_size, group_shared_line_,
                  "group-shared memory of " + std::to_string(group_shared_bytes_) + " bytes (at most 32768)");
  }

 private:
  struct Loop {
    bool unrolled = false;  // [unroll]
    bool counted = false;   // [unroll(n)]: its count given
    bool looped = false;    // [loop]
    std::string counter;    // the variable the loop counts with
  };

  const Token& peek_token(size_t ahead = 0) const { return t_[std::min(p_ + ahead, t_.size() - 1)]; }

  bool is_integer_literal(const Token& t) const {
    return t.kind == Token::number && std::regex_match(t.text, re_.integer);
  }
  // Bytes of a scalar, vector or matrix type of 32-bit components; 0 for any other.
  uint64_t bytes_of_type(const std::string& type) const {
    std::smatch m;
    if (!std::regex_match(type, m, re_.scalar)) return 0;
    const uint64_t a = m[2].matched ? std::stoul(m[2].str()) : 1, b = m[4].matched ? std::stoul(m[4].str()) : 1;
    return 4 * a * b;
  }
  bool is_builtin_type(const std::string& s) const {
    return bytes_of_type(s) != 0 || s == "void" || std::regex_match(s, re_.wide);
  }
  bool is_resource_type(const std::string& s) const { return std::regex_match(s, re_.resource); }
  const Token& next_token() {
    const Token& t = peek_token();
    if (p_ < t_.size() - 1) ++p_;
    return t;
  }
  void add_finding(Rule rule, uint32_t line, std::string what) { out_->push_back({rule, line, std::move(what)}); }

  // The tokens up to (not including) the first of `stops` at depth 0, the stop consumed.
  std::vector<Token> take_until(std::initializer_list<const char*> stops) {
    std::vector<Token> got;
    int depth = 0;
    while (peek_token().kind != Token::end) {
      const Token& t = peek_token();
      if (depth == 0)
        for (const char* s : stops)
          if (is_text(t, s)) {
            next_token();
            return got;
          }
      if (is_text(t, "(") || is_text(t, "[") || is_text(t, "{")) ++depth;
      if (is_text(t, ")") || is_text(t, "]") || is_text(t, "}")) --depth;
      if (depth < 0) return got;  // the enclosing block's end: left for the caller
      got.push_back(next_token());
    }
    return got;
  }
  // A bracketed group: the opening token is next; answers what lies inside.
  std::vector<Token> take_group() {
    next_token();
    const char* close = is_text(t_[p_ - 1], "(") ? ")" : is_text(t_[p_ - 1], "[") ? "]" : "}";
    return take_until({close});
  }
  void skip_block() {
    if (is_text(peek_token(), "{")) take_group();
  }

  // The value of an integer expression of literals and static constants, if it has one.
  std::optional<int64_t> evaluate(const std::vector<Token>& e) const {
    size_t at = 0;
    std::optional<int64_t> v = eval_sum(e, at);
    return at == e.size() ? v : std::nullopt;
  }
  std::optional<int64_t> eval_sum(const std::vector<Token>& e, size_t& at) const {
    std::optional<int64_t> v = eval_product(e, at);
    while (v && at < e.size() && (is_text(e[at], "+") || is_text(e[at], "-"))) {
      const bool plus = is_text(e[at++], "+");
      const std::optional<int64_t> w = eval_product(e, at);
      if (!w) return std::nullopt;
      v = plus ? *v + *w : *v - *w;
    }
    return v;
  }
  std::optional<int64_t> eval_product(const std::vector<Token>& e, size_t& at) const {
    std::optional<int64_t> v = eval_atom(e, at);
    while (v && at < e.size() &&
           (is_text(e[at], "*") || is_text(e[at], "/") || is_text(e[at], "<<") || is_text(e[at], ">>"))) {
      const std::string op = e[at++].text;
      const std::optional<int64_t> w = eval_atom(e, at);
      if (!w || (op == "/" && *w == 0)) return std::nullopt;
      v = op == "*" ? *v * *w : op == "/" ? *v / *w : op == "<<" ? *v << *w : *v >> *w;
    }
    return v;
  }
  std::optional<int64_t> eval_atom(const std::vector<Token>& e, size_t& at) const {
    if (at >= e.size()) return std::nullopt;
    const Token& t = e[at++];
    if (is_text(t, "(")) {
      std::optional<int64_t> v = eval_sum(e, at);
      if (!v || at >= e.size() || !is_text(e[at++], ")")) return std::nullopt;
      return v;
    }
    if (is_integer_literal(t)) return static_cast<int64_t>(std::stoll(t.text, nullptr, 0));
    if (t.kind == Token::ident) {
      auto it = constants_.find(t.text);
      if (it != constants_.end()) return it->second;
    }
    return std::nullopt;
  }

  // ---- Top level ----

  void parse_top_level() {
    const Token& t = peek_token();
    if (is_text(t, ";")) {
      next_token();
    } else if (is_text(t, "[")) {
      parse_attribute();
    } else if (is_text(t, "struct")) {
      parse_struct();
    } else if (is_text(t, "cbuffer") || is_text(t, "tbuffer")) {
      take_until({"{"});
      take_until({"}"});
      if (is_text(peek_token(), ";")) next_token();
    } else if (is_text(t, "groupshared")) {
      parse_group_shared();
    } else if (t.kind == Token::ident && is_resource_type(t.text)) {
      const std::vector<Token> decl = take_until({";"});
      if (decl.size() > 1) {
        size_t name = 1;
        if (is_text(decl[1], "<")) {
          while (name < decl.size() && !is_text(decl[name], ">")) ++name;
          ++name;
        }
        if (name < decl.size()) resources_.insert(decl[name].text);
      }
    } else {
      parse_declaration();
    }
  }

  void parse_attribute() {
    const uint32_t line = peek_token().line;
    const std::vector<Token> inside = take_group();
    if (inside.empty() || !is_text(inside[0], "numthreads") || inside.size() < 2) return;
    std::vector<std::vector<Token>> args(1);
    for (size_t i = 2; i + 1 < inside.size(); ++i) {
      if (is_text(inside[i], ",")) {
        args.emplace_back();
      } else {
        args.back().push_back(inside[i]);
      }
    }
    uint64_t threads = 1, z = 1;
    for (size_t i = 0; i < args.size(); ++i) {
      const std::optional<int64_t> v = evaluate(args[i]);
      if (!v) return;
      threads *= static_cast<uint64_t>(*v);
      if (i == 2) z = static_cast<uint64_t>(*v);
    }
    if (threads > threads_most || z > threads_z_most)
      add_finding(Rule::thread_group_size, line, "numthreads of " + std::to_string(threads) + " threads");
  }

  void parse_struct() {
    next_token();
    const std::string name = peek_token().kind == Token::ident ? next_token().text : "";
    types_.insert(name);
    if (!is_text(peek_token(), "{")) return;
    next_token();
    while (peek_token().kind != Token::end && !is_text(peek_token(), "}")) {
      const std::vector<Token> field = take_until({";"});
      if (field.empty()) break;
      check_words(field);
      for (size_t i = 0; i + 1 < field.size(); ++i)
        if (field[i].kind == Token::ident && is_text(field[i + 1], "[") && i > 0)
          array_fields_[name].insert(field[i].text);
    }
    next_token();
    if (is_text(peek_token(), ";")) next_token();
  }

  void parse_group_shared() {
    const uint32_t line = next_token().line;
    const std::vector<Token> decl = take_until({";"});
    check_words(decl);
    if (decl.size() < 2) return;
    uint64_t bytes = bytes_of_type(decl[0].text);
    for (size_t i = 2; i < decl.size(); ++i) {
      if (!is_text(decl[i], "[")) continue;
      std::vector<Token> size;
      for (++i; i < decl.size() && !is_text(decl[i], "]"); ++i) size.push_back(decl[i]);
      const std::optional<int64_t> n = evaluate(size);
      bytes = n ? bytes * static_cast<uint64_t>(*n) : 0;
    }
    group_shared_bytes_ += bytes;
    if (group_shared_bytes_ > group_shared_most && group_shared_line_ == 0) group_shared_line_ = line;
  }

  // A static constant, a function, or a global that is none of the declarations above.
  void parse_declaration() {
    const uint32_t line = peek_token().line;
    std::vector<Token> head;
    bool is_static = false, is_const = false;
    while (peek_token().kind != Token::end && !is_text(peek_token(), "(") && !is_text(peek_token(), ";") &&
           !is_text(peek_token(), "=") && !is_text(peek_token(), "{") && !is_text(peek_token(), ":")) {
      if (is_text(peek_token(), "static")) is_static = true;
      if (is_text(peek_token(), "const")) is_const = true;
      if (is_text(peek_token(), "[")) {  // an array's size
        take_group();
        continue;
      }
      head.push_back(next_token());
    }
    check_words(head);
    if (is_text(peek_token(), "(") && !head.empty()) {
      parse_function(head.back().text);
      return;
    }
    std::vector<Token> rest = take_until({";"});
    check_words(rest);
    if (is_static && is_const && head.size() >= 2 && !rest.empty() && is_text(rest[0], "=")) {
      const std::optional<int64_t> v = evaluate(std::vector<Token>(rest.begin() + 1, rest.end()));
      if (v) constants_[head.back().text] = *v;
    }
    if (is_static || head.empty()) return;  // a static global is the thread's own
    add_finding(Rule::global_variable, line,
                "global " + head.back().text +
                    " (a global that is not static goes into a constant buffer the layout does "
                    "not have)");
  }

  // ---- Functions ----

  void parse_function(const std::string& name) {
    function_ = name;
    const std::vector<Token> params = take_group();
    locals_.clear();
    structs_.clear();
    // Parameters: arrays and structs live in registers like locals.
    std::vector<Token> one;
    auto take = [&]() {
      parse_local(one);
      one.clear();
    };
    for (const Token& t : params) {
      if (is_text(t, ",")) {
        take();
      } else {
        one.push_back(t);
      }
    }
    take();
    check_words(params);
    while (!is_text(peek_token(), "{") && !is_text(peek_token(), ";") && peek_token().kind != Token::end)
      next_token();  // a semantic
    if (is_text(peek_token(), ";")) {
      next_token();
      return;
    }
    loops_.clear();
    branches_ = 0;
    parse_block();
  }

  // A declaration's words: its arrays and struct variables become the function's locals.
  void parse_local(const std::vector<Token>& d) {
    size_t i = 0;
    while (i < d.size() && (is_text(d[i], "in") || is_text(d[i], "out") || is_text(d[i], "inout") ||
                            is_text(d[i], "const") || is_text(d[i], "precise") || is_text(d[i], "static")))
      ++i;
    if (i + 1 >= d.size() || d[i].kind != Token::ident) return;
    const std::string type = d[i].text;
    const bool known = is_builtin_type(type) || types_.count(type) != 0;
    if (!known) return;
    for (size_t k = i + 1; k < d.size(); ++k) {
      if (d[k].kind != Token::ident) continue;
      if (k + 1 < d.size() && is_text(d[k + 1], "[")) locals_.insert(d[k].text);
      if (types_.count(type) != 0) structs_[d[k].text] = type;
      // The next declarator follows a comma at depth 0.
      int depth = 0;
      for (++k; k < d.size(); ++k) {
        if (is_text(d[k], "(") || is_text(d[k], "[") || is_text(d[k], "{")) ++depth;
        if (is_text(d[k], ")") || is_text(d[k], "]") || is_text(d[k], "}")) --depth;
        if (depth == 0 && is_text(d[k], ",")) break;
      }
    }
  }

  void parse_block() {
    next_token();  // {
    while (peek_token().kind != Token::end && !is_text(peek_token(), "}")) parse_statement();
    next_token();
  }

  void parse_statement() {
    const Token& t = peek_token();
    if (is_text(t, "{")) {
      parse_block();
      return;
    }
    Loop loop;
    bool attributed = false;
    while (is_text(peek_token(), "[")) {
      const std::vector<Token> a = take_group();
      if (!a.empty() && is_text(a[0], "unroll")) loop.unrolled = attributed = true, loop.counted = a.size() > 1;
      if (!a.empty() && is_text(a[0], "loop")) loop.looped = attributed = true;
    }
    const Token& k = peek_token();
    if (is_text(k, "for") || is_text(k, "while") || is_text(k, "do")) {
      parse_loop(loop, attributed);
    } else if (is_text(k, "if")) {
      next_token();
      check_expression(take_group(), k.line);
      ++branches_;
      parse_statement();
      if (is_text(peek_token(), "else")) {
        next_token();
        parse_statement();
      }
      --branches_;
    } else if (is_text(k, "switch")) {
      next_token();
      check_expression(take_group(), k.line);
      ++branches_;
      parse_statement();
      --branches_;
    } else if (is_text(k, ";")) {
      next_token();
    } else {
      const uint32_t line = k.line;
      const std::vector<Token> s = take_until({";"});
      parse_local(s);
      check_expression(s, line);
      check_stores(s);
    }
  }

  void parse_loop(Loop loop, bool attributed) {
    const Token& k = next_token();
    const uint32_t line = k.line;
    if (!attributed) add_finding(Rule::loop_without_attribute, line, k.text + " loop without [unroll] or [loop]");
    if (is_text(k, "do")) {
      loops_.push_back(loop);
      parse_statement();
      loops_.pop_back();
      if (is_text(peek_token(), "while")) {
        next_token();
        check_expression(take_group(), line);
      }
      return;
    }
    std::vector<Token> header = take_group();
    if (is_text(k, "for")) {
      // init; condition; step
      std::vector<std::vector<Token>> parts(1);
      int depth = 0;
      for (const Token& t : header) {
        if (is_text(t, "(")) ++depth;
        if (is_text(t, ")")) --depth;
        if (depth == 0 && is_text(t, ";")) {
          parts.emplace_back();
        } else {
          parts.back().push_back(t);
        }
      }
      if (!parts.empty()) {
        for (size_t i = 0; i + 1 < parts[0].size(); ++i)
          if (parts[0][i].kind == Token::ident && is_text(parts[0][i + 1], "=")) loop.counter = parts[0][i].text;
      }
      if (loop.unrolled && !loop.counted && parts.size() > 1 && !is_bounded(parts[1], loop.counter))
        add_finding(Rule::unroll_unbounded, line, "[unroll] loop whose bound is not a constant");
      parse_local(parts[0]);
      for (const std::vector<Token>& part : parts) check_expression(part, line);
    } else {
      check_expression(header, line);
    }
    loops_.push_back(loop);
    parse_statement();
    loops_.pop_back();
  }

  // Whether a loop condition compares its counter with a constant.
  bool is_bounded(const std::vector<Token>& cond, const std::string& counter) const {
    for (size_t i = 0; i < cond.size(); ++i) {
      if (!(is_text(cond[i], "<") || is_text(cond[i], "<=") || is_text(cond[i], ">") || is_text(cond[i], ">=") ||
            is_text(cond[i], "!=")))
        continue;
      const std::vector<Token> left(cond.begin(), cond.begin() + static_cast<std::ptrdiff_t>(i));
      const std::vector<Token> right(cond.begin() + static_cast<std::ptrdiff_t>(i) + 1, cond.end());
      const bool left_counter = left.size() == 1 && left[0].text == counter;
      const bool right_counter = right.size() == 1 && right[0].text == counter;
      if (left_counter) return evaluate(right).has_value();
      if (right_counter) return evaluate(left).has_value();
    }
    return false;
  }

  // Stores into a local array element inside a [loop] at an index that no enclosing [unroll]
  // loop's counter or constant fixes.
  bool inside_loop() const {
    for (const Loop& l : loops_)
      if (l.looped) return true;
    return false;
  }

  void check_stores(const std::vector<Token>& s) {
    const bool in_loop = inside_loop();
    std::set<std::string> fixed;
    for (const Loop& l : loops_)
      if (l.unrolled) fixed.insert(l.counter);
    for (size_t i = 0; i < s.size(); ++i) {
      if (s[i].kind != Token::ident || i + 1 >= s.size() || !is_text(s[i + 1], "[")) continue;
      bool local = locals_.count(s[i].text) != 0;
      if (!local && i >= 2 && is_text(s[i - 1], ".") && s[i - 2].kind == Token::ident) {
        auto it = structs_.find(s[i - 2].text);
        local = it != structs_.end() && array_fields_[it->second].count(s[i].text) != 0;
      }
      if (!local) continue;
      // The index, and what follows it.
      size_t j = i + 2;
      int depth = 1;
      std::vector<Token> index;
      for (; j < s.size(); ++j) {
        if (is_text(s[j], "[")) ++depth;
        if (is_text(s[j], "]") && --depth == 0) break;
        index.push_back(s[j]);
      }
      ++j;
      while (j < s.size() && (is_text(s[j], ".") || (j > 0 && is_text(s[j - 1], ".") && s[j].kind == Token::ident)))
        ++j;
      const bool stored = (j < s.size() && (is_assignment(s[j].text) || is_text(s[j], "++") || is_text(s[j], "--"))) ||
                          (i > 0 && (is_text(s[i - 1], "++") || is_text(s[i - 1], "--")));
      if (!stored) continue;
      bool dynamic = false;
      for (const Token& t : index)
        if (t.kind == Token::ident && fixed.count(t.text) == 0 && constants_.count(t.text) == 0) dynamic = true;
      if (!dynamic) continue;
      if (in_loop) {
        add_finding(Rule::array_store_in_loop, s[i].line,
                    "local array " + s[i].text + " written at a varying index inside a [loop]");
      } else {
        dynamic_stores_.emplace(function_, s[i].line);  // a call inside a [loop] inlines it there
      }
    }
  }

  // The checks of any expression or declaration's words.
  void check_words(const std::vector<Token>& e) {
    for (size_t i = 0; i < e.size(); ++i) {
      const Token& t = e[i];
      if (t.kind != Token::ident) continue;
      const bool call = i + 1 < e.size() && is_text(e[i + 1], "(");
      if (std::regex_match(t.text, re_.wide))
        add_finding(Rule::sixteen_or_64_bit, t.line,
                    t.text + " (no such type in shader model 5.1, or not alike in glslang)");
      if (call && std::regex_match(t.text, re_.wave))
        add_finding(Rule::shader_model_6, t.line, t.text + " (shader model 6)");
      if ((call && (t.text == "select" || t.text == "and" || t.text == "or")) || t.text == "template")
        add_finding(Rule::hlsl_2021, t.line, t.text + " (HLSL 2021)");
      const bool method = i > 0 && is_text(e[i - 1], ".");
      if (call && method && (t.text == "Sample" || t.text == "SampleBias" || t.text == "SampleCmp"))
        add_finding(Rule::gradient, t.line, t.text + " without a level (no gradients in a compute shader)");
      if ((call && !method && std::regex_match(t.text, re_.pixel_only)) || t.text == "discard")
        add_finding(Rule::gradient, t.line, t.text + " (a pixel shader's, not a compute shader's)");
    }
  }

  bool is_read(const std::vector<Token>& e, size_t i) const {
    const Token& t = e[i];
    if (t.kind != Token::ident) return false;
    const bool method = i > 0 && is_text(e[i - 1], ".") && i + 1 < e.size() && is_text(e[i + 1], "(");
    if (method && std::regex_match(t.text, re_.read_method)) return true;
    return resources_.count(t.text) != 0 && i + 1 < e.size() && is_text(e[i + 1], "[");
  }

  void check_expression(const std::vector<Token>& e, uint32_t line) {
    check_words(e);
    bool right_of_choice = false;  // past an && or || or ? of this expression
    bool barrier = false;
    for (size_t i = 0; i < e.size(); ++i) {
      if (is_text(e[i], "&&") || is_text(e[i], "||") || is_text(e[i], "?")) right_of_choice = true;
      if (right_of_choice && is_read(e, i))
        add_finding(Rule::read_in_short_circuit, e[i].line,
                    e[i].text + " read in an operand of &&, || or ?: (the game's compiler evaluates both)");
      if (e[i].kind == Token::ident && std::regex_match(e[i].text, re_.barrier)) barrier = true;
      if (e[i].kind == Token::ident && i + 1 < e.size() && is_text(e[i + 1], "(") &&
          dynamic_stores_.count(e[i].text) != 0 && inside_loop())
        add_finding(Rule::array_store_in_loop, e[i].line,
                    e[i].text + " (which writes a local array at a varying index, line " +
                        std::to_string(dynamic_stores_.at(e[i].text)) + ") called inside a [loop]");
      if (e[i].kind == Token::ident && std::regex_match(e[i].text, re_.interlocked) && i + 1 < e.size() &&
          is_text(e[i + 1], "("))
        check_interlocked(e, i + 1);
    }
    if (barrier && branches_ > 0)
      add_finding(Rule::barrier_in_branch, line, "group barrier inside an if or else (only in uniform control flow)");
  }

  // An Interlocked call's arguments from its "(" at `at`: a bare integer literal without its u.
  void check_interlocked(const std::vector<Token>& e, size_t at) {
    int depth = 0;
    std::vector<Token> arg;
    auto check = [&]() {
      if (arg.size() == 1 && is_integer_literal(arg[0]) && !has_unsigned_suffix(arg[0]))
        add_finding(Rule::integer_literal, arg[0].line, "Interlocked value " + arg[0].text + " without u");
      arg.clear();
    };
    for (size_t i = at; i < e.size(); ++i) {
      if (is_text(e[i], "(") || is_text(e[i], "[")) {
        if (depth++ == 0) continue;
      }
      if (is_text(e[i], ")") || is_text(e[i], "]")) {
        if (--depth == 0) {
          check();
          return;
        }
      }
      if (depth == 1 && is_text(e[i], ",")) {
        check();
        continue;
      }
      arg.push_back(e[i]);
    }
  }

  std::vector<Token> t_;
  size_t p_ = 0;
  const Patterns& re_;
  std::vector<Finding>* out_;
  std::map<std::string, int64_t> constants_;                   // static const integers
  std::set<std::string> types_;                                // struct names
  std::map<std::string, std::set<std::string>> array_fields_;  // by struct: its array fields
  std::set<std::string> resources_;                            // textures, buffers, samplers
  uint64_t group_shared_bytes_ = 0;                            // declared so far
  uint32_t group_shared_line_ = 0;                             // where they went past the limit
  std::map<std::string, uint32_t> dynamic_stores_;             // functions that write a local array at a varying index
  std::string function_;                                       // the function being read
  std::set<std::string> locals_;                               // the function's arrays
  std::map<std::string, std::string> structs_;                 // the function's struct variables: type
  std::vector<Loop> loops_;                                    // the loops around the statement
  int branches_ = 0;                                           // ifs and elses around it
};

}  // namespace

const char* rule_name(Rule rule) {
  switch (rule) {
    case Rule::include:
      return "include";
    case Rule::global_variable:
      return "global variable";
    case Rule::sixteen_or_64_bit:
      return "16- or 64-bit type";
    case Rule::shader_model_6:
      return "shader model 6 intrinsic";
    case Rule::hlsl_2021:
      return "HLSL 2021";
    case Rule::gradient:
      return "gradient";
    case Rule::loop_without_attribute:
      return "loop without attribute";
    case Rule::unroll_unbounded:
      return "unroll without a constant bound";
    case Rule::array_store_in_loop:
      return "local array store in a loop";
    case Rule::barrier_in_branch:
      return "barrier in a branch";
    case Rule::read_in_short_circuit:
      return "read in a short circuit";
    case Rule::integer_literal:
      return "integer literal";
    case Rule::group_shared_size:
      return "group-shared size";
    case Rule::thread_group_size:
      return "thread group size";
  }
  return "?";
}

std::vector<Finding> check_program(const std::string& text) {
  const Patterns patterns;
  const std::regex include("^#\\s*include\\b");
  std::vector<Finding> findings;
  std::vector<Token> tokens = tokenize(text, include, &findings);
  Checker(std::move(tokens), patterns, &findings).run_checks();
  return findings;
}

}  // namespace hlslrules
