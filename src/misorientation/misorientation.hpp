// Misorientations between grains: the smallest rotation under both crystals'
// symmetry, its axis in the first crystal's frame reduced to the class's
// fundamental zone, and the special misorientations it may lie near: the
// coincidence site lattice (CSL) rotations of cubic crystals, generated from
// integer quaternions, and the common twins of hexagonal crystals for a given
// c/a.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "orient/laue.hpp"

namespace tjmap {

// A unit quaternion in double precision, (w, x, y, z) as orient's.
struct quat_d {
  double w = 1, x = 0, y = 0, z = 0;
};

// The misorientation M = g_2 g_1^T of two orientations (as quaternions: q_2
// q_1*), the rotation taking the first crystal's axes to the second's; its axis
// has the same components in both crystals' frames.
struct misorientation {
  double angle = 0;             // degrees, 0 to 180
  double axis[3] = {0, 0, 1};   // unit vector, in the first crystal's frame
  quat_d rotation{1, 0, 0, 0};  // w >= 0; the angle and axis as a quaternion
};

quat_d multiply(const quat_d& a, const quat_d& b);
quat_d conjugate(const quat_d& q);
quat_d to_double(const orient::quaternion& q);

// The disorientation of orientations qa (class a) and qb (class b): the least
// rotation s_b M s_a^T over both classes' rotations. Where both classes are
// one, the axis is reduced to the fundamental zone of axes: for m-3m the
// standard triangle, 0 <= axis_1 <= axis_2 <= axis_3; for the other classes
// the equivalent with axis_3 >= 0 and the least azimuth from +x in [0, 360)
// (6/mmm: 0 to 30 degrees, [2-1-10] at 0 and [10-10] at 30). The sign of an
// axis is not kept (the two grains swapped give the opposite axis). For two
// classes the axis is the smallest rotation's, with axis_3 >= 0.
misorientation disorientation_of(orient::laue_class a, const quat_d& qa, orient::laue_class b,
                                 const quat_d& qb);

// The same for a misorientation m itself of two crystals of one class.
misorientation reduce_misorientation(orient::laue_class cls, const quat_d& m);

// The least angle (degrees) between misorientations m and r of crystals of one
// class, over the two-sided symmetry and the two grains swapped.
double misorientation_distance(orient::laue_class cls, const quat_d& m, const quat_d& r);

// A misorientation that names a boundary.
struct special_misorientation {
  std::int32_t sigma = 0;  // the CSL's Sigma; 0 for a twin that is no cubic CSL
  std::string name;        // "3", "13a", "13b", ...; the twin's name for a twin
  misorientation rotation;
  // Every s_a R s_b of the class's rotations and their inverses, each once (w >= 0):
  // the distance of M from R is the least angle of M R'^T over these R'. For the
  // CSL table only those of angle up to 15 degrees beyond the class's largest
  // disorientation (no disorientation is within 15 degrees of the others).
  std::vector<quat_d> equivalents;
};

// The least angle (degrees) between misorientation m and the special one e,
// from e's equivalents (as misorientation_distance, for the class e was made for).
double distance_to(const quat_d& m, const special_misorientation& e);

// Every cubic CSL misorientation of Sigma 3 to max_sigma (odd), each once up to
// symmetry, ordered by Sigma and then angle; where one Sigma has several, they
// are lettered a, b, ... by angle ("13a" the smaller). Generated from the
// primitive integer quaternions (m, u, v, w): the rotation is a CSL rotation of
// Sigma the odd part of m^2 + u^2 + v^2 + w^2.
std::vector<special_misorientation> cubic_csl_table(std::int32_t max_sigma);

// The twins of a hexagonal crystal of axial ratio c/a, as disorientations: the
// tension twins {10-12} (2 atan(c/(a sqrt 3)) about <11-20>) and {11-21}
// (2 atan(a/(2c)) about <10-10>), the compression twins {11-22} (2 atan(a/c)
// about <10-10>) and {10-11} (2 atan(a sqrt 3/(2c)) about <11-20>). Named
// "{10-12}", "{11-21}", "{11-22}", "{10-11}".
std::vector<special_misorientation> hexagonal_twins(double c_over_a);

// How close a misorientation must be to a CSL rotation of Sigma S to count as
// it: limit / S^exponent degrees (Brandon: 15 / S^0.5; Palumbo-Aust: 15 / S^(5/6)).
struct sigma_criterion {
  double limit = 15;  // degrees
  double exponent = 0.5;
  double tolerance(std::int32_t sigma) const;
};

// The least Sigma of `table` up to max_sigma within the criterion of
// misorientation d (a reduced cubic misorientation); nullptr for none.
const special_misorientation* nearest_csl(const misorientation& d,
                                          const std::vector<special_misorientation>& table,
                                          const sigma_criterion& criterion,
                                          std::int32_t max_sigma = 29);

// The twin of `twins` nearest d within `tolerance` degrees; nullptr for none.
const special_misorientation* nearest_twin(const misorientation& d,
                                           const std::vector<special_misorientation>& twins,
                                           double tolerance);

}  // namespace tjmap
