// The text of the device-removal report: the reason, the unfinished command lists with the
// operations around where each stopped, the page fault with its allocations, and the lines that
// say why a part is missing.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "diagnostics/diagnostics_dred_report.hpp"

namespace {

using d3d12_native::dred_command_list;
using d3d12_native::dred_output;
using diagnostics::dred_report_text;

constexpr int32_t hung = static_cast<int32_t>(0x887A0006u);         // DXGI_ERROR_DEVICE_HUNG
constexpr int32_t unsupported = static_cast<int32_t>(0x887A0004u);  // DXGI_ERROR_UNSUPPORTED

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

// A list of `count` operations of which `done` finished; operation i is Dispatch when i is even,
// ResourceBarrier when odd.
dred_command_list list_of(uint32_t count, uint32_t done) {
  dred_command_list l;
  l.list = 0x00000200DEAD0000ull;
  l.queue = 0x00000200BEEF0000ull;
  l.list_name = u"Frame list";
  l.queue_name = u"Direct queue";
  l.count = count;
  l.done = done;
  for (uint32_t i = 0; i < count; ++i) l.history.push_back(i % 2 == 0 ? 6 : 15);
  return l;
}

// The operation lines of the report ("  >>   40 Dispatch" or "     41 ResourceBarrier").
std::vector<std::string> operation_lines(const std::string& text) {
  std::vector<std::string> out;
  for (const auto& l : lines_of(text))
    if (l.rfind("  >>", 0) == 0 || l.rfind("    ", 0) == 0) out.push_back(l);
  return out;
}

std::string operation_line(uint32_t i, bool marked) {
  char buf[64];
  std::snprintf(buf, sizeof(buf), "  %s%5u %s", marked ? ">>" : "  ", i, i % 2 == 0 ? "Dispatch" : "ResourceBarrier");
  return buf;
}

TEST(DredReport, AListIsShownAroundWhereItStopped) {
  dred_output dred;
  dred.lists = {list_of(10, 3)};
  dred.page_fault_address = 0x0000000123450000ull;
  const std::vector<std::string> expected = {
      "Device removed, reason 0x887A0006 (DXGI_ERROR_DEVICE_HUNG)",
      "",
      "List 00000200DEAD0000 (Frame list) on queue 00000200BEEF0000 (Direct queue): 3 of 10 commands done",
      "        0 Dispatch",
      "        1 ResourceBarrier",
      "        2 Dispatch",
      "  >>    3 ResourceBarrier",
      "        4 Dispatch",
      "        5 ResourceBarrier",
      "        6 Dispatch",
      "        7 ResourceBarrier",
      "        8 Dispatch",
      "        9 ResourceBarrier",
      "",
      "Page fault address: 0x0000000123450000",
  };
  EXPECT_EQ(lines_of(dred_report_text(hung, &dred)), expected);
}

struct HistoryCase {
  const char* label;
  uint32_t count, done;
  uint32_t first, end;  // operations shown: [first, end)
};

class DredReportHistories : public ::testing::TestWithParam<HistoryCase> {};

TEST_P(DredReportHistories, ShowsUpToTwentyFourBeforeAndEightFromWhereItStopped) {
  const HistoryCase& c = GetParam();
  dred_output dred;
  dred.lists = {list_of(c.count, c.done)};
  const std::string text = dred_report_text(hung, &dred);
  std::vector<std::string> expected;
  for (uint32_t i = c.first; i < c.end; ++i) expected.push_back(operation_line(i, i == c.done));
  EXPECT_EQ(operation_lines(text), expected) << text;
  const std::string header =
      "List 00000200DEAD0000 (Frame list) on queue 00000200BEEF0000 (Direct queue): " + std::to_string(c.done) +
      " of " + std::to_string(c.count) + " commands done";
  EXPECT_NE(text.find(header), std::string::npos) << text;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DredReportHistories,
    ::testing::Values(HistoryCase{"stopped_at_the_first", 10, 0, 0, 8}, HistoryCase{"three_of_ten", 10, 3, 0, 10},
                      HistoryCase{"in_the_middle", 120, 40, 16, 48}, HistoryCase{"twenty_four_done", 60, 24, 0, 32},
                      HistoryCase{"near_the_end", 104, 100, 76, 104}, HistoryCase{"before_the_last", 30, 29, 5, 30}),
    [](const auto& p) { return std::string(p.param.label); });

TEST(DredReport, FinishedListsAreLeftOutAndSaidSo) {
  dred_output dred;
  dred.lists = {list_of(10, 10), list_of(5, 7)};  // after the last, and past it
  const std::string text = dred_report_text(hung, &dred);
  EXPECT_EQ(text.find("List "), std::string::npos) << text;
  EXPECT_NE(text.find("\nNo unfinished command list (DRED followed 2)\n"), std::string::npos) << text;

  dred.lists.push_back(list_of(4, 1));
  const std::string one = dred_report_text(hung, &dred);
  EXPECT_NE(one.find(": 1 of 4 commands done\n"), std::string::npos) << one;
  EXPECT_EQ(one.find("No unfinished"), std::string::npos) << one;
}

TEST(DredReport, UnknownOperationsAndAMissingHistoryShowAQuestionMark) {
  dred_command_list l = list_of(3, 1);
  l.history = {44, 45};  // the last known value, one past it, and no third entry
  dred_output dred;
  dred.lists = {l};
  EXPECT_EQ(operation_lines(dred_report_text(hung, &dred)),
            (std::vector<std::string>{"        0 ResolveEncoderOutputMetadata", "  >>    1 ?", "        2 ?"}));
  EXPECT_STREQ(diagnostics::breadcrumb_operation_name(0), "SetMarker");
  EXPECT_STREQ(diagnostics::breadcrumb_operation_name(31), "BuildRaytracingAccelerationStructure");
  EXPECT_STREQ(diagnostics::breadcrumb_operation_name(0xFFFFFFFFu), "?");
}

TEST(DredReport, NamesAreWrittenAsUtf8AndMissingOnesAsEmpty) {
  dred_command_list l = list_of(2, 0);
  l.list_name = u"R\u00fcstung \u65e5";  // "Rüstung 日"
  l.queue_name.clear();
  dred_output dred;
  dred.lists = {l};
  dred.existing = {{u"Schatten\u00e9", 19}};
  const std::string text = dred_report_text(hung, &dred);
  EXPECT_NE(text.find("(R\xc3\xbcstung \xe6\x97\xa5) on queue 00000200BEEF0000 (): 0 of 2"), std::string::npos) << text;
  EXPECT_NE(text.find("  existing allocation there: Schatten\xc3\xa9 (type 19)\n"), std::string::npos) << text;
}

struct PageFaultCase {
  const char* label;
  std::vector<d3d12_native::dred_allocation> existing, freed;
  std::vector<std::string> expected;  // the report's lines after the reason's
};

class DredReportPageFaults : public ::testing::TestWithParam<PageFaultCase> {};

TEST_P(DredReportPageFaults, GiveTheAddressAndTheAllocationsThere) {
  const PageFaultCase& c = GetParam();
  dred_output dred;
  dred.page_fault_address = 0x0000FFFF00001000ull;
  dred.existing = c.existing;
  dred.recently_freed = c.freed;
  std::vector<std::string> lines = lines_of(dred_report_text(hung, &dred));
  ASSERT_GE(lines.size(), 3u);
  lines.erase(lines.begin(), lines.begin() + 3);  // the reason, and the line on the (empty) lists
  EXPECT_EQ(lines, c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DredReportPageFaults,
    ::testing::Values(PageFaultCase{"without_allocations", {}, {}, {"", "Page fault address: 0x0000FFFF00001000"}},
                      PageFaultCase{"with_allocations",
                                    {{u"Light scatter texture", 34}, {u"", 35}},
                                    {{u"Old depth copy", 34}},
                                    {"", "Page fault address: 0x0000FFFF00001000",
                                     "  existing allocation there: Light scatter texture (type 34)",
                                     "  existing allocation there:  (type 35)",
                                     "  recently freed there: Old depth copy (type 34)"}}),
    [](const auto& p) { return std::string(p.param.label); });

TEST(DredReport, WithoutDredTheReportSaysWhy) {
  EXPECT_EQ(lines_of(dred_report_text(hung, nullptr)),
            (std::vector<std::string>{"Device removed, reason 0x887A0006 (DXGI_ERROR_DEVICE_HUNG)",
                                      "No DRED data (DRED was not on when the device was created)"}));
}

TEST(DredReport, PartsDredCouldNotGiveAreNamedWithTheAnswer) {
  dred_output dred;
  dred.lists = {list_of(10, 3)};  // not shown: the call failed
  dred.breadcrumbs_result = unsupported;
  dred.page_fault_result = unsupported;
  EXPECT_EQ(
      lines_of(dred_report_text(hung, &dred)),
      (std::vector<std::string>{"Device removed, reason 0x887A0006 (DXGI_ERROR_DEVICE_HUNG)", "",
                                "No command lists: auto-breadcrumbs were not on when the device was created", "",
                                "No page-fault data: page-fault reporting was not on when the device was created"}));

  dred.breadcrumbs_result = static_cast<int32_t>(0x887A0022u);
  dred.page_fault_result = static_cast<int32_t>(0x80001234u);
  const std::string text = dred_report_text(hung, &dred);
  EXPECT_NE(text.find("\nNo command lists: DRED could not give its breadcrumbs, 0x887A0022 "
                      "(DXGI_ERROR_NOT_CURRENTLY_AVAILABLE)\n"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("\nNo page-fault data: DRED could not give it, 0x80001234\n"), std::string::npos) << text;
}

TEST(DredReport, TheReasonIsANumberWithItsNameWhenKnown) {
  struct {
    uint32_t reason;
    const char* line;
  } rows[] = {
      {0x887A0005u, "Device removed, reason 0x887A0005 (DXGI_ERROR_DEVICE_REMOVED)"},
      {0x887A0007u, "Device removed, reason 0x887A0007 (DXGI_ERROR_DEVICE_RESET)"},
      {0x887A0020u, "Device removed, reason 0x887A0020 (DXGI_ERROR_DRIVER_INTERNAL_ERROR)"},
      {0x8007000Eu, "Device removed, reason 0x8007000E (E_OUTOFMEMORY)"},
      {0x80001234u, "Device removed, reason 0x80001234"},
  };
  for (const auto& r : rows)
    EXPECT_EQ(lines_of(dred_report_text(static_cast<int32_t>(r.reason), nullptr)).at(0), r.line);
}

}  // namespace
