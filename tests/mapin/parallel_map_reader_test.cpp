// The map read on several threads against the map read by read_orientation_map:
// the same cells, grains, reported rows, status and error for every file, with
// the thread count and the chunk size forced small so that chunks start inside
// lines, numbers and line ends. Plain files are read without a second reading;
// anything else is read again by read_orientation_map. A file read on threads
// whose every chunk was parsed tells its lines, as count_file counts them.
#include <gtest/gtest.h>

#include <bit>
#include <cstdio>
#include <memory>
#include <string>

#include "mapin/orientation_map.hpp"
#include "support/temp_dir.hpp"
#include "textin/file_counts.hpp"
#include "textin/io_error.hpp"

namespace tjmap {
namespace {

map_grid grid(grid_kind kind, std::int32_t n_rows, std::int32_t n_cols,
              angle_unit unit = angle_unit::radians) {
  map_grid g;
  g.n_rows = n_rows;
  g.n_cols = n_cols;
  g.grid = kind;
  g.unit = unit;
  return g;
}

std::string bits(float value) {
  return std::to_string(std::bit_cast<std::uint32_t>(value));
}

struct reading {
  std::string outcome;  // status, grains, cells and reported rows, or the error
  int rereads = 0;
  std::int64_t lines = -1;  // the file's lines as the reading on threads counted them
};

// Reads `name` in order (threads 0) or on threads.
reading read_map(const std::string& name, std::int64_t header_lines, const map_grid& g, int threads,
                 std::size_t chunk_bytes) {
  static grain_table grains;  // large; one for every reading
  map_table map(g.n_rows, g.n_cols);
  reading result;
  std::string rows;
  const map_rows_done rows_done = [&](std::int32_t r, std::int32_t n_grains) {
    rows += "rows " + std::to_string(r) + " grains " + std::to_string(n_grains) + "\n";
  };
  try {
    map_status status;
    if (threads == 0) {
      status = read_orientation_map(name, header_lines, g, map, grains, rows_done);
    } else {
      map_read_options options;
      options.threads = threads;
      options.min_points = 0;  // every map on threads
      options.chunk_bytes = chunk_bytes;
      options.before_reread = [&result] { ++result.rereads; };
      options.lines = &result.lines;
      status = read_orientation_map(name, header_lines, g, map, grains, rows_done, options);
    }
    std::string& out = result.outcome;
    out = status == map_status::done ? "done\n" : "too many grains\n";
    out += rows;
    for (std::int32_t i = 1; i <= grains.n_grains(); ++i) {
      const auto& e = grains.angles(i);
      out += bits(e.phi1) + " " + bits(e.PHI) + " " + bits(e.phi2) + "\n";
    }
    for (std::int32_t j = 1; j <= map.rows(); ++j) {
      for (std::int32_t k = 1; k <= map.cols(); ++k) {
        const map_cell& c = map.at(j, k);
        out += bits(c.grain) + " " + bits(c.x) + " " + bits(c.y) + "\n";
      }
    }
  } catch (const io_error& error) {
    result.outcome = rows + error.what();
  }
  return result;
}

struct map_case {
  const char* what;
  std::string content;
  std::int64_t header_lines;
  map_grid g;
  bool read_again;  // whether the parallel reader hands the file to read_orientation_map
};

std::string many_distinct_points(int n) {
  std::string text;
  for (int i = 0; i < n; ++i) text += std::to_string(i) + ".5 1 2 " + std::to_string(i) + " 0\n";
  return text;
}

// A point whose line runs on for 3 MB, then a second point.
std::string long_line_map() {
  std::string text = "1 2 3 4 5";
  for (int i = 0; i < 1000000; ++i) text += " 6 ";
  return text + "\n2 3 4 5 6\n";
}

const map_case cases[] = {
    {"plain square grid with a header",
     "# a\n# b\n1 2 3 4 5\n2 2 3 5 5\n1 2 3 6 5\n7.25 -8 9 1 2\n", 2, grid(grid_kind::sqr, 2, 2),
     false},
    {"plain hex grid, the extra points dropped",
     "1 0 0 1 1\n2 0 0 2 1\n9 9 9 0 0\n3 0 0 1 2\n1 0 0 2 2\n2 0 0 1 3\n4 0 0 2 3\n9 9 9 0 0\n", 0,
     grid(grid_kind::hex, 3, 2), false},
    {"degrees converted", "90 45 0 2.5 -4\n180 90 270 1 1\n", 0,
     grid(grid_kind::sqr, 1, 2, angle_unit::degrees), false},
    {"CR LF line ends and a last line without one", "1 2 3 4 5\r\n6 7 8 9 10\r\n1 2 3 4 5", 0,
     grid(grid_kind::sqr, 3, 1), false},
    {"blanks, tabs and extra columns", "  1\t2  3 4\t 5 6 7 8\n\t0.5 .5 5. -.5 -0.25 x y\n", 0,
     grid(grid_kind::sqr, 1, 2), false},
    {"blank lines among the points", "\n1 2 3 4 5\n   \n\t\n2 3 4 5 6\n\n", 0,
     grid(grid_kind::sqr, 2, 1), false},
    {"anything after the last point needed", "1 2 3 4 5\n2 3 4 5 6\nnot a number\n1,,2\n", 0,
     grid(grid_kind::sqr, 1, 2), false},
    {"a comma after the fifth value", "1 2 3 4 5,6\n2 3 4 5 6,\n", 0, grid(grid_kind::sqr, 1, 2),
     false},
    {"+0 and -0 are one grain", "0 0.5 1 1 1\n-0 0.5 1 2 2\n-0.0 -0 -0 3 3\n0 0 0 4 4\n", 0,
     grid(grid_kind::sqr, 2, 2), false},
    {"a point over two lines", "1 2 3 4 5\n6 7 8\n9 10\n1 2 3 4 5\n", 0, grid(grid_kind::sqr, 3, 1),
     true},
    // Lines that are not plain but hold their five values are read on the threads.
    {"commas between values", "1,2,3,4,5\n1 2 3 4 5\n1, 2 ,3 , 4,5\n", 0,
     grid(grid_kind::sqr, 1, 3), false},
    {"an exponent", "1 2 3 4 5\n1e-3 2 3 4 5\n2.5D1 +3 4E+0 4 5\n", 0, grid(grid_kind::sqr, 1, 3),
     false},
    {"NaN angles are never equal", "nan 0 0 1 1\n1 2 3 4 5\nNaN 0 0 2 2\nnan 0 0 3 3\n", 0,
     grid(grid_kind::sqr, 2, 2), false},
    {"more digits than the plain path takes", "1 2 3 4 5\n1.00000000000000000001 2 3 4 5\n", 0,
     grid(grid_kind::sqr, 2, 1), false},
    {"a comma and an exponent in the first and the last line",
     "1,2,3,4,5\n2 3 4 5 6\n3 4 5 6 7\n4e0 5 6 7 8,9\n", 0, grid(grid_kind::sqr, 2, 2), false},
    {"two commas in a row", "1 2 3 4 5\n1,,2 3 4 5 6\n", 0, grid(grid_kind::sqr, 2, 1), true},
    {"a comma before the first value", "1 2 3 4 5\n,1 2 3 4 5\n", 0, grid(grid_kind::sqr, 2, 1),
     true},
    {"text where a number is due", "1 2 3 4 5\n1 2 x 4 5\n1 2 3 4 5\n", 0,
     grid(grid_kind::sqr, 3, 1), true},
    {"a carriage return inside a line", "1 2 3 4 5\n1 2 3 4 5\rx\n", 0, grid(grid_kind::sqr, 2, 1),
     true},
    {"the file ends before the last point", "1 2 3 4 5\n2 3 4 5 6\n", 0, grid(grid_kind::sqr, 2, 2),
     true},
    {"a hex file ends right after the last kept point", "1 0 0 1 1\n2 0 0 2 1\n", 0,
     grid(grid_kind::hex, 1, 2), true},
    {"a file of header lines only", "# a\n# b\n", 2, grid(grid_kind::sqr, 1, 1), true},
    {"an empty file", "", 0, grid(grid_kind::sqr, 1, 1), true},
    {"no columns to read", "1 2 3 4 5\n", 0, grid(grid_kind::hex, 1, 0), true},
    {"the grain limit", many_distinct_points(max_grains + 5), 0,
     grid(grid_kind::sqr, 1, max_grains + 5), true},
    {"the limit met exactly", many_distinct_points(max_grains), 0,
     grid(grid_kind::sqr, 2, max_grains / 2), false},
    {"a line of 3 MB, never held whole", long_line_map(), 0, grid(grid_kind::sqr, 1, 2), true},
};

struct parallel_setting {
  int threads;
  std::size_t chunk_bytes;
};

const parallel_setting settings[] = {{2, 1}, {2, 3}, {3, 7}, {4, 64}, {8, 1 << 20}};

TEST(parallel_map_reader, reads_every_file_as_the_sequential_reader) {
  testing::temp_dir dir;
  for (const map_case& c : cases) {
    SCOPED_TRACE(c.what);
    dir.write("scan_001.ang", c.content);
    const std::string name = (dir / "scan_001.ang").string();
    const reading expected = read_map(name, c.header_lines, c.g, 0, 0);
    for (const parallel_setting& s : settings) {
      SCOPED_TRACE("threads " + std::to_string(s.threads) + ", chunks of " +
                   std::to_string(s.chunk_bytes) + " bytes");
      const reading got = read_map(name, c.header_lines, c.g, s.threads, s.chunk_bytes);
      EXPECT_EQ(got.outcome, expected.outcome);
      EXPECT_EQ(got.rereads, c.read_again ? 1 : 0);
      // Lines after the last point that no chunk reads leave the count to count_file.
      const bool all_parsed =
          !c.read_again && std::string(c.what) != "anything after the last point needed";
      if (all_parsed) {
        EXPECT_EQ(got.lines, count_file(name, line_reader::open_mode::existing).lines);
      } else {
        EXPECT_EQ(got.lines, -1);
      }
    }
  }
}

TEST(parallel_map_reader, a_missing_file_is_created_by_the_second_reading) {
  testing::temp_dir dir;
  const std::string name = (dir / "scan_001.ang").string();
  const reading got = read_map(name, 0, grid(grid_kind::sqr, 1, 1), 3, 16);
  EXPECT_EQ(got.rereads, 1);
  EXPECT_NE(got.outcome.find("no map point: the file is empty"), std::string::npos) << got.outcome;
  EXPECT_TRUE(dir.exists("scan_001.ang"));
}

}  // namespace
}  // namespace tjmap
