/*
 * Converts between crystal directions and points of the flat key, and paints the key pixel by
 * pixel. project_direction supplies the corners and outline, while key_colour_at inverts it to
 * find the colour under a point. Both take x from a2 and y from a1; changing one alone would shift
 * the colours against the outline.
 */
#include "figure/colour_key.hpp"

#include <cmath>

#include "figure/map_raster.hpp"

namespace tjmap {

// Normalises first, so any non-zero length will do: (0, 1, 1) gives x = 0.7071 / 1.7071 = 0.414, y
// = 0.
key_point project_direction(double a1, double a2, double a3) {
  const double length = std::sqrt(a1 * a1 + a2 * a2 + a3 * a3);
  return {a2 / length / (1.0 + a3 / length), a1 / length / (1.0 + a3 / length)};
}

key_point key_011() {
  return project_direction(0, 1, 1);
}
key_point key_111() {
  return project_direction(1, 1, 1);
}

rgb8 key_colour_at(const key_point& p) {
  // Inverse stereographic projection onto the unit sphere.
  const double rho2 = p.x * p.x + p.y * p.y;
  const double a2 = 2.0 * p.x / (1.0 + rho2);
  const double a1 = 2.0 * p.y / (1.0 + rho2);
  const double a3 = (1.0 - rho2) / (1.0 + rho2);
  const orient::euler_triple angles{0.0f, orient::acos2(static_cast<float>(a3)),
                                    std::atan2(static_cast<float>(a1), static_cast<float>(a2))};
  rgb8 colour{0, 0, 0};
  page_colour(angles, colour);
  return colour;
}

std::vector<key_point> key_outline(int curve_points) {
  std::vector<key_point> outline{key_001};
  // The curved edge: directions (a1, a, a) with a = sqrt((1 - a1^2) / 2), a1 from
  // 0 ([011]) to 1/sqrt(3) ([111]).
  const double a1_end = 1.0 / std::sqrt(3.0);
  // Both ends are included, giving curve_points + 2 points with [001]; curve_points must be
  // positive because it divides. The closing edge is left to the caller.
  for (int i = 0; i <= curve_points; ++i) {
    const double a1 = a1_end * i / curve_points;
    const double a = std::sqrt((1.0 - a1 * a1) / 2.0);
    outline.push_back(project_direction(a1, a, a));
  }
  return outline;
}

std::vector<std::uint32_t> key_image(int width, int height, const key_point& low,
                                     const key_point& high) {
  std::vector<std::uint32_t> pixels(static_cast<std::size_t>(width) *
                                    static_cast<std::size_t>(height));
  for (int row = 0; row < height; ++row) {
    // Samples at pixel centres, counting y down from high: with height 2, row 0 lies at 0.75 of
    // the range.
    const double y = low.y + (high.y - low.y) * (height - row - 0.5) / height;
    for (int column = 0; column < width; ++column) {
      const double x = low.x + (high.x - low.x) * (column + 0.5) / width;
      const rgb8 c = key_colour_at({x, y});
      pixels[static_cast<std::size_t>(row) * static_cast<std::size_t>(width) +
             static_cast<std::size_t>(column)] = opaque_pixel(c.red, c.green, c.blue);
    }
  }
  return pixels;
}

}  // namespace tjmap
