/*
 * Writes a finite value with put_fixed and looks for asterisks in the field; NaN and infinities
 * are refused first.
 */
#include "geometry/page_geometry.hpp"

#include <algorithm>
#include <cmath>

#include "textout/fixed_format.hpp"

namespace tjmap {

bool fits_field_text(float value, field_format field) {
  if (!std::isfinite(value)) return false;
  char text[16];
  put_fixed(text, value, field.width, field.decimals);
  return std::find(text, text + field.width, '*') == text + field.width;
}

}  // namespace tjmap
