// The bug report while the host writes its log: a thread appends lines (and now and then starts
// the log afresh, as a host that restarts does) while reports are built; each report lists whole
// lines as they were written, in order, and only the last may be cut where the writer was.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "diagnostics/ui/diagnostics_ui_report.hpp"
#include "support/addon_fixture.hpp"

namespace {

constexpr const char* problems_header = "\n--- Problems in ReShade.log (last 20)\n";

std::string line_of(int n) {
  char text[64];
  std::snprintf(text, sizeof(text), "12:00:00:000 [00042] | %s | line %06d", n % 3 == 0 ? "ERROR" : "INFO ", n);
  return text;
}

using ReportWhileTheLogIsWritten = test::AddonTest;

TEST_F(ReportWhileTheLogIsWritten, ListsWholeLinesInOrder) {
  ASSERT_TRUE(attach());
  const std::string folder = addon_dir + "game/";
  std::filesystem::create_directories(folder);
  host->executable_path = folder + "witcher3.exe";
  const std::string path = folder + "ReShade.log";

  std::atomic<bool> done{false};
  std::thread writer([&] {
    int n = 0;
    while (!done.load()) {
      FILE* f = std::fopen(path.c_str(), n % 4000 == 0 ? "wb" : "ab");  // now and then a fresh log
      if (f == nullptr) continue;
      for (int k = 0; k < 50; ++k, ++n) {
        const std::string line = line_of(n) + "\r\n";
        std::fwrite(line.data(), 1, line.size(), f);
        std::fflush(f);
      }
      std::fclose(f);
    }
  });

  // Checks one report; the writer is stopped afterwards whatever it found.
  const auto check = [&](const std::string& report) {
    const size_t at = report.find(problems_header);
    ASSERT_NE(at, std::string::npos);
    std::vector<std::string> listed;
    size_t from = at + std::string(problems_header).size();
    for (size_t nl; (nl = report.find('\n', from)) != std::string::npos; from = nl + 1)
      listed.push_back(report.substr(from, nl - from));
    ASSERT_EQ(from, report.size()) << "the report ends with a line break";
    if (listed.size() == 1 && (listed[0] == "(none)" || listed[0] == "(ReShade.log not found)")) return;
    ASSERT_LE(listed.size(), 20u);
    const std::string fixed = "12:00:00:000 [00042] | ERROR | line ";
    int last = -1;
    for (size_t i = 0; i < listed.size(); ++i) {
      int n = -1;
      const bool whole = std::sscanf(listed[i].c_str(), "12:00:00:000 [00042] | ERROR | line %d", &n) == 1 &&
                         listed[i] == line_of(n) + "\r";
      if (!whole) {
        // The writer may be inside the last line: it is then the start of a line as written.
        const std::string rest = listed[i].size() > fixed.size() ? listed[i].substr(fixed.size()) : "";
        EXPECT_TRUE(i + 1 == listed.size() &&
                    (fixed.rfind(listed[i], 0) == 0 || (listed[i].rfind(fixed, 0) == 0 && rest.size() <= 6 &&
                                                        rest.find_first_not_of("0123456789") == std::string::npos)))
            << listed[i];
        continue;
      }
      EXPECT_GT(n, last) << "in the log's order";
      last = n;
    }
  };
  for (int round = 0; round < 300 && !HasFailure(); ++round) check(diagnostics::build_bug_report(nullptr));
  done = true;
  writer.join();
}

}  // namespace
