// Triple junctions of one section and their arms. A junction is a corner of the
// grid's cells where three grains meet. On SQR four grains can meet at a corner
// (a quadruple point): it is split into two triple junctions, a quarter of the
// cell diagonal either side of the corner, towards the two grains that do not
// touch. Which diagonal pair touches is read from the lines of the four
// boundaries leaving the corner: a boundary shorter than a step joins the two
// junctions where those lines cross, and only one pairing puts those crossings
// the right way round. Where the lines cross too near one point to tell, the
// pair of lesser disorientation touches (ties: the pair holding the lower grain
// number). Both junctions are flagged quadruple, and the arm between them runs
// from one to the other. A corner where one grain touches itself diagonally
// between two others is no junction.
//
// The same reading settles two junctions within 1.5 steps that share two
// grains (ABD and BCD, B and D touching between them): where the four outer
// boundaries' lines say A and C touch instead, the pair becomes ABC and ACD at
// the lines' crossings. The lines for these choices are fitted over 16 steps or
// the arm length, whichever is longer (up to the next junction when nearer).
//
// Arm k of a junction runs along the boundary between grains[k] and
// grains[(k + 1) % 3]; the grains stand counter-clockwise around the junction,
// the lowest number first. Each boundary is followed along the cell edges from
// the junction (up to the next junction, the map's edge or a point not indexed,
// whichever comes first). The junction's place is the point nearest to the
// three boundaries' lines, fitted together with it to the midpoints of those
// edges over the same length as the lines above, each boundary only as far as
// it runs straight. It stays within a step of the corner unless the
// boundaries' own lines cross beyond, where it may move up to two steps (a
// sharp wedge of a grain ends on the grid short of its true tip); it never
// leaves the map. Each arm is the straight line from the place fitted to the
// midpoints within the arm length, up to where its boundary turns away.
//
// The arms stand counter-clockwise by construction and the dihedral angles sum
// to 360. A fit that is not sound (two arms within 5 degrees, an angle above
// 180, the place at the limit of its move, an arm that leaves its boundary) is
// flagged with why (see unsound_fit).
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
