// The plain-decimal fast path of parse_real: wherever it gives a value, the value
// is bit for bit the one from_chars gives; where the rounding is in doubt it
// declines. Fixed cases first, then seeded sweeps over millions of decimal strings.
#include <gtest/gtest.h>

#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

#include "textin/free_format.hpp"

namespace tjmap {
namespace {

// splitmix64: the same sequence on every platform.
class random_digits {
 public:
  explicit random_digits(std::uint64_t seed) : state_(seed) {}
  std::uint64_t next() {
    std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ULL);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31);
  }
  int below(int n) { return static_cast<int>(next() % static_cast<std::uint64_t>(n)); }

 private:
  std::uint64_t state_;
};

std::uint32_t bits(float value) {
  return std::bit_cast<std::uint32_t>(value);
}

// The reference: from_chars over the whole text, or nothing when it refuses it.
bool reference(std::string_view text, float& value) {
  const auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  return ec == std::errc{} && ptr == text.data() + text.size();
}

// Checks one text; returns true when the fast path took it.
bool check(const std::string& text) {
  float fast = 12345.0f;
  const char* end = text.data() + text.size();
  const char* stop = detail::parse_plain_real(text.data(), end, fast);
  if (stop == nullptr) {
    EXPECT_EQ(bits(fast), bits(12345.0f)) << "declined but changed the value: " << text;
    return false;
  }
  EXPECT_EQ(stop, end) << "stopped early in " << text;
  float expected = 0;
  EXPECT_TRUE(reference(text, expected)) << "from_chars refuses " << text;
  EXPECT_EQ(bits(fast), bits(expected)) << text;
  float through_parse_real = 0;
  EXPECT_EQ(detail::parse_real(text, dialect::data, through_parse_real), read_status::ok) << text;
  EXPECT_EQ(bits(through_parse_real), bits(expected)) << text;
  return true;
}

struct plain_case {
  const char* text;
  const char* taken;  // what parse_plain_real reads: the whole text, a prefix, or "" (declined)
  float value;        // the value read, when taken
};

const plain_case plain_cases[] = {
    {"-123.45678", "-123.45678", -123.45678f},
    {"44.30661", "44.30661", 44.30661f},
    {"1500.00000", "1500.00000", 1500.0f},
    {"0", "0", 0.0f},
    {"-0", "-0", -0.0f},
    {"-0.0", "-0.0", -0.0f},
    {"-.0", "-.0", -0.0f},
    {"000012.5000", "000012.5000", 12.5f},
    {"5.", "5.", 5.0f},
    {".5", ".5", 0.5f},
    {"-.25", "-.25", -0.25f},
    {"0.1", "0.1", 0.1f},
    {"16777216", "16777216", 16777216.0f},
    {"16777217", "", 0},  // exactly halfway between two floats: left to the full parser
    {"16777219", "", 0},
    {"16777217.5", "16777217.5", 16777218.0f},
    {"9007199254740992", "9007199254740992", 9007199254740992.0f},  // 2^53
    {"9007199254740993", "", 0},                                    // above 2^53
    {"1234567890123456789", "", 0},                                 // 19 digits, above 2^53
    {".0000000000000000001", ".0000000000000000001", 1e-19f},       // 19 digits
    {"0.0000000000000000001", "", 0},                               // 20 digits
    {"00000000000000000001", "", 0},
    {"1.5e3", "1.5", 1.5f},  // the exponent is not read: the token is not plain
    {"2d1", "2", 2.0f},
    {"12,5", "12", 12.0f},
    {"7 8", "7", 7.0f},
    // Runs of digits read eight at a time, ended by every kind of byte.
    {"12345678:", "12345678", 12345678.0f},
    {"1234567/00000000", "1234567", 1234567.0f},
    {"1234567\x80"
     "0000000",
     "1234567", 1234567.0f},
    {"1234567\xBA"
     "0000000",
     "1234567", 1234567.0f},
    {"1234567\xFF"
     "0000000",
     "1234567", 1234567.0f},
    {"123456\x2F"
     "00000000",
     "123456", 123456.0f},
    {"0.12345678x0000000", "0.12345678", 0.12345678f},
    {"00000000.00000000 ", "00000000.00000000", 0.0f},
    {"123456789012.25\t", "123456789012.25", 123456789012.25f},
    // Sixteen bytes or more from the number: the path of two eight-byte loads, and the
    // numbers it gives back to the longer path (eight digits on either side).
    {"44.30661        ", "44.30661", 44.30661f},
    {"-0.5            ", "-0.5", -0.5f},
    {"7,              ", "7", 7.0f},
    {".25             ", ".25", 0.25f},
    {"0.000000001     ", "0.000000001", 1e-9f},
    {"12345678.25     ", "12345678.25", 12345678.0f},
    {"12345678.5      ", "", 0},  // halfway
    {"1.234567891     ", "1.234567891", 1.234567891f},
    {"1.2345678e3     ", "1.2345678", 1.2345678f},
    {".               ", "", 0},
    {"9876543210987654 ", "", 0},  // 16 digits above 2^53
    {"-", "", 0},
    {".", "", 0},
    {"-.", "", 0},
    {"+1", "", 0},
    {"--1", "", 0},
    {"nan", "", 0},
    {"inf", "", 0},
    {"", "", 0},
};

TEST(plain_real, reads_what_its_table_says) {
  for (const plain_case& c : plain_cases) {
    const std::string text = c.text;
    float value = 12345.0f;
    const char* stop = detail::parse_plain_real(text.data(), text.data() + text.size(), value);
    const std::string taken = stop == nullptr ? "" : std::string(text.data(), stop);
    EXPECT_EQ(taken, c.taken) << text;
    if (stop != nullptr) {
      EXPECT_EQ(bits(value), bits(c.value)) << text;
    } else {
      EXPECT_EQ(bits(value), bits(12345.0f)) << text;
    }
  }
}

TEST(plain_real, the_declined_halfway_points_still_round_to_even) {
  for (const char* text : {"16777217", "16777219", "33554434", "-16777217"}) {
    float value = 0;
    ASSERT_EQ(detail::parse_real(text, dialect::data, value), read_status::ok) << text;
    float expected = 0;
    ASSERT_TRUE(reference(text, expected)) << text;
    EXPECT_EQ(bits(value), bits(expected)) << text;
  }
}

// [sign] whole digits [. fraction digits]: 0 to 12 whole digits, 0 to 10 decimals,
// with or without a point, leading zeros included.
TEST(plain_real, agrees_with_from_chars_on_random_decimals) {
  random_digits random(20240601);
  int taken = 0;
  constexpr int cases = 2'000'000;
  for (int n = 0; n < cases; ++n) {
    std::string text;
    if (random.below(2) == 0) text += '-';
    const int whole = random.below(13);
    const int fraction = random.below(11);
    const int leading_zeros = random.below(4) == 0 ? random.below(4) : 0;
    text.append(static_cast<std::size_t>(leading_zeros), '0');
    for (int i = 0; i < whole; ++i) text += static_cast<char>('0' + random.below(10));
    const bool point = fraction > 0 || random.below(4) == 0;
    if (point) text += '.';
    for (int i = 0; i < fraction; ++i) text += static_cast<char>('0' + random.below(10));
    if (whole + leading_zeros + fraction == 0) text += '0';
    if (check(text)) ++taken;
    if (::testing::Test::HasFailure()) return;
  }
  // The sweep is only worth its time when the fast path takes most texts.
  EXPECT_GT(taken, cases / 2);
}

TEST(plain_real, agrees_with_from_chars_on_long_and_near_halfway_decimals) {
  random_digits random(7);
  for (int n = 0; n < 1'000'000; ++n) {
    // 13 to 19 digits, any number of them decimals: the limits of the fast path.
    std::string text;
    const int digits = 13 + random.below(7);
    const int fraction = random.below(digits + 1);
    for (int i = 0; i < digits; ++i) {
      if (i == digits - fraction) text += '.';
      text += static_cast<char>('0' + random.below(10));
    }
    check(text);
    if (::testing::Test::HasFailure()) return;
  }
  for (int n = 0; n < 1'000'000; ++n) {
    // Decimals that come close to the point halfway between two neighbouring floats.
    const float low = std::bit_cast<float>(static_cast<std::uint32_t>(
        0x30000000u + static_cast<std::uint32_t>(random.next() % 0x2A000000u)));
    const double halfway =
        (static_cast<double>(low) + static_cast<double>(std::nextafter(low, 1e30f))) / 2;
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", random.below(12), halfway);
    check(text);
    std::snprintf(text, sizeof text, "%.16g", halfway);
    if (std::string_view(text).find('e') == std::string_view::npos) check(text);
    if (::testing::Test::HasFailure()) return;
  }
}

}  // namespace
}  // namespace tjmap
