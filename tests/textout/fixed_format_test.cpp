#include "textout/fixed_format.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <iterator>
#include <limits>
#include <random>
#include <string>

namespace tjmap {
namespace {

constexpr char kGuard = '#';

// Runs put_fixed into a guarded buffer and returns the field, or a marker that matches
// no expected field when a byte outside the field was touched.
std::string formatted(float value, int width, int decimals) {
  char buffer[32];
  std::fill(std::begin(buffer), std::end(buffer), kGuard);
  put_fixed(buffer + 8, value, width, decimals);
  const bool before_intact = std::all_of(buffer, buffer + 8, [](char c) { return c == kGuard; });
  const bool after_intact =
      std::all_of(buffer + 8 + width, std::end(buffer), [](char c) { return c == kGuard; });
  if (!before_intact || !after_intact) return "<wrote outside the field>";
  return std::string(buffer + 8, static_cast<std::size_t>(width));
}

// The expected field for a finite value: printf's "%W.Df" text, or asterisks when
// that text is longer than the field.
std::string printf_field(float value, int width, int decimals) {
  char text[128];
  const int length =
      std::snprintf(text, sizeof text, "%*.*f", width, decimals, static_cast<double>(value));
  if (length < 0 || length > width) return std::string(static_cast<std::size_t>(width), '*');
  return std::string(text, static_cast<std::size_t>(length));
}

std::string describe(float value) {
  char text[64];
  std::snprintf(text, sizeof text, "%.9g (bits 0x%08x)", static_cast<double>(value),
                std::bit_cast<std::uint32_t>(value));
  return text;
}

struct Form {
  int width;
  int decimals;
};
constexpr Form kPageForms[] = {{7, 3}, {8, 2}, {9, 3}};

struct NamedCase {
  const char* name;
  float value;
  int width;
  int decimals;
  const char* expected;
};

const float kInf = std::numeric_limits<float>::infinity();
const float kNaN = std::numeric_limits<float>::quiet_NaN();

const NamedCase kNamedCases[] = {
    // Ordinary page values.
    {"magnitude below one keeps leading zero", 0.047f, 7, 3, "  0.047"},
    {"colour component one", 1.0f, 7, 3, "  1.000"},
    {"colour component zero", 0.0f, 7, 3, "  0.000"},
    {"page coordinate", 55.0f, 9, 3, "   55.000"},
    {"page coordinate above hundred", 108.0f, 9, 3, "  108.000"},
    {"negative sign sits before first digit", -12.5f, 9, 3, "  -12.500"},
    {"two decimals round to nearest", 0.047f, 8, 2, "    0.05"},
    {"overlay coordinate", 123.456f, 8, 2, "  123.46"},
    // Nine columns, three decimals: fits below 100000 and above -10000.
    {"9.3 hundred thousand overflows", 100000.0f, 9, 3, "*********"},
    {"9.3 99999.9995 is the float 100000", 99999.9995f, 9, 3, "*********"},
    {"9.3 float below hundred thousand fits", 99999.9921875f, 9, 3, "99999.992"},
    {"9.3 minus ten thousand overflows", -10000.0f, 9, 3, "*********"},
    {"9.3 -9999.9995 is a float that fits", -9999.9995f, 9, 3, "-9999.999"},
    // Eight columns, two decimals: fits up to 99999.99 and down to -9999.99.
    {"8.2 largest fitting value", 99999.99f, 8, 2, "99999.99"},
    {"8.2 99999.995 is a float that rounds down", 99999.995f, 8, 2, "99999.99"},
    {"8.2 hundred thousand overflows", 100000.0f, 8, 2, "********"},
    {"8.2 smallest fitting value", -9999.99f, 8, 2, "-9999.99"},
    {"8.2 -9999.995 rounds to -10000.00", -9999.995f, 8, 2, "********"},
    {"8.2 float above -9999.995 fits", -9999.994140625f, 8, 2, "-9999.99"},
    // Seven columns, three decimals: fits below 999.9995 and above -99.9995.
    {"7.3 999.9995 rounds to 1000.000", 999.9995f, 7, 3, "*******"},
    {"7.3 float below 999.9995 fits", 999.99945068359375f, 7, 3, "999.999"},
    {"7.3 -99.9995 is a float that fits", -99.9995f, 7, 3, "-99.999"},
    {"7.3 float below -99.9995 overflows", -99.99950408935546875f, 7, 3, "*******"},
    {"7.3 thousand overflows", 1000.0f, 7, 3, "*******"},
    // Exact ties go to the even last digit.
    {"tie 0.0625 rounds down to even", 0.0625f, 7, 3, "  0.062"},
    {"tie 0.1875 rounds up to even", 0.1875f, 7, 3, "  0.188"},
    {"tie 1.0625 rounds down to even", 1.0625f, 9, 3, "    1.062"},
    {"negative tie -2.5625 rounds to even", -2.5625f, 7, 3, " -2.562"},
    {"two-decimal tie 0.125", 0.125f, 8, 2, "    0.12"},
    {"two-decimal tie 0.375", 0.375f, 8, 2, "    0.38"},
    {"zero-decimal tie 0.5", 0.5f, 3, 0, "  0"},
    {"zero-decimal tie 1.5", 1.5f, 3, 0, "  2"},
    {"zero-decimal tie 2.5", 2.5f, 3, 0, "  2"},
    {"zero-decimal tie -0.5 keeps sign", -0.5f, 3, 0, " -0"},
    // Not a tie: the float nearest 0.0005 lies above it.
    {"-0.0005 as float rounds away from zero", -0.0005f, 7, 3, " -0.001"},
    // Negative zero and negative values that round to zero keep their sign.
    {"negative zero", -0.0f, 7, 3, " -0.000"},
    {"small negative rounds to negative zero", -0.0004f, 7, 3, " -0.000"},
    {"small negative in 8.2", -0.004f, 8, 2, "   -0.00"},
    // Extremes of the float range.
    {"smallest subnormal", std::numeric_limits<float>::denorm_min(), 7, 3, "  0.000"},
    {"negative subnormal", -std::numeric_limits<float>::denorm_min(), 9, 3, "   -0.000"},
    {"smallest normal", FLT_MIN, 8, 2, "    0.00"},
    {"largest float", FLT_MAX, 9, 3, "*********"},
    {"most negative float", -FLT_MAX, 8, 2, "********"},
    // Non-finite values.
    {"NaN", kNaN, 7, 3, "    NaN"},
    {"negative NaN", -kNaN, 9, 3, "      NaN"},
    {"infinity in seven columns", kInf, 7, 3, "    Inf"},
    {"infinity in eight columns", kInf, 8, 2, "Infinity"},
    {"infinity in nine columns", kInf, 9, 3, " Infinity"},
    {"minus infinity in seven columns", -kInf, 7, 3, "   -Inf"},
    {"minus infinity in eight columns", -kInf, 8, 2, "    -Inf"},
    {"minus infinity in nine columns", -kInf, 9, 3, "-Infinity"},
    // Other widths and decimal counts.
    {"one column digit", 7.0f, 1, 0, "7"},
    {"one column negative overflows", -1.0f, 1, 0, "*"},
    {"decimals need more than the width", 0.5f, 4, 3, "****"},
    {"six decimals", 1.5f, 9, 6, " 1.500000"},
    {"seven decimals fill nine columns", 0.25f, 9, 7, "0.2500000"},
    {"one decimal", -3.25f, 5, 1, " -3.2"},
    {"NaN in three columns", kNaN, 3, 2, "NaN"},
    {"NaN too wide for two columns", kNaN, 2, 0, "**"},
    {"minus infinity too wide for three columns", -kInf, 3, 0, "***"},
    {"width beyond nine is asterisks", 1.0f, 10, 3, "**********"},
    {"decimals beyond nine is asterisks", 1.0f, 9, 10, "*********"},
};

TEST(put_fixed, writes_the_expected_field) {
  for (const NamedCase& c : kNamedCases) {
    EXPECT_EQ(formatted(c.value, c.width, c.decimals), c.expected) << c.name;
  }
}

TEST(put_fixed, zero_width_writes_nothing) {
  char buffer[4] = {kGuard, kGuard, kGuard, kGuard};
  put_fixed(buffer + 1, 1.0f, 0, 3);
  EXPECT_EQ(std::string(buffer, 4), "####");
}

// Compares one value against printf in every page form; counts mismatches so that a
// systematic fault does not flood the log.
class PrintfComparison {
 public:
  void check(float value, int width, int decimals) {
    const std::string expected = printf_field(value, width, decimals);
    const std::string actual = formatted(value, width, decimals);
    if (actual != expected && ++failures_ <= 20) {
      ADD_FAILURE() << describe(value) << " in " << width << "." << decimals << ": got \"" << actual
                    << "\", printf gives \"" << expected << "\"";
    }
  }
  void check_page_forms(float value) {
    for (const Form& f : kPageForms) check(value, f.width, f.decimals);
  }

 private:
  int failures_ = 0;
};

TEST(put_fixed, matches_printf_on_random_bit_patterns) {
  std::mt19937 rng(20240611u);
  PrintfComparison cmp;
  for (int i = 0; i < 400000; ++i) {
    const float value = std::bit_cast<float>(static_cast<std::uint32_t>(rng()));
    if (!std::isfinite(value)) continue;
    cmp.check_page_forms(value);
  }
}

// Most decisions (digit count, rounding, overflow) happen for magnitudes around the
// field sizes; sample every bit pattern with a binary exponent from 2^-15 to 2^20.
TEST(put_fixed, matches_printf_on_page_magnitudes) {
  std::mt19937 rng(77031u);
  std::uniform_int_distribution<std::uint32_t> exponent(127 - 15, 127 + 20);
  PrintfComparison cmp;
  for (int i = 0; i < 600000; ++i) {
    const std::uint32_t bits =
        (static_cast<std::uint32_t>(rng()) & 0x807fffffu) | (exponent(rng) << 23);
    cmp.check_page_forms(std::bit_cast<float>(bits));
  }
}

TEST(put_fixed, matches_printf_next_to_overflow_boundaries) {
  const float boundaries[] = {99999.9995f, -9999.9995f, 99999.995f, -9999.995f,
                              999.9995f,   -99.9995f,   0.0005f,    -0.0005f,
                              0.005f,      -0.005f,     1.0f,       -1.0f};
  PrintfComparison cmp;
  for (const float boundary : boundaries) {
    float up = boundary;
    float down = boundary;
    for (int step = 0; step < 2000; ++step) {
      cmp.check_page_forms(up);
      cmp.check_page_forms(down);
      up = std::nextafter(up, kInf);
      down = std::nextafter(down, -kInf);
    }
  }
}

TEST(put_fixed, matches_printf_for_other_widths_and_decimals) {
  std::mt19937 rng(9001u);
  std::uniform_int_distribution<std::uint32_t> exponent(127 - 30, 127 + 30);
  PrintfComparison cmp;
  for (int width = 1; width <= 9; ++width) {
    for (int decimals = 0; decimals <= 9; ++decimals) {
      for (int i = 0; i < 4000; ++i) {
        const std::uint32_t bits =
            (static_cast<std::uint32_t>(rng()) & 0x807fffffu) | (exponent(rng) << 23);
        cmp.check(std::bit_cast<float>(bits), width, decimals);
      }
    }
  }
}

// Exact midpoints at three decimals are the odd multiples of 1/16, at two decimals the
// odd multiples of 1/8. Each must round to an even last digit, as printf does.
TEST(put_fixed, rounds_exact_ties_to_even) {
  // Each range runs past the form's overflow boundary in both directions.
  struct TieForm {
    Form form;
    float step;
    std::int32_t max_multiple;
  };
  const TieForm tie_forms[] = {
      {{7, 3}, 0.0625f, 1 << 15}, {{9, 3}, 0.0625f, 1 << 21}, {{8, 2}, 0.125f, 1 << 20}};
  PrintfComparison cmp;
  for (const TieForm& t : tie_forms) {
    for (std::int32_t m = -t.max_multiple + 1; m < t.max_multiple; m += 2) {
      const float value = static_cast<float>(m) * t.step;
      cmp.check(value, t.form.width, t.form.decimals);
      const std::string field = formatted(value, t.form.width, t.form.decimals);
      if (field.back() != '*' && (field.back() - '0') % 2 != 0) {
        ADD_FAILURE() << describe(value) << " tie gave odd last digit: \"" << field << "\"";
        break;
      }
    }
  }
}

}  // namespace
}  // namespace tjmap
