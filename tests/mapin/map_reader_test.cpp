// The orientation map reader: what lands in the map and grain tables, and how
// a bad map file is reported.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "mapin/map_points.hpp"
#include "mapin/orientation_map.hpp"
#include "support/temp_dir.hpp"
#include "textin/io_error.hpp"

namespace tjmap {
namespace {

// The tests write small map texts to a temporary directory, read them with read_orientation_map,
// and compare the map cells and grain numbers with values worked out by hand. The fixture keeps
// the directory, the map and the grain table as members, so a test can inspect them after the
// read, and a read has to come before any look at a cell. Bad files take the same path, with the
// io_error turned into the text after the file name. Two further tests drive map_point_reader
// directly, for records with extra columns.
map_grid grid(std::int32_t grid_type, std::int32_t n_rows, std::int32_t n_cols_even,
              std::int32_t in_radians = 1) {
  run_params p;
  p.grid_type = grid_type;
  p.n_rows = n_rows;
  p.n_cols_even = n_cols_even;
  // Odd HEX rows carry one point more than even ones: 2 even columns give 3 odd columns on a HEX
  // grid and 2 on a square one.
  p.n_cols_odd = n_cols_even + (grid_type == 0 ? 1 : 0);
  p.in_radians = in_radians;
  return map_grid_of(p);
}

constexpr std::int32_t hex = 0;
constexpr std::int32_t sqr = 1;

class map_reader : public ::testing::Test {
 protected:
  // Each call writes the same file name and builds a new map, so cells from an earlier read are
  // gone; grains_ is reused. An io_error passes through to the caller, which is what error_of
  // relies on.
  map_status read(const std::string& content, std::int64_t header_lines, const map_grid& g) {
    dir_.write("scan_001.ang", content);
    map_ = std::make_unique<map_table>(g.n_rows, g.n_cols);
    return read_orientation_map((dir_ / "scan_001.ang").string(), header_lines, g, *map_, grains_);
  }
  // "grain x y" of cell (j, k).
  std::string cell(std::int32_t j, std::int32_t k) const {
    // map_ is null until read has run, so a test must read a map before it asks for a cell.
    const map_cell& c = map_->at(j, k);
    char text[64];
    // %g drops trailing zeros, so grain 1 at x 2.5, y -4 prints as "1 2.5 -4". Cells can then be
    // compared as short strings.
    std::snprintf(text, sizeof text, "%g %g %g", static_cast<double>(c.grain),
                  static_cast<double>(c.x), static_cast<double>(c.y));
    return text;
  }
  // The report after the file's name: ":LINE: PROBLEM", or ": PROBLEM" without a line.
  std::string error_of(const std::string& content, std::int64_t header_lines, const map_grid& g) {
    try {
      read(content, header_lines, g);
    } catch (const io_error& error) {
      const std::string line = error.line() > 0 ? ":" + std::to_string(error.line()) : "";
      return line + ": " + error.problem();
    }
    // A read that succeeds must not look like an empty report, so it gets a text that no expected
    // report equals.
    return "no error";
  }

  testing::temp_dir dir_;
  std::unique_ptr<map_table> map_;
  // Kept from one read to the next, so a second read also tests that the numbering starts afresh.
  grain_table grains_;
};

TEST_F(map_reader, fills_a_square_grid_in_file_order) {
  const map_status status = read(
      "# header\n# more\n"
      "0.1 0 0 1 10\n0.2 0 0 2 10\n0.1 0 0 3 10\n0.3 0 0 1 20\n0.2 0 0 2 20\n0.4 0 0 3 20\n",
      2, grid(sqr, 2, 3));
  EXPECT_EQ(status, map_status::done);
  // Columns run fastest. The angles 0.1, 0.2, 0.1, 0.3, 0.2, 0.4 get grains 1, 2, 1, 3, 2, 4 by
  // first appearance, while x and y stay those of each point.
  const char* expected[2][3] = {{"1 1 10", "2 2 10", "1 3 10"}, {"3 1 20", "2 2 20", "4 3 20"}};
  for (int j = 1; j <= 2; ++j) {
    for (int k = 1; k <= 3; ++k) EXPECT_EQ(cell(j, k), expected[j - 1][k - 1]) << j << "," << k;
  }
  EXPECT_EQ(grains_.n_grains(), 4);
}

TEST_F(map_reader, drops_the_extra_point_of_odd_hex_rows) {
  // Lines 3 and 8 are the extra points of rows 1 and 3; their orientation 9 9 9
  // occurs nowhere else and makes no grain.
  const map_status status = read(
      "1 0 0 1 1\n2 0 0 2 1\n9 9 9 0 0\n"
      "3 0 0 1 2\n1 0 0 2 2\n"
      "2 0 0 1 3\n4 0 0 2 3\n9 9 9 0 0\n"
      "5 0 0 7 7\n",
      0, grid(hex, 3, 2));
  EXPECT_EQ(status, map_status::done);
  EXPECT_EQ(cell(1, 1), "1 1 1");
  EXPECT_EQ(cell(1, 2), "2 2 1");
  EXPECT_EQ(cell(2, 1), "3 1 2");
  EXPECT_EQ(cell(2, 2), "1 2 2");
  EXPECT_EQ(cell(3, 1), "2 1 3");
  EXPECT_EQ(cell(3, 2), "4 2 3");
  // The grid takes 3 + 2 + 3 = 8 points, so the ninth line with orientation 5 0 0 is left unread
  // and adds no fifth grain.
  EXPECT_EQ(grains_.n_grains(), 4);
}

TEST_F(map_reader, converts_degrees_with_the_float_factor) {
  read("90 45 0 2.5 -4\n", 0, grid(sqr, 1, 1, 0));
  // The division is done first, in float, and the angles are compared exactly. Computing 90 * pi /
  // 180 in another order could round differently and fail the test.
  const float factor = 3.1415927f / 180.0f;
  EXPECT_EQ(grains_.angles(1).phi1, 90.0f * factor);
  EXPECT_EQ(grains_.angles(1).PHI, 45.0f * factor);
  EXPECT_EQ(grains_.angles(1).phi2, 0.0f);
  // Only the angles are converted; x and y stay as written.
  EXPECT_EQ(cell(1, 1), "1 2.5 -4");
}

TEST_F(map_reader, keeps_radians_as_read) {
  // The flag is 7 rather than 1 to show that a nonzero value other than 1 also means radians; 0
  // selects degrees in the test above.
  read("90 45 0 1 1\n", 0, grid(sqr, 1, 1, 7));
  EXPECT_EQ(grains_.angles(1).phi1, 90.0f);
}

TEST_F(map_reader, takes_five_numbers_from_long_and_short_lines) {
  // Eight numbers give their first five; three numbers take x and y from the
  // next line, and the next point starts on the line after that.
  read("0.1 0.2 0.3 1 2 6 7 8\n0.4 0.5 0.6\n3 4 99 99\n0.7 0.8 0.9 5 6\n", 0, grid(sqr, 1, 3));
  EXPECT_EQ(cell(1, 1), "1 1 2");
  EXPECT_EQ(cell(1, 2), "2 3 4");
  EXPECT_EQ(cell(1, 3), "3 5 6");
}

TEST_F(map_reader, gives_equal_angles_one_grain_with_their_own_coordinates) {
  read("1 2 3 10 20\n1 2 3 30 40\n", 0, grid(sqr, 1, 2));
  EXPECT_EQ(cell(1, 1), "1 10 20");
  EXPECT_EQ(cell(1, 2), "1 30 40");
}

// The first point is stored in cell (1,1) and starts the grain table before the grid is walked, so
// this happens even when there is no column to fill.
TEST_F(map_reader, seeds_cell_one_even_without_columns) {
  read("1 2 3 10 20\n", 0, grid(sqr, 2, 0));
  EXPECT_EQ(cell(1, 1), "1 10 20");
  EXPECT_EQ(grains_.n_grains(), 1);
}

// Two lines are enough only because the seed is read again. If it were used up by seeding, the two
// dropped points would need a third line and the read would fail at the end of the file.
TEST_F(map_reader, hex_without_columns_rereads_the_seed_as_its_first_dropped_point) {
  // Rows 1 and 3 each drop one point: the first is the seed point read again.
  EXPECT_EQ(read("1 2 3 10 20\n4 5 6 7 8\n", 0, grid(hex, 3, 0)), map_status::done);
}

// The first point seeds grain 1 and is then looked up like any other. NaN does not equal itself,
// so the lookup misses and adds grain 2.
TEST_F(map_reader, a_nan_first_point_becomes_grain_two) {
  read("nan 0 0 1 1\n", 0, grid(sqr, 1, 1));
  EXPECT_EQ(cell(1, 1), "2 1 1");
}

TEST_F(map_reader, a_second_map_leaves_cells_outside_its_grid_cleared) {
  std::string first;
  // Sixteen distinct orientations at x = y = 5 leave no cell of the 4 x 4 map at zero, so a cell
  // that was not cleared would show.
  for (int i = 0; i < 16; ++i) first += std::to_string(i) + " 1 1 5 5\n";
  read(first, 0, grid(sqr, 4, 4));
  // The reader writes only the cells of its own grid, so without this call the cells outside the 2
  // x 2 corner would keep the first map's values.
  map_->clear_map();
  dir_.write("scan_001.ang", "1 1 1 1 1\n2 2 2 2 2\n3 3 3 3 3\n4 4 4 4 4\n");
  // Called directly because the fixture's read would replace the 4 x 4 map with a new 2 x 2 one.
  read_orientation_map((dir_ / "scan_001.ang").string(), 0, grid(sqr, 2, 2), *map_, grains_);
  for (int j = 1; j <= 4; ++j) {
    for (int k = 1; k <= 4; ++k) {
      if (j <= 2 && k <= 2) continue;
      EXPECT_EQ(cell(j, k), "0 0 0") << j << "," << k;
    }
  }
  EXPECT_EQ(cell(2, 2), "4 4 4");
  // The count is 4 and not above 16, since the second read restarts the grain table.
  EXPECT_EQ(grains_.n_grains(), 4);
}

TEST_F(map_reader, stops_at_the_grain_limit_before_filling_the_cell) {
  std::string content;
  // The loop includes max_grains itself, so the file holds one distinct orientation more than the
  // table can number.
  for (int i = 0; i <= max_grains; ++i) content += std::to_string(i) + " 0 0 1 1\n";
  EXPECT_EQ(read(content, 0, grid(sqr, 1, max_grains + 1)), map_status::too_many_grains);
  EXPECT_EQ(grains_.n_grains(), max_grains);
  // The refused point has x = y = 1 in the file; zeros here show that the read stopped before
  // storing any part of it.
  EXPECT_EQ(cell(1, max_grains + 1), "0 0 0");
}

TEST_F(map_reader, reads_exactly_the_grain_limit) {
  std::string content;
  // One orientation fewer than in the test above: the limit itself is still accepted.
  for (int i = 0; i < max_grains; ++i) content += std::to_string(i) + " 0 0 1 1\n";
  EXPECT_EQ(read(content, 0, grid(sqr, 1, max_grains)), map_status::done);
  EXPECT_EQ(grains_.n_grains(), max_grains);
}

struct map_error_case {
  const char* behaviour;
  std::string content;
  std::int64_t header_lines;
  map_grid params;
  std::string report;  // the report after the file's name
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the struct's namespace.
// Without it a failing case would be printed as raw bytes instead of its description.
void PrintTo(const map_error_case& c, std::ostream* out) {
  *out << c.behaviour;
}

class map_reader_errors : public map_reader,
                          public ::testing::WithParamInterface<map_error_case> {};

TEST_P(map_reader_errors, name_the_file_and_line) {
  const map_error_case& c = GetParam();
  // A file that is read without an error yields "no error" and so fails the comparison too.
  EXPECT_EQ(error_of(c.content, c.header_lines, c.params), c.report);
}

// The point number, row and column must agree with the grid. For HEX with 3 rows of 2, the total
// is 3 + 2 + 3 = 8; after four whole points the file ends in point 5, and as row 1 took three
// points, that is row 2, column 2. The empty file has a 0 x 0 grid because the first point is
// required whatever the grid's size.
INSTANTIATE_TEST_SUITE_P(
    cases, map_reader_errors,
    ::testing::Values(
        map_error_case{"an empty map file", "", 0, grid(sqr, 0, 0),
                       ": no map point: the file is empty"},
        map_error_case{"a map file of header lines only", "# a\n# b\n", 2, grid(sqr, 1, 1),
                       ": no map point after its 2 header lines"},
        map_error_case{"header and blank lines only", "# a\n\n\n", 1, grid(sqr, 1, 1),
                       ": no map point in its 3 lines"},
        map_error_case{"a file that ends inside a point", "1 2 3 4 5\n1 2\n", 0, grid(sqr, 1, 2),
                       ": the file ends after line 2 in map point 2 of 2 (row 1, column 2); "
                       "input.txt asks for 2 points: n_rows 1 x n_cols_even 2; the point has 2 "
                       "of its 5 numbers"},
        map_error_case{"too few points", "1 2 3 4 5\n", 0, grid(sqr, 1, 2),
                       ": the file ends after line 1 in map point 2 of 2 (row 1, column 2); "
                       "input.txt asks for 2 points: n_rows 1 x n_cols_even 2"},
        map_error_case{"too few rows, after a header", "# h\n# h\n1 2 3 4 5\n1 2 3 4 5\n", 2,
                       grid(sqr, 3, 2),
                       ": the file ends after line 4 in map point 3 of 6 (row 2, column 1); "
                       "input.txt asks for 6 points: n_rows 3 x n_cols_even 2"},
        map_error_case{"hex ending after the last kept point of an odd last row",
                       "1 0 0 1 1\n1 0 0 1 1\n", 0, grid(hex, 1, 2),
                       ": the file ends after line 2 in map point 3 of 3 (row 1, column 3, the "
                       "extra point of an odd HEX row); input.txt asks for 3 points: n_rows 1 x "
                       "n_cols_even 2, and one more in each odd row (n_cols_odd, HEX grid)"},
        map_error_case{"hex ending in an even row, one number in",
                       "1 0 0 1 1\n1 0 0 1 1\n"
                       "1 0 0 1 1\n1 0 0 1 1\n7\n",
                       0, grid(hex, 3, 2),
                       ": the file ends after line 5 in map point 5 of 8 (row 2, column 2); "
                       "input.txt asks for 8 points: n_rows 3 x n_cols_even 2, and one more in "
                       "each odd row (n_cols_odd, HEX grid); the point has 1 of its 5 numbers"},
        map_error_case{"a single header line", "# only\n", 1, grid(sqr, 1, 1),
                       ": no map point after its 1 header line"},
        map_error_case{"a single blank line", "\n", 0, grid(sqr, 1, 1),
                       ": no map point in its 1 line"},
        map_error_case{"letters in a number", "# h\n1 2 3 4 5\n1 2 x3 4 5\n", 1, grid(sqr, 1, 2),
                       ":3: expected a number in a map point (5 numbers), found \"x3\""},
        map_error_case{"a header line among the data", "1 2 3 4 5\n# note\n", 0, grid(sqr, 1, 2),
                       ":2: expected a number in a map point (5 numbers), found \"#\""}));

}  // namespace
}  // namespace tjmap

namespace tjmap {
namespace {

map_grid record_grid(std::int32_t rows, std::int32_t cols, grid_kind kind, angle_unit unit) {
  map_grid grid{};
  grid.n_rows = rows;
  grid.n_cols = cols;
  grid.grid = kind;
  grid.unit = unit;
  return grid;
}

// The wider record: the extra columns of each point, the angles as written and
// in radians (as the five-number read converts them), over line breaks.
TEST(map_record_reader, reads_the_extra_columns_of_each_point) {
  testing::temp_dir dir;
  // The second point is split after its fifth number, and its last three come from the next line.
  // Numbers past the eighth, such as 9 9 and 8 8, are dropped with the rest of their line.
  dir.write("m.ang",
            "# header\n"
            "90 0 180 0.0 0.0 71.5 0.25 2 9 9\n"
            "0 45 0 0.5 0.0\n"
            "   60.0 0.5 1 8 8\n"
            "720 720 720 1.0 0.0 0 -1 -1 7 7\n");
  const std::string name = (dir / "m.ang").string();
  const map_grid grid = record_grid(1, 3, grid_kind::sqr, angle_unit::degrees);
  map_point_reader wide(name, line_reader::open_mode::existing, grid);
  wide.skip_header(1);
  // Columns count from 0, so 5, 6 and 7 are the sixth to eighth numbers: 71.5, 0.25 and 2 in the
  // first point. The highest one sets how many numbers a point needs.
  wide.set_extra_columns({5, 6, 7});
  const float iq[] = {71.5f, 60.0f, 0.0f};
  const float ci[] = {0.25f, 0.5f, -1.0f};
  const float phase[] = {2, 1, -1};
  const float phi1[] = {90, 0, 720};
  const float x[] = {0, 0.5f, 1};
  map_record r{};
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    wide.read(r);
    EXPECT_EQ(r.iq, iq[i]);
    EXPECT_EQ(r.ci, ci[i]);
    EXPECT_EQ(r.phase, phase[i]);
    // The written angles stay in degrees and are not reduced: 720 remains 720.
    EXPECT_EQ(r.written.phi1, phi1[i]);
    orient::euler_triple radians{};
    orient::dtorad3(r.written, radians);
    EXPECT_EQ(r.point.angles.phi1, radians.phi1);
    EXPECT_EQ(r.point.angles.PHI, radians.PHI);
    EXPECT_EQ(r.point.angles.phi2, radians.phi2);
    EXPECT_EQ(r.point.x, x[i]);
  }
  // Points are counted, not lines: three points come from four data lines.
  EXPECT_EQ(wide.points_read(), 3);
}

TEST(map_record_reader, gives_zero_for_columns_the_map_lacks_and_counts_its_numbers) {
  testing::temp_dir dir;
  dir.write("m.ang", "1 2 3 4 5 6\n1 2 3 4 5 6 7 8\n1 2 3 4 5 x\n");
  const std::string name = (dir / "m.ang").string();
  map_point_reader in(name, line_reader::open_mode::existing,
                      record_grid(1, 3, grid_kind::sqr, angle_unit::radians));
  // Only column 5 is usable here, so a point needs six numbers and the six on the first line are
  // enough.
  in.set_extra_columns({5, -1, 200});  // 200: beyond what a record may hold
  map_record r{};
  in.read(r);
  EXPECT_EQ(r.iq, 6.0f);
  EXPECT_EQ(r.ci, 0.0f);
  EXPECT_EQ(r.phase, 0.0f);
  // The columns may change between points. Asking for column 7 raises the record to eight numbers,
  // which is also the count the error for the third line must name.
  in.set_extra_columns({5, 6, 7});
  in.read(r);
  EXPECT_EQ(r.phase, 8.0f);
  try {
    in.read(r);
    FAIL() << "no error";
  } catch (const io_error& e) {
    EXPECT_EQ(std::string(e.what()),
              name + ":3: expected a number in a map point (8 numbers), found \"x\"");
  }
}

}  // namespace
}  // namespace tjmap
