// The report's lines, summary, status and JSON.
#include <gtest/gtest.h>

#include "check/findings.hpp"

namespace tjmap::testing {
namespace {

// The statuses are not ordered by number: an error gives 1 and outranks a warning, which gives 2,
// and notes alone leave 0. The last row puts the error between the other two, so neither the first
// nor the last finding can decide.
TEST(check_report, status_follows_the_worst_finding) {
  struct row {
    std::vector<level> levels;
    int status;
  };
  const row rows[] = {
      {{}, 0},
      {{level::note}, 0},
      {{level::note, level::warning}, 2},
      {{level::warning, level::error, level::note}, 1},
  };
  for (const row& r : rows) {
    check_report report;
    for (const level l : r.levels) report.add(l, "input.txt", 1, "ang_stem", "x");
    EXPECT_EQ(report.status(), r.status);
  }
}

TEST(check_report, finding_line_names_file_line_and_level) {
  EXPECT_EQ(finding_line({level::warning, "input.txt", 11, "n_cols_even", "set it"}),
            "input.txt:11: warning: set it");
  EXPECT_EQ(finding_line({level::error, "scan_001.ang", 0, "", "gone"}),
            "scan_001.ang: error: gone");
}

TEST(check_report, json_strings_escape_quotes_backslashes_and_control_bytes) {
  EXPECT_EQ(json_string("a\"b\\c"), "\"a\\\"b\\\\c\"");
  EXPECT_EQ(json_string("tab\there\nline"), "\"tab\\there\\nline\"");
  EXPECT_EQ(json_string(std::string_view("\x01\x7f", 2)), "\"\\u0001\\u007f\"");
  // Bytes from 0x80 up pass through unchanged, even 0xff, which is not valid UTF-8.
  EXPECT_EQ(json_string("gr\xc3\xbc\xff"), "\"gr\xc3\xbc\xff\"");
}

// `end` is not set here, so "completes" is its default, and the status and counts follow from the
// one warning added.
TEST(check_report, json_holds_the_findings_and_the_summary) {
  check_report report;
  report.params_read = true;
  report.first_index = 1;
  report.last_index = 2;
  report.pages = {"map_scan_001.ps", "map_scan_002.ps"};
  report.add(level::warning, "input.txt", 16, "in_radians", "set in_radians to 0");
  EXPECT_EQ(json_report(report),
            "{\"status\":2,\"errors\":0,\"warnings\":1,\"notes\":0,\"first_index\":1,"
            "\"last_index\":2,\"end\":\"completes\",\"pages\":[\"map_scan_001.ps\","
            "\"map_scan_002.ps\"],\"replaced\":[],\"fits_a4\":true,\"fits_letter\":true,"
            "\"findings\":[{\"level\":\"warning\",\"file\":\"input.txt\",\"line\":16,"
            "\"field\":\"in_radians\",\"what\":\"set in_radians to 0\"}],\"summary\":\"tjmap "
            "would go through every file number and write 2 pages; the pages fit A4 and "
            "Letter\"}\n");
}

}  // namespace
}  // namespace tjmap::testing
