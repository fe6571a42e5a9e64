// Fixed-width decimal numbers for the PostScript page: every coordinate and
// colour component on the page goes through put_fixed.
#pragma once

namespace tjmap {

// Writes `value` into exactly `width` bytes at `out` (no terminator), right-justified,
// with `decimals` digits after the point.
//
// The text is the correctly rounded decimal form of the exact single-precision value
// (an exact tie goes to the even last digit), the same text as C's "%W.Df":
// a magnitude below 1 keeps its "0" before the point, a negative value keeps its "-"
// even when it rounds to zero ("-0.000"), and decimals == 0 writes no point.
// When that text is longer than `width` the field is `width` asterisks.
// NaN is "NaN"; +infinity is "Infinity" when width >= 8, else "Inf"; -infinity is
// "-Infinity" when width >= 9, else "-Inf"; these too become asterisks when too long.
//
// Supported: width 1..9, decimals 0..9 (the page uses 7.3, 8.2 and 9.3).
// A width below 1 writes nothing; any other argument outside those ranges fills the
// field with asterisks. The result does not depend on the floating-point rounding mode.
void put_fixed(char* out, float value, int width, int decimals);

}  // namespace tjmap
