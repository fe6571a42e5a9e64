// Grains of one section: neighbouring indexed points of one phase whose
// disorientation is below the threshold are one grain; grains smaller than the
// minimum size join the neighbour they share the longest boundary with. Grains
// are numbered by their first point in grid order, so the numbers are the same
// on any number of threads.
#pragma once

#include <cstdint>

#include "junctions/section.hpp"
#include "junctions/section_reader.hpp"

namespace tjmap::junctions {

struct grain_settings {
  double threshold = 5;       // degrees
  std::int64_t min_size = 5;  // points
  int threads = 1;
};

// Fills out.point_grain and out.grains from the points read into `out` and `points`.
void reconstruct_grains(const section_points& points, const grain_settings& settings, section& out);

}  // namespace tjmap::junctions
