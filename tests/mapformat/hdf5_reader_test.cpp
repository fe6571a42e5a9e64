// The HDF5 readers on files written here through the library's C API (Oxford
// slices, EDAX scans, and each kind of bad input), and on the real EDAX map.
#include <gtest/gtest.h>
#include <hdf5.h>

#include <filesystem>
#include <string>
#include <vector>

#include "h5_writer.hpp"
#include "mapformat/map_reader.hpp"
#include "support/temp_dir.hpp"
#include "support/tool_run.hpp"
#include "textin/io_error.hpp"

namespace tjmap::mapformat {
namespace {

// What an Oxford slice holds; the tests break one piece at a time.
struct oxford_slice {
  int cols = 3, rows = 2;
  // One value per point, row by row: 1 and 2 name the header's phases, 0 is a point not indexed. A
  // test that changes `cols` or `rows` must resize this too.
  std::vector<double> phase = {1, 0, 2, 1, 1, 2};
  hid_t phase_type = H5T_STD_U8LE;
  bool phase_as_text = false;
  bool with_euler = true;
  // Laue group of phase 2; the reader turns 9 into symmetry code 62 and rejects 0.
  std::int32_t laue2 = 9;
  double offset = 0;  // added to the angles, to tell slices apart
};

// Writes one slice: a header with two phases, then the point data. Number types, byte orders and
// string kinds are mixed, so the reader has to convert them to its own types.
void write_oxford(h5_writer& w, const std::string& slice, const oxford_slice& s) {
  const std::string h = slice + "/EBSD/Header/";
  const std::string d = slice + "/EBSD/Data/";
  w.numbers(h + "X Cells", H5T_STD_I32LE, {static_cast<double>(s.cols)});
  w.numbers(h + "Y Cells", H5T_STD_I32BE, {static_cast<double>(s.rows)});  // big-endian
  w.numbers(h + "X Step", H5T_IEEE_F64LE, {0.25});
  w.numbers(h + "Y Step", H5T_IEEE_F32LE, {0.25});
  w.text(h + "Phases/1/Phase Name", "Iron bcc", true);
  w.numbers(h + "Phases/1/Lattice Dimensions", H5T_IEEE_F32LE, {2.87, 2.87, 2.87});
  w.numbers(h + "Phases/1/Lattice Angles", H5T_IEEE_F32LE, {1.5707964, 1.5707964, 1.5707964});
  w.numbers(h + "Phases/1/Laue Group", H5T_STD_I32LE, {11});
  w.text(h + "Phases/2/Phase Name", "Titanium", false);
  w.numbers(h + "Phases/2/Lattice Dimensions", H5T_IEEE_F32LE, {2.95, 2.95, 4.68});
  // In radians: 1.5707964 is 90 degrees and 2.0943952 is 120, the hexagonal cell's third angle.
  w.numbers(h + "Phases/2/Lattice Angles", H5T_IEEE_F32LE, {1.5707964, 1.5707964, 2.0943952});
  w.numbers(h + "Phases/2/Laue Group", H5T_STD_I32LE, {static_cast<double>(s.laue2)});
  // Taken from the cell counts and not from `phase`, so a shortened `phase` leaves the other
  // datasets at full length.
  const auto n = static_cast<std::size_t>(s.cols * s.rows);
  if (s.phase_as_text) {
    w.text(d + "Phase", "1", true);
  } else {
    w.numbers(d + "Phase", s.phase_type, s.phase);
  }
  std::vector<double> euler, x, y, bc;
  for (std::size_t i = 0; i < n; ++i) {
    // Each angle tells its point and its place: the fifth point (i = 4) gets 0.4, 1.4 and 2.4,
    // plus the offset.
    for (int k = 0; k < 3; ++k) euler.push_back(0.1 * static_cast<double>(i) + k + s.offset);
    x.push_back(0.25 * static_cast<double>(i % static_cast<std::size_t>(s.cols)));
    // Column and row come from i: with 3 columns, i = 4 is column 1 of row 1, so x and y are both
    // 0.25.
    y.push_back(0.25 * static_cast<double>(i / static_cast<std::size_t>(s.cols)));
    bc.push_back(static_cast<double>(100 + i));
  }
  if (s.with_euler) w.numbers(d + "Euler", H5T_IEEE_F32LE, euler, {n, 3});
  w.numbers(d + "X", H5T_IEEE_F32LE, x);
  w.numbers(d + "Y", H5T_IEEE_F32LE, y);
  w.numbers(d + "Band Contrast", H5T_STD_U8LE, bc);
}

// Reads until a call gives no more points, keeping the blocks apart: 6 points read with a limit of
// 4 give blocks of 4 and 2.
std::vector<map_block> read_all(map_reader& in, std::size_t most) {
  std::vector<map_block> blocks;
  map_block b;
  while (in.read(b, most) > 0) blocks.push_back(b);
  return blocks;
}

TEST(Hdf5Reader, OxfordSlicesAreASeriesOfMaps) {
  const testing::temp_dir dir;
  const std::string path = (dir / "m.h5oina").string();
  {
    h5_writer w(path);
    write_oxford(w, "1", {});
    oxford_slice second;
    second.offset = 1;
    write_oxford(w, "2", second);
    w.group("Manufacturer");  // not a slice
  }
  EXPECT_EQ(detect_map_format(path), map_format::hdf5);
  EXPECT_EQ(map_slices(path), 2);
  for (int s = 1; s <= 2; ++s) {
    SCOPED_TRACE("slice " + std::to_string(s));
    const auto in = open_map(path, s);
    const map_header& h = in->header();
    EXPECT_EQ(h.format, "Oxford HDF5");
    EXPECT_EQ(h.n_cols, 3);
    EXPECT_EQ(h.n_rows, 2);
    EXPECT_EQ(h.x_step, 0.25f);
    ASSERT_EQ(h.phases.size(), 2u);
    EXPECT_EQ(h.phases[0].name, "Iron bcc");
    EXPECT_EQ(h.phases[1].name, "Titanium");  // fixed length, NUL padded
    EXPECT_EQ(h.phases[1].symmetry_code, 62);
    EXPECT_NEAR(h.phases[1].lattice[5], 120.0f, 1e-4f);  // radians in the file
    EXPECT_EQ(h.phases[1].lattice[2], 4.68f);
    EXPECT_EQ(h.iq_source, "Band Contrast");
    // A limit below the 6 points makes the reader carry on from inside the map; blocks[1] starts
    // at point 5.
    const std::vector<map_block> blocks = read_all(*in, 4);
    ASSERT_EQ(blocks.size(), 2u);
    const map_block& b = blocks[1];
    ASSERT_EQ(b.size(), 2u);
    // Point 5: angles 0.4, 1.4, 2.4 (plus the slice's offset) as float32.
    EXPECT_EQ(b.phi1[0], static_cast<float>(0.4 + (s - 1)));
    EXPECT_EQ(b.PHI[0], static_cast<float>(1.4 + (s - 1)));
    EXPECT_EQ(b.phi2[0], static_cast<float>(2.4 + (s - 1)));
    EXPECT_EQ(b.x[0], 0.25f);
    EXPECT_EQ(b.y[0], 0.25f);
    EXPECT_EQ(b.iq[0], 104.0f);
    EXPECT_EQ(b.phase[1], 2);
    EXPECT_EQ(blocks[0].phase[1], -1);  // phase 0: not indexed
  }
  EXPECT_THROW(open_map(path, 3), io_error);
}

struct bad_h5 {
  const char* name;
  oxford_slice slice;
  const char* problem;
};

// GoogleTest finds this by argument type and prints the case's name; otherwise it would dump the
// struct's bytes.
void PrintTo(const bad_h5& c, std::ostream* os) {
  *os << c.name;
}

class Hdf5Errors : public ::testing::TestWithParam<bad_h5> {};

TEST_P(Hdf5Errors, NameTheFileAndTheProblem) {
  const testing::temp_dir dir;
  const std::string path = (dir / "bad.h5oina").string();
  {
    h5_writer w(path);
    write_oxford(w, "1", GetParam().slice);
  }
  try {
    const auto in = open_map(path);
    // A problem may show on opening or only once points are read, so both calls stand in the try
    // block. FAIL() is reached when neither throws.
    read_all(*in, 100);
    FAIL() << "no error";
  } catch (const io_error& e) {
    EXPECT_EQ(e.file(), path);
    EXPECT_NE(e.problem().find(GetParam().problem), std::string::npos) << e.problem();
  }
}

// Gives a default slice with one change made. The plain function pointer accepts only lambdas
// without captures, which is all the cases below need.
oxford_slice with(void (*change)(oxford_slice&)) {
  oxford_slice s;
  change(s);
  return s;
}

// The messages count points from 1, so phase[3] is map point 4. Each case's `name` also ends the
// test's name, so it must be unique and hold no blanks or punctuation.
INSTANTIATE_TEST_SUITE_P(
    Oxford, Hdf5Errors,
    ::testing::Values(bad_h5{"MissingEuler", with([](oxford_slice& s) { s.with_euler = false; }),
                             "the mandatory dataset \"1/EBSD/Data/Euler\" is missing"},
                      bad_h5{"ShortPhase", with([](oxford_slice& s) { s.phase.pop_back(); }),
                             "dataset \"1/EBSD/Data/Phase\" is 5 where 6 values are due"},
                      bad_h5{"PhaseAsText", with([](oxford_slice& s) { s.phase_as_text = true; }),
                             "dataset \"1/EBSD/Data/Phase\" holds text where numbers are due"},
                      bad_h5{"PhaseOfNoPhase", with([](oxford_slice& s) { s.phase[3] = 7; }),
                             "map point 4 has phase 7, which names no phase of the header"},
                      bad_h5{"PhaseTooLargeForItsType", with([](oxford_slice& s) {
                               // The default 8-bit type cannot hold 1e12, so the dataset is stored
                               // as doubles. The large value is at the third point, yet the
                               // expected message names point 1.
                               s.phase_type = H5T_IEEE_F64LE;
                               s.phase[2] = 1e12;
                             }),
                             "reading dataset \"1/EBSD/Data/Phase\" failed at point 1"},
                      bad_h5{"UnknownLaueGroup", with([](oxford_slice& s) { s.laue2 = 0; }),
                             "phase 2 (Titanium): Laue group 0 is unknown"}),
    [](const ::testing::TestParamInfo<bad_h5>& p) { return std::string(p.param.name); });

TEST(Hdf5Reader, TruncatedFileIsAnError) {
  const testing::temp_dir dir;
  const std::string path = (dir / "cut.h5oina").string();
  {
    h5_writer w(path);
    write_oxford(w, "1", {});
  }
  const auto size = std::filesystem::file_size(path);
  // Cuts at half the file, at 600 and at 10 bytes. std::uintmax_t is spelled out because the list
  // needs one element type, that of file_size().
  for (const auto keep : {size / 2, std::uintmax_t{600}, std::uintmax_t{10}}) {
    SCOPED_TRACE("kept " + std::to_string(keep) + " of " + std::to_string(size) + " bytes");
    // The round before left a shortened copy, so each round starts again from the whole file.
    std::filesystem::copy_file(path, dir / "t.h5oina",
                               std::filesystem::copy_options::overwrite_existing);
    std::filesystem::resize_file(dir / "t.h5oina", keep);
    try {
      const auto in = open_map((dir / "t.h5oina").string());
      read_all(*in, 100);
      FAIL() << "no error";
    } catch (const io_error& e) {
      EXPECT_EQ(e.file(), (dir / "t.h5oina").string());
      EXPECT_FALSE(e.problem().empty());
    }
  }
}

TEST(Hdf5Reader, NoMapGroupIsAnError) {
  const testing::temp_dir dir;
  const std::string path = (dir / "empty.h5").string();
  {
    h5_writer w(path);
    // A valid HDF5 file with groups but no EBSD data: the library can open it, so the reader
    // itself has to notice that no map is there.
    w.group("Scan 1/Other");
  }
  try {
    open_map(path);
    FAIL() << "no error";
  } catch (const io_error& e) {
    EXPECT_NE(e.problem().find("holds no map"), std::string::npos) << e.problem();
  }
}

TEST(Hdf5Convert, SlicesBecomeASeriesOfAngMaps) {
  const testing::temp_dir dir;
  {
    h5_writer w((dir / "stack.h5oina").string());
    write_oxford(w, "1", {});
    oxford_slice second;
    second.offset = 1;
    write_oxford(w, "2", second);
  }
  // The tool runs in the temporary directory, where it finds stack.h5oina by its relative name and
  // leaves the .ang files read below.
  const testing::tool_result r = testing::run_tool(
      dir.path(), testing::run_options{{}, {"--convert", "stack.h5oina"}, 0}, TJMAP_CHECK_BINARY);
  EXPECT_EQ(r.exit_status, 0) << r.err;
  // The grid is given as rows x columns: 2 x 3 for slices of 3 columns and 2 rows.
  EXPECT_EQ(r.out,
            "wrote stack_001.ang: Oxford HDF5 map 1 of 2, SQR 2 x 3, step 0.25 x 0.25, 2 phases, "
            "radians\n"
            "wrote stack_002.ang: Oxford HDF5 map 2 of 2, SQR 2 x 3, step 0.25 x 0.25, 2 phases, "
            "radians\n");
  const std::string first = dir.read("stack_001.ang");
  // Laue group 9 has become symmetry 62, and the formula, which write_oxford() does not write,
  // stays blank.
  EXPECT_NE(
      first.find("# Phase 2\n# MaterialName  Titanium\n# Formula       \n# Symmetry      62\n"),
      std::string::npos)
      << first;
  // Point 5 of each slice: its float32 angles, written to read back the same.
  const auto line_5 = [](const std::string& text) {
    std::size_t at = text.rfind("\n#") + 1;  // the last header line
    // Each step goes just past the next newline: the first lands on point 1, the fifth on point 5.
    for (int k = 0; k < 5; ++k) at = text.find('\n', at) + 1;
    return text.substr(at, text.find('\n', at) - at);
  };
  // The fields are the three angles, x, y, the band contrast 104 and the phase; no CI column
  // stands between the last two.
  EXPECT_EQ(line_5(first), "0.4 1.4 2.4 0.25 0.25 104 1");
  EXPECT_EQ(line_5(dir.read("stack_002.ang")), "1.4 2.4 3.4 0.25 0.25 104 1");
  // init on such a file points to the conversion.
  const testing::tool_result init = testing::run_tool(
      dir.path(), testing::run_options{{}, {"--init", "stack.h5oina", "--link"}, 0},
      TJMAP_CHECK_BINARY);
  EXPECT_EQ(init.exit_status, 1);
  EXPECT_NE(init.err.find("holds several maps; tjmap-check --convert"), std::string::npos)
      << init.err;
}

TEST(Hdf5Reader, RealEdaxMap) {
  const std::filesystem::path path =
      std::filesystem::path(TJMAP_REAL_MAP_DIR) / "real-h5" / "edax_3x3.h5";
  if (!std::filesystem::exists(path)) GTEST_SKIP() << path << " is missing";
  ASSERT_EQ(map_slices(path.string()), 1);
  const auto in = open_map(path.string());
  const map_header& h = in->header();
  EXPECT_EQ(h.format, "EDAX HDF5");
  EXPECT_EQ(h.n_cols, 3);
  EXPECT_EQ(h.n_rows, 3);
  EXPECT_EQ(h.x_step, 1.5f);
  ASSERT_EQ(h.phases.size(), 1u);
  EXPECT_EQ(h.phases[0].name, "Nickel");
  EXPECT_EQ(h.phases[0].formula, "Ni");
  EXPECT_EQ(h.phases[0].symmetry_code, 43);  // stored big-endian
  EXPECT_EQ(h.phases[0].laue, orient::laue_class::cubic_high);
  EXPECT_EQ(h.phases[0].lattice[0], 3.56f);
  EXPECT_EQ(h.phases[0].lattice[3], 90.0f);
  EXPECT_TRUE(h.has_ci);
  const std::vector<map_block> blocks = read_all(*in, 100);
  // All 9 points fit under the limit of 100, so a single block is due.
  ASSERT_EQ(blocks.size(), 1u);
  const map_block& b = blocks[0];
  ASSERT_EQ(b.size(), 9u);
  // h5dump: Phi1 3.14 everywhere, CI 0..8, X Position 0 1.5 3 0 1.5 3 ...
  // (and Y Position the same values: the file's own).
  for (std::size_t i = 0; i < 9; ++i) {
    EXPECT_EQ(b.phi1[i], 3.14f);
    EXPECT_EQ(b.ci[i], static_cast<float>(i));
    EXPECT_EQ(b.phase[i], 1);  // 0 in the file: the one phase
  }
  // Index 4 is column 1 of row 1, so x is one step of 1.5; index 5 is the next column, two steps
  // from the start.
  EXPECT_EQ(b.x[4], 1.5f);
  EXPECT_EQ(b.x[5], 3.0f);
}

}  // namespace
}  // namespace tjmap::mapformat
