/*
 * Runs read_ang_header on whole files and compares the ang_header it returns, field by field, with
 * known values. Real maps come from a fixture directory fixed at build time, while made-up headers
 * are written to a temporary directory and read back through the same function. The later checks
 * look up phases in the header with phase_of_index and count the values of single lines. No test
 * depends on another, so they can run in any order.
 */
#include "angheader/ang_header.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/temp_dir.hpp"
#include "textin/file_counts.hpp"
#include "textin/io_error.hpp"

namespace tjmap {
namespace {

std::string real_ang(const char* name) {
  return std::string(TJMAP_REAL_ANG_DIR) + "/" + name;
}

TEST(AngHeader, ReadsEveryPhaseOfTheAllLaueClassesHeader) {
  const ang_header h = read_ang_header(real_ang("AllLaueClasses_header.ang"));
  struct expected_phase {
    std::int32_t number;
    const char* name;
    std::int32_t symmetry;
    float a, c, gamma;
  };
  // Positions and phase numbers run in opposite directions here: entry 0 is number 12 and entry 11
  // is number 1. The loop below compares by position, so these rows must keep the order in which
  // the reader returns the phases.
  const expected_phase expected[] = {
      {12, "triclinic", 1, 9.8f, 5.36f, 100.0f},
      {11, "monoclinic c-setting", 2, 9.8f, 5.36f, 100.0f},
      {10, "monoclinic b-setting", 20, 9.8f, 5.36f, 90.0f},
      {9, "ditetragonal", 42, 3.976f, 4.049f, 90.0f},
      {8, "tetragonal", 4, 3.976f, 4.049f, 90.0f},
      {7, "trigonal", 3, 4.91f, 5.401f, 120.0f},
      {6, "ditrigonal", 32, 4.91f, 5.401f, 120.0f},
      {5, "hexagonal", 6, 4.758f, 12.991f, 120.0f},
      {4, "dihexagonal", 62, 4.0f, 6.531f, 120.0f},
      {3, "orthrohombic", 22, 4.96f, 5.74f, 90.0f},
      {2, "tetrahedral", 23, 4.0f, 4.0f, 90.0f},
      {1, "cubic", 43, 4.0f, 4.0f, 90.0f},
  };
  // Ends the test on a size mismatch, as the loop would otherwise index past the end of
  // `expected`.
  ASSERT_EQ(h.phases.size(), std::size(expected));
  for (std::size_t i = 0; i < h.phases.size(); ++i) {
    SCOPED_TRACE(i);
    const ang_phase& p = h.phases[i];
    EXPECT_EQ(p.number, expected[i].number);
    EXPECT_EQ(p.material_name, expected[i].name);
    EXPECT_EQ(p.formula, "None");
    EXPECT_TRUE(p.has_symmetry);
    EXPECT_EQ(p.symmetry_code, expected[i].symmetry);
    EXPECT_TRUE(p.has_lattice);
    // Lattice entries 0, 2 and 5 are a, c and gamma. EXPECT_FLOAT_EQ allows a few units in the
    // last place, so the decimal conversion need not match the compiler's to the last bit.
    EXPECT_FLOAT_EQ(p.lattice[0], expected[i].a);
    EXPECT_FLOAT_EQ(p.lattice[2], expected[i].c);
    EXPECT_FLOAT_EQ(p.lattice[5], expected[i].gamma);
  }
  // Must stop the test on an empty optional, since the next line dereferences it.
  ASSERT_TRUE(h.grid.has_value());
  EXPECT_EQ(*h.grid, ang_grid::sqr);
  EXPECT_EQ(h.x_step, 1.0f);
  EXPECT_EQ(h.y_step, 1.0f);
  EXPECT_EQ(h.n_cols_odd, 96);
  EXPECT_EQ(h.n_cols_even, 96);
  EXPECT_EQ(h.n_rows, 100);
  EXPECT_TRUE(h.has_column_count);
  EXPECT_TRUE(h.has_column_headers);
  EXPECT_EQ(h.column_count, 10);
  EXPECT_EQ(h.first_line_values, 10);
  const std::vector<std::string> names = {"phi1", "PHI", "phi2",        "x",   "y",
                                          "IQ",   "CI",  "Phase index", "SEM", "Fit"};
  EXPECT_EQ(h.column_names, names);
  // Column numbers count from zero, so they index column_names directly: names[5] is "IQ",
  // names[6] is "CI" and names[7] is "Phase index".
  EXPECT_EQ(h.iq_column, 5);
  EXPECT_EQ(h.ci_column, 6);
  EXPECT_EQ(h.phase_column, 7);
  EXPECT_EQ(h.header_lines, count_header_lines(real_ang("AllLaueClasses_header.ang"),
                                               line_reader::open_mode::existing));
  // The lookup goes by phase number, not by position: number 5 is "hexagonal", whereas the entry
  // at position 5 is number 7, "trigonal".
  ASSERT_NE(phase_of_index(h, 5), nullptr);
  EXPECT_EQ(phase_of_index(h, 5)->material_name, "hexagonal");
  EXPECT_EQ(phase_of_index(h, 0), nullptr);  // several phases: 0 names none
  EXPECT_EQ(phase_of_index(h, 13), nullptr);
}

TEST(AngHeader, TakesTheUsualColumnsOfMapsWithoutColumnKeys) {
  struct real_case {
    const char* file;
    ang_grid grid;
    std::int32_t cols, rows;
  };
  for (const real_case& c : {real_case{"Test_1.ang", ang_grid::sqr, 40, 4},
                             real_case{"HexHeader.ang", ang_grid::hex, 40, 4},
                             real_case{"Out_Of_Order_head.ang", ang_grid::sqr, 189, 201}}) {
    SCOPED_TRACE(c.file);
    const ang_header h = read_ang_header(real_ang(c.file));
    ASSERT_EQ(h.phases.size(), 1u);
    EXPECT_EQ(h.phases[0].number, 1);
    EXPECT_EQ(h.phases[0].symmetry_code, 43);
    EXPECT_EQ(h.phases[0].formula, "Ni");
    // Compares the optional itself with a plain value, so a missing grid fails the check without
    // being dereferenced.
    EXPECT_EQ(h.grid, c.grid);
    EXPECT_EQ(h.n_cols_even, c.cols);
    EXPECT_EQ(h.n_rows, c.rows);
    EXPECT_FALSE(h.has_column_count);
    EXPECT_EQ(h.column_count, 10);
    EXPECT_EQ(h.column_names[7], "Phase index");
    EXPECT_EQ(h.iq_column, 5);
    EXPECT_EQ(h.ci_column, 6);
    EXPECT_EQ(h.phase_column, 7);
    // A single-phase map writes phase index 0 for its one phase.
    ASSERT_NE(phase_of_index(h, 0), nullptr);
    EXPECT_EQ(phase_of_index(h, 0)->material_name, "Nickel");
  }
  // A header without a usable grid type leaves the optional empty, yet its other keys, such as the
  // row count, are still taken.
  const ang_header missing = read_ang_header(real_ang("GridMissing.ang"));
  EXPECT_FALSE(missing.grid.has_value());
  EXPECT_EQ(missing.n_rows, 4);
}

// Made-up headers: the columns found for each layout, and the keys that are
// taken or passed over.
TEST(AngHeader, FindsTheColumnsOfEachLayout) {
  // `count` is the expected number of columns and of their names; `iq`, `ci` and `phase` are
  // zero-based columns, with -1 for a column the map lacks.
  struct layout_case {
    const char* what;
    std::string text;
    std::int32_t count;
    int iq, ci, phase;
  };
  const std::string phase = "# Phase 1\n# Symmetry 43\n";
  // Without names, the number of values decides: a sixth value is IQ, a seventh CI, an eighth the
  // phase. Names override these places, so "Phase, CI, IQ" after the five usual columns gives 5, 6
  // and 7. A declared count of 10 over a line of seven values keeps 10 columns, but phase column 7
  // lies beyond the data and becomes -1.
  const std::vector<layout_case> cases = {
      {"five columns", phase + "0 0 0 0 0\n", 5, -1, -1, -1},
      {"six: IQ", phase + "0 0 0 0 0 1\n", 6, 5, -1, -1},
      {"seven: IQ CI", phase + "0 0 0 0 0 1 0.5\n", 7, 5, 6, -1},
      {"eight: IQ CI phase", phase + "0,0,0,0,0,1,0.5,1\n", 8, 5, 6, 7},
      {"twelve", phase + "0 0 0 0 0 1 0.5 1 3 4 5 6\n", 12, 5, 6, 7},
      {"named columns in another order",
       phase + "# COLUMN_COUNT: 8\n# COLUMN_HEADERS: phi1, PHI, phi2, x, y, Phase, CI, IQ\n"
               "0 0 0 0 0 1 0.5 7\n",
       8, 7, 6, 5},
      {"named without CI", phase + "# COLUMN_HEADERS: phi1, PHI, phi2, x, y, IQ\n0 0 0 0 0 1\n", 6,
       5, -1, -1},
      {"count beyond the data lines: the columns they lack are not read",
       phase + "# COLUMN_COUNT: 10\n0 0 0 0 0 1 0.5\n", 10, 5, 6, -1},
      {"no data line", phase, 0, -1, -1, -1},
  };
  for (const layout_case& c : cases) {
    SCOPED_TRACE(c.what);
    testing::temp_dir dir;
    dir.write("m.ang", c.text);
    const ang_header h = read_ang_header((dir / "m.ang").string());
    EXPECT_EQ(h.column_count, c.count);
    EXPECT_EQ(static_cast<std::int32_t>(h.column_names.size()), c.count);
    EXPECT_EQ(h.iq_column, c.iq);
    EXPECT_EQ(h.ci_column, c.ci);
    EXPECT_EQ(h.phase_column, c.phase);
    // The 2 stands for the phase and symmetry lines that start every case; each find comparison
    // adds 1 when its key is present. The case with both column keys thus expects 4.
    EXPECT_EQ(h.header_lines, 2 + (c.text.find("COLUMN_COUNT") != std::string::npos) +
                                  (c.text.find("COLUMN_HEADERS") != std::string::npos));
  }
}

TEST(AngHeader, KeepsTheFirst100BytesOfAHeaderLine) {
  const std::string long_name(150, 'n');
  std::string text = "# Phase 2\n# MaterialName  " + long_name + "\n";
  // Cut inside its 9th name: the 8 whole names before it are kept.
  std::string headers = "# COLUMN_HEADERS: phi1, PHI, phi2, x, y, IQ, CI, Phase index, ";
  while (headers.size() < 95) headers += "S";
  // The loop pads the line to 95 bytes, so just "EM an" still falls within the first 100. The cut
  // comes before the comma that would end the ninth name, and "Fit" is lost with it.
  headers += "EM and so on, Fit";
  text += headers + "\n";
  text += std::string(120, ' ') + "# a mark beyond byte 100 is no header line\n";
  testing::temp_dir d;
  d.write("m.ang", text);
  const ang_header h = read_ang_header((d / "m.ang").string());
  // The phase, material and column lines count. The fourth line has its "#" after 120 blanks, so
  // it ends the header.
  EXPECT_EQ(h.header_lines, 3);
  ASSERT_EQ(h.phases.size(), 1u);
  // "# MaterialName  " takes 16 of the 100 bytes, which leaves 84 letters of the 150.
  EXPECT_EQ(h.phases[0].material_name, std::string(100 - 16, 'n'));
  ASSERT_EQ(h.column_names.size(), 8u);
  EXPECT_EQ(h.column_names[7], "Phase index");
  EXPECT_EQ(h.phase_column, 7);
}

// Each bad line must be dropped alone, without ending the read or spoiling the phase around it.
// Accepted spellings are mixed in: a key with no blank after "#", a colon before the value, and
// surplus text after the six lattice constants.
TEST(AngHeader, PassesOverKeysItCannotTake) {
  testing::temp_dir dir;
  dir.write("m.ang",
            "# Symmetry 62\n"  // before any phase: belongs to none
            "# Phase x\n"      // no number: no phase
            "# Phase 3\n"
            "# Symmetry hexagonal\n"          // not a code
            "# LatticeConstants 1 2 3 4 5\n"  // five of six
            "# Phase 4\n"
            "#Symmetry:62\n"
            "# LatticeConstants 3.2 3.2 5.2 90 90 120 extra\n"
            "# GRID: Triangles\n"
            "# NROWS: many\n"
            "# XSTEP: 0.5\n"
            "1 2 3 4 5\n");
  const ang_header h = read_ang_header((dir / "m.ang").string());
  ASSERT_EQ(h.phases.size(), 2u);
  EXPECT_EQ(h.phases[0].number, 3);
  // Also shows that the code 62 given before the first phase was not carried over to it.
  EXPECT_FALSE(h.phases[0].has_symmetry);
  EXPECT_FALSE(h.phases[0].has_lattice);
  EXPECT_EQ(h.phases[1].number, 4);
  EXPECT_TRUE(h.phases[1].has_symmetry);
  EXPECT_EQ(h.phases[1].symmetry_code, 62);
  EXPECT_TRUE(h.phases[1].has_lattice);
  EXPECT_FLOAT_EQ(h.phases[1].lattice[5], 120.0f);
  EXPECT_FALSE(h.grid.has_value());
  // The unknown grid name is kept as text although no grid type results.
  EXPECT_EQ(h.grid_text, "Triangles");
  EXPECT_FALSE(h.n_rows.has_value());
  EXPECT_EQ(h.x_step, 0.5f);
  EXPECT_FALSE(h.y_step.has_value());
  // Index 0 names a phase when the map has a single one; with two phases it is ambiguous and gives
  // null.
  EXPECT_EQ(phase_of_index(h, 0), nullptr);
}

TEST(AngHeader, FailsOnAFileThatCannotBeRead) {
  testing::temp_dir dir;
  EXPECT_THROW(read_ang_header((dir / "absent.ang").string()), io_error);
  EXPECT_THROW(read_ang_header(dir.path().string()), io_error);  // a directory
  // A reader that opened the file in a creating mode would leave an empty one behind after the
  // failed read.
  EXPECT_FALSE(dir.exists("absent.ang"));
}

// Blanks, tabs, commas and a carriage return all separate values, and a run of them separates
// once. Hence "4 ,5" holds two values and "1,,2" also two, the empty place between the commas not
// being counted.
TEST(AngHeader, CountsTheValuesOfALine) {
  EXPECT_EQ(count_line_values(""), 0);
  EXPECT_EQ(count_line_values("  \t "), 0);
  EXPECT_EQ(count_line_values(" 1 2\t3,4 ,5\r"), 5);
  EXPECT_EQ(count_line_values("1,,2"), 2);
}

}  // namespace
}  // namespace tjmap
