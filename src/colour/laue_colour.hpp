// Inverse-pole-figure colours for every Laue class.
//
// A sample direction v (the map normal z, or x or y) is taken into crystal
// coordinates, r = g·v, and folded by the class's rotations and by inversion
// into the class's standard sector of the upper hemisphere. The sector is
// described by the polar angle theta from the c axis [001] (the red corner) and
// the azimuth phi from the a axis x, between azimuth_begin (the blue corner's
// side) and azimuth_end (the green corner's), out to a far edge: the equator for
// every class but the two cubic ones. The colour of (theta, phi), with
// m = theta / (theta of the far edge at phi) and d = (phi - azimuth_begin) /
// (azimuth_end - azimuth_begin), is red (1 - m)², green (d·m)², blue ((1 - d)·m)²,
// scaled so that the largest is 1: pure red, green and blue at the corners.
//
// m-3m is the page's key exactly (ipf_colour, [001] red, [011] green, [111]
// blue); its m is theta / 54.73561 deg, so [011] keeps 0.047 red as on the page.
//
// The sectors of the class tables (x along a, z along c; the four-index labels
// take x along a1, [2-1-10]; the -3m table is -31m, with code 32's -3m1 turned
// onto it, so code 32's corners are [10-10] blue and [01-10] green):
//   -1     phi 0..360 deg                 [100] blue, [100] (from below 360) green
//   2/m    phi 0..180                     [100] blue, [-100] green
//   mmm    phi 0..90                      [100] blue, [010] green
//   4/m    phi 0..90                      [100] blue, [010] green
//   4/mmm  phi 0..45                      [100] blue, [110] green
//   -3     phi 0..120                     [2-1-10] blue, [-12-10] green
//   -3m    phi 0..60                      [2-1-10] blue, [11-20] green
//   6/m    phi 0..60                      [2-1-10] blue, [11-20] green
//   6/mmm  phi 0..30                      [2-1-10] blue, [10-10] green
//   m-3    phi 0..90, z >= x and z >= y   [101] blue, [011] green, [111] between
//   m-3m   phi 45..90, z >= y             [111] blue, [011] green
// Where a sector's edges are mirrors (mmm, 4/mmm, 6/mmm, m-3m, and the sides of
// -3m) the colours run on smoothly across them. Where an edge is joined to
// another by a rotation (the sides of -1, 2/m, 4/m, -3, 6/m, the far edges of
// m-3, the equator of -1, -3 and -3m) the two sides' colours differ, so
// directions that lie on such an edge change colour with the smallest turn.
//
// A code in another setting than its class's table (monoclinic b and a, -3m1):
// turn g into the table's frame first with orient::laue_setting_rotation (P·g);
// laue_key_sector_of_code names the corners in the code's own frame. All
// routines are pure and thread-safe.
#pragma once

#include <cstdint>

#include "orient/laue.hpp"
#include "orient/orient.hpp"

namespace tjmap {

struct rgb_colour {
  float red;
  float green;
  float blue;
};

// How the sector's m and d make a colour. page: the components squared, red
// (1 - m)², green (d·m)², blue ((1 - d)·m)² (for m-3m the page's own colours);
// balanced: their square roots, sqrt(1 - m), sqrt(d·m), sqrt((1 - d)·m), so
// that each corner's colour fades into a white centre where the three are
// equal (every component is the page's to the power 1/4; for m-3m too, with m
// and d of its sector as for every class, so that [011] is pure green). Both
// scaled so that the largest is 1.
enum class key_style { page, balanced };

// The colour of sample direction v (unit length: x, y or z) in orientation g.
// For m-3m this is ipf_colour_of_direction(g·v), bit for bit; with v = (0, 0, 1)
// and g = etog(angles) it is the page's ipf_colour(angles). A NaN in g·v gives
// three NaN values in every class, as ipf_colour does.
void laue_ipf_colour(orient::laue_class cls, const orient::orientation_matrix& g,
                     const orient::vector3& sample_direction, rgb_colour& out,
                     key_style style = key_style::page);

// --- The key ------------------------------------------------------------------

struct laue_key_corner {
  orient::vector3 direction;  // unit, crystal coordinates
  float polar;                // theta, radians
  float azimuth;              // phi, radians
  const char* label;          // Miller (four-index for the trigonal and hexagonal classes)
};

struct laue_key_sector {
  laue_key_corner red;    // [001] or [0001], polar 0
  laue_key_corner green;  // at azimuth_end
  laue_key_corner blue;   // at azimuth_begin
  float azimuth_begin;    // radians
  float azimuth_end;
  bool cubic_edge;  // the far edge is a great circle through [111], not the equator
  // A fourth corner where two edges meet (m-3's [111]); label nullptr if none.
  laue_key_corner other;
};

// The class's sector, labelled in the frame of its table; a value outside the
// enum gets the triclinic one.
void laue_key_sector_of(orient::laue_class cls, laue_key_sector& sector);

// The sector of a symmetry code's class with its corners labelled as the
// directions of the code's own setting (orient::laue_setting_of_code): the
// monoclinic b-setting's red corner is [010], -3m1's blue one [10-10]. A minus
// sign in a label stands for a bar over the digit after it. The directions,
// polar angles and azimuths stay those of the class's table (where the key is
// drawn). False (sector untouched) for a code that names no class.
bool laue_key_sector_of_code(std::int32_t symmetry_code, laue_key_sector& sector);

// Polar angle of the sector's far edge at azimuth phi (in the sector's range):
// pi/2, or for the cubic classes the edge through [111].
float laue_sector_polar_limit(orient::laue_class cls, float azimuth);

// Folds a crystal direction (any length but 0) into the sector: its polar angle
// and azimuth there.
void laue_fold_direction(orient::laue_class cls, const orient::vector3& crystal_direction,
                         float& polar, float& azimuth);

// The colour of the sector point (polar, azimuth); polar beyond the far edge
// counts as on it, azimuth outside the range as at its nearer end.
void laue_key_colour(orient::laue_class cls, float polar, float azimuth, rgb_colour& out,
                     key_style style = key_style::page);

// For drawing the key: the point (x, y) of the stereographic projection from
// the [001] pole (the equator is the unit circle, x along a, beyond it the lower
// hemisphere). Writes the colour of the direction there, whatever sector it lies
// in, so an image can reach past the outline; returns whether the point lies in
// the class's sector itself.
bool laue_key_point(orient::laue_class cls, float x, float y, rgb_colour& out,
                    key_style style = key_style::page);

}  // namespace tjmap
