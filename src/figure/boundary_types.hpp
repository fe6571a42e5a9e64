// Grain boundaries of a figure by kind: the misorientation of the two grains'
// orientations classified as tjmap-junctions' boundary table does (low angle
// below 15 degrees, cubic CSL boundaries by Brandon's criterion, the twins of
// a hexagonal phase's c/a), each kind drawn in its own colour with a legend.
#pragma once

#include <cstdint>
#include <vector>

#include "figure/figure_drawing.hpp"
#include "figure/phase_colours.hpp"

namespace tjmap {

// The kinds, as boundary_line::kind (0 stays a plain black line).
enum boundary_kind : std::uint8_t {
  kind_low_angle = 1,
  kind_high_angle,
  kind_sigma3,
  kind_sigma9,
  kind_sigma27,
  kind_tension_1012,      // hexagonal {10-12}
  kind_tension_1121,      // {11-21}
  kind_compression_1122,  // {11-22}
  kind_compression_1011,  // {10-11}
  kind_phase,             // between two phases
  boundary_kind_count
};

struct boundary_look {
  double red, green, blue;
  double width;  // points, before the map's own limit
  const char* label;
};
const boundary_look& look_of(boundary_kind kind);

// The edges between pixels of different grains (as grain_boundaries), each
// run of one pair's kind; `grains` numbers pixels as grain n of `orientations`
// ([n - 1]), 0 for none.
std::vector<boundary_line> typed_boundaries(const std::vector<std::uint32_t>& grains, int width,
                                            int height,
                                            const std::vector<figure_grain>& orientations,
                                            const phase_plan& plan);

}  // namespace tjmap
