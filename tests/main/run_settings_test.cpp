// The paths for many CPUs in process, on small maps and whatever the machine:
// with the thresholds lowered (run_settings), a series is handled side by side
// (pages ahead of their turn committed later), a map is read on several threads
// and its page formatted on several, and the console, the error and every file
// are those of a run on one CPU.
#include <gtest/gtest.h>
#include <stdio.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "main/driver.hpp"
#include "support/page_compare.hpp"
#include "support/temp_dir.hpp"
#include "textin/io_error.hpp"

namespace tjmap {
namespace {

// The working directory changed for one run, restored after it.
class inside_dir {
 public:
  explicit inside_dir(const std::filesystem::path& dir)
      : previous_(std::filesystem::current_path()) {
    std::filesystem::current_path(dir);
  }
  ~inside_dir() { std::filesystem::current_path(previous_); }
  inside_dir(const inside_dir&) = delete;
  inside_dir& operator=(const inside_dir&) = delete;

 private:
  std::filesystem::path previous_;
};

std::string input_txt(bool hex, int first, int last, int rows, int cols) {
  const std::string lines[] = {"scan",
                               "1",
                               "scan",
                               std::to_string(first),
                               std::to_string(last),
                               hex ? "0" : "1",
                               "0.5",
                               "0.5",
                               std::to_string(rows),
                               std::to_string(hex ? cols + 1 : cols),
                               std::to_string(cols),
                               "60",
                               "200",
                               "2.0",
                               "2.0",
                               "0"};
  std::string out;
  for (const auto& line : lines) out += line + "\n";
  return out;
}

// A map of `rows` rows (with the extra point of odd HEX rows) in degrees, grains
// in patches, one of them not drawn (phi1 = PHI = 0).
std::string map_file(bool hex, int rows, int cols, int seed) {
  std::string out = "# a header line\n# another\n";
  char line[128];
  for (int j = 0; j < rows; ++j) {
    const int in_row = cols + (hex && j % 2 == 0 ? 1 : 0);
    for (int k = 0; k < in_row; ++k) {
      const int g = (j / 3 * 7 + k / 4 + seed) % 11;
      const double phi1 = g == 5 ? 0.0 : 10.5 * g + seed;
      const double big_phi = g == 5 ? 0.0 : 4.25 * g + 1;
      std::snprintf(line, sizeof line, " %9.5f %9.5f %9.5f %12.5f %12.5f %6.1f\n", phi1, big_phi,
                    3.0 * g, 0.5 * k, 0.5 * j, 300.0 + g);
      out += line;
    }
  }
  return out;
}

std::string segment_file(int groups, int seed) {
  std::string out = "# segments\n";
  char line[160];
  for (int i = 0; i < 6 * groups; ++i) {
    std::snprintf(line, sizeof line, "%d %d %d 12.5 3.0 %d %.3f %.3f %.3f %.3f\n", i + 1, i + 2,
                  i + 3, i % 6 < 3 ? 1 : 2, 0.25 * (i + seed), 0.5 * i, 0.25 * i + 1, 0.5 * i + 2);
    out += line;
  }
  return out;
}

struct run_outcome {
  std::string console;
  std::string error;                         // empty when the run ended by itself
  std::map<std::string, std::string> files;  // every file afterwards
};

run_outcome run_in(const testing::temp_dir& dir, const run_settings& settings) {
  run_outcome out;
  char* bytes = nullptr;
  std::size_t size = 0;
  std::FILE* console = ::open_memstream(&bytes, &size);
  EXPECT_NE(console, nullptr);
  {
    const inside_dir inside(dir.path());
    try {
      run_batch(console, settings);
    } catch (const io_error& error) {
      out.error = error.what();
    }
  }
  std::fclose(console);
  out.console.assign(bytes, size);
  std::free(bytes);
  for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
    out.files[entry.path().filename().string()] = testing::read_file(entry.path());
  }
  return out;
}

// A run's directory: input.txt and, per file number, its map and segment files
// (an entry left empty is not written).
struct run_case {
  const char* what;
  bool hex;
  int first;
  int last;
  int rows;
  int cols;
  // Replaces the map of a file number (by its index from first), or drops a file.
  int odd_one = -1;
  enum { none, irregular_map, bad_map, no_segments, no_map } oddity = none;
};

const run_case cases[] = {
    {"one SQR map", false, 1, 1, 9, 8},
    {"one HEX map", true, 1, 1, 9, 7},
    {"a series of five", false, 1, 5, 7, 6},
    {"a HEX series of two", true, 1, 2, 11, 5},
    {"a map with a comma and an exponent, read again in order", false, 1, 3, 6, 6, 1,
     run_case::irregular_map},
    {"an error in the second map", true, 1, 4, 5, 5, 1, run_case::bad_map},
    {"a missing segment file", false, 1, 3, 5, 5, 2, run_case::no_segments},
    {"a missing map file", false, 1, 3, 5, 5, 1, run_case::no_map},
};

void write_case(const testing::temp_dir& dir, const run_case& c) {
  dir.write("input.txt", input_txt(c.hex, c.first, c.last, c.rows, c.cols));
  for (int i = c.first; i <= c.last; ++i) {
    char stem[32];
    std::snprintf(stem, sizeof stem, "scan_%03d", i);
    std::string map = map_file(c.hex, c.rows, c.cols, i);
    const bool odd = i - c.first == c.odd_one;
    if (odd && c.oddity == run_case::irregular_map) {
      // Commas between the values of the fourth point, an exponent in the last.
      std::size_t at = 0;
      for (int line = 0; line < 5; ++line) at = map.find('\n', at) + 1;
      map.insert(at, " 10.5,5.25,3.0,1.5,0.0\n");
      map.insert(map.rfind('\n', map.size() - 2) + 1, " 1.05e1 5.25 3 1.5e0 4 300\n");
    }
    if (odd && c.oddity == run_case::bad_map) {
      map.insert(map.rfind('\n', map.size() / 2) + 1, " x");  // text for a data line's phi1
    }
    if (!(odd && c.oddity == run_case::no_map)) dir.write(std::string(stem) + ".ang", map);
    if (!(odd && c.oddity == run_case::no_segments)) {
      dir.write(std::string(stem) + ".txt", segment_file(3, i));
    }
  }
}

// Every threshold at its lowest: each path for many CPUs is taken.
run_settings every_path(int cpus) {
  run_settings s;
  s.cpus = cpus;
  s.side_by_side_min_cpus = 2;
  s.large_map_min_cpus = 2;
  s.large_map_points = 0;
  s.map_chunk_bytes = 97;
  s.page_block_bytes = 700;
  return s;
}

TEST(run_settings, every_path_for_many_cpus_gives_the_run_on_one) {
  for (const run_case& c : cases) {
    SCOPED_TRACE(c.what);
    testing::temp_dir one_dir;
    write_case(one_dir, c);
    run_settings one;
    one.cpus = 1;
    const run_outcome expected = run_in(one_dir, one);
    const bool fails = c.oddity == run_case::bad_map || c.oddity == run_case::no_map;
    ASSERT_EQ(expected.error.empty(), !fails) << expected.error;
    for (const int cpus : {2, 3, 8, 16}) {
      SCOPED_TRACE(std::to_string(cpus) + " CPUs, every threshold lowered");
      testing::temp_dir dir;
      write_case(dir, c);
      const run_outcome got = run_in(dir, every_path(cpus));
      EXPECT_TRUE(testing::same_text(got.console, expected.console));
      EXPECT_EQ(got.error, expected.error);
      std::vector<std::string> got_names;
      std::vector<std::string> expected_names;
      for (const auto& [name, content] : got.files) got_names.push_back(name);
      for (const auto& [name, content] : expected.files) expected_names.push_back(name);
      ASSERT_EQ(got_names, expected_names);
      for (const auto& [name, content] : expected.files) {
        EXPECT_TRUE(testing::same_text(got.files.at(name), content)) << name;
      }
    }
  }
}

TEST(run_settings, the_defaults_keep_small_maps_on_one_thread_and_match_too) {
  // The thresholds as tjmap takes them: 8 CPUs, but maps far below 250000 points.
  testing::temp_dir one_dir;
  testing::temp_dir many_dir;
  const run_case c{"a series of four", true, 3, 6, 8, 6};
  write_case(one_dir, c);
  write_case(many_dir, c);
  run_settings one;
  run_settings eight;
  eight.cpus = 8;
  const run_outcome expected = run_in(one_dir, one);
  const run_outcome got = run_in(many_dir, eight);
  EXPECT_TRUE(testing::same_text(got.console, expected.console));
  EXPECT_EQ(got.files, expected.files);
}

}  // namespace
}  // namespace tjmap
