// Comparing a recorded command sequence (as sim::command_texts gives it) against a table: on a
// difference, the first row that differs and the whole recorded sequence, numbered.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace test {

inline ::testing::AssertionResult sequence_is(const std::vector<std::string>& actual,
                                              const std::vector<std::string>& expected) {
  if (actual == expected) return ::testing::AssertionSuccess();
  size_t row = 0;
  while (row < actual.size() && row < expected.size() && actual[row] == expected[row]) ++row;
  auto at = [](const std::vector<std::string>& v, size_t i) { return i < v.size() ? v[i] : std::string("(end)"); };
  ::testing::AssertionResult failure = ::testing::AssertionFailure();
  failure << "row " << row << " differs\n  expected: " << at(expected, row) << "\n  recorded: " << at(actual, row)
          << "\nrecorded (" << actual.size() << " rows, " << expected.size() << " expected):\n";
  for (size_t i = 0; i < actual.size(); ++i) failure << "  " << i << ": " << actual[i] << "\n";
  return failure;
}

// Whether any row contains `part`.
inline bool any_row_contains(const std::vector<std::string>& rows, const std::string& part) {
  return std::any_of(rows.begin(), rows.end(), [&](const std::string& r) { return r.find(part) != std::string::npos; });
}

}  // namespace test
