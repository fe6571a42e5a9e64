// The size limits end to end, at the values this build was configured with:
// the parameter checks at each limit and one past it, maps with exactly as many
// distinct orientations, rows and columns as the limits allow (and one more
// orientation), and segment files at the limit and past it. The pages of maps
// at the limits are compared byte for byte with pages built independently.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "e2e/run_input.hpp"
#include "support/limits.hpp"
#include "support/temp_dir.hpp"
#include "support/tool_run.hpp"

namespace tjmap::testing {
namespace {

// ---- The parameter checks ------------------------------------------------

struct check_case {
  const char* behaviour;
  int rows;
  int cols_odd;
  int cols_even;
  std::string console_after_banner;
};

void PrintTo(const check_case& c, std::ostream* out) {
  *out << c.behaviour;
}

class size_checks : public ::testing::TestWithParam<check_case> {};

// last_index is below first_index, so a run whose checks pass reads no map.
TEST_P(size_checks, refuse_one_past_each_limit) {
  const check_case& c = GetParam();
  temp_dir dir;
  run_input()
      .files(5, 3)
      .set(n_rows, std::to_string(c.rows))
      .set(n_cols_odd, std::to_string(c.cols_odd))
      .set(n_cols_even, std::to_string(c.cols_even))
      .write_to(dir);
  const tool_result r = run_tool(dir.path());
  EXPECT_EQ(r.exit_status, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out, banner() + c.console_after_banner);
}

INSTANTIATE_TEST_SUITE_P(
    at_the_configured_limits, size_checks,
    ::testing::Values(check_case{"rows and columns at their limits pass", limit_rows, limit_cols,
                                 limit_cols, complete},
                      check_case{"one row past the limit", limit_rows + 1, 1, 1,
                                 rows_limit_line() + complete},
                      check_case{"one odd-row column past the limit", 1, limit_cols + 1, 1,
                                 cols_limit_line() + complete},
                      check_case{"one even-row column past the limit", 1, 1, limit_cols + 1,
                                 cols_limit_line() + complete},
                      check_case{"rows are checked before columns", limit_rows + 1, limit_cols + 1,
                                 1, rows_limit_line() + complete}));

// The contract's values are the defaults: a build without options writes them.
TEST(default_limits, are_the_ones_a_default_build_names) {
  if (limit_rows != 3000 || limit_cols != 3000 || limit_grains != 10000 ||
      limit_segments != 10000) {
    GTEST_SKIP() << "this build was configured with other limits";
  }
  EXPECT_EQ(rows_limit_line(),
            "Number of rows exceeds size limit of 3000: redimension map, edit this check,  and "
            "recompile\n");
  EXPECT_EQ(cols_limit_line(),
            "Number of columns exceeds size limit of 3000: redimension map, edit this check, and "
            "recompile\n");
  EXPECT_EQ(grain_limit_line(),
            "there are too many grains (limit is 10000): redimension grain matrix, edit this "
            "check,  and recompile\n");
  EXPECT_EQ(segment_limit_line(),
            "there are too many TJ segments (limit is 10000): redimension segment matrix, edit "
            "this check, and recompile\n");
}

// ---- Maps at the limits --------------------------------------------------

// A point with whole-number coordinates: its dot line is known exactly.
std::string dot_line(int x, int y) {
  char line[80];
  std::snprintf(line, sizeof line, "newpath %9.3f%9.3f moveto 0 0 rlineto stroke\n",
                static_cast<double>(x), static_cast<double>(y));
  return line;
}

long long count_lines_of(const std::string& text) {
  return std::count(text.begin(), text.end(), '\n');
}

// A SQR map in radians, scale 1, offsets 0, every segment green; point (j, k)
// has x = k - 1, y = j - 1 and the angles angles(j, k).
template <typename Angles>
std::string map_text(int rows, int cols, Angles angles) {
  std::string text = "# a map at the limits\n";
  text.reserve(static_cast<std::size_t>(rows) * static_cast<std::size_t>(cols) * 24);
  for (int j = 1; j <= rows; ++j) {
    for (int k = 1; k <= cols; ++k) {
      text += angles(j, k);
      text += ' ';
      text += std::to_string(k - 1);
      text += ' ';
      text += std::to_string(j - 1);
      text += '\n';
    }
  }
  return text;
}

struct page_run {
  tool_result result;
  std::string page;
};

page_run run_map(int rows, int cols, const std::string& map, const std::string& segments = "") {
  temp_dir dir;
  run_input().grid(rows, cols).write_to(dir);
  dir.write("scan_001.ang", map);
  dir.write("seg_001.txt", segments);
  page_run run{run_tool(dir.path()), ""};
  if (dir.exists("map_scan_001.ps")) run.page = dir.read("map_scan_001.ps");
  return run;
}

std::string console_of(const std::string& map, const std::string& segments,
                       const std::string& after_finding) {
  std::string out = banner();
  out += file_line("scan_001.ang", count_lines_of(map));
  out += file_line("seg_001.txt", count_lines_of(segments));
  return out + finding + after_finding;
}

// The colour line of each of a few orientations, from a run of one row of them.
std::vector<std::string> colour_lines(const std::vector<std::string>& angles) {
  const int n = static_cast<int>(angles.size());
  const page_run run =
      run_map(1, n, map_text(1, n, [&](int, int k) { return angles[static_cast<size_t>(k - 1)]; }));
  std::vector<std::string> lines;
  for (std::size_t at = run.page.find("setrgbcolor\n"); at != std::string::npos;
       at = run.page.find("setrgbcolor\n", at + 1)) {
    const std::size_t start = run.page.rfind('\n', at) + 1;
    lines.push_back(run.page.substr(start, at + 12 - start));
  }
  return lines;
}

struct shape_case {
  const char* behaviour;
  int rows;
  int cols;
};

void PrintTo(const shape_case& c, std::ostream* out) {
  *out << c.behaviour;
}

class full_shapes : public ::testing::TestWithParam<shape_case> {};

// Seven orientations in turn: the page is known dot for dot.
TEST_P(full_shapes, are_read_and_drawn_point_for_point) {
  const shape_case& c = GetParam();
  const std::vector<std::string> angles = {"0.1 0.2 0.3", "1 0.5 0.25", "2 1 0.5",    "0.5 0.7 1.2",
                                           "3 0.1 2",     "0.2 1.5 0",  "1.1 0.3 0.9"};
  const std::vector<std::string> colours = colour_lines(angles);
  ASSERT_EQ(colours.size(), angles.size());
  const auto pick = [&](int j, int k) { return static_cast<std::size_t>((j + k) % 7); };
  const std::string map =
      map_text(c.rows, c.cols, [&](int j, int k) { return angles[pick(j, k)]; });
  const page_run run = run_map(c.rows, c.cols, map);
  ASSERT_EQ(run.result.exit_status, 0) << run.result.err;
  EXPECT_EQ(run.result.err, "");
  EXPECT_EQ(run.result.out, console_of(map, "", complete));
  std::string expected = "%!PS\n";
  for (int j = 1; j <= c.rows; ++j) {
    for (int k = 1; k <= c.cols; ++k) {
      expected += "1 setlinecap\n1 setlinewidth\n";
      expected += colours[pick(j, k)];
      expected += dot_line(k - 1, j - 1);
    }
  }
  expected += "showpage\n";
  EXPECT_TRUE(run.page == expected)
      << "the page differs from the one built dot for dot (" << run.page.size()
      << " bytes, expected " << expected.size() << ")";
}

std::vector<shape_case> shape_cases() {
  std::vector<shape_case> cases = {
      {"all rows the limit allows, three columns", limit_rows, 3},
      {"three rows, all columns the limit allows", 3, limit_cols},
  };
  // Tall and wide maps past the default limits, where the build allows them.
  if (limit_rows >= 3500 && limit_cols >= 200) cases.push_back({"3500 x 200 points", 3500, 200});
  if (limit_rows >= 200 && limit_cols >= 3500) cases.push_back({"200 x 3500 points", 200, 3500});
  return cases;
}

INSTANTIATE_TEST_SUITE_P(at_the_configured_limits, full_shapes, ::testing::ValuesIn(shape_cases()));

// ---- Distinct orientations -----------------------------------------------

// A grid that holds at least n points: rows of up to 1000 columns.
struct grid_shape {
  int rows;
  int cols;
};
grid_shape grid_for(long long n) {
  const int cols = std::min(limit_cols, 1000);
  return {static_cast<int>((n + cols - 1) / cols), cols};
}

// Point i (0-based, row by row) has its own orientation while i < distinct and
// repeats the first one after that: phi1 = i + 1 radians, exact as a float.
std::string distinct_map(grid_shape g, long long distinct, int first_row = 1, int last_row = 0) {
  if (last_row == 0) last_row = g.rows;
  std::string text = "# distinct orientations\n";
  for (int j = first_row; j <= last_row; ++j) {
    for (int k = 1; k <= g.cols; ++k) {
      const long long i = static_cast<long long>(j - 1) * g.cols + (k - 1);
      text += std::to_string(i < distinct ? i + 1 : 1);
      text += " 0.5 0.25 ";
      text += std::to_string(k - 1);
      text += ' ';
      text += std::to_string(j - 1);
      text += '\n';
    }
  }
  return text;
}

std::string dots_of(const std::string& page) {
  constexpr std::string_view head = "%!PS\n";
  constexpr std::string_view tail = "showpage\n";
  if (!page.starts_with(head) || !page.ends_with(tail)) return "(not a page)";
  return page.substr(head.size(), page.size() - head.size() - tail.size());
}

TEST(grain_limit, a_map_with_exactly_the_limit_of_orientations_is_drawn_whole) {
  const grid_shape g = grid_for(limit_grains);
  if (g.rows > limit_rows) GTEST_SKIP() << "the grid limits hold fewer points than grains";
  const std::string map = distinct_map(g, limit_grains);
  const page_run run = run_map(g.rows, g.cols, map);
  ASSERT_EQ(run.result.exit_status, 0) << run.result.err;
  EXPECT_EQ(run.result.out, console_of(map, "", complete));
  ASSERT_FALSE(run.page.empty());

  // The same points in bands of rows, each a map of its own with far fewer
  // orientations: together their dots are the whole map's.
  std::string dots;
  const int band = std::max(1, g.rows / 4);
  for (int first = 1; first <= g.rows; first += band) {
    const int last = std::min(g.rows, first + band - 1);
    const page_run part =
        run_map(last - first + 1, g.cols, distinct_map(g, limit_grains, first, last));
    ASSERT_EQ(part.result.exit_status, 0) << part.result.err;
    dots += dots_of(part.page);
  }
  EXPECT_TRUE(dots_of(run.page) == dots) << "the dots differ from those of the bands";
}

TEST(grain_limit, one_orientation_more_stops_the_run_without_a_page) {
  const grid_shape g = grid_for(static_cast<long long>(limit_grains) + 1);
  if (g.rows > limit_rows) GTEST_SKIP() << "the grid limits hold fewer points than grains";
  const std::string map = distinct_map(g, static_cast<long long>(limit_grains) + 1);
  const page_run run = run_map(g.rows, g.cols, map);
  EXPECT_EQ(run.result.exit_status, 0);
  EXPECT_EQ(run.result.err, grain_limit_note());
  EXPECT_EQ(run.result.out, console_of(map, "", grain_limit_line() + complete));
  EXPECT_EQ(run.page, "");
}

// ---- Segment rows --------------------------------------------------------

std::string segment_rows(int n) {
  std::string text = "# segments\n";
  for (int i = 1; i <= n; ++i) text += "1 2 3 4 5 6 " + std::to_string(i % 50) + " 1 2 3\n";
  return text;
}

TEST(segment_limit, a_file_of_exactly_the_limit_is_drawn_whole) {
  const std::string map = "0.1 0.2 0.3 0 0\n";
  const std::string segments = segment_rows(limit_segments);
  const page_run run = run_map(1, 1, map, segments);
  ASSERT_EQ(run.result.exit_status, 0) << run.result.err;
  EXPECT_EQ(run.result.out, console_of(map, segments, complete));
  std::size_t drawn = 0;
  for (std::size_t at = run.page.find(" lineto\n"); at != std::string::npos;
       at = run.page.find(" lineto\n", at + 1)) {
    ++drawn;
  }
  EXPECT_EQ(drawn, static_cast<std::size_t>(limit_segments));
  // The last row drawn is the file's last: its start x is its number modulo 50.
  char last_start[40];
  std::snprintf(last_start, sizeof last_start, "%8.2f%8.2f newpath moveto\n",
                static_cast<double>(limit_segments % 50), 1.0);
  EXPECT_TRUE(run.page.ends_with(std::string(last_start) +
                                 "    2.00    3.00 lineto\n0 setgray\n0 1 0 setrgbcolor\nstroke\n"
                                 "showpage\n"))
      << run.page.substr(run.page.size() - 120);
}

TEST(segment_limit, one_row_more_stops_the_run_without_a_page) {
  const std::string map = "0.1 0.2 0.3 0 0\n";
  const std::string segments = segment_rows(limit_segments + 1);
  const page_run run = run_map(1, 1, map, segments);
  EXPECT_EQ(run.result.exit_status, 0);
  EXPECT_EQ(run.result.err, "");
  EXPECT_EQ(run.result.out, console_of(map, segments, segment_limit_line() + complete));
  EXPECT_EQ(run.page, "");
}

}  // namespace
}  // namespace tjmap::testing
