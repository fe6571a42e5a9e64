// What a map's data say of the settings input.txt and the command line give
// for them: angles that contradict in_radians, and a map none of whose points
// is indexed. tjmap-figure and tjmap-junctions stop on a contradiction (their
// results would be blank or meaningless) and warn where the unit is doubtful;
// tjmap's page draws every point as read.
#pragma once

#include <cmath>
#include <cstdint>
#include <optional>
#include <string>

#include "angheader/not_indexed.hpp"

namespace tjmap {

// The angles of a map's points, the not-indexed marker 4 pi left out.
struct angle_unit_survey {
  std::int64_t oriented = 0;        // points with some angle other than 0 and 4 pi
  std::int64_t beyond_radians = 0;  // of those, points with an angle beyond 2 pi + 0.01
  float largest = 0;                // the largest angle magnitude

  // One point's three angles as written.
  void add(const float* angles) {
    bool some = false, beyond = false;
    for (int i = 0; i < 3; ++i) {
      const float a = std::fabs(angles[i]);
      if (!(a > 0) || std::fabs(a - marker_angle) <= 0.01f) continue;
      some = true;
      if (a > largest) largest = a;
      if (a > radian_angle_limit) beyond = true;
    }
    oriented += some ? 1 : 0;
    beyond_radians += beyond ? 1 : 0;
  }
  void add(const angle_unit_survey& other) {
    oriented += other.oriented;
    beyond_radians += other.beyond_radians;
    if (other.largest > largest) largest = other.largest;
  }

  static constexpr float marker_angle = 12.566371f;  // 4 pi
};

// The settings that decide which points are indexed, for the reports.
struct indexing_settings {
  bool radians = true;
  const char* min_ci_option = "--min-ci";  // nullptr: the program has none
  float min_ci = default_min_ci;
  std::optional<float> min_iq;
};

// In a radian run (in_radians 1), most oriented points with an angle beyond
// 2 pi + 0.01: the report (after "FILE: ") that they are degrees and what to
// set; empty otherwise.
std::string radians_contradiction(const angle_unit_survey& survey, bool radians);

// In a degree run, every angle within 2 pi + 0.01: the warning that the angles
// look like radians; empty otherwise.
std::string degrees_doubt(const angle_unit_survey& survey, bool radians);

// A map of `points` points none of which is indexed: the report naming the
// cause that left out the most and what to set; empty when some point is
// indexed or the map has none.
std::string all_not_indexed(const not_indexed_counts& counts, std::int64_t points,
                            const angle_unit_survey& angles, const indexing_settings& settings);

}  // namespace tjmap
