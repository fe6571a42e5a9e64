// Grain size, shape and orientation spread of one section: equivalent circle
// diameter, perimeter along the boundaries, aspect ratio and major axis from
// the second moments of the grain's cells, grain orientation spread (GOS),
// kernel average misorientation (KAM) per point and per grain, and the parent
// grains that twins joined across their twin boundaries make.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "junctions/boundaries.hpp"
#include "junctions/section.hpp"
#include "junctions/section_reader.hpp"

namespace tjmap::junctions {

struct grain_statistic {
  double ecd = 0;           // map units: the diameter of the circle of the grain's area
  double perimeter = 0;     // map units: the lengths of its boundaries with other grains
  double aspect_ratio = 1;  // sqrt of the second moments' larger over smaller eigenvalue
  double major_axis = 0;    // degrees from +x, counter-clockwise, 0 to 180
  double gos = 0;           // degrees: mean disorientation of its points from its mean
  double kam = -1;          // degrees: mean KAM of its points; -1 when not computed or none
  std::int32_t parent = 0;  // the grain id that heads its twin-merged parent
  std::int64_t parent_points = 0;
  double parent_area = 0;
  double parent_ecd = 0;
};

// The statistics of every grain of `s` (statistics[id - 1]), from the points'
// orientations and the section's boundaries. With `kam`, also each point's
// KAM into point_kam (degrees, in grid order): the mean disorientation to its
// grid neighbours (4 on SQR, 6 on HEX) in the same grain, -1 for a point not
// indexed (or filled into a grain, which counts for the grain's shape only) or
// without such a neighbour. Parents join grains across boundaries
// with a twin name; the parent is the lowest grain id of the group. The same on
// any number of threads.
std::vector<grain_statistic> grain_statistics(const section& s, const section_points& points,
                                              const std::vector<boundary_record>& boundaries,
                                              bool kam, std::vector<float>& point_kam,
                                              int threads = 1);

// The number means of the grains' ECD, and of the parents' (each parent once).
double mean_ecd(const std::vector<grain_statistic>& statistics);
double mean_parent_ecd(const std::vector<grain_statistic>& statistics);

// The columns added to grains_NNN.csv: ecd,perimeter,aspect_ratio,major_axis,gos,
// then kam (with kam) and parent,parent_points,parent_area,parent_ecd (with parents).
struct grain_statistics_columns {
  const std::vector<grain_statistic>* statistics = nullptr;
  bool kam = false;
  bool parents = false;
};
std::string grain_statistics_header(const grain_statistics_columns& columns);  // ",ecd,..."
void put_grain_statistics(std::string& row, const grain_statistics_columns& columns,
                          std::int32_t grain_id);  // ",1.2345,..."

// kam_NNN.txt: one value per point in grid order, 4 decimals; -1 as "-1".
void write_point_kam(page_output& out, const std::vector<float>& point_kam);

}  // namespace tjmap::junctions
