/*
 * Takes a colour through its printed text: page_colour gets three values from ipf_colour, and
 * page_component_byte formats each with put_fixed and parses the field, so rounding to three
 * decimals comes before scaling to a byte.
 */
#include "figure/page_colour.hpp"

#include "colour/ipf_colour.hpp"
#include "textout/fixed_format.hpp"

namespace tjmap {

bool page_component_byte(float value, std::uint8_t& byte) {
  constexpr int width = 7;
  char field[width];
  put_fixed(field, value, width, 3);
  int i = 0;
  while (i < width && field[i] == ' ') ++i;
  bool negative = false;
  if (i < width && field[i] == '-') {
    negative = true;
    ++i;
  }
  // What is left is digits, ".", three digits; anything else is no number.
  long thousandths = 0;
  int decimals = -1;
  for (; i < width; ++i) {
    const char c = field[i];
    if (c == '.' && decimals < 0) {
      decimals = 0;
    } else if (c >= '0' && c <= '9') {
      thousandths = thousandths * 10 + (c - '0');
      if (decimals >= 0) ++decimals;
    } else {
      return false;
    }
  }
  if (decimals != 3) return false;
  if (negative) thousandths = 0;
  if (thousandths > 1000) thousandths = 1000;
  // Adding 500 rounds to nearest in whole numbers: 0.500 gives (127500 + 500) / 1000 = 128.
  byte = static_cast<std::uint8_t>((thousandths * 255 + 500) / 1000);
  return true;
}

bool page_colour(const orient::euler_triple& angles, rgb8& colour) {
  float red = 0;
  float green = 0;
  float blue = 0;
  ipf_colour(angles, red, green, blue);
  // Stops at the first failure, so on false `colour` may be only partly set.
  return page_component_byte(red, colour.red) && page_component_byte(green, colour.green) &&
         page_component_byte(blue, colour.blue);
}

}  // namespace tjmap
