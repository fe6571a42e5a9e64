// orient: the eleven Laue classes, their proper rotations, quaternions and
// disorientation for any pair of classes.
//
// This part of the library stands beside the five-class routines of orient.hpp
// (get_symop, disg, ...) and leaves them as they are. Its tables hold sqrt(3)/2
// as 0.8660254 in every class (get_symop's trigonal class keeps 0.866).
//
// Conventions, as in orient.hpp: angles in radians, Bunge Euler triples, an
// orientation_matrix g of etog holds the crystal axes as rows, so g·v is a sample
// direction in crystal coordinates, and a rotation S of the crystal's symmetry
// acts as S·g. A Laue class is a centrosymmetric point group; only its proper
// rotations matter for orientations, and inversion (-v ~ v) for directions.
//
// Crystal frame: x along a, z along c* (which is c itself unless c leans on a or
// b, as only triclinic and b- or a-setting monoclinic cells allow). The rotations
// are written in that frame. A symmetry code may name a setting other than its
// class's table (the monoclinic b- and a-settings, -3m1): laue_setting_of_code
// below says which, and its rotation brings an orientation into the table.
//
// Quaternions: q = (w, x, y, z) stands for the rotation whose matrix, by the
// usual formula R(q)·v = q·v·q*, is etog's g; so q1·q2 is g1·g2, the conjugate
// is the transpose, and s·q is S·g. q and -q are the same orientation.
//
// Nothing here keeps state, throws or allocates; every routine is safe to call
// from many threads at once.
#ifndef TJMAP_ORIENT_LAUE_HPP
#define TJMAP_ORIENT_LAUE_HPP

#include <cstdint>

#include "orient/orient.hpp"

namespace orient {

// The eleven Laue classes, named by crystal system and low/high symmetry:
// -1, 2/m, mmm, 4/m, 4/mmm, -3, -3m, 6/m, 6/mmm, m-3, m-3m.
enum class laue_class : std::int8_t {
  triclinic,        // -1     1 rotation
  monoclinic,       // 2/m    2
  orthorhombic,     // mmm    4
  tetragonal_low,   // 4/m    4
  tetragonal_high,  // 4/mmm  8
  trigonal_low,     // -3     3
  trigonal_high,    // -3m    6
  hexagonal_low,    // 6/m    6
  hexagonal_high,   // 6/mmm  12
  cubic_low,        // m-3    12
  cubic_high,       // m-3m   24
};

// How many classes there are; static_cast<laue_class>(k) for k in 0..count-1
// walks them in the order above.
inline constexpr std::int32_t laue_class_count = 11;

// Unit quaternion (w, x, y, z), w the scalar part.
struct quaternion {
  float w;
  float x;
  float y;
  float z;
};

// --- Classes and symmetry codes ----------------------------------------------

// The crystal setting of each .ang "# Symmetry" code, as the field reads it,
// in one table: its Laue class, its Hermann-Mauguin symbol in that setting,
// where its axes lie, and the rotation P that takes crystal coordinates of the
// setting into those of its class's table (use P·g, quaternion p·q, before any
// routine here). Every setting has x along a (a1 for the trigonal and
// hexagonal codes) and z along c, but for the monoclinic b- and a-settings
// (codes 20, 21), where the unique axis b or a goes to the table's z:
//   code  class   setting                                   P (code -> table)
//   1     -1      x along a, z along c*                     identity
//   2     112/m   unique axis c (z)                         identity
//   20    12/m1   unique axis b (y)                         y -> z, z -> x, x -> y
//   21    2/m11   unique axis a (x)                         x -> z, y -> x, z -> y
//   22    mmm     x, y, z along a, b, c                     identity
//   4     4/m     x along a, z along c                      identity
//   42    4/mmm   x along a, z along c                      identity
//   3     -3      x along a1, z along c                     identity
//   32    -3m1    x along a1, 2-folds along a1, a2, a3      turn of -30 deg about z
//   6     6/m     x along a1, z along c                     identity
//   62    6/mmm   x along a1, z along c                     identity
//   23    m-3     x, y, z along a, b, c                     identity
//   43    m-3m    x, y, z along a, b, c                     identity
// The table of laue_class::trigonal_high has its 2-folds at 30, 90 and 150 deg
// from x (the -31m setting, the operators of get_symop's class 4); code 32's
// 2-folds, along a1 at 0, 60 and 120 deg, reach them by the turn.
struct laue_setting {
  std::int32_t code;
  laue_class cls;
  const char* symbol;           // "2/m", "-3m1", ...: the Laue group in this setting
  const char* axes;             // "unique axis b (y)", "x along a1, 2-folds along a1, a2, a3", ...
  bool turned;                  // P is not the identity
  orientation_matrix to_table;  // P
};

// The setting of a code, or nullptr for a code that names no Laue class.
const laue_setting* laue_setting_of_code(std::int32_t symmetry_code);

// The settings in the order of the table above, laue_setting_count of them.
inline constexpr std::int32_t laue_setting_count = 13;
const laue_setting* laue_settings();

// The class of an .ang "# Symmetry" code: 1 -> -1; 2, 20, 21 -> 2/m (c-, b-,
// a-setting); 22 -> mmm; 4 -> 4/m; 42 -> 4/mmm; 3 -> -3; 32 -> -3m; 6 -> 6/m;
// 62 -> 6/mmm; 23 -> m-3; 43 -> m-3m. Returns false (cls untouched) for any other.
bool laue_class_of_code(std::int32_t symmetry_code, laue_class& cls);

// The setting's rotation P of laue_setting_of_code. Returns false (p untouched)
// for a code laue_class_of_code refuses.
bool laue_setting_rotation(std::int32_t symmetry_code, orientation_matrix& p);

// Hermann-Mauguin symbol of the Laue group: "-1", "2/m", "mmm", "4/m", "4/mmm",
// "-3", "-3m", "6/m", "6/mmm", "m-3", "m-3m". "?" for a value outside the enum.
const char* laue_class_name(laue_class cls);

// Crystal system for labels: "triclinic", "monoclinic", "orthorhombic",
// "tetragonal", "trigonal", "hexagonal", "cubic". "?" outside the enum.
const char* laue_system_name(laue_class cls);

// --- Rotations -----------------------------------------------------------------

// Number of proper rotations: 1, 2, 4, 4, 8, 3, 6, 6, 12, 12, 24 (0 outside the enum).
std::int32_t laue_rotation_count(laue_class cls);

// The class's proper rotations in the crystal frame, identity first, as
// laue_rotation_count matrices with elements 0, +-1, +-0.5 and +-0.8660254
// exactly. For 4/mmm, 6/mmm, m-3m, -3m and mmm they are get_symop's operators of
// classes 1, 2, 3, 4 and 5 in the same order (class 4's 0.866 made 0.8660254).
// The lower classes keep the order of the subgroup they are taken from. nullptr
// outside the enum.
const orientation_matrix* laue_rotations(laue_class cls);

// The same rotations as unit quaternions, in the same order, first non-zero
// component positive. nullptr outside the enum.
const quaternion* laue_rotation_quaternions(laue_class cls);

// Largest disorientation angle the class allows (radians): pi for -1, 2/m, 4/m,
// -3, 6/m; 2 pi/3 for mmm; 98.42 deg for 4/mmm; 104.48 for -3m; 93.84 for 6/mmm;
// pi/2 for m-3; 62.80 for m-3m. 0 outside the enum.
float laue_max_disorientation(laue_class cls);

// --- Quaternions -----------------------------------------------------------------

// Quaternion of a Bunge triple, with R(q) = etog(e):
// q = (cos(PHI/2) cos s, -sin(PHI/2) cos d, -sin(PHI/2) sin d, -cos(PHI/2) sin s),
// s = (phi1 + phi2)/2, d = (phi1 - phi2)/2. w may come out negative.
void etoq(const euler_triple& e, quaternion& q);

// Quaternion of a rotation matrix (largest-component branch, w >= 0).
void gtoq(const orientation_matrix& g, quaternion& q);

// Rotation matrix R(q) of a unit quaternion (etog's sense).
void qtog(const quaternion& q, orientation_matrix& g);

// Hamilton product c = a·b (the rotation a·b as matrices multiply).
void qmul(const quaternion& a, const quaternion& b, quaternion& c);

// --- Disorientation ----------------------------------------------------------------

// A NaN in any input makes every disorientation routine here return (or write)
// NaN, which fails every threshold test.
//
// Smallest rotation angle (radians, 0 to pi) between orientation e1 of a crystal
// of class a and e2 of class b over every pair of their rotations: the angle of
// (S_i·g1)·(S_j·g2)ᵀ, minimised over i and j. Symmetric in its two sides. For
// a == b this is the same-class disorientation of laue_disorientation_angle.
void laue_disorientation(laue_class a, const euler_triple& e1, laue_class b, const euler_triple& e2,
                         float& angle);

// The fast same-class form for hot loops: the disorientation angle (radians)
// between unit quaternions q1 and q2 of one class, from the symmetric equivalent
// with the largest |w| and an arc tangent, so that small angles stay accurate
// (about 1e-6 rad). A value outside the enum counts as triclinic here and below.
float laue_disorientation_angle(laue_class cls, const quaternion& q1, const quaternion& q2);

// Cheaper still, for threshold tests: cos(angle / 2) of the disorientation, the
// largest |w| of s*·q2·q1* over the class's rotations s, clamped to 1 (within a
// few 1e-7 for unit inputs, which near 0 is an angle of 1e-3 rad; use the angle
// form there). angle < t when this exceeds cos(t / 2).
float laue_disorientation_cosine(laue_class cls, const quaternion& q1, const quaternion& q2);

// Replaces q by its symmetric equivalent s·q nearest the reference (the one with
// the largest |dot|), with the sign that makes dot(reference, q) >= 0: the form
// a quaternion mean of symmetrised orientations needs.
void laue_reduce(laue_class cls, const quaternion& reference, quaternion& q);

}  // namespace orient

#endif  // TJMAP_ORIENT_LAUE_HPP
