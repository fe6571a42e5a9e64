// Matching a section with the next one of the series: the in-plane shift between
// the two maps, the grains they share, the triple junctions they share and, given
// the distance between the sections, each matched junction's line in 3-D and its
// true dihedral angles.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "junctions/section.hpp"
#include "orient/orient.hpp"

namespace tjmap::junctions {

// Disorientation in degrees between the mean orientations of two grains of one
// phase.
using disorientation_function = std::function<double(const grain_record&, const grain_record&)>;

// The cubic disorientation of disg between the grains' mean angles, in degrees,
// whatever the phase.
double cubic_disorientation(const grain_record& a, const grain_record& b);

struct match_options {
  double threshold = 5;  // degrees: the most two sections' mean orientations of one grain differ
  double max_shift = 3;  // map units: the largest shift of the maps and of a junction
  std::optional<double> spacing;  // map units from the top section to the bottom one
  // Map units: the boundaries within this distance of a junction are fitted as
  // planes through both sections for its line.
  double fit_radius = 4;
  disorientation_function disorientation = cubic_disorientation;
};

// The in-plane shift of the bottom section against the top one: the place (x, y)
// of the top map is (x + x, y + y) in the bottom map. Whole steps of the grid.
struct section_shift {
  std::int32_t steps_x = 0;  // x_step
  std::int32_t steps_y = 0;  // rows (y_step)
  float x = 0;               // map units
  float y = 0;
  std::int64_t compared = 0;  // points compared at this shift (halves on HEX counted twice)
  std::int64_t agreeing = 0;  // of them, points whose grains share an orientation
};

// The junction line of a matched junction, from the two sections' traces.
struct junction_line {
  bool valid = false;
  std::array<float, 3> direction{0, 0, 0};  // unit, z >= 0, z from the top section to the bottom
  // Degrees, in grains[k] between boundaries k-1 and k, measured across the line.
  std::array<float, 3> true_dihedral{0, 0, 0};
};

struct section_match {
  section_shift shift;
  // Per top junction (junctions[i]): for each of its arms k, the arm of the matched
  // bottom junction along the same boundary (-1 when unmatched).
  std::vector<std::array<std::int8_t, 3>> next_arm;
  // Per top junction: for each of its grains k, the index (0 to 2) of the matched
  // bottom junction's grain that is the same grain (-1 when unmatched).
  std::vector<std::array<std::int8_t, 3>> next_grain;
  // Per top junction; filled only with a spacing.
  std::vector<junction_line> lines;
  // Per top grain (grains[id - 1]): the bottom grains of its phase and
  // orientation that it overlaps at the shift, ascending; more than one where
  // the grain parts between the sections.
  std::vector<std::vector<std::int32_t>> grain_links;
  std::int32_t matched = 0;         // top junctions matched
  std::int32_t ambiguous = 0;       // top junctions left unmatched by a tie or a shared claim
  std::int32_t grains_matched = 0;  // top grains with a bottom grain of their orientation over them
};

// The shift of `bottom` against `top` within +-max_shift whole steps that lets the
// most compared points fall on grains of their own orientation (the nearest to no
// shift among equals). Both sections must share one grid.
section_shift estimate_shift(const section& top, const section& bottom,
                             const match_options& options);

// Matches the junctions of `top` with those of `bottom`: sets next_id, shift_x and
// shift_y of every top junction (0 when unmatched) and returns the shift, the arm
// correspondence and, with a spacing, the junction lines.
//
// Grains a (top) and b (bottom) are taken for one grain when they share a phase,
// their mean orientations are within the threshold and they overlap once the shift
// is applied. A top junction's candidates are the bottom junctions whose three
// grains are its three in exactly one way and which lie within max_shift of its
// place moved by the shift; it matches the nearest, if that one is nearer than any
// other and has no other top junction nearer among its own candidates. The
// search reaches half a grid step beyond max_shift, for the uncertainty of a
// junction's place on the grid.
section_match match_sections(section& top, const section& bottom, const match_options& options);

}  // namespace tjmap::junctions
