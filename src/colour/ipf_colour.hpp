// Cubic inverse-pole-figure colour of an orientation: the sample normal (0,0,1)
// in crystal coordinates, folded into the [001]-[011]-[111] triangle; [001] is
// red, [011] green, [111] blue. Each value lies in 0..1 and the largest is 1.
#pragma once

#include "orient/orient.hpp"

namespace tjmap {

void ipf_colour(const orient::euler_triple& angles, float& red, float& green, float& blue);

// The same colour for a crystal direction r (unit length) instead of the
// normal of an orientation: ipf_colour is this with r = etog(angles)·(0,0,1).
void ipf_colour_of_direction(const orient::vector3& r, float& red, float& green, float& blue);

}  // namespace tjmap
