// The float of a plain decimal from its digits, the one rounding of the plain
// fast path (parse_plain_real) and of the fixed-column reader alike, so that both
// give the same bits for the same text.
#pragma once

#include <bit>
#include <cstdint>

namespace tjmap::detail {

// Powers of ten that are exact in double precision, enough for 19 digits.
inline constexpr double exact_pow10[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,
                                         1e7,  1e8,  1e9,  1e10, 1e11, 1e12, 1e13,
                                         1e14, 1e15, 1e16, 1e17, 1e18, 1e19};
// The doubles nearest 10^-k, each within 2^-53 of it, relatively.
inline constexpr double inverse_pow10[] = {1e0,   1e-1,  1e-2,  1e-3,  1e-4,  1e-5,  1e-6,
                                           1e-7,  1e-8,  1e-9,  1e-10, 1e-11, 1e-12, 1e-13,
                                           1e-14, 1e-15, 1e-16, 1e-17, 1e-18, 1e-19};
inline constexpr int max_plain_digits = 19;  // their value fits in 64 bits
inline constexpr std::uint64_t max_exact_integer = std::uint64_t{1} << 53;

inline constexpr std::uint64_t pow10_u64[] = {1,      10,      100,      1000,     10000,
                                              100000, 1000000, 10000000, 100000000};

// The number of leading ASCII digits of the eight bytes (first byte lowest), 0 to 8.
inline int leading_digits(std::uint64_t bytes) {
  // A byte's top bit ends up set exactly when it is no digit: below '0' the
  // subtraction wraps, above '9' the addition reaches 0x80. A carry or borrow only
  // moves upwards out of such a byte, so the lowest flagged byte is the first non-digit.
  const std::uint64_t flags =
      ((bytes + 0x4646464646464646u) | (bytes - 0x3030303030303030u)) & 0x8080808080808080u;
  return flags == 0 ? 8 : std::countr_zero(flags) / 8;
}

// The value of the first n (1 to 8) bytes, all digits.
inline std::uint64_t digits_value(std::uint64_t bytes, int n) {
  // Digit values in the top n bytes, zeros (leading zeros of the number) below.
  std::uint64_t v = (bytes - 0x3030303030303030u) << (8 * (8 - n));
  v = v * 10 + (v >> 8);  // pairs of digits in every other byte
  v = (((v & 0x000000FF000000FFu) * (100 + (1000000ull << 32))) +
       (((v >> 16) & 0x000000FF000000FFu) * (1 + (10000ull << 32)))) >>
      32;
  return v;
}

// The float nearest digits / 10^fraction_count (negated when `negative`), for
// digits up to max_exact_integer and fraction_count up to max_plain_digits; false
// (value unchanged) where the nearest float needs the full parser.
inline bool plain_decimal_value(bool negative, std::uint64_t digits, int fraction_count,
                                float& value) {
  // digits times the double nearest 10^-fraction_count lies within 2^-52 of the decimal
  // value, relatively: within 2 units in the last place of a double. Unless a point
  // halfway between two floats lies that close, it rounds to the float nearest the
  // decimal value. Floats are normal between 1e-19 and 2^53, and their halfway points
  // have bit 28 set and bits 0 to 27 clear: a product whose low 29 bits are within 4 of
  // that pattern takes the exact path.
  const double approximate = static_cast<double>(digits) * inverse_pow10[fraction_count];
  const std::uint64_t low_bits = std::bit_cast<std::uint64_t>(approximate) & 0x1FFFFFFFu;
  float rounded;
  if (low_bits - (0x10000000u - 4) > 8) {
    rounded = static_cast<float>(approximate);
  } else {
    // One correctly rounded division of two exact doubles, then the rounding to float.
    // The two roundings give the float nearest the decimal value unless the double lands
    // exactly halfway between two floats, where the decimal value may lie on either
    // side: those are left to from_chars.
    const double quotient = static_cast<double>(digits) / exact_pow10[fraction_count];
    if ((std::bit_cast<std::uint64_t>(quotient) & 0x1FFFFFFFu) == 0x10000000u) return false;
    rounded = static_cast<float>(quotient);
  }
  value = negative ? -rounded : rounded;
  return true;
}

}  // namespace tjmap::detail
