// Whole pages, byte for byte: the dots, their colours, the skip rule, the
// number fields, and the junction overlay in plain and matched mode.
#include <gtest/gtest.h>

#include <cstdio>

#include "run_input.hpp"

namespace tjmap::testing {
namespace {

// Cap and width are set again for each drawn dot, so the expected pages repeat these two lines per
// dot and not once per page.
const std::string dot_start = "1 setlinecap\n1 setlinewidth\n";

// Runs one file number in a fresh directory; returns the page (empty when none).
struct page_run {
  tool_result result;
  std::string page;
};

// The file names are fixed, so the input must keep the default stems scan and seg and the file
// number 1; with others the tool would look for different names. The directory is local, so the
// page has to be copied out before the return.
page_run run_page(const run_input& input, const std::string& map, const std::string& segments) {
  temp_dir dir;
  input.write_to(dir);
  dir.write("scan_001.ang", map);
  dir.write("seg_001.txt", segments);
  page_run run{run_tool(dir.path()), ""};
  if (dir.exists("map_scan_001.ps")) run.page = dir.read("map_scan_001.ps");
  return run;
}

TEST(page, of_one_cell_is_six_lines) {
  run_input input;
  input.set(x_scale, "2").set(y_scale, "2").set(x_offset, "50").set(y_offset, "100");
  // phi1 is 0.5236 radians, about 30 degrees, so the cell is not skipped although PHI is 0. The
  // dot lands at X = 2.5 * 2 + 50 = 55 and Y = 4 * 2 + 100 = 108.
  const page_run run = run_page(input, "0.5236 0 0 2.5 4\n", "");
  EXPECT_EQ(run.result.exit_status, 0);
  EXPECT_EQ(run.page,
            "%!PS\n"
            "1 setlinecap\n"
            "1 setlinewidth\n"
            "  1.000  0.000  0.000 setrgbcolor\n"
            "newpath    55.000  108.000 moveto 0 0 rlineto stroke\n"
            "showpage\n");
}

// The segment rows of the worked example: row p holds p, p+1, p+2, p+3 in
// columns 7 to 10.
std::string worked_segments(int rows) {
  // The heading is no segment row: with rows = 0 the text is this line alone and the overlay has
  // nothing to draw.
  std::string text = "# segments\n";
  for (int p = 1; p <= rows; ++p) {
    // Row 1 reads 0 0 0 0 0 0 1 2 3 4: a line from (1, 2) to (3, 4), which scale 10 and offsets 50
    // and 100 turn into (60, 120) to (80, 140).
    text += "0 0 0 0 0 0 " + std::to_string(p) + " " + std::to_string(p + 1) + " " +
            std::to_string(p + 2) + " " + std::to_string(p + 3) + "\n";
  }
  return text;
}

run_input worked_input(const char* mode) {
  run_input input;
  // Two rows of one column match the two points of skipped_cells; another grid needs another map.
  // The y step enters the legend's height: (2 * 0.5) * 10 + 100 = 110, plus 32 and 17 for its two
  // texts.
  input.set(tj_mode, mode).grid(2, 1).set(y_step, "0.5").set(x_scale, "10").set(y_scale, "10");
  input.set(x_offset, "50").set(y_offset, "100");
  return input;
}

// Both cells have phi1 = PHI = 0, so the page holds only the overlay.
const std::string skipped_cells = "0 0 0 1 1\n0 0 0 2 2\n";

// The 34 lines are the overlay's own: a width line, three red blocks of 4, a width line, three
// black blocks of 4 and 8 legend lines. The %!PS and showpage lines around them make the page 36.
TEST(overlay, matched_worked_example_is_34_lines) {
  const page_run run = run_page(worked_input("1"), skipped_cells, worked_segments(6));
  EXPECT_EQ(run.page,
            "%!PS\n"
            "1.0 setlinewidth \n"
            "   90.00  150.00 newpath moveto\n  110.00  170.00 lineto\n1 0 0 setrgbcolor\nstroke\n"
            "  100.00  160.00 newpath moveto\n  120.00  180.00 lineto\n1 0 0 setrgbcolor\nstroke\n"
            "  110.00  170.00 newpath moveto\n  130.00  190.00 lineto\n1 0 0 setrgbcolor\nstroke\n"
            "1.2 setlinewidth \n"
            "   60.00  120.00 newpath moveto\n   80.00  140.00 lineto\n0 setgray\nstroke\n"
            "   70.00  130.00 newpath moveto\n   90.00  150.00 lineto\n0 setgray\nstroke\n"
            "   80.00  140.00 newpath moveto\n  100.00  160.00 lineto\n0 setgray\nstroke\n"
            "0.1 setlinewidth \n"
            "/Helvetica 12 selectfont\n"
            "1 0 0 setrgbcolor\n"
            "   60.00  142.00 moveto\n"
            "(bottom layer TJs) show\n"
            "0 setgray\n"
            "   60.00  127.00 moveto\n"
            "(top layer TJs  ) show\n"
            "showpage\n");
}

// Plain mode draws the rows in file order and writes neither width lines nor a legend. Each block
// sets gray and then green, so both colour lines belong to the expected text.
TEST(overlay, plain_worked_example_is_six_green_blocks) {
  const page_run run = run_page(worked_input("0"), skipped_cells, worked_segments(6));
  const std::string green = "0 setgray\n0 1 0 setrgbcolor\nstroke\n";
  EXPECT_EQ(run.page,
            "%!PS\n"
            "   60.00  120.00 newpath moveto\n   80.00  140.00 lineto\n" +
                green + "   70.00  130.00 newpath moveto\n   90.00  150.00 lineto\n" + green +
                "   80.00  140.00 newpath moveto\n  100.00  160.00 lineto\n" + green +
                "   90.00  150.00 newpath moveto\n  110.00  170.00 lineto\n" + green +
                "  100.00  160.00 newpath moveto\n  120.00  180.00 lineto\n" + green +
                "  110.00  170.00 newpath moveto\n  130.00  190.00 lineto\n" + green +
                "showpage\n");
}

// Two runs are compared with each other, so this shows only that -1 acts like 1; what a matched
// page holds is pinned by the worked example above.
TEST(overlay, negative_mode_is_matched) {
  EXPECT_EQ(run_page(worked_input("-1"), skipped_cells, worked_segments(6)).page,
            run_page(worked_input("1"), skipped_cells, worked_segments(6)).page);
}

// The overlay the worked example's rows give, built from its rules: the block
// of row p, in plain or matched mode, for n rows.
std::string block(int p, const char* colour) {
  // The longest colour text has 28 characters, which makes 91 with the four 8-column fields and
  // the operators. The rows used here, up to 13, keep each coordinate within its field.
  char text[128];
  std::snprintf(text, sizeof text, "%8.2f%8.2f newpath moveto\n%8.2f%8.2f lineto\n%sstroke\n",
                10.0 * p + 50, 10.0 * (p + 1) + 100, 10.0 * (p + 2) + 50, 10.0 * (p + 3) + 100,
                colour);
  return text;
}

// The legend lines for the worked example's offsets and a map of `rows` rows:
// Y = (rows * 0.5) * 10 + 100.
std::string legends(int rows) {
  char text[256];
  const double y = rows * 0.5 * 10 + 100;
  std::snprintf(text, sizeof text,
                "0.1 setlinewidth \n/Helvetica 12 selectfont\n1 0 0 setrgbcolor\n"
                "   60.00%8.2f moveto\n(bottom layer TJs) show\n0 setgray\n"
                "   60.00%8.2f moveto\n(top layer TJs  ) show\n",
                y + 32, y + 17);
  return text;
}

std::string expected_overlay(bool matched, int n, int rows = 2) {
  std::string text;
  if (!matched) {
    for (int p = 1; p <= n; ++p) text += block(p, "0 setgray\n0 1 0 setrgbcolor\n");
    return text;
  }
  // Integer division drops an incomplete last group: 5 rows give no group, 7 give one, 13 give
  // two, and rows 7 and 13 are then drawn nowhere. With no group the width lines and the legend
  // still appear.
  const int groups = n / 6;
  text += "1.0 setlinewidth \n";
  // The red rows of all groups come before the first black one: 12 rows are drawn as 4, 5, 6, 10,
  // 11, 12 and then 1, 2, 3, 7, 8, 9. PostScript paints later strokes over earlier ones, so black
  // lies on top where they cross.
  for (int g = 0; g < groups; ++g) {
    for (int p = 4; p <= 6; ++p) text += block(6 * g + p, "1 0 0 setrgbcolor\n");
  }
  text += "1.2 setlinewidth \n";
  for (int g = 0; g < groups; ++g) {
    for (int p = 1; p <= 3; ++p) text += block(6 * g + p, "0 setgray\n");
  }
  // The legend's height depends on the rows of the map, not on the number n of segment rows; the
  // default of 2 is the grid of worked_input.
  return text + legends(rows);
}

// The parameter is the pair (matched mode, number of segment rows).
class overlay_rows : public ::testing::TestWithParam<std::tuple<bool, int>> {};

TEST_P(overlay_rows, draw_whole_groups_in_matched_mode_and_every_row_in_plain) {
  const auto [matched, n] = GetParam();
  const page_run run =
      run_page(worked_input(matched ? "1" : "0"), skipped_cells, worked_segments(n));
  EXPECT_EQ(run.result.exit_status, 0) << run.result.err;
  EXPECT_EQ(run.page, "%!PS\n" + expected_overlay(matched, n) + "showpage\n");
}

// Twenty runs: both modes with each count. The counts lie around the group size of six: none, part
// of a group, one group, one row more, two groups, and two groups with a row over.
INSTANTIATE_TEST_SUITE_P(counts, overlay_rows,
                         ::testing::Combine(::testing::Bool(),
                                            ::testing::Values(0, 1, 2, 3, 4, 5, 6, 7, 12, 13)));

// One-cell maps in degrees, one per direction of the colour key.
struct colour_case {
  const char* direction;
  const char* angles;  // phi1 PHI phi2 in degrees
  const char* colour_line;
};

// GoogleTest finds this overload by argument-dependent lookup, so it has to stay in the namespace
// of colour_case; without it a failing case is shown as raw bytes.
void PrintTo(const colour_case& c, std::ostream* out) {
  *out << c.direction;
}

class colour_key : public ::testing::TestWithParam<colour_case> {};

TEST_P(colour_key, colours_the_dot) {
  const colour_case& c = GetParam();
  run_input input;
  input.set(in_radians, "0");
  const page_run run = run_page(input, std::string(c.angles) + " 3 4\n", "");
  EXPECT_EQ(run.page, "%!PS\n" + dot_start + c.colour_line + " setrgbcolor\n" +
                          "newpath     3.000    4.000 moveto 0 0 rlineto stroke\nshowpage\n");
}

// PHI and phi2 give the direction (sin PHI sin phi2, sin PHI cos phi2, cos PHI). For [122], PHI =
// 48.1897 has cosine 2/3 and sine 0.745, and phi2 = 26.5651 splits that sine into 1/3 and 2/3. The
// [001] case needs a phi1 other than 0, since with PHI = 0 the cell would be skipped. The last
// cases show that directions equal by cubic symmetry share one colour.
INSTANTIATE_TEST_SUITE_P(
    table, colour_key,
    ::testing::Values(colour_case{"[001]", "30 0 0", "  1.000  0.000  0.000"},
                      colour_case{"[011]", "0 45 0", "  0.047  1.000  0.000"},
                      colour_case{"[111]", "0 54.7356 45", "  0.000  0.000  1.000"},
                      colour_case{"[012]", "0 26.5651 0", "  1.000  0.889  0.000"},
                      colour_case{"[112]", "0 35.2644 45", "  0.305  0.000  1.000"},
                      colour_case{"[122]", "0 48.1897 26.5651", "  0.053  0.482  1.000"},
                      colour_case{"[011] whatever phi1 is", "200 45 0", "  0.047  1.000  0.000"},
                      colour_case{"PHI 180 is red", "0 180 0", "  1.000  0.000  0.000"},
                      colour_case{"[010] is red", "0 90 0", "  1.000  0.000  0.000"},
                      colour_case{"[100] is red", "0 90 90", "  1.000  0.000  0.000"}));

// Cells 1, 4 and 5 are skipped: phi2 plays no part, and a negative zero counts as zero. One angle
// other than zero is enough to draw a cell, as in cells 2 and 3. A skipped cell leaves no line at
// all, not even the cap and width.
TEST(skip_rule, skips_cells_with_phi1_and_PHI_zero) {
  run_input input;
  input.grid(1, 5);
  const page_run run =
      run_page(input, "0 0 1.2 1 1\n0 0.3 0 2 1\n0.5 0 0 3 1\n-0 0 0 4 1\n0 -0.0 0.7 5 1\n", "");
  EXPECT_EQ(run.page, "%!PS\n" + dot_start + "  1.000  0.210  0.000 setrgbcolor\n" +
                          "newpath     2.000    1.000 moveto 0 0 rlineto stroke\n" + dot_start +
                          "  1.000  0.000  0.000 setrgbcolor\n" +
                          "newpath     3.000    1.000 moveto 0 0 rlineto stroke\nshowpage\n");
}

// A count of zero or below gives a page without dots, not an error, and the map's one point is not
// drawn. The legend still follows the row count: 0, 2 and 1 rows put its base at 100, 110 and 105.
TEST(page, without_cells_holds_the_header_the_overlay_and_showpage) {
  for (const auto& [rows, cols] : {std::pair{0, 1}, std::pair{2, 0}, std::pair{1, -3}}) {
    run_input input = worked_input("1");
    input.grid(rows, cols);
    const page_run run = run_page(input, "0.3 0.3 0.3 1 1\n", "");
    EXPECT_EQ(run.page, "%!PS\n" + expected_overlay(true, 0, rows) + "showpage\n")
        << rows << " x " << cols;
  }
}

// Order shows on paper, because a later dot covers an earlier one it overlaps. The positions come
// from the map's fourth and fifth columns, so the expected order is that of the map's lines.
TEST(page, writes_cells_row_by_row_later_cells_last) {
  run_input input;
  input.grid(2, 2);
  const page_run run = run_page(input, "0.5 0 0 1 1\n0.5 0 0 2 1\n0.5 0 0 1 2\n0.5 0 0 2 2\n", "");
  std::string expected = "%!PS\n";
  for (const char* fields :
       {"    1.000    1.000", "    2.000    1.000", "    1.000    2.000", "    2.000    2.000"}) {
    expected += dot_start + "  1.000  0.000  0.000 setrgbcolor\nnewpath " + fields +
                " moveto 0 0 rlineto stroke\n";
  }
  EXPECT_EQ(run.page, expected + "showpage\n");
}

struct field_case {
  const char* behaviour;
  const char* x;
  const char* y;
  // One factor for both axes. It is text, like x and y, so that a case can hold values such as
  // 1e39 that a float cannot.
  const char* scale;
  const char* dot_fields;  // the two nine-column fields
};

void PrintTo(const field_case& c, std::ostream* out) {
  *out << c.behaviour;
}

class number_fields : public ::testing::TestWithParam<field_case> {};

TEST_P(number_fields, are_nine_columns_with_three_decimals) {
  const field_case& c = GetParam();
  run_input input;
  input.set(x_scale, c.scale).set(y_scale, c.scale);
  const page_run run = run_page(input, std::string("0.5 0 0 ") + c.x + " " + c.y + "\n", "");
  EXPECT_EQ(run.page, "%!PS\n" + dot_start + "  1.000  0.000  0.000 setrgbcolor\n" + "newpath " +
                          c.dot_fields + " moveto 0 0 rlineto stroke\nshowpage\n");
}

// A field fits up to 99999.999 and down to -9999.999. 99999.99 prints as 99999.992, the nearest
// single-precision value; 100000.000 and 3 * 1e5 need ten columns, so nine asterisks replace each
// number. 1e39 exceeds the single-precision range and becomes infinity, and 0 times infinity is
// NaN. A value that rounds to zero keeps its minus sign.
INSTANTIATE_TEST_SUITE_P(
    cases, number_fields,
    ::testing::Values(
        field_case{"negative coordinates", "-12.5", "-0.25", "1", "  -12.500   -0.250"},
        field_case{"a negative value that rounds to zero", "-0.0001", "0.0004", "1",
                   "   -0.000    0.000"},
        field_case{"the widest values that fit", "99999.99", "-9999.99", "1", "99999.992-9999.990"},
        field_case{"values that round past nine columns", "100000", "-10000", "1",
                   "******************"},
        field_case{"a scale that overflows the field", "3", "-3", "1e5", "******************"},
        field_case{"an infinite scale", "1", "-1", "1e39", " Infinity-Infinity"},
        field_case{"NaN from zero times infinity", "0", "2", "1e39", "      NaN Infinity"}));

// Overlay fields have 8 columns and two decimals: 99999.99 and -9999.99 fill them and run together
// without a blank, while 100000.00 and -10000.00 need nine. Scale 1 and offset 0 pass the numbers
// through unchanged.
TEST(overlay, fields_overflow_into_eight_asterisks) {
  run_input input = worked_input("0");
  input.set(x_scale, "1").set(y_scale, "1").set(x_offset, "0").set(y_offset, "0");
  const page_run run =
      run_page(input, skipped_cells, "1 2 3 4 5 6 99999.99 -9999.99 100000 -10000\n");
  EXPECT_EQ(run.page,
            "%!PS\n"
            "99999.99-9999.99 newpath moveto\n"
            "**************** lineto\n"
            "0 setgray\n0 1 0 setrgbcolor\nstroke\n"
            "showpage\n");
}

TEST(overlay, legend_follows_offsets_rows_and_step) {
  run_input input = worked_input("1");
  input.grid(300, 1)
      .set(y_step, "0.25")
      .set(y_scale, "-2")
      .set(x_offset, "-40")
      .set(y_offset, "700");
  std::string map;
  // The 300 x 1 grid needs 300 points. With both angles zero they draw no dots.
  for (int i = 0; i < 300; ++i) map += "0 0 0 1 1\n";
  const page_run run = run_page(input, map, "");
  // X = -40 + 10; Y = (300 * 0.25) * -2 + 700 = 550.
  EXPECT_NE(run.page.find("  -30.00  582.00 moveto\n(bottom layer TJs) show\n0 setgray\n"
                          "  -30.00  567.00 moveto\n(top layer TJs  ) show\nshowpage\n"),
            std::string::npos);
}

TEST(grain_limit, ends_a_series_after_the_last_complete_page) {
  temp_dir dir;
  // Five rows of 2001 columns: 10005 points, all distinct in the third map.
  run_input().files(1, 5).grid(5, 2001).write_to(dir);
  std::string too_many;
  // The first angle runs from 0 to 10004, so each point is a grain of its own, five more than the
  // limit of 10000.
  for (int i = 0; i < 10005; ++i) too_many += std::to_string(i) + " 1 1 1 1\n";
  std::string few;
  // Three grains in as many points: the size of the map alone must not trip the limit.
  for (int i = 0; i < 10005; ++i) few += std::to_string(i % 3) + " 1 1 1 1\n";
  for (int n = 1; n <= 5; ++n) {
    dir.write("scan_00" + std::to_string(n) + ".ang", n == 3 ? too_many : few);
  }
  const tool_result result = run_tool(dir.path());
  EXPECT_EQ(result.exit_status, 0);
  // The segment files do not exist: each file number handled says so once.
  EXPECT_EQ(result.err,
            "tjmap: warning: seg_001.txt did not exist; created empty\n"
            "tjmap: warning: seg_002.txt did not exist; created empty\n"
            "tjmap: warning: seg_003.txt did not exist; created empty\n"
            "tjmap: note: a build with -DTJMAP_MAX_GRAINS=N raises the grain limit of 10000; "
            "tjmap-junctions finds the grains of raw maps\n");
  std::string expected = banner();
  // The third file number prints its line counts and the finding line as well, because the limit
  // is noticed only after both of its files are read. That is also why seg_003.txt is created and
  // is missing from the absent names below.
  for (int n = 1; n <= 3; ++n) {
    expected += file_line("scan_00" + std::to_string(n) + ".ang", 10005) +
                file_line("seg_00" + std::to_string(n) + ".txt", 0) + finding;
  }
  expected +=
      "there are too many grains (limit is 10000): redimension grain matrix, edit this check,  "
      "and recompile\nProgram complete\n";
  EXPECT_EQ(result.out, expected);
  EXPECT_TRUE(dir.exists("map_scan_001.ps"));
  EXPECT_TRUE(dir.exists("map_scan_002.ps"));
  EXPECT_EQ(dir.read("map_scan_001.ps"), dir.read("map_scan_002.ps"));
  // The page has to end in showpage and its newline, 9 characters. Were the text missing, rfind
  // would return npos and the comparison would fail.
  EXPECT_EQ(dir.read("map_scan_001.ps").rfind("showpage\n"),
            dir.read("map_scan_001.ps").size() - 9);
  for (const char* absent :
       {"map_scan_003.ps", "map_scan_004.ps", "map_scan_005.ps", "seg_004.txt", "seg_005.txt"}) {
    EXPECT_FALSE(dir.exists(absent)) << absent;
  }
}

}  // namespace
}  // namespace tjmap::testing
