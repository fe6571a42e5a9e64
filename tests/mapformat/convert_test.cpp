// tjmap-check --convert end to end: the .ang written from a channel text map,
// byte for byte; nothing written for a bad map or over an existing file.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support/temp_dir.hpp"
#include "support/tool_run.hpp"

namespace tjmap::testing {
namespace {

// Runs the built command-line tools in a temporary directory and compares exit status, both output
// streams and the files left behind. Nearly all the tests start from one small channel text map,
// map_2x2, written under different names or cut short. The conversion tests go through convert(),
// while the --init tests and the last one call run_tool directly, the last without naming a binary
// so that tjmap itself runs. Messages are mostly compared whole, so a change of wording in a tool
// has to be made here too.
const std::string check_binary = TJMAP_CHECK_BINARY;

// Puts --convert before the given arguments, so a test lists just the map and its further options.
// args is taken by value because it is changed here.
tool_result convert(const temp_dir& dir, std::vector<std::string> args) {
  args.insert(args.begin(), "--convert");
  return run_tool(dir.path(), run_options{{}, args, 0}, check_binary);
}

// Four points, X running fastest, with CR LF line ends. The second point has phase 0 and comes out
// as phase -1 in the .ang; its BC of 12 is still written as IQ. Laue group 9 comes out as symmetry
// 62.
const std::string map_2x2 =
    "Channel Text File\r\nJobMode\tGrid\r\nXCells\t2\r\nYCells\t2\r\nXStep\t2\r\nYStep\t2\r\n"
    "Phases\t1\r\n2.95;2.95;4.68\t90;90;120\tTitanium\t9\t194\r\n"
    "Phase\tX\tY\tBands\tError\tEuler1\tEuler2\tEuler3\tMAD\tBC\tBS\r\n"
    "1\t0\t0\t8\t0\t90\t45\t180\t0.3\t150\t90\r\n"
    "0\t2\t0\t0\t3\t0\t0\t0\t0\t12\t0\r\n"
    "1\t0\t2\t8\t0\t0\t90\t360\t0.3\t151\t90\r\n"
    "1\t2\t2\t8\t0\t10\t20\t30\t0.3\t152\t90\r\n";

TEST(Convert, ChannelTextGivesTheAngTjmapReads) {
  const temp_dir dir;
  dir.write("ti.ctf", map_2x2);
  const tool_result r = convert(dir, {"ti.ctf"});
  EXPECT_EQ(r.exit_status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out, "wrote ti.ang: channel text map, SQR 2 x 2, step 2 x 2, 1 phase, radians\n");
  // 90, 45, 180, 360, 10, 20, 30 degrees as tjmap turns degrees into radians,
  // each written so that it reads back as the same float.
  EXPECT_EQ(dir.read("ti.ang"),
            "# Converted from the channel text map ti.ctf\n"
            "# Frames: Euler angles (Bunge, degrees in the file) from the sample frame CS0 as "
            "the acquisition set it (x right, y down the map); crystal frame z along c, x along "
            "a* (hexagonal: x along a*, not a); read as written, nothing turned\n"
            "# IQ from: BC\n"
            "#\n"
            "# Phase 1\n"
            "# MaterialName  Titanium\n"
            "# Formula       \n"
            "# Symmetry      62\n"
            "# LatticeConstants 2.95 2.95 4.68 90 90 120\n"
            "#\n"
            "# GRID: SqrGrid\n"
            "# XSTEP: 2\n"
            "# YSTEP: 2\n"
            "# NCOLS_ODD: 2\n"
            "# NCOLS_EVEN: 2\n"
            "# NROWS: 2\n"
            "# COLUMN_COUNT: 7\n"
            "# COLUMN_HEADERS: phi1, PHI, phi2, x, y, IQ, Phase index\n"
            "#\n"
            "1.5707964 0.7853982 3.1415927 0 0 150 1\n"
            "0 0 0 2 0 12 -1\n"
            "0 1.5707964 6.2831855 0 2 151 1\n"
            "0.17453292 0.34906584 0.5235988 2 2 152 1\n");
  // The .part name must be gone after a successful run, leaving just the finished file.
  EXPECT_FALSE(dir.exists("ti.ang.part"));
}

TEST(Convert, BadMapWritesNothingAndExistingAngStays) {
  const temp_dir dir;
  // rfind finds the start of the last point's line, so the cut leaves three whole lines of the
  // four that 2 x 2 cells need.
  dir.write("short.ctf", map_2x2.substr(0, map_2x2.rfind("1\t2\t2")));
  tool_result r = convert(dir, {"short.ctf"});
  EXPECT_EQ(r.exit_status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err,
            "tjmap-check: error: short.ctf: the map ends after 3 of its XCells x YCells = 2 x 2 = "
            "4 points\n");
  EXPECT_FALSE(dir.exists("short.ang"));
  EXPECT_FALSE(dir.exists("short.ang.part"));

  dir.write("ti.ctf", map_2x2);
  // Known content, so that the refused run can be shown to have left the file as it was.
  dir.write("ti.ang", "before\n");
  r = convert(dir, {"ti.ctf"});
  EXPECT_EQ(r.exit_status, 1);
  EXPECT_EQ(r.err, "tjmap-check: error: ti.ang exists; --force replaces it\n");
  EXPECT_EQ(dir.read("ti.ang"), "before\n");
  // ti.ang still exists here, but the result goes to the name given with --output.
  r = convert(dir, {"ti.ctf", "--force", "--output", "out.ang"});
  EXPECT_EQ(r.exit_status, 0) << r.err;
  EXPECT_TRUE(dir.exists("out.ang"));

  // A file whose content is already .ang is refused as input, with a message of its own.
  dir.write("plain.ang", "# Phase 1\n0 0 0 0 0\n");
  r = convert(dir, {"plain.ang"});
  EXPECT_EQ(r.exit_status, 1);
  EXPECT_NE(r.err.find("an .ang map already"), std::string::npos) << r.err;
}

TEST(Init, ChannelTextSeriesKeepsItsSuffix) {
  const temp_dir dir;
  dir.write("ti_001.ctf", map_2x2);
  dir.write("ti_002.ctf", map_2x2);
  // There is no ti_001.txt in the directory, which brings the second note. Both notes are expected
  // on standard output, and standard error stays empty.
  const tool_result r =
      run_tool(dir.path(), run_options{{}, {"--init", "ti_001.ctf", "--plain"}, 0}, check_binary);
  EXPECT_EQ(r.exit_status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out,
            "ti_001.ctf: note: tjmap-junctions and tjmap-figure read these maps as they are; "
            "tjmap's page reads .ang maps: tjmap-check --convert writes one from each\n"
            "ti_001.ctf: note: no segment file ti_001.txt found: tjmap would create it empty and "
            "draw no segments; name the segment files' stem here\n"
            "wrote input.txt: ti_001.ctf to ti_002.ctf, SQR 2 x 2, radians, scale 0.5; check the "
            "run with tjmap-check\n");
  const std::string input = dir.read("input.txt");
  // Only the first line is compared: the stem is the map's name without its number, and the series
  // runs to the last numbered file, 002.
  EXPECT_EQ(input.substr(0, input.find('\n')),
            "ti             ang_stem: maps ti_001.ctf to ti_002.ctf");
  // The newline in front ties the match to the start of a line, so a value such as 12 could not
  // pass for 2.
  EXPECT_NE(input.find("\n2              n_rows: rows in the data\n"), std::string::npos) << input;
  EXPECT_NE(
      input.find("\n1              in_radians: 1 = radians: the map's reader gives radians\n"),
      std::string::npos)
      << input;
}

TEST(Init, MapOfOneFormatNamedAsAnother) {
  const temp_dir dir;
  dir.write("ti_001.ang", map_2x2);
  const tool_result r =
      run_tool(dir.path(), run_options{{}, {"--init", "ti_001.ang"}, 0}, check_binary);
  EXPECT_EQ(r.exit_status, 1);
  EXPECT_EQ(r.err,
            "tjmap-check: error: ti_001.ang: a channel text (.ctf) map, not .ang: tjmap draws .ang "
            "maps only; tjmap-junctions and tjmap-figure read it as it is, and tjmap-check "
            "--convert ti_001.ang writes its .ang (header and phases kept)\n");
  // The refused run must not leave an input.txt behind that names a map tjmap cannot draw.
  EXPECT_FALSE(dir.exists("input.txt"));
  // Named without a file number: --link names the link with the map's own suffix.
  dir.write("scan.ctf", map_2x2);
  const tool_result linked =
      run_tool(dir.path(), run_options{{}, {"--init", "scan.ctf", "--link"}, 0}, check_binary);
  EXPECT_EQ(linked.exit_status, 0) << linked.err;
  // is_symlink looks at the link itself and does not follow it, so a plain copy of the map under
  // this name would fail.
  EXPECT_TRUE(std::filesystem::is_symlink(dir / "scan_001.ctf"));
}

TEST(Tjmap, NamesTheConversionForAMapOfAnotherFormat) {
  const temp_dir dir;
  dir.write("ti_001.ang", map_2x2);
  dir.write("ti_001.txt", "");
  dir.write("input.txt", "ti\n0\nti\n1\n1\n1\n2\n2\n2\n2\n2\n100\n100\n1\n1\n0\n");
  const tool_result r = run_tool(dir.path());
  EXPECT_EQ(r.exit_status, 1);
  EXPECT_EQ(r.err,
            "tjmap: error: ti_001.ang:1: expected a number in a map point (5 numbers), found "
            "\"Channel\"; a channel text (.ctf) map, not .ang: tjmap draws .ang maps only; "
            "tjmap-junctions and tjmap-figure read it as it is, and tjmap-check --convert "
            "ti_001.ang writes its .ang (header and phases kept)\n");
}

}  // namespace
}  // namespace tjmap::testing
