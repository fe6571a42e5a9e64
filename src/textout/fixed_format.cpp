#include "textout/fixed_format.hpp"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace tjmap {
namespace {

constexpr int kMaxWidth = 9;
constexpr int kMaxDecimals = 9;

// Powers of ten up to 10^9: exact as doubles and as 32-bit integers. A field of at
// most nine columns never holds a digit string of value 10^9 or more.
constexpr double kPow10[] = {1e0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8, 1e9};
constexpr std::uint32_t kPow10U[] = {1,      10,      100,      1000,      10000,
                                     100000, 1000000, 10000000, 100000000, 1000000000};

constexpr char kDigitPairs[] =
    "00010203040506070809"
    "10111213141516171819"
    "20212223242526272829"
    "30313233343536373839"
    "40414243444546474849"
    "50515253545556575859"
    "60616263646566676869"
    "70717273747576777879"
    "80818283848586878889"
    "90919293949596979899";

void fill(char* out, int count, char c) {
  for (int i = 0; i < count; ++i) out[i] = c;
}

// Right-justifies `text` in the field, or fills it with asterisks when it is too long.
void put_text(char* out, int width, std::string_view text) {
  const int length = static_cast<int>(text.size());
  if (length > width) {
    fill(out, width, '*');
    return;
  }
  fill(out, width - length, ' ');
  std::memcpy(out + (width - length), text.data(), text.size());
}

// Writes the decimal digits of `v` (at least one) so that they end just before `end`;
// returns the first byte written.
char* put_digits(char* end, std::uint32_t v) {
  while (v >= 100) {
    const std::uint32_t q = v / 100;
    end -= 2;
    std::memcpy(end, kDigitPairs + 2 * (v - q * 100), 2);
    v = q;
  }
  if (v >= 10) {
    end -= 2;
    std::memcpy(end, kDigitPairs + 2 * v, 2);
  } else {
    *--end = static_cast<char>('0' + v);
  }
  return end;
}

// Writes exactly D digits of `v` (< 10^D) with leading zeros, ending just before `end`.
template <int D>
char* put_fraction(char* end, std::uint32_t v) {
  for (int i = 0; i < D / 2; ++i) {
    const std::uint32_t q = v / 100;
    end -= 2;
    std::memcpy(end, kDigitPairs + 2 * (v - q * 100), 2);
    v = q;
  }
  if constexpr (D % 2 != 0) *--end = static_cast<char>('0' + v);
  return end;
}

// Finite values. With D fixed at compile time every division is by a constant.
//
// For a float x and D <= 9, |x| * 10^D is exact in double precision (24 significand bits
// plus at most 21 for 5^D), so truncating it and comparing the exact remainder with 0.5
// rounds the true binary value correctly, ties to even, independent of the rounding mode.
template <int D>
void put_finite(char* out, float value, int width) {
  const bool negative = std::signbit(value);
  const int int_columns = width - (negative ? 1 : 0) - (D > 0 ? D + 1 : 0);
  if (int_columns < 1) {  // not even "0" fits
    fill(out, width, '*');
    return;
  }
  // The field holds digit strings (integer and fraction digits together) below this.
  const int limit_exp = int_columns + D;  // <= kMaxWidth
  const double scaled = static_cast<double>(std::fabs(value)) * kPow10[D];
  // Checked before the conversion so that it never overflows. Rounding cannot bring
  // a value at or above the limit back below it.
  if (!(scaled < kPow10[limit_exp])) {
    fill(out, width, '*');
    return;
  }
  std::uint32_t units = static_cast<std::uint32_t>(scaled);      // truncates
  const double remainder = scaled - static_cast<double>(units);  // exact
  // Evaluated without branches: the comparison outcome is data-dependent and unpredictable.
  units += static_cast<std::uint32_t>((remainder > 0.5) | ((remainder == 0.5) & (units & 1u)));
  if (units >= kPow10U[limit_exp]) {  // rounded up to the limit
    fill(out, width, '*');
    return;
  }

  char* p = out + width;
  std::uint32_t whole = units;
  if constexpr (D > 0) {
    whole = units / kPow10U[D];
    p = put_fraction<D>(p, units - whole * kPow10U[D]);
    *--p = '.';
  }
  p = put_digits(p, whole);
  if (negative) *--p = '-';
  fill(out, static_cast<int>(p - out), ' ');
}

}  // namespace

void put_fixed(char* out, float value, int width, int decimals) {
  if (width < 1) return;
  if (width > kMaxWidth || decimals < 0 || decimals > kMaxDecimals) {
    fill(out, width, '*');
    return;
  }
  if (std::isnan(value)) {
    put_text(out, width, "NaN");
    return;
  }
  if (std::isinf(value)) {
    if (value > 0) {
      put_text(out, width, width >= 8 ? "Infinity" : "Inf");
    } else {
      put_text(out, width, width >= 9 ? "-Infinity" : "-Inf");
    }
    return;
  }
  switch (decimals) {
    case 0:
      put_finite<0>(out, value, width);
      break;
    case 1:
      put_finite<1>(out, value, width);
      break;
    case 2:
      put_finite<2>(out, value, width);
      break;
    case 3:
      put_finite<3>(out, value, width);
      break;
    case 4:
      put_finite<4>(out, value, width);
      break;
    case 5:
      put_finite<5>(out, value, width);
      break;
    case 6:
      put_finite<6>(out, value, width);
      break;
    case 7:
      put_finite<7>(out, value, width);
      break;
    case 8:
      put_finite<8>(out, value, width);
      break;
    default:
      put_finite<9>(out, value, width);
      break;
  }
}

}  // namespace tjmap
