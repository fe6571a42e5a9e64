// The clean-up of points not indexed (--fill N): each takes the grain that a
// clear majority of its neighbours in grains hold, pass after pass, so that a
// band of badly indexed points closes from both sides instead of cutting its
// grains and junctions off.
#pragma once

#include <cstdint>

#include "junctions/grains.hpp"
#include "junctions/section.hpp"
#include "junctions/section_reader.hpp"

namespace tjmap::junctions {

// Up to `passes` passes over the points not indexed (every cause: the angle
// marker, a CI or IQ below the thresholds, a negative phase) after the grains
// are made. In each pass a point in no grain takes the grain more of its
// neighbours hold (as the previous pass left them) than any other; a tie, or
// a point with no neighbour in a grain, stays not indexed. The passes stop
// early when one fills nothing. Then the grains are made anew (`settings`)
// with each filled point at its grain's mean orientation and phase, so that
// the pieces of a grain a band cut apart join again; the records count the
// filled points, and the points keep their causes. Returns the points filled.
// The same result on any number of threads.
std::int64_t fill_not_indexed_points(section_points& points, const grain_settings& settings,
                                     int passes, section& s);

// A point that is in a grain although it was not indexed: filled.
inline bool is_filled(const section& s, std::size_t p) {
  return s.point_grain[p] != 0 && s.point_causes[p] != point_cause::indexed;
}

// After the junctions are found: flags `filled` every junction with a point
// not indexed among the cells within a step of its place, filled or left by a
// tie. Where one is left, the junction finder took the grain most of its
// neighbours hold for it: its not_indexed flag goes, and the junction is drawn.
void flag_filled_junctions(section& s, float x0, float y0);

}  // namespace tjmap::junctions
