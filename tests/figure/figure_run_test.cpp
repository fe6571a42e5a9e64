// tjmap-figure run end to end in a temporary directory: the files it writes,
// what it shows, its errors, and the options that change which points it draws.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <set>

#include "e2e/run_input.hpp"
#include "figure/page_colour.hpp"
#include "figure_images.hpp"

namespace tjmap::testing {
namespace {

// Runs the figure program, not tjmap itself, on the files of dir and returns its exit status,
// output and error text. The default of no arguments matters: the tests that rely on it check what
// a plain run does, such as writing a PDF.
tool_result run_figure(const temp_dir& dir, std::vector<std::string> args = {}) {
  run_options options;
  options.args = std::move(args);
  return run_tool(dir.path(), options, TJMAP_FIGURE_BINARY);
}

// Holds the names directly in dir, without going into subdirectories; a folder would count as one
// name. A set sorts them, so a comparison does not depend on the order in which the file system
// lists its entries.
std::set<std::string> files_in(const temp_dir& dir) {
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
    names.insert(entry.path().filename().string());
  }
  return names;
}

// Points of a map file: "phi1 PHI phi2 x y" lines.
const std::string two_by_two =
    "# a map\n"
    "0.5 0 0 0 0\n"                // [001] red
    "0 0.7853982 0 1 0\n"          // [011] green
    "0 0.9553166 0.7853982 0 1\n"  // [111] blue
    "0 0 1.2 1 1\n";               // phi1 = PHI = 0: left out as on the page

// Returned by value, so that each test changes its own copy and the next one starts again from the
// plain 2 x 2 grid that two_by_two fills.
run_input two_by_two_input() {
  run_input input;
  input.grid(2, 2);
  return input;
}

// Just the map, one pixel per cell: no title, key or scale bar, 1 point per cell at 72 dpi.
std::vector<std::string> bare_png(int columns) {
  // At 72 dpi a point is one pixel, so a width of 5pt for 5 columns puts point k of row j at pixel
  // (k, j). Tests that read single pixels rely on this, and append their further options at the
  // end.
  return {"--format", "png", "--dpi",    "72",          "--width", std::to_string(columns) + "pt",
          "--title",  "",    "--no-key", "--scale-bar", "0"};
}

TEST(figure_run, writes_one_pdf_per_file_number_beside_the_page) {
  temp_dir dir;
  two_by_two_input().files(1, 2).write_to(dir);
  dir.write("scan_001.ang", two_by_two);
  dir.write("scan_002.ang", two_by_two);
  const tool_result run = run_figure(dir);
  EXPECT_EQ(run.exit_status, 0);
  // The run has no segment files at all, and that must not even give a warning.
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(run.out, "wrote fig_scan_001.pdf\nwrote fig_scan_002.pdf\n");
  // The missing segment files are not created, and no temporary file is left.
  EXPECT_EQ(files_in(dir), (std::set<std::string>{"input.txt", "scan_001.ang", "scan_002.ang",
                                                  "fig_scan_001.pdf", "fig_scan_002.pdf"}));
  EXPECT_EQ(dir.read("fig_scan_001.pdf").substr(0, 5), "%PDF-");
}

TEST(figure_run, formats_and_file_numbers_come_from_the_command_line) {
  temp_dir dir;
  // The run file asks for numbers 1 to 3 but only map 2 exists. The 2 on the command line must
  // replace that range, or the missing maps 1 and 3 would stop the run.
  two_by_two_input().files(1, 3).write_to(dir);
  dir.write("scan_002.ang", two_by_two);
  const tool_result run = run_figure(dir, {"--format", "png,svg,eps", "2"});
  EXPECT_EQ(run.exit_status, 0) << run.err;
  // The files are written in the order in which --format lists them.
  EXPECT_EQ(run.out, "wrote fig_scan_002.png\nwrote fig_scan_002.svg\nwrote fig_scan_002.eps\n");
  // The eight bytes of the PNG signature. The escape \x89 ends at the P, which is not a hex digit.
  EXPECT_EQ(dir.read("fig_scan_002.png").substr(0, 8), "\x89PNG\r\n\x1a\n");
  EXPECT_NE(dir.read("fig_scan_002.svg").find("<svg"), std::string::npos);
  EXPECT_EQ(dir.read("fig_scan_002.eps").substr(0, 23), "%!PS-Adobe-3.0 EPSF-3.0");
  EXPECT_FALSE(dir.exists("fig_scan_001.png"));
  EXPECT_FALSE(dir.exists("fig_scan_003.png"));
}

TEST(figure_run, a_stem_that_is_not_utf8_gives_a_title_with_its_bytes_in_hex) {
  temp_dir dir;
  // The byte E9 followed by n is not valid UTF-8, as E9 would have to start a sequence of three
  // bytes. The file names keep the raw byte; only the title has to spell it out.
  two_by_two_input().set(ang_stem, "sc\xE9n").write_to(dir);
  dir.write("sc\xE9n_001.ang", two_by_two);
  const tool_result run = run_figure(dir, {"--format", "svg,pdf"});
  EXPECT_EQ(run.exit_status, 0) << run.err;
  EXPECT_EQ(run.out, "wrote fig_sc\xE9n_001.svg\nwrote fig_sc\xE9n_001.pdf\n");
  // The PDF's title metadata (UTF-16 in hex) holds the name as shown: "sc\xE9n".
  EXPECT_NE(dir.read("fig_sc\xE9n_001.pdf").find("/Title <FEFF00730063005C007800450039006E"),
            std::string::npos);
}

TEST(figure_run, maps_in_a_directory_get_their_figure_there) {
  temp_dir dir;
  two_by_two_input().set(ang_stem, "'maps/scan'").write_to(dir);
  dir.write("maps/scan_001.ang", two_by_two);
  const tool_result run = run_figure(dir, {"--format", "svg"});
  EXPECT_EQ(run.exit_status, 0) << run.err;
  // The prefix fig_ goes before the last part of the stem, not before the whole of it: maps/scan
  // gives maps/fig_scan, and the quotes of the run file do not reach the name.
  EXPECT_EQ(run.out, "wrote maps/fig_scan_001.svg\n");
  EXPECT_TRUE(dir.exists("maps/fig_scan_001.svg"));
}

TEST(figure_run, draws_each_point_in_its_page_colour_and_leaves_out_the_skipped) {
  temp_dir dir;
  two_by_two_input().write_to(dir);
  dir.write("scan_001.ang", two_by_two);
  std::vector<std::string> args = bare_png(2);
  ASSERT_EQ(run_figure(dir, args).exit_status, 0);
  const picture top_down = read_png(dir / "fig_scan_001.png");
  ASSERT_EQ(top_down.width, 2);
  ASSERT_EQ(top_down.height, 2);
  // Row 1 (y = 0) at the top; the skipped cell shows the white canvas.
  EXPECT_EQ(top_down.at(0, 0), (rgb{255, 0, 0}));
  // Colours are compared to the exact byte, so the [011] point is expected with its red of 12 and
  // not as pure green.
  EXPECT_EQ(top_down.at(1, 0), (rgb{12, 255, 0}));
  EXPECT_EQ(top_down.at(0, 1), (rgb{0, 0, 255}));
  EXPECT_EQ(top_down.at(1, 1), (rgb{255, 255, 255}));

  // The first run has left its PNG, so the second needs --force. With --y-up the two rows change
  // places: the point at y = 0 moves from pixel row 0 to pixel row 1, and the skipped point (1, 1)
  // moves to pixel (1, 0), where the new background must show.
  args.insert(args.end(), {"--y-up", "--background", "#203040", "--force"});
  ASSERT_EQ(run_figure(dir, args).exit_status, 0);
  const picture y_up = read_png(dir / "fig_scan_001.png");
  EXPECT_EQ(y_up.at(0, 1), (rgb{255, 0, 0}));
  EXPECT_EQ(y_up.at(0, 0), (rgb{0, 0, 255}));
  EXPECT_EQ(y_up.at(1, 0), (rgb{0x20, 0x30, 0x40}));
}

// Points not indexed are left out and counted; --all-points draws them as the
// page does.
TEST(figure_run, leaves_out_points_not_indexed_and_says_how_many) {
  temp_dir dir;
  run_input input;
  // The grid takes rows first, then columns: one row of four points, which becomes an image of 4 x
  // 1 pixels.
  input.grid(1, 4).write_to(dir);
  // 12.56637 is 4 pi, the marker of a point not indexed. The second point has it in all three
  // angles, the third only in PHI and phi2 with phi1 at 0; both must be counted, which gives the 2
  // of 4 in the note.
  dir.write("scan_001.ang",
            "0.5 0 0 0 0\n12.56637 12.56637 12.56637 1 0\n"
            "0 12.56637 12.56637 2 0\n0.5 0 0 3 0\n");
  std::vector<std::string> args = bare_png(4);
  // A black canvas tells a cell left out from one that was drawn.
  args.insert(args.end(), {"--background", "black"});
  const tool_result run = run_figure(dir, args);
  ASSERT_EQ(run.exit_status, 0);
  EXPECT_EQ(run.out,
            "scan_001.ang: note: 2 of 4 points not indexed, left out (2 by their angles)\n"
            "wrote fig_scan_001.png\n");
  const picture p = read_png(dir / "fig_scan_001.png");
  EXPECT_EQ(p.at(0, 0), (rgb{255, 0, 0}));
  EXPECT_EQ(p.at(1, 0), (rgb{0, 0, 0}));
  EXPECT_EQ(p.at(2, 0), (rgb{0, 0, 0}));
  EXPECT_EQ(p.at(3, 0), (rgb{255, 0, 0}));
  args.insert(args.end(), {"--all-points", "--force"});
  const tool_result all = run_figure(dir, args);
  ASSERT_EQ(all.exit_status, 0);
  // With every point drawn there is nothing to count, so the note is gone from the output.
  EXPECT_EQ(all.out, "wrote fig_scan_001.png\n");
  rgb8 marked{};
  // The expected colour comes from page_colour itself, given the marker angles as if they were an
  // orientation, rather than from a fixed value.
  ASSERT_TRUE(page_colour({12.56637f, 12.56637f, 12.56637f}, marked));
  EXPECT_EQ(read_png(dir / "fig_scan_001.png").at(1, 0),
            (rgb{marked.red, marked.green, marked.blue}));
}

// A degree run whose angles all lie within 2 pi draws its figure and warns,
// once for the run.
TEST(figure_run, warns_once_when_a_degree_run_has_angles_within_two_pi) {
  temp_dir dir;
  run_input input = two_by_two_input();
  input.set(in_radians, "0");
  // Two maps with the same angles would each give cause for the warning; the expected error text
  // names the first alone.
  input.set(last_index, "2");
  input.write_to(dir);
  dir.write("scan_001.ang", two_by_two);
  dir.write("scan_002.ang", two_by_two);
  const tool_result run = run_figure(dir, {});
  EXPECT_EQ(run.exit_status, 0);
  EXPECT_EQ(run.out, "wrote fig_scan_001.pdf\nwrote fig_scan_002.pdf\n");
  // The largest angle, 1.2, is phi2 of the fourth point of two_by_two. That point is not drawn,
  // yet it counts here.
  EXPECT_EQ(run.err,
            "tjmap-figure: warning: scan_001.ang: in_radians is 0, but no angle is above 2 pi "
            "(the largest is 1.2): they look like radians, read here as degrees; set in_radians "
            "(line 16 of input.txt) to 1 if they are\n");
}

// With CI, IQ and phase columns: CI below --min-ci (0 by default), IQ below
// --min-iq, phase index below 0.
TEST(figure_run, the_columns_of_a_map_tell_points_not_indexed) {
  temp_dir dir;
  run_input input;
  input.grid(1, 5).write_to(dir);
  // After x and y come IQ, CI and the phase index. The second point fails by its CI of -1. The
  // third has both a CI of -2 and a phase index of -1 but is counted once, under the phase, so the
  // reasons in the note add up to its total.
  dir.write("scan_001.ang",
            "# Phase 1\n# MaterialName  Nickel\n# Symmetry 43\n"
            "0.5 0 0 0 0 90 0.5 1 0 1\n"
            "0.5 0 0 1 0 90 -1 1 0 1\n"
            "4 4 4 2 0 0 -2 -1 0 1\n"
            "0.5 0 0 3 0 20 0.05 1 0 1\n"
            "0.5 0 0 4 0 90 0.5 1 0 1\n");
  std::vector<std::string> args = bare_png(5);
  args.insert(args.end(), {"--background", "black"});
  const tool_result run = run_figure(dir, args);
  ASSERT_EQ(run.exit_status, 0);
  EXPECT_EQ(run.out,
            "scan_001.ang: note: 2 of 5 points not indexed, left out (1 by a phase index below 0, "
            "1 by CI)\n"
            "wrote fig_scan_001.png\n");
  // A CI of 0.05 is low but not below the default limit of 0, so this point is still drawn.
  EXPECT_EQ(read_png(dir / "fig_scan_001.png").at(3, 0), (rgb{255, 0, 0}));
  args.insert(args.end(), {"--min-ci", "0.1", "--min-iq", "50", "--force"});
  const tool_result strict = run_figure(dir, args);
  // The fourth point now fails both limits, with CI 0.05 below 0.1 and IQ 20 below 50. It is
  // counted under CI alone, which makes 1 + 2 = 3 points.
  EXPECT_EQ(strict.out,
            "scan_001.ang: note: 3 of 5 points not indexed, left out (1 by a phase index below 0, "
            "2 by CI)\n"
            "wrote fig_scan_001.png\n");
  const picture p = read_png(dir / "fig_scan_001.png");
  for (int x = 1; x <= 3; ++x) EXPECT_EQ(p.at(x, 0), (rgb{0, 0, 0})) << x;
  EXPECT_EQ(p.at(4, 0), (rgb{255, 0, 0}));
}

TEST(figure_run, a_raw_map_beyond_the_grain_limit_gets_its_figure) {
  // 110 x 100 points, every one its own orientation: tjmap stops at 10000 grains.
  temp_dir dir;
  run_input input;
  input.grid(100, 110).write_to(dir);
  std::string map;
  // Keeps the text of the angles as written to the map, by row and then by column. The expected
  // colours are computed from these rounded decimals and not from the doubles behind them, which
  // could differ in the last bits.
  std::vector<std::vector<std::pair<std::string, std::string>>> angles(100);
  char PHI[16];
  char phi2[16];
  for (int j = 0; j < 100; ++j) {
    for (int k = 0; k < 110; ++k) {
      // PHI runs from 0.01 to 0.9505 and phi2 from 0 to 1.417. Their steps are far larger than the
      // fifth decimal, so no two points round to the same text, and 11000 orientations exceed the
      // limit of 10000.
      std::snprintf(PHI, sizeof PHI, "%.5f", 0.01 + 0.0095 * j);
      std::snprintf(phi2, sizeof phi2, "%.5f", 0.013 * k);
      angles[static_cast<std::size_t>(j)].emplace_back(PHI, phi2);
      map += std::string("0.1 ") + PHI + " " + phi2 + " " + std::to_string(k) + " " +
             std::to_string(j) + "\n";
    }
  }
  dir.write("scan_001.ang", map);
  // Without a program named, run_tool starts tjmap. Its failure on this map is checked first,
  // since otherwise the test would no longer show that the figure goes beyond the page's limit.
  const tool_result page_run = run_tool(dir.path());
  EXPECT_NE(page_run.out.find("there are too many grains"), std::string::npos);
  EXPECT_FALSE(dir.exists("map_scan_001.ps"));

  const tool_result run = run_figure(dir, bare_png(110));
  ASSERT_EQ(run.exit_status, 0) << run.err;
  const picture p = read_png(dir / "fig_scan_001.png");
  ASSERT_EQ(p.width, 110);
  ASSERT_EQ(p.height, 100);
  // The four corners and one point near the middle. The first element spells out std::pair because
  // the type of the list is deduced from it; bare braces alone would not compile.
  for (const auto& [k, j] : {std::pair{0, 0}, {109, 0}, {0, 99}, {55, 50}, {109, 99}}) {
    rgb8 expected{};
    const auto& [PHI_text, phi2_text] =
        angles[static_cast<std::size_t>(j)][static_cast<std::size_t>(k)];
    ASSERT_TRUE(page_colour(
        {0.1f, std::strtof(PHI_text.c_str(), nullptr), std::strtof(phi2_text.c_str(), nullptr)},
        expected));
    // The picture takes the column first, while angles is indexed by row first.
    EXPECT_EQ(p.at(k, j), (rgb{expected.red, expected.green, expected.blue})) << k << " " << j;
  }
}

// One run that must fail: the files to put in the directory, the arguments, and the complete error
// text, compared to the last character. The field what only labels a failed check.
struct error_case {
  const char* what;
  std::string input;     // input.txt ("" for none)
  std::string map;       // scan_001.ang ("" for none)
  std::string segments;  // seg_001.txt ("" for none)
  std::vector<std::string> args;
  std::string err;
};

TEST(figure_run, errors_name_the_file_and_line_and_keep_the_earlier_figure) {
  const std::string good = two_by_two_input().text();
  run_input zero_step = two_by_two_input();
  zero_step.set(x_step, "0");
  run_input bad_first = two_by_two_input();
  bad_first.set(first_index, "1000");
  run_input bad_mode = two_by_two_input();
  bad_mode.set(tj_mode, "2.0");
  // Some numbers behind the messages: the short map holds 2 points, so the missing third is row 2,
  // column 1 of a grid 2 wide. Points at x = 0 and x = 20000 with step 1 span 20001 cells, above
  // the limit of 12002. In the degree map the first three points have an angle above 2 pi + 0.01,
  // about 6.29, and the fourth, with 1.2, does not.
  const error_case cases[] = {
      {"no input.txt",
       "",
       two_by_two,
       "",
       {},
       "tjmap-figure: error: input.txt: cannot open: No such file or directory\n"},
      {"a real in an integer field",
       bad_mode.text(),
       two_by_two,
       "",
       {},
       "tjmap-figure: error: input.txt:2: expected an integer for tj_mode, found \"2.0\"\n"},
      {"a failed check",
       bad_first.text(),
       two_by_two,
       "",
       {},
       "tjmap-figure: error: input.txt: line 4 of input is out of bounds, must be integer "
       "between 000 and 999\n"},
      {"no map file",
       good,
       "",
       "",
       {},
       "tjmap-figure: error: scan_001.ang: cannot open: No such file or directory\n"},
      {"text in a map point",
       good,
       "# h\n0.5 0 0 0 0\n0.5 0 x 1 0\n",
       "",
       {},
       "tjmap-figure: error: scan_001.ang:3: expected a number in a map point (5 numbers), "
       "found \"x\"\n"},
      {"a short map",
       good,
       "0.5 0 0 0 0\n0 0 0 1 0\n",
       "",
       {},
       "tjmap-figure: error: scan_001.ang: the file ends after line 2 in map point 3 of 4 (row 2, "
       "column 1); input.txt asks for 4 points: n_rows 2 x n_cols_even 2\n"},
      {"a short segment row",
       good,
       two_by_two,
       "# s\n1 2 3 4 5 6 7 8 9\n",
       {},
       "tjmap-figure: error: seg_001.txt:2: segment row 1 has 9 numbers on its line: every line "
       "after the header is one segment row of 10 numbers\n"},
      {"no step along a row",
       zero_step.text(),
       two_by_two,
       "",
       {},
       "tjmap-figure: error: input.txt: x_step is 0: a figure needs the positive step along a "
       "row\n"},
      {"a point far off the grid",
       good,
       "0.5 0 0 0 0\n0.5 0 0 100000 0\n0.5 0 0 0 1\n0.5 0 0 1 1\n",
       "",
       {},
       "tjmap-figure: error: scan_001.ang: the point at x = 100000, y = 0 lies too far from the "
       "first point for the grid's steps (x_step 1, y_step 1)\n"},
      {"points spanning too many cells",
       good,
       "0.5 0 0 0 0\n0.5 0 0 20000 0\n0.5 0 0 0 1\n0.5 0 0 1 1\n",
       "",
       {},
       "tjmap-figure: error: scan_001.ang: the points span 20001 x 1 cells of the grid's steps "
       "(x_step 1, y_step 1); a figure holds at most 12002 in either direction and 36000000 in "
       "all\n"},
      {"degrees in a radian run",
       good,
       "10 20 30 0 0\n0 45 0 1 0\n0 55 45 0 1\n0 0 1.2 1 1\n",
       "",
       {},
       "tjmap-figure: error: scan_001.ang: 3 of its 4 oriented points have angles beyond 2 pi + "
       "0.01 (up to 55), which in a radian map mark points not indexed: the angles are degrees; "
       "set in_radians (line 16 of input.txt) to 0\n"},
      {"no point indexed",
       good,
       "12.56637 12.56637 12.56637 0 0\n12.56637 12.56637 12.56637 1 0\n"
       "12.56637 12.56637 12.56637 0 1\n12.56637 12.56637 12.56637 1 1\n",
       "",
       {},
       "tjmap-figure: error: scan_001.ang: none of its 4 points is indexed (4 by angle marker): "
       "their angles are the marker of points not indexed (4 pi): the map holds no orientation "
       "(--all-points draws them as the page does)\n"},
      {"an unknown option",
       good,
       two_by_two,
       "",
       {"--bogus"},
       "tjmap-figure: error: unknown option --bogus (see --help)\n"},
  };
  for (const error_case& c : cases) {
    // A new directory for each case, so that no file of one case can satisfy or disturb the next.
    temp_dir dir;
    if (!c.input.empty()) dir.write("input.txt", c.input);
    if (!c.map.empty()) dir.write("scan_001.ang", c.map);
    if (!c.segments.empty()) dir.write("seg_001.txt", c.segments);
    // This is the name a default run would write, and --force is not given. The cases therefore
    // also show that their errors are reported ahead of the complaint that a figure exists
    // already.
    dir.write("fig_scan_001.pdf", "the figure of an earlier run");
    const std::set<std::string> before = files_in(dir);
    const tool_result run = run_figure(dir, c.args);
    EXPECT_EQ(run.exit_status, 1) << c.what;
    EXPECT_EQ(run.out, "") << c.what;
    EXPECT_EQ(run.err, c.err) << c.what;
    EXPECT_EQ(dir.read("fig_scan_001.pdf"), "the figure of an earlier run") << c.what;
    EXPECT_EQ(files_in(dir), before) << c.what;
  }
}

TEST(figure_run, a_figure_that_cannot_be_written_leaves_no_file) {
  temp_dir dir;
  two_by_two_input().write_to(dir);
  dir.write("scan_001.ang", two_by_two);
  run_options options;
  // A write past this limit fails with the system's "File too large", in the middle of the output.
  // The directory must then hold neither a partial figure nor a temporary file.
  options.file_size_limit = 2048;  // far less than the figure's size
  const tool_result run = run_tool(dir.path(), options, TJMAP_FIGURE_BINARY);
  EXPECT_EQ(run.exit_status, 1);
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err,
            "tjmap-figure: error: fig_scan_001.pdf: cannot write the figure: File too large\n");
  EXPECT_EQ(files_in(dir), (std::set<std::string>{"input.txt", "scan_001.ang"}));
}

TEST(figure_run, key_only_needs_no_run) {
  temp_dir dir;
  // The directory is empty, without even an input.txt. The format follows from the ending of the
  // name, which is why key.gif is refused below.
  const tool_result run = run_figure(dir, {"--key-only", "key.svg"});
  EXPECT_EQ(run.exit_status, 0) << run.err;
  EXPECT_EQ(run.out, "wrote key.svg\n");
  EXPECT_EQ(files_in(dir), (std::set<std::string>{"key.svg"}));
  const tool_result bad = run_figure(dir, {"--key-only", "key.gif"});
  EXPECT_EQ(bad.exit_status, 1);
  EXPECT_EQ(bad.err,
            "tjmap-figure: error: key.gif: the key's file name must end in .pdf, .png, .svg or "
            ".eps\n");
}

TEST(figure_run, help_and_version) {
  temp_dir dir;
  const tool_result help = run_figure(dir, {"--help"});
  EXPECT_EQ(help.exit_status, 0);
  EXPECT_EQ(help.err, "");
  // 43 is the length of the text compared, which stops in mid-word; change the two together.
  EXPECT_EQ(help.out.substr(0, 43), "usage: tjmap-figure [OPTION]... [FILE_NUMBE");
  for (const char* option :
       {"--format", "--width", "--dpi", "--key-only", "--y-up", "--all-points", "--min-ci",
        "--min-iq", "--phase-map", "--direction", "--key", "--background", "--halo", "--scale-bar",
        "--units", "--title", "--version"}) {
    EXPECT_NE(help.out.find(option), std::string::npos) << option;
  }
  const tool_result version = run_figure(dir, {"--version"});
  EXPECT_EQ(version.exit_status, 0);
  // TJMAP_VERSION has to be a string literal, as the compiler joins it to the text on either side.
  EXPECT_EQ(version.out, "tjmap-figure " TJMAP_VERSION "\n");
  EXPECT_TRUE(files_in(dir).empty());
}

}  // namespace
}  // namespace tjmap::testing

namespace tjmap::testing {
namespace {

// The two runs of one figure give the same bytes: no time in a PDF or EPS
// unless SOURCE_DATE_EPOCH gives one.
// A figure that exists already stops the run without --force (the figures of
// the formats asked for none written); --out writes into a folder of its own.
TEST(figure_run, keeps_an_earlier_figure_unless_forced_or_sent_elsewhere) {
  temp_dir dir;
  two_by_two_input().write_to(dir);
  dir.write("scan_001.ang", two_by_two);
  // Plain text instead of a real PNG, so that any rewrite of the file shows.
  dir.write("fig_scan_001.png", "an earlier figure");
  const tool_result kept = run_figure(dir, {"--format", "pdf,png"});
  EXPECT_EQ(kept.exit_status, 1);
  EXPECT_EQ(kept.err,
            "tjmap-figure: error: fig_scan_001.png: exists already: --force replaces it, --out "
            "DIR writes the figures into another folder\n");
  EXPECT_EQ(dir.read("fig_scan_001.png"), "an earlier figure");
  // The PDF comes first in the list and had no earlier file in its way. Its absence shows that all
  // the formats are checked before the first one is written.
  EXPECT_FALSE(std::filesystem::exists(dir / "fig_scan_001.pdf"));
  // Neither phase nor phase/maps exists yet; the run has to create both. The PNG beside the maps
  // does not stop it, since the figures now go elsewhere.
  const tool_result elsewhere = run_figure(dir, {"--format", "pdf,png", "--out", "phase/maps"});
  ASSERT_EQ(elsewhere.exit_status, 0) << elsewhere.err;
  EXPECT_EQ(elsewhere.out,
            "wrote phase/maps/fig_scan_001.pdf\nwrote phase/maps/fig_scan_001.png\n");
  EXPECT_EQ(dir.read("fig_scan_001.png"), "an earlier figure");
  EXPECT_EQ(read_png(dir / "phase/maps/fig_scan_001.png").width > 0, true);
  const tool_result forced = run_figure(dir, {"--format", "png", "--force"});
  ASSERT_EQ(forced.exit_status, 0) << forced.err;
  EXPECT_NE(dir.read("fig_scan_001.png"), "an earlier figure");
}

TEST(figure_files, dates_come_from_source_date_epoch_or_not_at_all) {
  temp_dir dir;
  two_by_two_input().write_to(dir);
  dir.write("scan_001.ang", two_by_two);
  ASSERT_EQ(run_figure(dir, {"--format", "pdf,eps"}).exit_status, 0);
  const std::string pdf = dir.read("fig_scan_001.pdf");
  const std::string eps = dir.read("fig_scan_001.eps");
  EXPECT_EQ(pdf.find("CreationDate"), std::string::npos);
  EXPECT_EQ(eps.find("CreationDate"), std::string::npos);
  EXPECT_NE(eps.find("%%Creator: "), std::string::npos);
  // Puts the two runs at least a second apart, so that a clock time in whole seconds would make
  // their bytes differ.
  sleep(1);
  ASSERT_EQ(run_figure(dir, {"--format", "pdf,eps", "--force"}).exit_status, 0);
  EXPECT_EQ(dir.read("fig_scan_001.pdf"), pdf);
  EXPECT_EQ(dir.read("fig_scan_001.eps"), eps);

  run_options dated;
  // The variable is set through env for this one run and does not leak into the test process or
  // the runs after it.
  dated.prefix = {"env", "SOURCE_DATE_EPOCH=1700000000"};
  dated.args = {"--format", "pdf,eps", "--force"};
  ASSERT_EQ(run_tool(dir.path(), dated, TJMAP_FIGURE_BINARY).exit_status, 0);
  const std::string dated_pdf = dir.read("fig_scan_001.pdf");
  // 1700000000 seconds are 19675 days and 80000 seconds, and 80000 seconds are 22:13:20. The Z
  // says that the time is UTC, so the result does not depend on the machine's time zone.
  EXPECT_NE(dated_pdf.find("/CreationDate (D:20231114221320Z)"), std::string::npos);
  // The date takes the place of cairo's own, so the file's offsets stay as they were.
  EXPECT_EQ(dated_pdf.size(), pdf.size());
  // The line breaks on both sides make sure that the comment stands on a line of its own.
  EXPECT_NE(dir.read("fig_scan_001.eps").find("\n%%CreationDate: Tue Nov 14 22:13:20 2023\n"),
            std::string::npos);
  const std::string pdfinfo = find_program("pdfinfo");
  // Without pdfinfo only this last part is left out; the checks above still count, which a skip of
  // the whole test would hide.
  if (!pdfinfo.empty()) {
    for (const char* env : {"SOURCE_DATE_EPOCH=1700000000", "SOURCE_DATE_EPOCH="}) {
      run_options again;
      again.prefix = {"env", env};
      again.args = {"--force"};
      ASSERT_EQ(run_tool(dir.path(), again, TJMAP_FIGURE_BINARY).exit_status, 0);
      const tool_result info = run_tool(dir.path(), {{}, {"fig_scan_001.pdf"}}, pdfinfo);
      EXPECT_EQ(info.exit_status, 0) << env;
      EXPECT_EQ(info.err, "") << env;  // no syntax error: the xref table holds
      // The name and its equals sign take 18 characters, so env[18] is the first character of the
      // value. It is 1 in the first setting and the end of the string in the second, where the
      // variable is set but empty and no date may appear.
      EXPECT_EQ(info.out.find("CreationDate") != std::string::npos, env[18] != '\0') << info.out;
    }
  }
}

// The legends name the layers of the segments drawn: none without segments.
TEST(figure_run, legends_only_with_segments) {
  temp_dir dir;
  run_input input;
  input.grid(2, 2).set(tj_mode, "1").write_to(dir);
  dir.write("scan_001.ang", two_by_two);
  // No --width is given, so legends beside the map can make the whole figure wider. The same file
  // is written three times, hence --force.
  const std::vector<std::string> args = {"--format", "png", "--dpi", "72", "--no-key", "--force"};
  ASSERT_EQ(run_figure(dir, args).exit_status, 0);
  const int bare_width = read_png(dir / "fig_scan_001.png").width;
  // A segment file with only its header must count as no segments, just like a missing file.
  dir.write("seg_001.txt", "# none\n");
  ASSERT_EQ(run_figure(dir, args).exit_status, 0);
  EXPECT_EQ(read_png(dir / "fig_scan_001.png").width, bare_width);
  std::string rows = "# one group\n";
  // In matched mode six rows make one whole group, three for the top layer and three for the
  // bottom; fewer would draw nothing and so bring no legend.
  for (int i = 0; i < 6; ++i) rows += "0 0 0 0 0 0 0.5 0.5 1 1\n";
  dir.write("seg_001.txt", rows);
  ASSERT_EQ(run_figure(dir, args).exit_status, 0);
  // At 72 dpi the legends must add more than 40 points, well beyond any rounding of the width.
  EXPECT_GT(read_png(dir / "fig_scan_001.png").width, bare_width + 40);
}

}  // namespace
}  // namespace tjmap::testing
