// The records of one reconstructed section (one file number) that the steps of
// tjmap-junctions hand to each other: the grid of the raw map, the grain of every
// point, the grains, and the triple junctions with their arms. Grain and junction
// numbers start at 1; 0 stands for "none" (a point not indexed, no match).
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "orient/laue.hpp"
#include "orient/orient.hpp"

namespace tjmap::junctions {

// The raw map's grid, every point kept. On HEX, rows 1, 3, 5, ... hold
// n_cols_odd points and rows 2, 4, ... n_cols_even, each even row shifted by half
// a step against the odd rows; on SQR every row holds n_cols_odd == n_cols_even.
struct section_grid {
  bool hex = false;
  std::int32_t n_rows = 0;
  std::int32_t n_cols_odd = 0;
  std::int32_t n_cols_even = 0;
  float x_step = 0;  // along a row, map units
  float y_step = 0;  // between rows, map units

  std::int32_t row_length(std::int32_t row) const {  // row is 1-based
    return row % 2 == 1 ? n_cols_odd : n_cols_even;
  }
  // The grid's step for lengths given in steps ("4steps"): the shorter of the two.
  double step() const { return static_cast<double>(x_step < y_step ? x_step : y_step); }
};

// Why a point takes part in no grain (each counted in the summary).
enum class point_cause : std::uint8_t {
  indexed,
  angle_marker,    // an angle beyond 2 pi + 0.01 (radians) or 360.5 (degrees)
  low_ci,          // CI below --min-ci
  low_iq,          // IQ below --min-iq
  negative_phase,  // phase index below 0
};

struct grain_record {
  std::int32_t id = 0;
  std::int32_t phase = 0;   // the map's phase index (0 in a single-phase map)
  std::int64_t points = 0;  // with those filled by --fill
  double area = 0;          // map units squared
  double centroid_x = 0;    // map units
  double centroid_y = 0;
  orient::euler_triple mean{};  // radians
  // The mean as its phase's quaternion (phase_symmetry::orientation), kept for
  // the disorientations between grains.
  orient::quaternion orientation{1, 0, 0, 0};
  bool touches_edge = false;             // a cell on the map's border
  bool touches_not_indexed = false;      // a cell beside a point not indexed
  std::vector<std::int32_t> neighbours;  // ascending grain ids
};

// Junction flags, or-ed together.
enum junction_flag : std::uint32_t {
  flag_edge = 1u << 0,         // touches the map edge
  flag_not_indexed = 1u << 1,  // touches a point not indexed
  flag_quadruple = 1u << 2,    // one of the junctions a SQR quadruple point was split into
  flag_filled = 1u << 3,       // its corner settled by points filled by --fill
  // The fit is not sound (the junction stays in the table, out of the segment file):
  flag_close_arms = 1u << 8,     // two arms within 5 degrees of each other
  flag_wide_angle = 1u << 9,     // a dihedral angle above 180 degrees
  flag_at_limit = 1u << 10,      // the place at the limit of its move from the grid's corner
  flag_off_boundary = 1u << 11,  // an arm more than a step from the boundary it stands for
};
inline constexpr std::uint32_t unsound_fit =
    flag_close_arms | flag_wide_angle | flag_at_limit | flag_off_boundary;

struct arm_record {
  // The boundary the arm runs along: grains[k] and grains[(k + 1) % 3] of its
  // junction for arm k.
  float end_x = 0;  // the arm's far end (it starts at the junction), map units
  float end_y = 0;
  float direction = 0;       // degrees from +x, counter-clockwise, 0 to 360
  float length = 0;          // map units
  float disorientation = 0;  // across the boundary, degrees
};

struct junction_record {
  std::int32_t id = 0;
  float x = 0;  // map units
  float y = 0;
  std::int32_t grains[3] = {0, 0, 0};
  arm_record arms[3];
  float dihedral[3] = {0, 0, 0};  // degrees, in grains[k] between arms k-1 and k
  std::uint32_t flags = 0;
  std::int32_t next_id = 0;  // the matched junction of the next section, 0 if none
  float shift_x = 0;         // map units, from this junction to next_id's
  float shift_y = 0;
};

// Everything of one file number after reconstruction.
struct section {
  std::int32_t file_index = 0;
  std::string map_name;
  section_grid grid;
  // Per point in grid order (row 1 first, HEX odd rows with their n_cols_odd points),
  // whatever the order of the map's lines.
  std::vector<float> x;
  std::vector<float> y;
  std::vector<std::int32_t> point_grain;  // 0 for a point not indexed
  std::vector<point_cause> point_causes;
  std::vector<grain_record> grains;  // grains[id - 1]
  // The material name of each phase index the header names (a single-phase
  // map's under 0 too), for the tables.
  std::vector<std::pair<std::int32_t, std::string>> phase_names;
  std::vector<junction_record> junctions;  // junctions[id - 1]
};

}  // namespace tjmap::junctions
