// tjmap-check --init end to end: the input.txt it writes makes tjmap draw every
// point of generated SQR and HEX maps, in degrees and in radians, with no gap
// between neighbouring dots and on the sheet; every line carries a remark; an
// existing input.txt is kept unless --force is given.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <sstream>
#include <vector>

#include "support/ppm.hpp"
#include "support/temp_dir.hpp"
#include "support/tool_run.hpp"

namespace tjmap::testing {
namespace {

// A dot's centre in page units of 1/72 inch, y upwards, exactly as printed in the page file; the
// dot drawn there is one unit across.
struct dot {
  double x;
  double y;
};

// The dots of a page: "newpath X Y moveto 0 0 rlineto stroke".
std::vector<dot> page_dots(const std::string& page) {
  // Dots keep the order in which the page draws them, so callers that need rows or neighbours must
  // group and sort them first.
  std::vector<dot> dots;
  std::istringstream in(page);
  std::string line;
  while (std::getline(in, line)) {
    double x = 0, y = 0;
    // sscanf counts the numbers it stored, so a line that does not open with "newpath" and two
    // coordinates gives less than 2 and is passed over.
    if (std::sscanf(line.c_str(), "newpath %lf %lf moveto 0 0 rlineto stroke", &x, &y) == 2) {
      dots.push_back({x, y});
    }
  }
  return dots;
}

// The page rendered by Ghostscript on A4 at `dpi`: white pixels whose centres lie
// within the box [x0, x1] x [y0, y1] of page units, or -1 without Ghostscript.
long white_pixels_inside(const temp_dir& dir, const std::string& page, int dpi, double x0,
                         double x1, double y0, double y1) {
  // Ghostscript is optional: the caller leaves out the pixel check on -1, while 0 means that the
  // page was rendered and no white was found.
  const std::string gs = find_program("gs");
  if (gs.empty()) return -1;
  // FIXEDMEDIA holds the raster at A4 whatever size the page asks for; the pixel to page
  // conversion below relies on that.
  const tool_result rendered = run_tool(
      dir.path(),
      {{},
       {"-q", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-sDEVICE=ppmraw", "-r" + std::to_string(dpi),
        "-sPAPERSIZE=a4", "-dFIXEDMEDIA", "-sOutputFile=page.ppm", page}},
      gs);
  // EXPECT rather than ASSERT, here and below: gtest's ASSERT returns without a value, which does
  // not compile in a function that returns long.
  EXPECT_EQ(rendered.exit_status, 0) << rendered.err;
  const ppm_image ppm = parse_ppm(dir.read("page.ppm"));
  EXPECT_GT(ppm.width, 0) << "no P6 image of depth 255";
  const int width = ppm.width;
  const int height = ppm.height;
  long inside = 0;
  // Pixels per page unit: 150 dpi gives 150 / 72 = 2.083, so a dot of one unit is about two pixels
  // wide.
  const double per_unit = dpi / 72.0;
  long white = 0;
  for (int row = 0; row < height; ++row) {
    // Image rows run down from the top while page y runs up from the bottom, hence the flip; the
    // 0.5 takes the pixel's centre. In an image 1000 rows high at 150 dpi, row 0 lies at 999.5 /
    // 2.083 = 479.8 units.
    const double y = (height - row - 0.5) / per_unit;
    if (y <= y0 || y >= y1) continue;
    for (int column = 0; column < width; ++column) {
      const double x = (column + 0.5) / per_unit;
      if (x <= x0 || x >= x1) continue;
      ++inside;
      // Three bytes per pixel, row after row. The casts come before the product so that it is
      // computed in size_t and not in int.
      const std::size_t i = 3 * (static_cast<std::size_t>(row) * static_cast<std::size_t>(width) +
                                 static_cast<std::size_t>(column));
      // Only pure white counts as a gap; a pixel that is tinted in any channel has been painted.
      if (ppm.rgb.compare(i, 3, "\xff\xff\xff") == 0) ++white;
    }
  }
  // A box that holds no pixel centre would also give 0 white pixels, so an empty box has to fail
  // here instead of passing as a map without gaps.
  EXPECT_GT(inside, 0);
  return white;
}

// Runs tjmap-check in the test's own directory. Without arguments it judges the input.txt lying
// there, which is how the tests confirm what --init wrote.
tool_result check(const temp_dir& dir, std::vector<std::string> args = {}) {
  return run_tool(dir.path(), {{}, std::move(args)}, TJMAP_CHECK_BINARY);
}

// Makes the map scan_001.ang with a small fixed number of grains and segments, then deletes
// input.txt, so that --init starts without one and whatever the tests read later comes from
// --init. The caller's options follow the common ones.
void generate(const temp_dir& dir, const std::vector<std::string>& args) {
  std::vector<std::string> all = {"--out", dir.path().string(), "--quiet", "--grains",
                                  "40",    "--segments",        "60"};
  all.insert(all.end(), args.begin(), args.end());
  const tool_result gen = run_tool(dir.path(), {{}, all}, TJMAP_GEN_BINARY);
  ASSERT_EQ(gen.exit_status, 0) << gen.err;
  std::filesystem::remove(dir / "input.txt");
}

TEST(init, then_tjmap_draws_every_point_without_gaps_on_the_sheet) {
  // rows and cols repeat the numbers given to the generator in gen, because the expected dot and
  // row counts are computed from them; change both together.
  struct row {
    const char* name;
    std::vector<std::string> gen;
    int rows, cols;
    bool hex;
    bool fitted;  // the map is larger than A4 at 1 / step
  };
  // Four maps fit at 1 / step and two do not: 600 touching dots in a row take 600 units, and A4 is
  // only 595 wide.
  const row rows[] = {
      {"SQR, degrees",
       {"--rows", "60", "--cols", "50", "--grid", "sqr", "--units", "deg"},
       60,
       50,
       false,
       false},
      {"SQR, radians",
       {"--rows", "41", "--cols", "70", "--grid", "sqr", "--units", "rad", "--step", "0.25"},
       41,
       70,
       false,
       false},
      {"HEX, degrees",
       {"--rows", "61", "--cols", "40", "--grid", "hex", "--units", "deg"},
       61,
       40,
       true,
       false},
      {"HEX, radians",
       {"--rows", "50", "--cols", "45", "--grid", "hex", "--units", "rad", "--step", "0.3"},
       50,
       45,
       true,
       false},
      {"SQR, larger than A4",
       {"--rows", "300", "--cols", "600", "--grid", "sqr", "--units", "deg"},
       300,
       600,
       false,
       true},
      {"HEX, larger than A4",
       {"--rows", "1000", "--cols", "200", "--grid", "hex", "--units", "rad"},
       1000,
       200,
       true,
       true},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    temp_dir dir;
    generate(dir, r.gen);
    const tool_result init = check(dir, {"--init", "scan_001.ang"});
    ASSERT_EQ(init.exit_status, 0) << init.err;
    EXPECT_EQ(init.err, "");
    // The checker must accept the new input.txt before tjmap runs on it, so a fault in the
    // parameters shows up here and not as a bad page.
    const tool_result checked = check(dir);
    EXPECT_EQ(checked.exit_status, 0) << checked.out;
    const tool_result tjmap = run_tool(dir.path());
    ASSERT_EQ(tjmap.exit_status, 0) << tjmap.err;

    // Every point of the map is a dot (the generator gives no point phi1 = PHI = 0).
    const std::vector<dot> dots = page_dots(dir.read("map_scan_001.ps"));
    // Fatal, since with dots missing or doubled the gaps measured below would say nothing about
    // the scale.
    ASSERT_EQ(dots.size(), static_cast<std::size_t>(r.rows) * static_cast<std::size_t>(r.cols));
    // Rows by their page y; along each row and from row to row the dots are at
    // most one unit (their diameter) apart.
    std::map<double, std::vector<double>> by_row;
    // Exact doubles serve as keys because the dots of one row carry the same printed y. If a row's
    // y varied, it would split into several keys and the row count below would not match.
    for (const dot& d : dots) by_row[d.y].push_back(d.x);
    // Also guards the code below: with the full number of rows present, begin(), the second row
    // and rbegin() all exist.
    ASSERT_EQ(by_row.size(), static_cast<std::size_t>(r.rows));
    double largest_gap = 0, previous_y = 0;
    bool first_row = true;
    // The map walks y upwards, so y - previous_y is the positive distance to the row beneath.
    for (auto& [y, xs] : by_row) {
      // Needed for the neighbour distances here and for front() and back() further down, which are
      // taken as the row's leftmost and rightmost dots.
      std::sort(xs.begin(), xs.end());
      for (std::size_t i = 1; i < xs.size(); ++i)
        largest_gap = std::max(largest_gap, xs[i] - xs[i - 1]);
      // The lowest row has no row beneath it; compared with the initial 0, its height above the
      // page edge would count as a gap.
      if (!first_row) largest_gap = std::max(largest_gap, y - previous_y);
      previous_y = y;
      first_row = false;
    }
    // The margin allows for a rounded scale: a step of 0.3 with 1 / 0.3 written as 3.333 gives a
    // pitch of 0.9999, and 3.334 would give 1.0002. Both also pass the lower limit of 0.99.
    EXPECT_LE(largest_gap, 1.0005);
    if (r.fitted) {
      EXPECT_LT(largest_gap, 0.9);  // scaled down to the sheet: the dots overlap
    } else {
      EXPECT_GT(largest_gap, 0.99);  // 1 / step: the dots just touch
    }
    if (r.hex) {
      // Odd and even rows are offset by half a dot pitch.
      auto it = by_row.begin();
      const double first_x = it->second.front();
      ++it;
      // On HEX the rows lie closer together than the dots within a row, so largest_gap is the dot
      // pitch, and its half is about 0.5 at 1 / step. The difference is signed: the second row
      // from the bottom must be the one shifted to the right.
      EXPECT_NEAR(it->second.front() - first_x, largest_gap / 2, 0.01);
    }
    // Rendered, the map has no white pixel between its outermost dots.
    double x0 = -1e9, x1 = 1e9;
    // The box takes the innermost of the row ends, so that the ragged sides of a HEX map stay out
    // of it. Rows starting at 100 and 100.5 give x0 = 100.5; with x0 = 100 the white notch beside
    // each shifted row would be counted.
    for (const auto& [y, xs] : by_row) {
      x0 = std::max(x0, xs.front());
      x1 = std::min(x1, xs.back());
    }
    const long white = white_pixels_inside(dir, "map_scan_001.ps", 150, x0, x1,
                                           by_row.begin()->first, by_row.rbegin()->first);
    // Without Ghostscript the result is -1 and only the checks on the coordinates remain.
    if (white >= 0) {
      EXPECT_EQ(white, 0);
    }
    // On A4 with room around the dots.
    for (const dot& d : dots) {
      // A dot reaches half a unit from its centre, so on a sheet of 595 x 842 units the centres
      // must stay 0.5 inside each edge: up to 594.5 and 841.5.
      ASSERT_TRUE(d.x >= 0.5 && d.x <= 594.5 && d.y >= 0.5 && d.y <= 841.5) << d.x << " " << d.y;
    }
  }
}

TEST(init, a_header_that_disagrees_with_its_data_gives_way_to_the_data) {
  // The header says 140 x 160 points at a step of 0.1; the data hold 35 x 40 at 0.4.
  temp_dir dir;
  std::string map =
      "# GRID: SqrGrid\r\n# XSTEP: 0.1\r\n# YSTEP: 0.1\r\n# NCOLS_ODD: 140\r\n"
      "# NCOLS_EVEN: 140\r\n# NROWS: 160\r\n";
  // Row by row with x running fastest, 40 rows of 35 points, which is what --init has to count for
  // itself.
  for (int j = 0; j < 40; ++j) {
    for (int k = 0; k < 35; ++k) {
      char point[64];
      // Integer division makes blocks of 10 x 10 points with one orientation each. The first angle
      // runs from 100 to 100 + 30 + 3 = 133 at j = 39, k = 34, the 133 quoted in the in_radians
      // remark below. It is never 0, so no point is left undrawn.
      std::snprintf(point, sizeof point, "%d 30 40 %.1f %.1f\r\n", 100 + j / 10 * 10 + k / 10,
                    k * 0.4, j * 0.4);
      map += point;
    }
  }
  dir.write("run_001.ang", map);
  const tool_result init = check(dir, {"--init", "run_001.ang"});
  EXPECT_EQ(init.exit_status, 0) << init.err;
  // Compared whole, so the wording, the order and the number of the notes are all fixed. The
  // disagreements are notes only, and the status stays 0.
  EXPECT_EQ(
      init.out,
      "run_001.ang: note: the header says NCOLS_ODD 140, the data hold 35; input.txt follows the "
      "data\n"
      "run_001.ang: note: the header says NCOLS_EVEN 140, the data hold 35; input.txt follows the "
      "data\n"
      "run_001.ang: note: the header says NROWS 160, the data hold 40; input.txt follows the data\n"
      "run_001.ang: note: the header says XSTEP 0.1, the data hold 0.4; input.txt follows the "
      "data\n"
      "run_001.ang: note: the header says YSTEP 0.1, the data hold 0.4; input.txt follows the "
      "data\n"
      "run_001.ang: note: no segment file run_001.txt found: tjmap would create it empty and draw "
      "no segments; name the segment files' stem here\n"
      "run_001.ang: note: a single map: tj_mode 0 (plain), as matched mode draws a junction only "
      "with its match in the next section; --matched asks for tj_mode 1\n"
      "wrote input.txt: run_001.ang, SQR 40 x 35, degrees, scale 2.5; check the run with "
      "tjmap-check\n");
  // Scale and offsets follow from the data: 1 / 0.4 = 2.5 puts the dots one unit apart, so the
  // centres span 34 x 39 units. Centred on 595 x 842 that gives (595 - 34) / 2 = 280.5 and (842 -
  // 39) / 2 = 401.5, written as 281 and 402. Values are padded so that the remarks start in one
  // column.
  EXPECT_EQ(dir.read("input.txt"),
            "run            ang_stem: maps run_001.ang\n"
            "0              tj_mode: plain: every segment green; 1 draws matched groups of six "
            "with legends\n"
            "run            txt_stem: no segment file run_001.txt found: tjmap would create it "
            "empty and draw no segments\n"
            "1              first_index: the first map of the unbroken series\n"
            "1              last_index: the last map of the unbroken series\n"
            "1              grid_type: 1 = SQR (every row holds as many points)\n"
            "0.4            x_step: the points of a row are this far apart (not used for drawing)\n"
            "0.4            y_step: the rows are this far apart; n_rows x y_step places the "
            "legends above the map\n"
            "40             n_rows: rows in the data\n"
            "35             n_cols_odd: as n_cols_even on a SQR grid\n"
            "35             n_cols_even: points of the first row\n"
            "281            x_offset: centres the page on A4\n"
            "402            y_offset: centres the page on A4\n"
            "2.5            x_scale: 1 / step, so neighbouring dots (diameter 1) touch\n"
            "2.5            y_scale: as x_scale, so the map keeps its shape\n"
            "0              in_radians: 0 = degrees: angles reach 133, above 2 pi\n");
  const tool_result tjmap = run_tool(dir.path());
  EXPECT_EQ(tjmap.exit_status, 0) << tjmap.err;
  // All 1400 points become dots, so tjmap read the map with the counts of the data and not with
  // the header's 140 x 160.
  EXPECT_EQ(page_dots(dir.read("map_run_001.ps")).size(), 35u * 40u);
}

TEST(init, fits_the_sheet_asked_for) {
  // 700 points of 0.5 across: 350 units, 700 page units at 1 / step, wider than either sheet.
  struct row {
    const char* fit;
    const char* scale;
    const char* outcome;
    int status;
  };
  // The centres span 699 x 0.5 = 349.5 map units. At 1.493 that is 521.8 of A4's 595 units and at
  // 1.542 it is 538.9 of Letter's 612, leaving about 36 units on each side. At 2.0 it is 699, too
  // wide for both, and the checker answers with status 2.
  const row rows[] = {
      {"a4", "1.493          x_scale: fits the map on A4 with margins",
       "the page fits A4 and Letter", 0},
      {"letter", "1.542          x_scale: fits the map on Letter with margins",
       "the page fits A4 and Letter", 0},
      {"none", "2.0            x_scale: 1 / step, so neighbouring dots (diameter 1) touch",
       "the page fits neither A4 nor Letter", 2},
  };
  // One map serves all three rounds, so from the second round on input.txt already exists and
  // --init needs --force.
  temp_dir dir;
  generate(dir, {"--rows", "200", "--cols", "700"});
  for (const row& r : rows) {
    SCOPED_TRACE(r.fit);
    ASSERT_EQ(check(dir, {"--init", "scan_001.ang", "--fit", r.fit, "--force"}).exit_status, 0);
    // The leading newline ties the number to the start of its line, so 2.0 cannot match the tail
    // of a longer number.
    EXPECT_NE(dir.read("input.txt").find(std::string("\n") + r.scale), std::string::npos)
        << dir.read("input.txt");
    const tool_result checked = check(dir, {});
    EXPECT_EQ(checked.exit_status, r.status) << checked.out;
    // The verdict on the sheet has to be the last line of the output; lines before it are left
    // open.
    EXPECT_TRUE(checked.out.ends_with(std::string(r.outcome) + "\n")) << checked.out;
  }
}

TEST(init, names_a_series_in_a_directory_with_a_quoted_stem) {
  temp_dir dir;
  std::filesystem::create_directories(dir / "run 2");
  const tool_result gen =
      run_tool(dir.path(),
               {{},
                {"--out", (dir / "run 2").string(), "--quiet", "--first", "4", "--last", "6",
                 "--rows", "10", "--cols", "12", "--grains", "20", "--segments", "12"}},
               TJMAP_GEN_BINARY);
  ASSERT_EQ(gen.exit_status, 0) << gen.err;
  std::filesystem::remove(dir / "run 2" / "input.txt");
  // Names the middle map of the series 4 to 6, so --init has to look for neighbours in both
  // directions to get the first and last index right.
  const tool_result init = check(dir, {"--init", "run 2/scan_005.ang"});
  ASSERT_EQ(init.exit_status, 0) << init.err;
  const std::string in = dir.read("input.txt");
  // The quotes keep the blank of "run 2" inside the value; a bare blank would end the value and
  // begin the remark.
  EXPECT_TRUE(
      in.starts_with("'run 2/scan'   ang_stem: maps run 2/scan_004.ang to run "
                     "2/scan_006.ang\n"))
      << in;
  EXPECT_NE(in.find("\n'run 2/scan'   txt_stem: segment files run 2/scan_004.txt to run "
                    "2/scan_006.txt\n"),
            std::string::npos)
      << in;
  EXPECT_NE(in.find("\n4              first_index"), std::string::npos);
  EXPECT_NE(in.find("\n6              last_index"), std::string::npos);
  EXPECT_EQ(check(dir, {}).exit_status, 0);
  EXPECT_EQ(run_tool(dir.path()).exit_status, 0);
  // The page lies beside its map, with map_ put before the file name and not before the directory.
  // Page 6 is the last one, so the run got through the whole series.
  EXPECT_TRUE(dir.exists("run 2/map_scan_006.ps"));
}

TEST(init, every_line_has_a_value_and_a_remark) {
  temp_dir dir;
  generate(dir, {"--rows", "20", "--cols", "30", "--grid", "hex"});
  ASSERT_EQ(check(dir, {"--init", "scan_001.ang", "--plain"}).exit_status, 0);
  std::istringstream in(dir.read("input.txt"));
  std::string line;
  int lines = 0;
  while (std::getline(in, line)) {
    ++lines;
    SCOPED_TRACE(line);
    // The stem here is plain scan, without quotes or blanks, so on every line the first blank is
    // where the value ends.
    const std::size_t blank = line.find(' ');
    ASSERT_NE(blank, std::string::npos);
    EXPECT_GT(blank, 0u);
    // Finds the first character after the padding; npos would mean a value followed by blanks
    // alone, with no remark.
    EXPECT_NE(line.find_first_not_of(' ', blank), std::string::npos);
  }
  // One line for each of the 16 parameters, with no blank or heading line between them.
  EXPECT_EQ(lines, 16);
  EXPECT_EQ(dir.read("input.txt").substr(0, 8), "scan    ");
  EXPECT_NE(dir.read("input.txt").find("\n0              tj_mode: plain"), std::string::npos);
}

TEST(init, keeps_an_existing_input_unless_forced) {
  temp_dir dir;
  generate(dir, {"--rows", "10", "--cols", "10"});
  dir.write("input.txt", "mine\n");
  const tool_result kept = check(dir, {"--init", "scan_001.ang"});
  // Status 1 is a refusal to go on; a wrong command line has status 3 instead.
  EXPECT_EQ(kept.exit_status, 1);
  EXPECT_EQ(kept.err, "tjmap-check: error: input.txt exists; --force replaces it\n");
  EXPECT_EQ(dir.read("input.txt"), "mine\n");
  const tool_result forced = check(dir, {"--init", "scan_001.ang", "--force"});
  EXPECT_EQ(forced.exit_status, 0) << forced.err;
  // Serves as the reference for the loop below, where each order of the options has to give the
  // same bytes. --plain and --fit a4 may appear there because they change nothing for this small
  // single map.
  const std::string written = dir.read("input.txt");
  EXPECT_NE(written, "mine\n");
  EXPECT_EQ(check(dir).exit_status, 0);
  // The options go in any order around the map.
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {"--init", "--force", "scan_001.ang"},
           {"--force", "--init", "scan_001.ang"},
           {"--force", "scan_001.ang", "--init"},
           {"scan_001.ang", "--fit", "a4", "--init", "--plain", "--force"}}) {
    // Puts the marker back before each round; otherwise a run that wrote nothing would still find
    // the right text from the round before.
    dir.write("input.txt", "mine\n");
    const tool_result again = check(dir, args);
    EXPECT_EQ(again.exit_status, 0) << args.front() << ": " << again.err;
    EXPECT_EQ(dir.read("input.txt"), written) << args.front();
  }
  // A single map is plain by default, and says why; --matched asks for tj_mode 1.
  EXPECT_NE(written.find("\n0              tj_mode: plain"), std::string::npos) << written;
  EXPECT_NE(forced.out.find("scan_001.ang: note: a single map: tj_mode 0 (plain), as matched "
                            "mode draws a junction only with its match in the next section; "
                            "--matched asks for tj_mode 1\n"),
            std::string::npos)
      << forced.out;
  const tool_result matched = check(dir, {"--init", "scan_001.ang", "--matched", "--force"});
  EXPECT_EQ(matched.exit_status, 0) << matched.err;
  EXPECT_NE(dir.read("input.txt").find("\n1              tj_mode: matched"), std::string::npos);
  // The note explains a default, so it has to go once the mode is asked for by name.
  EXPECT_EQ(matched.out.find("a single map"), std::string::npos) << matched.out;
}

TEST(init, refuses_what_it_cannot_name) {
  struct row {
    const char* map;
    const char* err;
  };
  // One case for each stage: a name without three digits, a file that does not exist, and a file
  // that opens but holds no point.
  const row rows[] = {
      {"Test_1.ang",
       "tjmap-check: error: Test_1.ang: tjmap reads maps named STEM_NNN.ang (NNN: the file "
       "number as three digits); rename the series to that form, or add --link to make "
       "Test_1_001.ang pointing at this map here\n"},
      {"gone_001.ang",
       "tjmap-check: error: gone_001.ang: cannot open: No such file or directory\n"},
      {"empty_001.ang", "tjmap-check: error: empty_001.ang: no map point after the header\n"},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.map);
    temp_dir dir;
    // The point in Test_1.ang is there so that only the name can be the reason for refusing it.
    // gone_001.ang is deliberately not written.
    dir.write("Test_1.ang", "1 1 1 0 0\n");
    dir.write("empty_001.ang", "# only a header\n");
    const tool_result result = check(dir, {"--init", r.map});
    EXPECT_EQ(result.exit_status, 1);
    EXPECT_EQ(result.err, r.err);
    // A refused map must leave no input.txt behind, not even an empty one, as the next --init
    // would then stop and ask for --force.
    EXPECT_FALSE(dir.exists("input.txt"));
  }
}

}  // namespace
}  // namespace tjmap::testing
