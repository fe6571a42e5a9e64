// The colour of a map point in a figure, taken from what the page prints: each
// of ipf_colour's three values as its seven-column, three-decimal field, read
// back and mapped to 8 bits as a PostScript interpreter maps a colour value
// (round to nearest of value x 255, values clamped to 0..1). A rendering of the
// page and the figure therefore agree to 1/255 at every point.
#pragma once

#include <cstdint>

#include "orient/orient.hpp"

namespace tjmap {

struct rgb8 {
  std::uint8_t red;
  std::uint8_t green;
  std::uint8_t blue;
  bool operator==(const rgb8&) const = default;
};

// The 8-bit value of one colour value as the page prints it; false when the
// printed field is no number (a NaN or an infinity).
bool page_component_byte(float value, std::uint8_t& byte);

// The 8-bit colour of a point with these angles; false when the page's colour
// line for it would hold no number.
bool page_colour(const orient::euler_triple& angles, rgb8& colour);

}  // namespace tjmap
