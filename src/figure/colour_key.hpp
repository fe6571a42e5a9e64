// The colour key: the standard triangle [001]-[011]-[111] of directions
// (a1, a2, a3), 0 <= a1 <= a2 <= a3, in stereographic projection from the
// [001] pole: x = a2 / (1 + a3), y = a1 / (1 + a3). [001] is the origin,
// [011] lies on the x axis, the edges from [001] are straight and the
// [011]-[111] edge (a2 = a3) is curved. Its colours come from ipf_colour.
#pragma once

#include <cstdint>
#include <vector>

#include "figure/page_colour.hpp"

namespace tjmap {

struct key_point {
  double x;
  double y;
};

// Projections of the corners.
key_point project_direction(double a1, double a2, double a3);
inline const key_point key_001{0.0, 0.0};
key_point key_011();
key_point key_111();

// The colour of the direction at projected point p: a3 = cos PHI and
// (a1, a2) at azimuth phi2 = atan2(a1, a2), coloured by ipf_colour with phi1 = 0.
// Points outside the triangle get the colour of their symmetric equivalent.
rgb8 key_colour_at(const key_point& p);

// The outline, counter-clockwise from [001]: the straight edge to [011], the
// curve to [111] in `curve_points` steps, and back to [001].
std::vector<key_point> key_outline(int curve_points = 64);

// The key as an opaque image of width x height pixels covering x in x0..x1 and
// y in y0..y1, row 0 at the top (largest y); ARGB32 as cairo lays it out.
std::vector<std::uint32_t> key_image(int width, int height, const key_point& low,
                                     const key_point& high);

}  // namespace tjmap
