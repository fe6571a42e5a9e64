// tjmap-check on what real maps bring: a map of any name through --link, a map
// of one HEX row, the phases of a header with their classes and the warning for
// those the page's cubic key colours wrongly, and the points not indexed.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "support/temp_dir.hpp"
#include "support/tool_run.hpp"

namespace tjmap::testing {
namespace {

namespace fs = std::filesystem;

tool_result check(const temp_dir& dir, std::vector<std::string> args = {}) {
  return run_tool(dir.path(), {{}, std::move(args)}, TJMAP_CHECK_BINARY);
}

std::string real_ang(const char* name) {
  return read_file(fs::path(TJMAP_REAL_ANG_DIR) / name);
}

TEST(init_link, makes_the_name_tjmap_reads_and_the_run_goes_through) {
  temp_dir dir;
  dir.write("maps/Test 1.ang", real_ang("Test_1.ang"));
  dir.write("Test 1_001.txt", "# no segment\n");
  const tool_result init = check(dir, {"--init", "maps/Test 1.ang", "--link"});
  ASSERT_EQ(init.exit_status, 0) << init.err;
  EXPECT_EQ(init.out.substr(0, init.out.find('\n')),
            "maps/Test 1.ang: note: linked Test 1_001.ang to it, as tjmap names its maps");
  EXPECT_EQ(fs::read_symlink(dir / "Test 1_001.ang"), fs::path("maps/Test 1.ang"));
  EXPECT_EQ(dir.read("input.txt").substr(0, 9), "'Test 1' ");
  // The check and tjmap take the link as any map of the series.
  const tool_result checked = check(dir);
  EXPECT_EQ(checked.exit_status, 0) << checked.out;
  const tool_result tjmap = run_tool(dir.path());
  EXPECT_EQ(tjmap.exit_status, 0) << tjmap.err;
  EXPECT_TRUE(dir.exists("map_Test 1_001.ps"));
  // Again with --force: the link is there already and stays.
  EXPECT_EQ(check(dir, {"--init", "maps/Test 1.ang", "--link", "--force"}).exit_status, 0);
  // A file of that name that is no such link is left alone.
  dir.write("maps/other.ang", real_ang("Test_1.ang"));
  dir.write("other_001.ang", "mine\n");
  const tool_result clash = check(dir, {"--init", "maps/other.ang", "--link", "--force"});
  EXPECT_EQ(clash.exit_status, 1);
  EXPECT_EQ(clash.err,
            "tjmap-check: error: other_001.ang exists and is not a link to maps/other.ang; remove "
            "it or rename the map\n");
  EXPECT_EQ(dir.read("other_001.ang"), "mine\n");
  const tool_result absent = check(dir, {"--init", "gone.ang", "--link"});
  EXPECT_EQ(absent.exit_status, 1);
  EXPECT_EQ(absent.err, "tjmap-check: error: gone.ang: no such map file\n");
  EXPECT_FALSE(dir.exists("gone_001.ang"));
  EXPECT_EQ(check(dir, {"--link"}).exit_status, 3);  // --link goes with --init
}

// --init and the check agree on every grid --init accepts: a map of one row
// under a HexGrid header is read as a HEX grid's odd row, its last point dropped.
TEST(init_grid, the_check_agrees_with_init_on_one_hex_row_and_others) {
  struct grid_case {
    const char* what;
    const char* header;
    int rows, points_per_row;
  };
  const grid_case cases[] = {
      {"one HEX row", "# GRID: HexGrid\n# NCOLS_ODD: 28\n# NCOLS_EVEN: 27\n# NROWS: 1\n", 1, 28},
      {"one SQR row", "# GRID: SqrGrid\n# NCOLS_ODD: 28\n# NCOLS_EVEN: 28\n# NROWS: 1\n", 1, 28},
      {"one row, no header", "", 1, 5},
      {"two SQR rows", "# GRID: SqrGrid\n", 2, 6},
  };
  for (const grid_case& c : cases) {
    SCOPED_TRACE(c.what);
    temp_dir dir;
    std::string map = c.header;
    for (int j = 0; j < c.rows; ++j) {
      for (int k = 0; k < c.points_per_row; ++k) {
        map += "0.5 0.6 0.7 " + std::to_string(k) + " " + std::to_string(j) + " 50 0.8 1\n";
      }
    }
    dir.write("row_001.ang", map);
    dir.write("row_001.txt", "# no segment\n");
    const tool_result init = check(dir, {"--init", "row_001.ang", "--plain"});
    ASSERT_EQ(init.exit_status, 0) << init.err;
    const tool_result checked = check(dir);
    EXPECT_EQ(checked.exit_status, 0) << dir.read("input.txt") << checked.out;
  }
}

// Two phases, ferrite and titanium, with a phase column; points not indexed by
// their angles, by CI and by phase index.
std::string two_phase_map() {
  std::string map =
      "# Phase 1\n# MaterialName  \tFerrite\n# Formula \tFe\n# Symmetry              43\n"
      "# Phase 2\n# MaterialName  \tTitanium\n# Formula \tTi\n# Symmetry              62\n"
      "# LatticeConstants      2.950 2.950 4.680  90.000  90.000 120.000\n"
      "# Phase 3\n# MaterialName  \tMystery\n# Symmetry              99\n"
      "# GRID: SqrGrid\n# XSTEP: 1.0\n# YSTEP: 1.0\n# NCOLS_ODD: 10\n# NCOLS_EVEN: 10\n"
      "# NROWS: 2\n";
  for (int j = 0; j < 2; ++j) {
    for (int k = 0; k < 10; ++k) {
      const int i = 10 * j + k;
      std::string angles = std::to_string(0.1 * i) + " 0.5 0.7";
      std::string ci = "0.8";
      std::string phase = k < 6 ? "1" : "2";
      if (i == 3) angles = "12.56637 12.56637 12.56637";
      if (i == 4) angles = "0 12.56637 12.56637";
      if (i == 5) ci = "-1";
      if (i == 16) phase = "-1";
      map += angles + " " + std::to_string(k) + " " + std::to_string(j) + " 60 " + ci + " " +
             phase + " 0 1.2\n";
    }
  }
  return map;
}

TEST(check_phases, lists_the_classes_and_warns_of_the_cubic_key) {
  temp_dir dir;
  dir.write("duplex_001.ang", two_phase_map());
  dir.write("duplex_001.txt", "# no segment\n");
  ASSERT_EQ(check(dir, {"--init", "duplex_001.ang"}).exit_status, 0);
  const tool_result r = check(dir);
  EXPECT_EQ(r.exit_status, 2);
  EXPECT_EQ(r.out,
            "duplex_001.ang: note: 4 of 20 points (20.0%) are not indexed: 2 marked by their "
            "angles (beyond a full turn, as 4 pi), 1 by a phase index below 0, 1 by a CI below "
            "0; tjmap draws them like any other (give them the angles 0 0 0 to leave them off the "
            "page), tjmap-figure and tjmap-junctions leave them out\n"
            "duplex_001.ang: warning: the page colours every point with the cubic key; "
            "tjmap-figure colours phase 2 Titanium with the hexagonal key\n"
            "duplex_001.ang: note: phase 3 Mystery has the symmetry code 99, which names no Laue "
            "class: tjmap-figure colours it with the cubic key\n"
            "duplex_001.ang: note: phases 1 Ferrite (m-3m cubic): 9 points, 2 Titanium (6/mmm "
            "hexagonal): 7 points, 3 Mystery (symmetry unknown): 0 points\n"
            "summary: 0 errors, 1 warning, 3 notes (file number 1)\n"
            "tjmap would go through every file number and write 1 page; the page fits A4 and "
            "Letter\n");
}

#ifdef TJMAP_FIGURE_BINARY
// One HEX map, one count: tjmap-check tallies the points tjmap draws (not the
// extra point of each odd row, here all marked), as tjmap-figure counts them, and
// both name the phase indices that no phase of the header has.
TEST(check_phases, the_check_and_the_figure_count_a_hex_map_alike) {
  temp_dir dir;
  std::string map =
      "# Phase 1\n# MaterialName  \tFerrite\n# Symmetry              43\n"
      "# Phase 2\n# MaterialName  \tTitanium\n# Symmetry              62\n"
      "# GRID: HexGrid\n# XSTEP: 1.0\n# YSTEP: 0.866\n# NCOLS_ODD: 4\n# NCOLS_EVEN: 3\n"
      "# NROWS: 4\n";
  for (int j = 0; j < 4; ++j) {
    const bool odd = j % 2 == 0;  // rows 1 and 3
    for (int k = 0; k < (odd ? 4 : 3); ++k) {
      std::string angles = "0.4 0.5 0.7";
      std::string phase = k < 2 ? "1" : "2";
      if (odd && k == 3) angles = "12.56637 12.56637 12.56637";  // read past by tjmap
      if (j == 1 && k == 1) angles = "12.56637 12.56637 12.56637";
      if (j == 2 && k == 0) phase = "7";
      if (j == 3 && k == 2) phase = "0";
      char xy[64];
      std::snprintf(xy, sizeof xy, " %.1f %.3f 60 0.8 ", (odd ? 0.0 : 0.5) + k, 0.866 * j);
      map += angles + xy + phase + " 0 1.2\n";
    }
  }
  dir.write("hex_001.ang", map);
  dir.write("hex_001.txt", "# no segment\n");
  ASSERT_EQ(check(dir, {"--init", "hex_001.ang"}).exit_status, 0);
  const tool_result r = check(dir);
  EXPECT_NE(r.out.find("hex_001.ang: note: 1 of 12 points (8.3%) are not indexed"),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("; 2 indexed points name no phase of the header (phase index 0, 7), which "
                       "tjmap-figure colours with the cubic key"),
            std::string::npos)
      << r.out;
  const tool_result figure =
      run_tool(dir.path(), {{}, {"--format", "png", "--dpi", "72"}}, TJMAP_FIGURE_BINARY);
  ASSERT_EQ(figure.exit_status, 0) << figure.err;
  EXPECT_EQ(figure.out,
            "hex_001.ang: note: 1 of 12 points not indexed, left out (1 by their angles)\n"
            "hex_001.ang: note: 2 indexed points name no phase of the header (phase index 0, 7): "
            "coloured with the cubic key\n"
            "wrote fig_hex_001.png\n");
}
#endif

TEST(check_phases, counts_the_markers_of_a_real_map) {
  temp_dir dir;
  dir.write("ooo_001.ang", real_ang("Out_Of_Order_head.ang"));
  dir.write("ooo_001.txt", "# no segment\n");
  ASSERT_EQ(check(dir, {"--init", "ooo_001.ang"}).exit_status, 0);
  const tool_result r = check(dir);
  EXPECT_NE(r.out.find("ooo_001.ang: note: 458 of 756 points (60.6%) are not indexed: 458 marked "
                       "by their angles"),
            std::string::npos)
      << r.out;
  EXPECT_EQ(r.out.find("phase"), std::string::npos) << r.out;  // one m-3m phase: nothing to say
}

}  // namespace
}  // namespace tjmap::testing
