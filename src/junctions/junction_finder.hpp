// Triple junctions of one section and their arms. A junction is a corner of the
// grid's cells where three grains meet. On SQR four grains can meet at a corner
// (a quadruple point): it is split into two triple junctions, a quarter of the
// cell diagonal either side of the corner, by taking the diagonal pair of lesser
// disorientation to touch (ties: the pair holding the lower grain number); both
// are flagged quadruple, and the arm between them runs from one to the other. A
// corner where one grain touches itself diagonally between two others is no
// junction.
//
// Arm k of a junction runs along the boundary between grains[k] and
// grains[(k + 1) % 3]; the grains stand counter-clockwise around the junction,
// the lowest number first. Each boundary is followed along the cell edges from
// the junction up to the arm length (or the next junction, the map's edge or a
// point not indexed, whichever comes first); the three arms are straight lines
// fitted together to the midpoints of those edges, through one common point,
// the junction's place, which may move up to half a step from the corner.
//
// For finding junctions only, a point not indexed is taken for the grain most of
// its indexed neighbours hold (ties: the lower number), so that a junction whose
// corner holds one is still found; it is flagged not_indexed.
#pragma once

#include "junctions/crystal_symmetry.hpp"
#include "junctions/section.hpp"
#include "junctions/section_reader.hpp"

namespace tjmap::junctions {

struct junction_settings {
  double arm_length = 0;  // map units
  int threads = 1;
};

// Fills out.junctions from out.point_grain and out.grains.
void find_junctions(const section_points& points, const junction_settings& settings, section& out);

// The disorientation of two grains' mean orientations, degrees, under their
// phases' symmetry.
double grain_disorientation(const phase_symmetry& symmetry, const grain_record& a,
                            const grain_record& b);

}  // namespace tjmap::junctions
