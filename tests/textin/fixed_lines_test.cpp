// The fixed-column reader against read_line_reals: after learning a line's layout
// it must give what read_line_reals gives, outcome and values bit for bit, on the
// lines of that layout and on every line made from one by changing, removing or
// adding a byte anywhere, on every level of byte checks the CPU runs. Lines of the
// layout must be read by it, not left to read_line_reals.
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "textin/fixed_lines.hpp"
#include "textin/free_format.hpp"

namespace tjmap {
namespace {

// Most checks go through expect_same, which gives one line to both readers and compares outcome
// and bits. The caller owns the fixed_line_reals object, so what it learnt from one line carries
// over to the next call, and the order of calls is part of each test. Equal values cannot show
// which path read a line, so two tests also check the fixed_reads count. The last test leaves the
// readers out and compares the byte classifiers of the levels directly.
std::vector<simd_level> levels() {
  std::vector<simd_level> out;
  for (const simd_level level : {simd_level::scalar, simd_level::avx2, simd_level::avx512}) {
    // Running instructions the CPU lacks would kill the program, so such a level is left out and a
    // smaller machine tests fewer of them.
    if (simd_level_supported(level)) out.push_back(level);
  }
  return out;
}

// The first line teaches the layout, so `lines` must not be empty and the others must keep its
// columns, or the count of fixed reads comes out too low. `n` must not exceed max_fields, which
// sizes the buffers in expect_same.
struct layout_case {
  const char* name;
  int n;                           // values read from each line
  std::vector<std::string> lines;  // of one layout, the first learnt
};

void PrintTo(const layout_case& c, std::ostream* out) {
  *out << c.name;
}

std::string describe(const std::string& line) {
  std::string out;
  for (const char c : line) {
    if (c >= 0x20 && c < 0x7F) {
      out += c;
    } else {
      // Masking with 15 after the shift also gives the right digit where char is signed: '\x80' is
      // -128, shifted it is -8, and the mask leaves 8.
      out += "\\x" + std::string(1, "0123456789abcdef"[(c >> 4) & 15]) + "0123456789abcdef"[c & 15];
    }
  }
  return out;
}

// Both readers on `line`; a failure names the line and the level.
void expect_same(fixed_line_reals& fixed, const std::string& line, int n, simd_level level) {
  float want[fixed_line_reals::max_fields + 1] = {};
  float got[fixed_line_reals::max_fields + 1] = {};
  const char* p = line.data();
  // The end comes from the string's size, not from a terminator, so a zero byte inside a variant
  // is part of the line for both readers.
  const line_values expected = read_line_reals(p, p + line.size(), want, n);
  const line_values found = fixed.read(p, p + line.size(), got);
  ASSERT_EQ(static_cast<int>(found), static_cast<int>(expected))
      << simd_level_name(level) << " \"" << describe(line) << "\"";
  // Values are compared only for a line that was read; after another outcome just the outcome has
  // to agree.
  if (expected != line_values::read) return;
  for (int i = 0; i < n; ++i) {
    // Comparing bits tells -0.0 from 0.0, which a float comparison would not, and the layouts
    // below contain -0.00000.
    ASSERT_EQ(std::bit_cast<std::uint32_t>(got[i]), std::bit_cast<std::uint32_t>(want[i]))
        << simd_level_name(level) << " value " << i << " of \"" << describe(line) << "\"";
  }
}

class fixed_lines : public ::testing::TestWithParam<layout_case> {};

TEST_P(fixed_lines, reads_its_layout_itself_and_as_read_line_reals_does) {
  const layout_case& c = GetParam();
  for (const simd_level level : levels()) {
    fixed_line_reals fixed(c.n, level);
    for (const std::string& line : c.lines) expect_same(fixed, line, c.n, level);
    // Only the first line goes to the full reader, so a case of three lines must count two fixed
    // reads.
    EXPECT_EQ(fixed.fixed_reads(), static_cast<std::int64_t>(c.lines.size()) - 1)
        << simd_level_name(level) << ": the lines after the first are read by their layout";
  }
}

TEST_P(fixed_lines, every_line_one_byte_away_reads_as_read_line_reals_does) {
  const layout_case& c = GetParam();
  // '/' and ':' are the neighbours of '0' and '9' in ASCII and catch a digit range that is off by
  // one. The last two have the high bit set and are negative where char is signed.
  static constexpr char replacements[] = {' ', '\t', '-', '+', '.', ',',  '0',    '5',   '9',
                                          'e', 'D',  'n', '/', ':', '\0', '\x80', '\xff'};
  std::vector<std::string> variants;
  for (const std::string& base : c.lines) {
    // Going up to size() inclusive adds insertions at the very end and the whole line itself. A
    // line of L bytes gives 23 L + 5 variants, being 17 replacements, a removal, 4 insertions and
    // a prefix at each position: 258 for the 11 bytes of "  .50  -.25".
    for (std::size_t at = 0; at <= base.size(); ++at) {
      if (at < base.size()) {
        for (const char r : replacements) {
          std::string changed = base;
          changed[at] = r;
          variants.push_back(changed);
        }
        std::string removed = base;
        removed.erase(at, 1);
        variants.push_back(removed);
      }
      for (const char r : {' ', '7', '-', '.'}) {
        std::string added = base;
        added.insert(at, 1, r);
        variants.push_back(added);
      }
      // The prefixes run from the empty line at 0 to the unchanged one at the end.
      variants.push_back(base.substr(0, at));
    }
  }
  for (const simd_level level : levels()) {
    for (const std::string& variant : variants) {
      // Each variant read by a reader that knows the layout (and may learn another).
      fixed_line_reals fixed(c.n, level);
      expect_same(fixed, c.lines.front(), c.n, level);
      expect_same(fixed, variant, c.n, level);
      // The variant may have replaced the learnt layout, and a regular line must still read
      // correctly after that.
      expect_same(fixed, c.lines.back(), c.n, level);
      // An ASSERT inside expect_same returns only from that helper, so without this check one
      // fault would be reported for thousands of variants.
      if (::testing::Test::HasFatalFailure()) return;
    }
  }
}

// Ten values, of which the cases read the first five or eight. What follows the last value read
// may differ between lines of one layout or be absent.
const std::string map_line =
    " 199.37672 149.23667  88.30476     83.50000      0.00000  333.9  0.849  1  0  0.861";

// Within a case the decimal points stay in their columns while signs and the number of whole
// digits vary: in whole_parts_wider_than_eight the first point is at offset 12 behind 4, 8 and 1
// digits.
INSTANTIATE_TEST_SUITE_P(
    layouts, fixed_lines,
    ::testing::Values(
        layout_case{
            "map_five_columns",
            5,
            {map_line, "   0.37672   1.23667 -88.30476     84.00000      0.50000  187.6  0.849  1",
             "  -0.00000  -0.10000   0.00001  12345.50000 -99999.99999"}},
        layout_case{
            "map_eight_columns_to_an_integer",
            8,
            {map_line, "   1.00000   2.00000   3.00000      4.00000      5.00000  187.6  0.001 12",
             "   1.00000   2.00000   3.00000      4.00000      5.00000    0.0  1.000 -3"}},
        layout_case{"tabs_and_a_comma_after_the_last",
                    3,
                    {"\t1.5\t-2.25\t 3.125,9", "\t7.5\t-0.25\t-1.000,", "\t0.0\t99.99\t 0.001"}},
        layout_case{
            "points_without_whole_digits", 2, {"  .50  -.25", "  .75   .00", " -.01  -.99"}},
        layout_case{"whole_parts_wider_than_eight",
                    2,
                    {"        1234.5          -7.25", "    12345678.2    87654321.25",
                     "           0.5           0.00"}},
        layout_case{"eight_fraction_digits_at_the_line_end",
                    2,
                    {"1.12345678 2.87654321", "0.00000001 9.99999999", "7.50000000 0.00000000"}},
        layout_case{"one_value_and_a_long_tail",
                    1,
                    {"  3.14159 and then words, NaN, 1e5", "  2.71828", " -1.00000 x"}},
        layout_case{"near_the_largest_layout",
                    2,
                    {std::string(110, ' ') + "1.5" + std::string(9, ' ') + "2.5",
                     std::string(110, ' ') + "7.5" + std::string(9, ' ') + "0.5",
                     std::string(109, ' ') + "-1.5" + std::string(8, ' ') + "-2.5"}}),
    [](const ::testing::TestParamInfo<layout_case>& param) {
      return std::string(param.param.name);
    });

TEST(fixed_lines_rounding, a_near_halfway_value_is_left_to_the_full_reader) {
  // 16777217 is halfway between two floats: the plain path declines it.
  for (const simd_level level : levels()) {
    fixed_line_reals fixed(2, level);
    expect_same(fixed, "  1.0  2.0", 2, level);
    // From 2^24 on floats are 2 apart, so 16777217.5 is just past the midpoint of 16777216 and
    // 16777218 and the nearest float is the upper one. The 16777217.0 further down is the exact
    // tie, which goes to the even 16777216.
    expect_same(fixed, "  1.0 16777217.5", 2, level);
    expect_same(fixed, "  3.0  4.0", 2, level);
    expect_same(fixed, "  3.0 16777217.0", 2, level);
  }
}

TEST(fixed_lines_layout, lines_of_other_layouts_teach_the_new_one) {
  for (const simd_level level : levels()) {
    fixed_line_reals fixed(2, level);
    for (int round = 0; round < 3; ++round) {
      expect_same(fixed, "  1.5  2.5", 2, level);
      expect_same(fixed, "  1.5  2.5", 2, level);
      expect_same(fixed, "1.25 2.25", 2, level);
      expect_same(fixed, "1.25 2.25", 2, level);
    }
    // In each pair the first line teaches and the second is read by the layout, which makes 2 a
    // round and 6 in three. A reader that kept both layouts would reach 10, so the number also
    // fixes that a new layout replaces the old one.
    EXPECT_EQ(fixed.fixed_reads(), 6) << simd_level_name(level);
  }
}

TEST(fixed_lines_classes, every_level_classifies_every_byte_as_the_scalar_one) {
  std::string text;
  for (int i = 0; i < fixed_line_reals::max_layout_bytes; ++i) {
    // The literal has 21 characters, and index 21 picks its terminating zero, so a zero byte is
    // part of the pattern too.
    text += "0123456789 \t-.+,eE\xff\x80\x01"[i % 22];
  }
  const auto scalar = detail::byte_classifier(simd_level::scalar);
  for (const simd_level level : levels()) {
    const auto classify = detail::byte_classifier(level);
    // Every length from 0 up is tried, so that a tail shorter than a vector register is covered at
    // each size. The shifts 0, 7, 14 and 21 put different bytes at the start, as far as the text
    // is long enough.
    for (int bytes = 0; bytes <= fixed_line_reals::max_layout_bytes; ++bytes) {
      for (int shift = 0; shift < 22 && shift + bytes <= static_cast<int>(text.size());
           shift += 7) {
        // The bytes alone in a buffer of their own size, so that a read beyond them shows.
        std::vector<char> own(text.begin() + shift, text.begin() + shift + bytes);
        // Both start zeroed, so the memcmp over the whole struct also compares the bits for
        // positions past the end.
        fixed_line_reals::byte_classes want{};
        fixed_line_reals::byte_classes got{};
        scalar(own.data(), bytes, want);
        classify(own.data(), bytes, got);
        ASSERT_EQ(std::memcmp(&want, &got, sizeof want), 0)
            << simd_level_name(level) << ", " << bytes << " bytes from " << shift;
        // Nothing beyond the bytes, and every digit found.
        int digits = 0;
        for (const char ch : own) digits += ch >= '0' && ch <= '9';
        // The scalar level is compared with itself above, so this separate count is what holds it
        // to the text: a digit missed or a stray bit past the end changes the sum over the two
        // words.
        EXPECT_EQ(std::popcount(want.digit[0]) + std::popcount(want.digit[1]), digits);
      }
    }
  }
}

}  // namespace
}  // namespace tjmap
