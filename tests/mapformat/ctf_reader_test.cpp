// The channel text reader: the real square map, a non-grid map refused, and
// small files written here for every column order, line end and error.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "mapformat/map_reader.hpp"
#include "orient/orient.hpp"
#include "support/temp_dir.hpp"
#include "textin/io_error.hpp"

namespace tjmap::mapformat {
namespace {

// Tests the channel text reader through open_map, which parses the header, and read_all, which
// then collects the points in blocks. Two real maps are used if they are present; the other inputs
// are built as strings, and the bad ones are made by editing small_ctf in one place. Most of the
// written maps are read both in order and on several threads, and the points and the error text
// must agree exactly. The last tests cover the table of Laue groups and the detection of a format
// from content.
const std::filesystem::path real_dir = TJMAP_REAL_MAP_DIR;

// Converts one angle through dtorad3, with zeros for the other two. The tests compare floats for
// exact equality, so the expected value has to come from this conversion; a constant rounded in
// another way could differ in the last bit.
float radians_of(float degrees) {
  orient::euler_triple r{};
  orient::dtorad3(orient::euler_triple{degrees, 0, 0}, r);
  return r.phi1;
}

// Read in order, and in chunks of a few lines on three threads: the same
// points, the same errors.
const map_read_options in_order{1, 0, 64};
const map_read_options on_threads{3, 0, 64};

// Reads blocks of at most `most` points until read returns 0. Each block is copied out because b
// is used again for the next one. An error thrown by read passes through to the caller, and the
// blocks read so far are lost.
std::vector<map_block> read_all(map_reader& in, std::size_t most = 7) {
  std::vector<map_block> blocks;
  map_block b;
  while (in.read(b, most) > 0) blocks.push_back(b);
  return blocks;
}

// A small map: 3 x 2 cells, two phases, the columns in an order of their own.
std::string small_ctf(const std::string& eol = "\n", const std::string& laue2 = "11") {
  // laue2 is the Laue group of the second phase only; "12" makes a header with an unknown group.
  // The column line puts the angles first and leaves out Bands and Error, so a reader that relied
  // on fixed positions would fail.
  const std::string h = "Channel Text File" + eol + "Prj\tsmall" + eol + "JobMode\tGrid" + eol +
                        "XCells\t3" + eol + "YCells\t2" + eol + "XStep\t0.5" + eol + "YStep\t0.5" +
                        eol + "Euler angles refer to Sample Coordinate system (CS0)!\tMag\t100" +
                        eol + "Phases\t2" + eol + "4.05;4.05;4.05\t90;90;90\tAluminium\t11\t225" +
                        eol + "3.2;3.2;5.2\t90;90;120\tMagnesium\t" + laue2 + "\t194" + eol +
                        "Euler1\tEuler2\tEuler3\tX\tY\tPhase\tMAD\tBC" + eol;
  // Six points, X running fastest: the second has phase 0, and the third and the last have phase
  // 2. BC differs in every line (120, 0, 99, 121, 122, 123), which shows up a point that is lost
  // or out of order.
  return h + "10\t20\t30\t0\t0\t1\t0.3\t120" + eol + "0\t0\t0\t0.5\t0\t0\t0\t0" + eol +
         "350\t90\t45\t1\t0\t2\t0.2\t99" + eol + "10\t20\t30\t0\t0.5\t1\t0.3\t121" + eol +
         "10\t20\t30\t0.5\t0.5\t1\t0.3\t122" + eol + "10\t20\t30\t1\t0.5\t2\t0.3\t123" + eol;
}

TEST(CtfReader, RealSquareMapReadsItsGridPhaseAndAngles) {
  const auto path = real_dir / "real-ctf" / "testdata_sqr.ctf";
  if (!std::filesystem::exists(path)) GTEST_SKIP() << path << " is missing";
  EXPECT_EQ(detect_map_format(path.string()), map_format::ctf);
  const auto in = open_map(path.string());
  const map_header& h = in->header();
  EXPECT_EQ(h.n_cols, 30);
  EXPECT_EQ(h.n_rows, 30);
  EXPECT_EQ(h.x_step, 1.0f);
  ASSERT_EQ(h.phases.size(), 1u);
  EXPECT_EQ(h.phases[0].name, "Glaucophane");
  EXPECT_EQ(h.phases[0].laue, orient::laue_class::monoclinic);
  EXPECT_EQ(h.phases[0].symmetry_code, 20);  // beta 103.67: b unique
  // The lattice holds a, b, c and then alpha, beta, gamma: index 1 is b and index 4 is beta.
  EXPECT_EQ(h.phases[0].lattice[1], 17.74f);
  EXPECT_EQ(h.phases[0].lattice[4], 103.67f);
  // The limit of 1000 is above the 30 x 30 = 900 points, so one block must hold the whole map and
  // an index into it is the point's number.
  const std::vector<map_block> blocks = read_all(*in, 1000);
  ASSERT_EQ(blocks.size(), 1u);
  const map_block& b = blocks[0];
  ASSERT_EQ(b.size(), 900u);
  // First line: 1 1.0000 0.0000 7 0 31.1500 30.4500 6.1300 0 0 (CR LF).
  EXPECT_EQ(b.phase[0], 1);
  EXPECT_EQ(b.x[0], 1.0f);
  EXPECT_EQ(b.y[0], 0.0f);
  EXPECT_EQ(b.phi1[0], radians_of(31.15f));
  EXPECT_EQ(b.PHI[0], radians_of(30.45f));
  EXPECT_EQ(b.phi2[0], radians_of(6.13f));
  // Second point: 32.92 29.77 7.85.
  EXPECT_EQ(b.phi1[1], radians_of(32.92f));
  EXPECT_EQ(b.x[1], 2.0f);
  // Row 2 starts at the 31st line.
  EXPECT_EQ(b.y[30], 1.0f);
}

TEST(CtfReader, InteractiveMapIsRefusedAsNoGrid) {
  const auto path = real_dir / "real-ctf" / "eclogite.ctf";
  if (!std::filesystem::exists(path)) GTEST_SKIP() << path << " is missing";
  try {
    // The refusal must come from the header: no point is read here. FAIL is reached only if
    // open_map returns.
    open_map(path.string());
    FAIL() << "no error";
  } catch (const io_error& e) {
    EXPECT_EQ(e.file(), path.string());
    EXPECT_NE(e.problem().find("JobMode Interactive: the points are not on a grid"),
              std::string::npos)
        << e.problem();
  }
}

TEST(CtfReader, ColumnsInAnyOrderAndEitherLineEnd) {
  for (const std::string eol : {"\n", "\r\n"}) {
    for (const map_read_options& options : {map_read_options{}, on_threads}) {
      SCOPED_TRACE((eol == "\n" ? "LF" : "CR LF") +
                   std::string(options.threads == 3 ? ", on threads" : ", in order"));
      const testing::temp_dir dir;
      dir.write("m.ctf", small_ctf(eol));
      const auto in = open_map((dir / "m.ctf").string(), 1, options);
      const map_header& h = in->header();
      EXPECT_EQ(h.n_cols, 3);
      EXPECT_EQ(h.n_rows, 2);
      EXPECT_EQ(h.y_step, 0.5f);
      ASSERT_EQ(h.phases.size(), 2u);
      EXPECT_EQ(h.phases[0].symmetry_code, 43);
      EXPECT_EQ(h.phases[1].name, "Magnesium");
      EXPECT_EQ(h.phases[1].lattice[5], 120.0f);
      EXPECT_TRUE(h.has_iq);
      EXPECT_EQ(h.iq_source, "BC");
      // The second block starts at the fifth point, so blocks[1] at index 1 is the sixth and last
      // point, with Y 0.5 and BC 123.
      const std::vector<map_block> blocks = read_all(*in, 4);  // blocks of 4 and 2
      ASSERT_EQ(blocks.size(), 2u);
      ASSERT_EQ(blocks[0].size(), 4u);
      ASSERT_EQ(blocks[1].size(), 2u);
      EXPECT_EQ(blocks[0].phi1[0], radians_of(10));
      EXPECT_EQ(blocks[0].PHI[0], radians_of(20));
      EXPECT_EQ(blocks[0].phi2[0], radians_of(30));
      EXPECT_EQ(blocks[0].iq[0], 120.0f);
      EXPECT_EQ(blocks[0].phase[1], -1);  // phase 0: not indexed
      EXPECT_EQ(blocks[0].x[1], 0.5f);
      EXPECT_EQ(blocks[0].phase[2], 2);
      EXPECT_EQ(blocks[0].phi1[2], radians_of(350));
      EXPECT_EQ(blocks[1].y[1], 0.5f);
      EXPECT_EQ(blocks[1].iq[1], 123.0f);
    }
  }
}

TEST(CtfReader, LargeMapOnThreadsGivesThePointsInOrder) {
  const testing::temp_dir dir;
  const auto path = (dir / "big.ctf").string();
  // 60000 points, read in blocks of 4096, make 14 full blocks and a last one of 2656.
  const int cols = 300, rows = 200;
  std::string t = "Channel Text File\nJobMode\tGrid\nXCells\t" + std::to_string(cols) +
                  "\nYCells\t" + std::to_string(rows) +
                  "\nXStep\t1\nYStep\t1\nPhases\t1\n1;1;1\t90;90;90\tA\t11\t225\n"
                  "Phase\tX\tY\tEuler1\tEuler2\tEuler3\tBC\n";
  for (int i = 0; i < cols * rows; ++i) {
    // The values repeat with different periods, so swapped columns or points show up. Point 301,
    // for example, has phase 0, X 1, Y 1, angles 301.25, 121 and 307, and BC 46. A blank line
    // follows every 1000th point and must not count as a point.
    t += std::to_string(i % 7 == 0 ? 0 : 1) + "\t" + std::to_string(i % cols) + "\t" +
         std::to_string(i / cols) + "\t" + std::to_string(i % 360) + ".25\t" +
         std::to_string(i % 180) + "\t" + std::to_string((i * 7) % 360) + "\t" +
         std::to_string(i % 255) + (i % 1000 == 999 ? "\n\n" : "\n");
  }
  dir.write("big.ctf", t);
  // Opens the map anew on each call, so the same function also reads the file after it has been
  // replaced by the bad one.
  const auto read_with = [&](const map_read_options& options) {
    const auto in = open_map(path, 1, options);
    return read_all(*in, 4096);
  };
  const std::vector<map_block> one = read_with(in_order);
  const std::vector<map_block> many = read_with(map_read_options{4, 0, 4096});
  // ASSERT, not EXPECT: the loops below index both results by the sizes of the first, and would
  // run past the end of a shorter second one.
  ASSERT_EQ(one.size(), many.size());
  std::size_t points = 0;
  for (std::size_t b = 0; b < one.size(); ++b) {
    ASSERT_EQ(one[b].size(), many[b].size());
    for (std::size_t i = 0; i < one[b].size(); ++i, ++points) {
      EXPECT_EQ(one[b].phi1[i], many[b].phi1[i]);
      EXPECT_EQ(one[b].phi2[i], many[b].phi2[i]);
      EXPECT_EQ(one[b].x[i], many[b].x[i]);
      EXPECT_EQ(one[b].y[i], many[b].y[i]);
      EXPECT_EQ(one[b].iq[i], many[b].iq[i]);
      EXPECT_EQ(one[b].phase[i], many[b].phase[i]);
    }
  }
  EXPECT_EQ(points, static_cast<std::size_t>(cols * rows));
  EXPECT_EQ(one.back().x.back(), static_cast<float>(cols - 1));
  // A bad line far into the map: both name it by its line.
  const std::size_t at = t.find("\n", t.size() * 3 / 4);
  std::string bad = t;
  // Inserted after a line end, so it forms a line of its own. Its fourth value, "x", falls under
  // Euler1, the fourth column of this map.
  bad.insert(at + 1, "1\t2\t3\tx\t5\t6\t7\n");
  dir.write("big.ctf", bad);
  // A read that throws nothing leaves its string empty, and the checks below then fail.
  std::string errors[2];
  for (int k = 0; k < 2; ++k) {
    try {
      read_with(k == 0 ? in_order : map_read_options{4, 0, 4096});
    } catch (const io_error& e) {
      errors[k] = e.what();
    }
  }
  EXPECT_NE(errors[0].find("\"x\" in column Euler1 is not a number"), std::string::npos)
      << errors[0];
  // The whole text must agree, so a reader on threads has to name the line by its number in the
  // file, not in its chunk.
  EXPECT_EQ(errors[1], errors[0]);
}

TEST(CtfReader, LaueGroupNumbersGiveClassesAndCodes) {
  struct row {
    std::int32_t number;
    float alpha, beta, gamma;
    orient::laue_class cls;
    std::int32_t code;
  };
  // Group 2 appears four times because its code depends on the unique axis, the one whose angle is
  // not 90: beta gives 20, gamma 2 and alpha 21. With all three at 90 the angles do not tell, and
  // the code is 20 as for beta.
  const row rows[] = {
      {1, 80, 85, 95, orient::laue_class::triclinic, 1},
      {2, 90, 103, 90, orient::laue_class::monoclinic, 20},
      {2, 90, 90, 110, orient::laue_class::monoclinic, 2},
      {2, 100, 90, 90, orient::laue_class::monoclinic, 21},
      {2, 90, 90, 90, orient::laue_class::monoclinic, 20},
      {3, 90, 90, 90, orient::laue_class::orthorhombic, 22},
      {4, 90, 90, 90, orient::laue_class::tetragonal_low, 4},
      {5, 90, 90, 90, orient::laue_class::tetragonal_high, 42},
      {6, 90, 90, 120, orient::laue_class::trigonal_low, 3},
      {7, 90, 90, 120, orient::laue_class::trigonal_high, 32},
      {8, 90, 90, 120, orient::laue_class::hexagonal_low, 6},
      {9, 90, 90, 120, orient::laue_class::hexagonal_high, 62},
      {10, 90, 90, 90, orient::laue_class::cubic_low, 23},
      {11, 90, 90, 90, orient::laue_class::cubic_high, 43},
  };
  for (const row& r : rows) {
    SCOPED_TRACE("Laue group " + std::to_string(r.number));
    const float angles[3] = {r.alpha, r.beta, r.gamma};
    std::int32_t code = 0;
    orient::laue_class cls{};
    ASSERT_TRUE(oxford_laue_code(r.number, angles, code, cls));
    EXPECT_EQ(cls, r.cls);
    EXPECT_EQ(code, r.code);
  }
  const float cubic[3] = {90, 90, 90};
  std::int32_t code = 0;
  orient::laue_class cls{};
  // 0 and 12 lie just outside the known groups 1 to 11; the function reports them by returning
  // false.
  EXPECT_FALSE(oxford_laue_code(0, cubic, code, cls));
  EXPECT_FALSE(oxford_laue_code(12, cubic, code, cls));
}

// One malformed map and the error it must give. The name becomes part of the test's name, so it
// has to be unique and made of letters, digits or underscores; the problem is matched as a
// substring.
struct bad_ctf {
  const char* name;
  std::string text;
  const char* problem;  // a part of the error
  bool at_open;         // the header already fails
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name in its messages,
// not the raw bytes of the struct.
void PrintTo(const bad_ctf& c, std::ostream* os) {
  *os << c.name;
}

class CtfErrors : public ::testing::TestWithParam<bad_ctf> {};

TEST_P(CtfErrors, NameTheFileAndTheProblem) {
  const testing::temp_dir dir;
  dir.write("bad.ctf", GetParam().text);
  const std::string path = (dir / "bad.ctf").string();
  std::string first;
  // The order matters: the run in order comes first and sets `first`, with which the error of the
  // run on threads is compared.
  for (const map_read_options& options : {in_order, on_threads}) {
    SCOPED_TRACE(options.threads == 1 ? "in order" : "on threads");
    try {
      const auto in = open_map(path, 1, options);
      // Reached when the header was accepted, which is wrong for a case marked at_open. For the
      // other cases the error has to come from read_all below.
      EXPECT_FALSE(GetParam().at_open) << "the header was accepted";
      read_all(*in);
      FAIL() << "no error";
    } catch (const io_error& e) {
      EXPECT_EQ(e.file(), path);
      EXPECT_NE(e.problem().find(GetParam().problem), std::string::npos) << e.problem();
      if (first.empty()) {
        first = e.what();
      } else {
        EXPECT_EQ(e.what(), first);  // the same line named
      }
    }
  }
}

// Replaces the first match only and returns the text unchanged if there is none; a case whose
// pattern no longer fits small_ctf then fails, as the map reads without an error.
std::string replace(std::string s, const std::string& from, const std::string& to) {
  const std::size_t at = s.find(from);
  if (at != std::string::npos) s.replace(at, from.size(), to);
  return s;
}

// The search starts before the final newline, finds the end of the line before the last and keeps
// it. The text must end in a newline and hold at least two characters.
std::string without_last_line(const std::string& s) {
  return s.substr(0, s.rfind('\n', s.size() - 2) + 1);
}

// Cases marked false have a good header and fail while the points are read. FewerPoints drops one
// of the six lines, hence "after 5"; PhaseNamesNoPhase turns the third point's phase 2 into 3,
// with two phases in the header.
INSTANTIATE_TEST_SUITE_P(
    Ctf, CtfErrors,
    ::testing::Values(
        bad_ctf{"FewerPoints", without_last_line(small_ctf()),
                "the map ends after 5 of its XCells x YCells = 3 x 2 = 6 points", false},
        bad_ctf{"MorePoints", small_ctf() + "1\t2\t3\t4\t5\t1\t0\t0\n",
                "more points than its XCells x YCells", false},
        bad_ctf{"UnknownLaueGroup", small_ctf("\n", "12"),
                "phase 2 (Magnesium): Laue group \"12\" is unknown", true},
        bad_ctf{"LineScan", replace(small_ctf(), "JobMode\tGrid", "JobMode\tLineScan"),
                "JobMode LineScan: the points are not on a grid", true},
        bad_ctf{"NoJobMode", replace(small_ctf(), "JobMode\tGrid\n", ""),
                "JobMode missing: the points are not on a grid", true},
        bad_ctf{"NoEulerColumn", replace(small_ctf(), "Euler3", "E3"),
                "the column line names no column Euler3", true},
        bad_ctf{"TextForANumber", replace(small_ctf(), "350\t90", "35x\t90"),
                "\"35x\" in column Euler1 is not a number", false},
        bad_ctf{"PhaseNamesNoPhase", replace(small_ctf(), "\t2\t0.2", "\t3\t0.2"),
                "phase 3 names no phase of the header (1 to 2", false},
        bad_ctf{"ShortLine", replace(small_ctf(), "350\t90\t45\t1\t0\t2\t0.2\t99", "350\t90\t45"),
                "the line holds 3 values", false},
        bad_ctf{"NoSteps", replace(small_ctf(), "XStep\t0.5\n", ""),
                "lacks XCells, YCells, XStep or YStep", true},
        bad_ctf{"ZeroCells", replace(small_ctf(), "XCells\t3", "XCells\t0"),
                "a map needs at least one of each", true},
        bad_ctf{"BadLattice", replace(small_ctf(), "4.05;4.05;4.05", "4.05;4.05"),
                "phase 1: lattice constants", true},
        bad_ctf{"NoColumnLine", "Channel Text File\nJobMode\tGrid\nXCells\t1\n",
                "the header ends before the column line", true}),
    [](const ::testing::TestParamInfo<bad_ctf>& p) { return std::string(p.param.name); });

TEST(MapFormat, DetectedByContentNotByName) {
  const testing::temp_dir dir;
  dir.write("a.ang", small_ctf());
  dir.write("b.ctf", "# Phase 1\n0 0 0 0 0\n");
  // These eight bytes are the HDF5 file signature; the text after them shows that the start of the
  // file is enough.
  dir.write("c.bin", std::string("\x89HDF\r\n\x1a\n", 8) + "rest");
  EXPECT_EQ(detect_map_format((dir / "a.ang").string()), map_format::ctf);
  EXPECT_EQ(detect_map_format((dir / "b.ctf").string()), map_format::ang);
  EXPECT_EQ(detect_map_format((dir / "c.bin").string()), map_format::hdf5);
  EXPECT_TRUE(other_format_advice((dir / "b.ctf").string()).empty());
  EXPECT_NE(other_format_advice((dir / "a.ang").string()).find("tjmap-check --convert"),
            std::string::npos);
  // Detection knows .ang text, but open_map throws for it, here under a .ctf name.
  EXPECT_THROW(open_map((dir / "b.ctf").string()), io_error);
}

}  // namespace
}  // namespace tjmap::mapformat
