// The sheets a page is printed on and the room the page's parts take on it.
#pragma once

#include <algorithm>
#include <cmath>

#include "geometry/page_geometry.hpp"

namespace tjmap {

struct sheet {
  const char* name;
  float width;  // PostScript units, 1/72 inch
  float height;
};

inline constexpr sheet a4_sheet{"A4", 595, 842};
inline constexpr sheet letter_sheet{"Letter", 612, 792};

// The smallest box around what is drawn on a page.
struct page_extent {
  bool any = false;
  float x0 = 0, y0 = 0, x1 = 0, y1 = 0;

  bool empty() const { return !any; }
  void add(float x, float y) { add_box(x, y, x, y); }
  void add_box(float left, float bottom, float right, float top) {
    if (!any) {
      x0 = left, y0 = bottom, x1 = right, y1 = top;
      any = true;
      return;
    }
    x0 = std::min(x0, left), y0 = std::min(y0, bottom);
    x1 = std::max(x1, right), y1 = std::max(y1, top);
  }
  bool fits(const sheet& s) const { return x0 >= 0 && y0 >= 0 && x1 <= s.width && y1 <= s.height; }
};

// `value` rounded up, or down, to `digits` significant digits.
inline double round_to_digits(double value, int digits, bool up) {
  if (value == 0 || !std::isfinite(value)) return value;
  const double scale =
      std::pow(10.0, digits - 1 - static_cast<int>(std::floor(std::log10(std::fabs(value)))));
  const double scaled = value * scale;
  // A hair of slack so that a value already on the grid stays where it is.
  const double rounded = up ? std::ceil(scaled - 1e-9) : std::floor(scaled + 1e-9);
  return rounded / scale;
}
inline float round_up(float value, int digits) {
  return static_cast<float>(round_to_digits(static_cast<double>(value), digits, true));
}
inline float round_down(float value, int digits) {
  return static_cast<float>(round_to_digits(static_cast<double>(value), digits, false));
}

}  // namespace tjmap
