// The page is written while the map is read, but what a run shows stays in the
// order map, segments, page: an input error or a limit found after the page has
// failed, or after much of it has been written, is the one reported, and no page
// (nor any temporary file) is left behind.
#include <gtest/gtest.h>

#include <filesystem>

#include "run_input.hpp"

namespace tjmap::testing {
namespace {

// 100 rows of 120 columns: 12000 cells, a page of about 1.4 MB, so that much of
// it has gone to the disk before the map has been read to its end.
constexpr int rows = 100;
constexpr int cols = 120;

enum class map_kind { good, bad_last_point, too_many_grains };
enum class segment_kind { good, bad_row, too_many };
enum class page_kind { writable, directory, too_large };

std::string map_file(map_kind kind) {
  std::string text = "# a map\n";
  for (int i = 0; i < rows * cols; ++i) {
    const bool last = i == rows * cols - 1;
    const int grain = kind == map_kind::too_many_grains ? i : i % 7;
    text += std::to_string(grain) + " 0.5 0.25 " + std::to_string(i % cols) + " " +
            std::to_string(i / cols) + (last && kind == map_kind::bad_last_point ? "x" : "") + "\n";
  }
  return text;
}

std::string segment_file(segment_kind kind) {
  const int n = kind == segment_kind::too_many ? 10001 : 12;
  std::string text = "# segments\n";
  for (int i = 1; i <= n; ++i) {
    text += (kind == segment_kind::bad_row && i == n) ? "1 2 3 4 5 6 7 8 9 y\n"
                                                      : "1 2 3 4 5 6 7 8 9 10\n";
  }
  return text;
}

long long lines_of(const std::string& text) {
  long long n = 0;
  for (const char c : text) n += c == '\n';
  return n;
}

const std::string complete = "Program complete\n";
const std::string grain_limit =
    "there are too many grains (limit is 10000): redimension grain matrix, edit this check,  "
    "and recompile\n";
const std::string segment_limit =
    "there are too many TJ segments (limit is 10000): redimension segment matrix, edit this "
    "check, and recompile\n";
const std::string map_error =
    "tjmap: error: scan_001.ang:12001: expected a number in a map point (5 numbers), found "
    "\"99x\"\n";
const std::string segment_error =
    "tjmap: error: seg_001.txt:13: expected a number in segment row 12 (10 numbers), found "
    "\"y\"\n";
const std::string page_is_directory =
    "tjmap: error: map_scan_001.ps: cannot write the page: Is a directory\n";
const std::string page_too_large =
    "tjmap: error: map_scan_001.ps: cannot write the page: File too large\n";

struct order_case {
  const char* behaviour;
  map_kind map;
  segment_kind segments;
  page_kind page;
  int exit_status;
  std::string console_after_finding;  // what follows "finding grains ..."
  std::string report;
};

void PrintTo(const order_case& c, std::ostream* out) {
  *out << c.behaviour;
}

class page_order : public ::testing::TestWithParam<order_case> {};

TEST_P(page_order, reports_map_then_segments_then_page) {
  const order_case& c = GetParam();
  temp_dir dir;
  run_input().grid(rows, cols).set(tj_mode, "1").write_to(dir);
  const std::string map = map_file(c.map);
  const std::string segments = segment_file(c.segments);
  dir.write("scan_001.ang", map);
  dir.write("seg_001.txt", segments);
  if (c.page == page_kind::directory) std::filesystem::create_directory(dir / "map_scan_001.ps");
  run_options options;
  if (c.page == page_kind::too_large) options.file_size_limit = 200000;

  const tool_result result = run_tool(dir.path(), options);
  EXPECT_EQ(result.exit_status, c.exit_status);
  EXPECT_EQ(result.out, banner() + file_line("scan_001.ang", lines_of(map)) +
                            file_line("seg_001.txt", lines_of(segments)) + "finding grains ...\n" +
                            c.console_after_finding);
  EXPECT_EQ(result.err, c.report);
  const bool page_expected = c.exit_status == 0 && c.console_after_finding == complete;
  EXPECT_EQ(std::filesystem::is_regular_file(dir / "map_scan_001.ps"), page_expected);
  for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
    EXPECT_NE(entry.path().filename().string()[0], '.') << "left behind: " << entry.path();
  }
}

using M = map_kind;
using S = segment_kind;
using P = page_kind;

INSTANTIATE_TEST_SUITE_P(
    cases, page_order,
    ::testing::Values(
        order_case{"a good run writes its page", M::good, S::good, P::writable, 0, complete, ""},
        order_case{"a bad last map point leaves no page", M::bad_last_point, S::good, P::writable,
                   1, "", map_error},
        order_case{"a bad last map point beats a page place that is a directory", M::bad_last_point,
                   S::good, P::directory, 1, "", map_error},
        order_case{"a bad last map point beats a page over the size limit", M::bad_last_point,
                   S::good, P::too_large, 1, "", map_error},
        order_case{"the grain limit beats a page place that is a directory", M::too_many_grains,
                   S::good, P::directory, 0, grain_limit + complete, ""},
        order_case{"the grain limit beats a page over the size limit", M::too_many_grains, S::good,
                   P::too_large, 0, grain_limit + complete, ""},
        order_case{"a bad segment row leaves no page", M::good, S::bad_row, P::writable, 1, "",
                   segment_error},
        order_case{"a bad segment row beats a page place that is a directory", M::good, S::bad_row,
                   P::directory, 1, "", segment_error},
        order_case{"a bad segment row beats a page over the size limit", M::good, S::bad_row,
                   P::too_large, 1, "", segment_error},
        order_case{"the segment limit beats a page over the size limit", M::good, S::too_many,
                   P::too_large, 0, segment_limit + complete, ""},
        order_case{"a page place that is a directory is reported last", M::good, S::good,
                   P::directory, 1, "", page_is_directory},
        order_case{"a page over the size limit is reported last", M::good, S::good, P::too_large, 1,
                   "", page_too_large}));

TEST(page_order, a_failed_map_keeps_the_page_of_an_earlier_run) {
  temp_dir dir;
  run_input().grid(rows, cols).write_to(dir);
  dir.write("scan_001.ang", map_file(map_kind::good));
  ASSERT_EQ(run_tool(dir.path()).exit_status, 0);
  const std::string earlier = dir.read("map_scan_001.ps");
  ASSERT_GT(earlier.size(), std::size_t{1} << 20);

  dir.write("scan_001.ang", map_file(map_kind::bad_last_point));
  const tool_result result = run_tool(dir.path());
  EXPECT_EQ(result.exit_status, 1);
  EXPECT_EQ(result.err, map_error);
  EXPECT_EQ(dir.read("map_scan_001.ps"), earlier);
}

}  // namespace
}  // namespace tjmap::testing
