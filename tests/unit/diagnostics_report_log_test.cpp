// The host log's reading for the bug report, on bytes: which lines of a tail are problems, how many
// are kept, and the text made well-formed UTF-8 whatever the log holds.
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "diagnostics/diagnostics_report_log.hpp"

namespace {

std::vector<std::string> problems(std::string_view tail) {
  std::vector<std::string> out;
  for (std::string_view line : diagnostics::host_log_problems(tail)) out.emplace_back(line);
  return out;
}

struct TailCase {
  const char* label;
  std::string tail;
  std::vector<std::string> listed;
};
inline void PrintTo(const TailCase& c, std::ostream* os) { *os << c.label; }

class HostLogTail : public ::testing::TestWithParam<TailCase> {};

TEST_P(HostLogTail, ListsTheProblemLines) { EXPECT_EQ(problems(GetParam().tail), GetParam().listed); }

const std::string error_line = "12:00:01:001 [01234] | ERROR | Failed to compile 'Fog.fx'";
const std::string warning_line = "12:00:02:002 [01234] | WARN  | Effect 'Fog.fx' uses an old interface";

INSTANTIATE_TEST_SUITE_P(
    Table, HostLogTail,
    ::testing::Values(
        TailCase{"empty", "", {}}, TailCase{"only_line_ends", "\n\r\n\n", {}},
        TailCase{"one_line_without_a_line_end", error_line, {error_line}},
        TailCase{"lf_lines", "a | INFO  | x\n" + error_line + "\n" + warning_line + "\n", {error_line, warning_line}},
        TailCase{"crlf_keeps_the_carriage_return",
                 error_line + "\r\n" + warning_line + "\r\n",
                 {error_line + "\r", warning_line + "\r"}},
        TailCase{"the_last_line_without_a_line_end", "x | INFO  | y\r\n" + warning_line, {warning_line}},
        TailCase{"a_line_cut_at_the_start_of_the_tail",
                 "ROR | cut\n" + error_line.substr(20) + "\n",
                 {error_line.substr(20)}},
        TailCase{"ignoring_load_library_is_not_a_problem",
                 "t | WARN  | Ignoring LoadLibrary(\"nvapi64.dll\") call\n" + warning_line,
                 {warning_line}},
        TailCase{"warn_with_one_blank_is_not_a_problem", "t | WARN | old spelling\n", {}},
        TailCase{"info_is_not_a_problem", "t | INFO  | Loaded add-on 'Sunweft'\n", {}},
        TailCase{"markers_anywhere_in_the_line", "[Other] says | ERROR | inside\n", {"[Other] says | ERROR | inside"}},
        TailCase{"a_nul_and_bytes_that_are_not_utf8",
                 std::string("t | ERROR | \xFF\xC3(\0x", 17) + "\n",
                 {std::string("t | ERROR | \xFF\xC3(\0x", 17)}}),
    [](const auto& p) { return std::string(p.param.label); });

TEST(host_log_problems, KeepsTheLastTwentyInTheLogsOrder) {
  std::string log;
  for (int i = 0; i < 25; ++i) {
    log += "t | ERROR | problem " + std::to_string(i) + "\r\n";
    log += "t | INFO  | fine " + std::to_string(i) + "\r\n";
  }
  const std::vector<std::string> listed = problems(log);
  ASSERT_EQ(listed.size(), 20u);
  for (int i = 0; i < 20; ++i)
    EXPECT_EQ(listed[static_cast<size_t>(i)], "t | ERROR | problem " + std::to_string(i + 5) + "\r");
}

struct Utf8Case {
  const char* label;
  std::string in;
  std::string out;
};
inline void PrintTo(const Utf8Case& c, std::ostream* os) { *os << c.label; }

class Utf8Text : public ::testing::TestWithParam<Utf8Case> {};

TEST_P(Utf8Text, BecomesWellFormed) {
  std::string out = "> ";
  diagnostics::append_valid_utf8(GetParam().in, &out);
  EXPECT_EQ(out, "> " + GetParam().out);
}

const std::string fffd = "\xEF\xBF\xBD";

INSTANTIATE_TEST_SUITE_P(
    Table, Utf8Text,
    ::testing::Values(Utf8Case{"ascii_stays", "plain | text", "plain | text"},
                      Utf8Case{"two_three_and_four_bytes_stay", "\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x94\xA5",
                               "\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x94\xA5"},
                      Utf8Case{"a_lone_continuation_byte", "a\x80z", "a" + fffd + "z"},
                      Utf8Case{"a_sequence_cut_by_the_end", "a\xE2\x82", "a" + fffd + fffd},
                      Utf8Case{"an_overlong_slash", "\xC0\xAF", fffd + fffd},
                      Utf8Case{"a_surrogate", "\xED\xA0\x80", fffd + fffd + fffd},
                      Utf8Case{"past_the_last_code_point", "\xF4\x90\x80\x80", fffd + fffd + fffd + fffd},
                      Utf8Case{"latin1", "caf\xE9!", "caf" + fffd + "!"},
                      Utf8Case{"a_nul", std::string("a\0b", 3), "a" + fffd + "b"}),
    [](const auto& p) { return std::string(p.param.label); });

}  // namespace
