// read_line_reals against the reader it stands in for: wherever it reads a line, a
// read_reals that starts at that line gives the same values, bit for bit, all from that
// line; a blank line is one read_reals passes over; every other line is one where
// read_reals fails or goes on to the next line. A table of lines first, then random
// lines made of the pieces that matter.
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "support/temp_dir.hpp"
#include "textin/free_format.hpp"
#include "textin/line_reader.hpp"

namespace tjmap {
namespace {

constexpr int n_values = 5;

struct reader_view {
  line_values kind;
  float values[n_values];
};

// What read_reals makes of `line` followed by a plain line of five values: the line's
// values when all five stand on it, blank when the read found its first value on the
// next line, other otherwise.
reader_view through_the_reader(const testing::temp_dir& dir, const std::string& line) {
  // A new file each time: rewriting one file in place waits for the disk.
  static int files = 0;
  const std::string name = "data" + std::to_string(++files);
  dir.write(name, line + "\n9 8 7 6 5\n");
  line_reader lines((dir / name).string(), line_reader::open_mode::existing, 64);
  std::filesystem::remove(dir / name);
  free_format_reader reader(lines, dialect::data);
  reader_view view{line_values::other, {}};
  const read_result result = reader.read_reals(view.values, n_values);
  if (!result.ok()) return view;
  if (result.first_line == 1 && result.first_line_values == n_values) {
    view.kind = line_values::read;
  } else if (result.first_line == 2) {
    view.kind = line_values::blank;
  }
  return view;
}

const char* kind_name(line_values kind) {
  switch (kind) {
    case line_values::blank:
      return "blank";
    case line_values::read:
      return "read";
    case line_values::other:
      return "other";
  }
  return "?";
}

void expect_as_the_reader(const testing::temp_dir& dir, const std::string& line) {
  float values[n_values] = {};
  const line_values kind =
      read_line_reals(line.data(), line.data() + line.size(), values, n_values);
  const reader_view expected = through_the_reader(dir, line);
  ASSERT_EQ(std::string(kind_name(kind)), kind_name(expected.kind)) << '"' << line << '"';
  if (kind != line_values::read) return;
  for (int i = 0; i < n_values; ++i) {
    EXPECT_EQ(std::bit_cast<std::uint32_t>(values[i]),
              std::bit_cast<std::uint32_t>(expected.values[i]))
        << "value " << i + 1 << " of \"" << line << '"';
  }
}

TEST(line_reals, read_a_line_as_the_reader_does) {
  const char* const lines[] = {
      // Plain lines, as acquisition systems write them.
      "  44.30661  91.25310 268.51544      0.00000      0.00000  180.0  0.620  1  0  1.254",
      "1 2 3 4 5",
      "-1.5\t-2.25\t.5\t5.\t-0",
      "1 2 3 4 5,6",
      "1 2 3 4 5",
      "  1 2 3 4 5   ",
      // Blank lines.
      "",
      "   ",
      " \t ",
      // Commas between values, with or without blanks.
      "1,2,3,4,5",
      "1, 2 ,3 , 4,5",
      "1,2,3,4,5,",
      "1,2,3,4,5 ,, junk",
      // Exponents, NaN and Inf, near-halfway values.
      "1.5e2 2d1 -3E-1 4D+0 5e0",
      "nan NaN -inf Infinity +inf",
      "16777217 1 2 3 4",
      "+1 +2.5 3 4 5",
      "1 2 3 4 1e39",
      "1 2 3 4 1e-50",
      "0.0000000000000000000001 1 2 3 4",
      // Lines tjmap's read goes on from, or fails on.
      "1 2 3 4",
      "1 2 3 4,",
      "1 2 3 4 ,",
      ",1 2 3 4 5",
      "1,,2 3 4 5",
      "1 , , 2 3 4 5",
      "1 2 x 4 5",
      "1 2 3 4 5x",
      "1 2 3 4 1.5.5",
      "1/2 2 3 4 5",
      "1 2 3 4 -",
      "- 1 2 3 4 5",
      "1\r2 3 4 5 6",
      "# 1 2 3 4 5",
  };
  const testing::temp_dir dir;
  for (const char* line : lines) expect_as_the_reader(dir, line);
  expect_as_the_reader(dir, std::string("1 2 3\0 4 5 6", 12));
}

// splitmix64: the same lines on every platform.
class random_pieces {
 public:
  explicit random_pieces(std::uint64_t seed) : state_(seed) {}
  int below(int n) {
    std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ULL);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return static_cast<int>((z ^ (z >> 31)) % static_cast<std::uint64_t>(n));
  }

 private:
  std::uint64_t state_;
};

TEST(line_reals, agree_with_the_reader_on_random_lines) {
  const std::vector<std::string> numbers = {"12.34567",
                                            "-0.5",
                                            "7",
                                            ".25",
                                            "5.",
                                            "1e3",
                                            "2D-1",
                                            "nan",
                                            "-Inf",
                                            "16777217",
                                            "1.5e",
                                            "x",
                                            "-",
                                            "+3",
                                            "0.000000000000000000001",
                                            "123456789012345678901"};
  const std::vector<std::string> gaps = {" ", "  ", "\t", ",", ", ", " ,", ",,", ""};
  random_pieces random(21);
  const testing::temp_dir dir;
  for (int n = 0; n < 3000; ++n) {
    std::string line;
    if (random.below(3) == 0) line += gaps[static_cast<std::size_t>(random.below(3))];
    const int values = 3 + random.below(5);
    for (int i = 0; i < values; ++i) {
      if (i > 0)
        line += gaps[static_cast<std::size_t>(random.below(static_cast<int>(gaps.size())))];
      // Mostly plain numbers, so that most lines are read.
      line +=
          random.below(3) != 0
              ? numbers[static_cast<std::size_t>(random.below(5))]
              : numbers[static_cast<std::size_t>(random.below(static_cast<int>(numbers.size())))];
    }
    if (random.below(4) == 0) line += gaps[static_cast<std::size_t>(random.below(4))];
    expect_as_the_reader(dir, line);
    if (::testing::Test::HasFailure()) return;
  }
}

}  // namespace
}  // namespace tjmap
