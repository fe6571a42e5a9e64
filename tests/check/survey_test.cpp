// The header keys and the grid of the data, as tjmap-check reads them.
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <map>
#include <string>

#include "angheader/ang_header.hpp"
#include "check/map_survey.hpp"
#include "support/temp_dir.hpp"

namespace tjmap::testing {
namespace {

// These tests write small map files into temporary directories, read them back and compare what
// was found with numbers worked out by hand. Header keys come from read_map_header. The points go
// through survey_map, whose runs of equal y data_grid_of then turns into a SQR or HEX grid, or
// none. Where points are tallied by cause and phase, read_ang_header runs first, because its
// result gives survey_map both the number of lines to skip and the columns to look in. The last
// test checks that a survey made in chunks, on one thread or three, equals the one made by the
// plain reader.
TEST(map_header, keys_as_acquisition_systems_write_them) {
  struct row {
    const char* line;
    const char* grid;     // "" when no grid is taken
    float x_step;         // 0 when none
    std::int32_t n_rows;  // -1 when none
  };
  // The key matches in either case and with or without its colon, but only as a whole word: NROWSX
  // is not NROWS. The value loses the blanks around it and keeps its own case. A value that is not
  // a number of the right kind leaves the key unset, so 1.5 rows is refused rather than cut to 1.
  const row rows[] = {
      {"# GRID: SqrGrid", "SqrGrid", 0, -1},
      {"# GRID: HexGrid", "HexGrid", 0, -1},
      {"#GRID:\tHexGrid  ", "HexGrid", 0, -1},
      {"# grid: sqrgrid", "sqrgrid", 0, -1},
      {"# XSTEP: 0.250000", "", 0.25f, -1},
      {"# XSTEP 0.5", "", 0.5f, -1},
      {"# XSTEP: abc", "", 0, -1},
      {"# NROWS: 160", "", 0, 160},
      {"# NROWS: 1.5", "", 0, -1},
      {"# NROWSX: 10", "", 0, -1},
      {"# Phase 1", "", 0, -1},
  };
  temp_dir dir;
  // The keys of one header line, read from a map file as the check reads it.
  const auto keys_of = [&dir](const std::string& lines, std::int64_t header_lines) {
    // One point follows the header lines, so the file has data after its header as a real map
    // does.
    dir.write("m.ang", lines + "1 1 1 0 0\n");
    return read_map_header((dir / "m.ang").string(), header_lines);
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.line);
    const map_header h = keys_of(std::string(r.line) + "\n", 1);
    EXPECT_EQ(h.grid_text, r.grid);
    EXPECT_EQ(h.x_step.value_or(0), r.x_step);
    EXPECT_EQ(h.n_rows.value_or(-1), r.n_rows);
  }
  // grid_text keeps the word as written, while grid holds the kind it names and stays empty for a
  // word that names neither.
  EXPECT_EQ(keys_of("# GRID: SqrGrid\n", 1).grid, grid_kind::sqr);
  EXPECT_EQ(keys_of("# GRID: HexGrid\n", 1).grid, grid_kind::hex);
  EXPECT_FALSE(keys_of("# GRID: Other\n", 1).grid.has_value());
  // The last of a key given twice holds; lines past the header count are not read.
  EXPECT_EQ(keys_of("# NROWS: 4\n# NROWS: 6\n", 2).n_rows, 6);
  EXPECT_EQ(keys_of("# NROWS: 4\n# NROWS: 6\n", 1).n_rows, 4);
  // A CRLF header reads as the same header.
  EXPECT_EQ(keys_of("# XSTEP: 0.5\r\n", 1).x_step, 0.5f);
}

// A map file of rows with the given numbers of points, y = row number.
std::string rows_of(std::initializer_list<int> lengths) {
  // This single header line is the reason the caller surveys these maps with a header count of 1.
  std::string out = "# header\n";
  int row = 0;
  for (const int n : lengths) {
    // x restarts at 0 in each row and y is the same along it, so {4, 4, 2} gives ten points with y
    // 0, 0, 0, 0, 1, 1, 1, 1, 2, 2.
    for (int k = 0; k < n; ++k) {
      out += "10 20 30 " + std::to_string(k) + " " + std::to_string(row) + "\n";
    }
    ++row;
  }
  return out;
}

TEST(data_grid, rows_of_the_data_make_sqr_hex_or_no_grid) {
  struct row {
    const char* name;
    std::string map;
    bool known;
    grid_kind grid;
    // Rows count from 1, so the first row is an odd one. n_rows holds complete rows only, and the
    // points of a short last row go to partial.
    int odd, even, n_rows, partial;
  };
  // {4, 4, 2} is two complete rows and 2 points over. {5, 4, 5} is three complete rows, since its
  // last row is an odd one and has its full 5. A single row cannot show alternation and is taken
  // as SQR, with its length for odd and even alike. A last row may be shorter than its grid asks
  // but not longer, so {4, 4, 5} makes no grid.
  const row rows[] = {
      {"SQR", rows_of({4, 4, 4}), true, grid_kind::sqr, 4, 4, 3, 0},
      {"SQR, last row short", rows_of({4, 4, 2}), true, grid_kind::sqr, 4, 4, 2, 2},
      {"HEX", rows_of({5, 4, 5, 4}), true, grid_kind::hex, 5, 4, 4, 0},
      {"HEX, odd last row", rows_of({5, 4, 5}), true, grid_kind::hex, 5, 4, 3, 0},
      {"one row", rows_of({6}), true, grid_kind::sqr, 6, 6, 1, 0},
      {"varying", rows_of({4, 6, 4, 4}), false, grid_kind::sqr, 0, 0, 0, 0},
      {"last row too long", rows_of({4, 4, 5}), false, grid_kind::sqr, 0, 0, 0, 0},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    temp_dir dir;
    dir.write("m.ang", r.map);
    const map_survey s = survey_map((dir / "m.ang").string(), 1);
    const data_grid g = data_grid_of(s);
    EXPECT_EQ(g.known, r.known) << g.irregular;
    // Without a grid the remaining fields have no meaning to compare; the two irregular cases end
    // here.
    if (!r.known) continue;
    EXPECT_EQ(g.grid, r.grid);
    EXPECT_EQ(g.n_cols_odd, r.odd);
    EXPECT_EQ(g.n_cols_even, r.even);
    EXPECT_EQ(g.n_rows, r.n_rows);
    EXPECT_EQ(g.partial_points, r.partial);
  }
}

TEST(data_grid, a_row_that_comes_back_makes_no_grid) {
  temp_dir dir;
  // The runs are y 0, 1, 0 with two points each. By length alone they would pass for a SQR grid of
  // three rows of 2, so it has to be the return of y 0 that rules the grid out.
  dir.write("m.ang", "1 1 1 0 0\n1 1 1 1 0\n1 1 1 0 1\n1 1 1 1 1\n1 1 1 2 0\n1 1 1 3 0\n");
  const data_grid g = data_grid_of(survey_map((dir / "m.ang").string(), 0));
  EXPECT_FALSE(g.known);
}

TEST(map_survey, spacing_extent_and_angle_unit) {
  struct row {
    const char* name;
    const char* map;
    bool degrees;
    std::int64_t unindexed;
    // Points whose angles help to tell the unit. A marked point is counted as unindexed instead,
    // and a point of three zero angles is counted in neither.
    std::int64_t angle_points;
  };
  // The limit applies to the size of the angle, so -6.283 is still radians. The last two cases lie
  // on either side of it: 6.2922 is about 0.009 above 2 pi and 6.295 about 0.012.
  const row rows[] = {
      {"degrees", "350 10 10 0 0\n10 10 10 0.5 0\n", true, 0, 2},
      {"radians", "6.28 1 1 0 0\n-6.283 1 1 0.5 0\n", false, 0, 2},
      {"the not-indexed marker is not degrees", "12.56637 12.56637 12.56637 0 0\n1 1 1 0.5 0\n",
       false, 1, 1},
      {"zeros tell nothing", "0 0 0 0 0\n0 0 0 0.5 0\n", false, 0, 0},
      // Rounding may put a radian angle a little beyond 2 pi: within 0.01 it is
      // radians still, beyond that degrees.
      {"2 pi + 0.009 is radians", "6.2922 1 1 0 0\n1 1 1 0.5 0\n", false, 0, 2},
      {"6.295 is degrees", "6.295 1 1 0 0\n1 1 1 0.5 0\n", true, 0, 2},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    temp_dir dir;
    dir.write("m.ang", r.map);
    const map_survey s = survey_map((dir / "m.ang").string(), 0);
    EXPECT_EQ(s.points, 2);
    EXPECT_EQ(s.degrees, r.degrees);
    EXPECT_EQ(s.unindexed_points, r.unindexed);
    EXPECT_EQ(s.angle_points, r.angle_points);
    // In each case x goes from 0 to 0.5, so the step and the largest x are the same number. 0.5 is
    // exact in binary, which allows the comparison without a tolerance.
    EXPECT_EQ(s.x_pitch, 0.5f);
    EXPECT_EQ(s.x_max, 0.5f);
  }
  temp_dir dir;
  dir.write("m.ang", "1 1 1 0 0\n1 1 1 0 0.25\n1 1 1 0 1.0\n1 1 1 0\n");
  const map_survey s = survey_map((dir / "m.ang").string(), 0);
  EXPECT_EQ(s.y_pitch, 0.25f);
  EXPECT_EQ(s.points, 3);
  EXPECT_FALSE(s.clean_end);
  EXPECT_EQ(s.stop_line, 4);
}

TEST(points_read_by, hex_reads_one_more_after_every_odd_row) {
  EXPECT_EQ(points_read_by({3, 4, grid_kind::sqr, angle_unit::degrees}), 12);
  // Three rows of 4 are 12 points, and the odd rows 1 and 3 add one each, which makes 14.
  EXPECT_EQ(points_read_by({3, 4, grid_kind::hex, angle_unit::degrees}), 14);
  // A grid of no rows still counts one point as read.
  EXPECT_EQ(points_read_by({0, 4, grid_kind::sqr, angle_unit::degrees}), 1);
  // With no columns the extra points remain: one after row 1 and one after row 3.
  EXPECT_EQ(points_read_by({3, 0, grid_kind::hex, angle_unit::degrees}), 2);
}

TEST(map_survey, tallies_points_not_indexed_and_phases_by_the_header_columns) {
  temp_dir dir;
  dir.write("m.ang",
            "# Phase 1\n# Phase 2\n"
            "# COLUMN_COUNT: 8\n"
            "# COLUMN_HEADERS: phi1, PHI, phi2, x, y, IQ, CI, Phase index\n"
            "1 1 1 0 0 90 0.5 1\n"
            "1 1 1 1 0 90 0.5 2\n"
            "300 1 1 2 0 90 0.5 2\n"  // degrees, or a marker in a radian map
            "4 4 4 3 0 0 -2 -1\n"
            "1 1 1 4 0 90 -1 1\n"
            "12.56637 12.56637 12.56637 5 0 0 0.3 1\n");
  const std::string name = (dir / "m.ang").string();
  const ang_header h = read_ang_header(name);
  // Passing the header is what turns the tallies on, as it tells which columns hold the CI and the
  // phase.
  const map_survey s = survey_map(name, h.header_lines, &h);
  EXPECT_EQ(s.points, 6);
  EXPECT_TRUE(s.degrees);
  using c = not_indexed_cause;
  // A point counts under one cause only, so the four numbers add up to the 6 points. The fourth
  // point has both phase -1 and CI -2 and goes to negative_phase, which leaves low_ci the fifth
  // point alone.
  const not_indexed_counts& r = s.as_radians.counts;
  EXPECT_EQ(r.of(c::none), 2);
  EXPECT_EQ(r.of(c::angle_marker), 2);
  EXPECT_EQ(r.of(c::negative_phase), 1);
  EXPECT_EQ(r.of(c::low_ci), 1);
  const not_indexed_counts& d = s.tally(true).counts;
  EXPECT_EQ(d.of(c::none), 4);  // 300 and 12.57 are angles in degrees
  EXPECT_EQ(d.of(c::angle_marker), 0);
  // Only indexed points enter the phases: the fifth point is of phase 1 but has a low CI. In
  // radians that leaves the first two points. In degrees the 300 point joins phase 2 and the
  // 12.56637 point joins phase 1.
  EXPECT_EQ(s.as_radians.phase_points, (std::map<std::int32_t, std::int64_t>{{1, 1}, {2, 1}}));
  EXPECT_EQ(s.as_degrees.phase_points, (std::map<std::int32_t, std::int64_t>{{1, 2}, {2, 2}}));
  // Without the header's columns the points are not tallied.
  const map_survey plain = survey_map(name, h.header_lines);
  EXPECT_EQ(plain.points, 6);
  // Zero here means that nothing was tallied, not that all points are indexed.
  EXPECT_EQ(plain.as_radians.counts.not_indexed(), 0);
}

// With the run's grid the tallies take the points tjmap draws, as tjmap-figure
// counts them: n_cols of each row, not the extra point after an odd HEX row nor
// a last incomplete row. Here those points are marked and of phase 2.
TEST(map_survey, tallies_only_the_points_tjmap_draws_of_the_runs_grid) {
  temp_dir dir;
  std::string text =
      "# Phase 1\n# Phase 2\n"
      "# COLUMN_COUNT: 8\n"
      "# COLUMN_HEADERS: phi1, PHI, phi2, x, y, IQ, CI, Phase index\n";
  const std::string drawn = " 90 0.5 1\n";
  const std::string extra = " 90 0.5 2\n";
  for (int j = 0; j < 3; ++j) {
    for (int k = 0; k < 3; ++k) {
      text += "1 1 1 " + std::to_string(k) + " " + std::to_string(j) + drawn;
    }
    // j counts from 0, so the even j are the odd rows 1 and 3 that carry a fourth point.
    if (j % 2 == 0) text += "12.56637 12.56637 12.56637 3 " + std::to_string(j) + extra;
  }
  // Two points of a fourth row bring the file to 9 + 2 + 2 = 13 points, 4 of them marked.
  text += "12.56637 12.56637 12.56637 0 3" + extra + "12.56637 12.56637 12.56637 1 3" + extra;
  dir.write("m.ang", text);
  const std::string name = (dir / "m.ang").string();
  const ang_header h = read_ang_header(name);
  survey_options options;
  options.drawn = map_grid{3, 3, grid_kind::hex, angle_unit::radians};
  const map_survey s = survey_map(name, h.header_lines, &h, options);
  EXPECT_EQ(s.points, 13);
  EXPECT_EQ(s.tallied_points, 9);
  EXPECT_EQ(s.as_radians.counts.not_indexed(), 0);
  EXPECT_EQ(s.as_radians.phase_points, (std::map<std::int32_t, std::int64_t>{{1, 9}}));
  // Without the grid, every point.
  const map_survey all = survey_map(name, h.header_lines, &h);
  EXPECT_EQ(all.tallied_points, 13);
  EXPECT_EQ(all.as_radians.counts.not_indexed(), 4);
  // A SQR grid of rows of 3 reads the extra points as the next rows' first ones.
  options.drawn = map_grid{3, 3, grid_kind::sqr, angle_unit::radians};
  // Read in threes, the first 9 points are row 1, its extra point, row 2 and two points of row 3.
  // One marked point is therefore among them, at the start of the second SQR row.
  const map_survey sqr = survey_map(name, h.header_lines, &h, options);
  EXPECT_EQ(sqr.tallied_points, 9);
  EXPECT_EQ(sqr.as_radians.counts.not_indexed(), 1);
}

// Everything a survey holds, as text, for comparing two surveys.
std::string survey_text(const map_survey& s) {
  std::string out = "points " + std::to_string(s.points) + " runs";
  for (const row_run& r : s.runs) out += " " + std::to_string(r.y) + "x" + std::to_string(r.points);
  // Floats are written as their bits. std::to_string keeps six decimals and would hide a small
  // difference between two surveys.
  const auto f = [](float v) { return std::to_string(std::bit_cast<std::uint32_t>(v)); };
  out += " overflow " + std::to_string(s.runs_overflow) + " distinct " +
         std::to_string(s.distinct_y) + " extent " + std::to_string(s.has_extent) + " " +
         f(s.x_min) + " " + f(s.x_max) + " " + f(s.y_min) + " " + f(s.y_max) + " pitch " +
         f(s.x_pitch) + " " + f(s.y_pitch) + " degrees " + std::to_string(s.degrees) + " " +
         f(s.largest_angle) + " angle points " + std::to_string(s.angle_points) + " unindexed " +
         std::to_string(s.unindexed_points) + " non-finite " + std::to_string(s.non_finite_points) +
         " at " + std::to_string(s.first_non_finite_line) + " end " + std::to_string(s.clean_end) +
         " " + std::to_string(s.stop_line);
  for (const bool degrees : {false, true}) {
    const point_tally& t = s.tally(degrees);
    out += degrees ? " degrees:" : " radians:";
    for (const std::int64_t n : t.counts.by_cause) out += " " + std::to_string(n);
    for (const auto& [phase, n] : t.phase_points) {
      out += " phase " + std::to_string(phase) + "=" + std::to_string(n);
    }
  }
  return out;
}

TEST(map_survey, in_chunks_is_the_survey_by_the_reader) {
  const std::string columns =
      "# COLUMN_COUNT: 8\n# COLUMN_HEADERS: phi1, PHI, phi2, x, y, IQ, CI, Phase index\n";
  std::string grid;
  for (int j = 0; j < 30; ++j) {
    for (int k = 0; k < 20; ++k) {
      grid += std::to_string(j * 7 % 360) + ".5 " + std::to_string(k % 3) + " 1 " +
              std::to_string(k) + ".5 " + std::to_string(j) + " 90 0." + std::to_string(k % 9) +
              " " + std::to_string(k % 3) + "\n";
    }
  }
  // HEX rows: 21 points on odd rows, 20 half a step to the right on even ones.
  std::string hex;
  // 16 rows of 21 and 15 rows of 20 make 636 points. The phases run from -1 to 1, so this map also
  // has points that are not indexed.
  for (int j = 0; j < 31; ++j) {
    for (int k = 0; k < (j % 2 == 0 ? 21 : 20); ++k) {
      hex += std::to_string(j * 7 % 360) + ".5 " + std::to_string(k % 3) + " 1 " +
             std::to_string(k) + (j % 2 == 0 ? ".0 " : ".5 ") + std::to_string(j) + ".25 90 0." +
             std::to_string(k % 9) + " " + std::to_string(k % 3 - 1) + "\n";
    }
  }
  // A point whose line runs on for 3 MB: read in order, never held whole.
  std::string long_line = "1 2 3 4 5 6 7 8";
  // A million times three bytes is nearly three times the largest chunk size used below, so no
  // chunk can hold this line.
  for (int i = 0; i < 1000000; ++i) long_line += " 9 ";
  long_line += "\n";
  struct file_case {
    const char* what;
    std::string content;
  };
  // The header names eight columns, so "1 2 3 4 5" and "6 7 8" together are one point, and a line
  // end need not be the end of a point. The cases with bad text or a cut-off point check that
  // chunks also stop at the same line with the same counts as the reader.
  const file_case cases[] = {
      {"a grid of points", columns + grid},
      {"CR LF line ends, blank lines, commas and exponents, no last line end",
       columns + "1 2 3 0 0 9 0.5 1\r\n\r\n1,2,3,1,0,9,0.5,1\n  \n1e0 2 3 2 0 9 0.5 1\n" +
           "nan 2 3 3 0 9 0.5 1\n-inf 2 3 0 1 9 0.5 2"},
      {"no point", columns + "\n\n"},
      {"a point over two lines", columns + grid + "1 2 3 4 5\n6 7 8\n" + grid},
      {"a HEX grid", columns + hex},
      {"a HEX grid with text where a number is due in an even row",
       columns + hex + "1 2 3 0.5 31.25 90 0.1 x\n" + hex},
      {"text where a number is due", columns + grid + "1 2 x 4 5 6 7 8\n" + grid},
      {"the file ends inside a point", columns + grid + "1 2 3"},
      {"five values without the header's columns", "# a\n1 2 3 4 5\n6 7 8 9 10\n"},
      {"a line of 3 MB among the points", columns + grid + long_line + grid},
  };
  temp_dir dir;
  for (const file_case& c : cases) {
    SCOPED_TRACE(c.what);
    dir.write("m.ang", c.content);
    const std::string name = (dir / "m.ang").string();
    // The header is read anew for each case because its length differs: the case without columns
    // has one header line, the others two.
    const ang_header h = read_ang_header(name);
    survey_options by_reader;
    // The survey without chunks is the reference that each chunked one below must equal.
    by_reader.in_chunks = false;
    const std::string expected = survey_text(survey_map(name, h.header_lines, &h, by_reader));
    const std::string expected_without_columns =
        survey_text(survey_map(name, h.header_lines, nullptr, by_reader));
    // Chunks of 1 and 7 bytes are shorter than a point's line, so cuts fall inside lines and
    // numbers. The largest size holds most of the cases whole.
    for (const std::size_t chunk_bytes : {std::size_t{1}, std::size_t{7}, std::size_t{64},
                                          std::size_t{1000}, std::size_t{1} << 20}) {
      // One thread parses the chunks one after the other; three side by side.
      for (const int threads : {1, 3}) {
        SCOPED_TRACE("chunks of " + std::to_string(chunk_bytes) + " bytes, " +
                     std::to_string(threads) + " threads");
        survey_options options;
        options.threads = threads;
        options.min_bytes = 0;
        options.chunk_bytes = chunk_bytes;
        EXPECT_EQ(survey_text(survey_map(name, h.header_lines, &h, options)), expected);
        EXPECT_EQ(survey_text(survey_map(name, h.header_lines, nullptr, options)),
                  expected_without_columns);
      }
    }
  }
}

}  // namespace
}  // namespace tjmap::testing
