/*
 * An orientation becomes a matrix, the matrix rotates the sample normal, and the resulting
 * direction goes through the routine that callers can also use directly, so both entry points
 * share one colour formula.
 */
#include "colour/ipf_colour.hpp"

#include <algorithm>
#include <cmath>
#include <utility>

namespace tjmap {

void ipf_colour(const orient::euler_triple& angles, float& red, float& green, float& blue) {
  orient::orientation_matrix g;
  orient::etog(angles, g);
  const orient::vector3 normal{0.0f, 0.0f, 1.0f};
  orient::vector3 r;
  orient::mtov(g, normal, r);
  ipf_colour_of_direction(r, red, green, blue);
}

void ipf_colour_of_direction(const orient::vector3& r, float& red, float& green, float& blue) {
  float a1 = std::fabs(r(1));
  float a2 = std::fabs(r(2));
  float a3 = std::fabs(r(3));
  // Three compare-and-exchange steps leave a1 <= a2 <= a3.
  if (a2 > a3) std::swap(a2, a3);
  if (a1 > a2) std::swap(a1, a2);
  if (a2 > a3) std::swap(a2, a3);

  const float to_degrees = 180.0f / orient::const1;
  const float azimuth = to_degrees * std::atan2(a2, a1);
  const float polar = orient::acos2(a3) * to_degrees;
  float m = polar / 54.73561f;
  if (m > 1.0f) m = 1.0f;
  // Away from [001], a1 <= a2 keeps azimuth in 45..90 and d in 0..1; azimuth 60 gives d = 1/3.
  const float d = std::fabs(azimuth - 45.0f) / 45.0f;

  red = (1.0f - m) * (1.0f - m);
  const float green_root = d * m;
  green = green_root * green_root;
  const float blue_root = (1.0f - d) * m;
  blue = blue_root * blue_root;

  // Not zero for a finite r: red is 1 at m = 0, and elsewhere d and 1 - d cannot both vanish.
  const float scale = std::max(blue, std::max(green, red));
  red = red / scale;
  green = green / scale;
  blue = blue / scale;
}

}  // namespace tjmap
