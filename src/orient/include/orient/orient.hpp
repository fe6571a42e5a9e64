// orient: single-precision orientation mathematics for tjmap and its users.
//
// Conventions. Every angle is in radians (only the degree triples of dtorad3 and
// radtod3 are not). Euler triples are Bunge (phi1 about z, PHI about the new x,
// phi2 about the new z). An orientation_matrix stores its nine floats column by
// column; g(i, j), 1-based, is row i and column j. The matrix that etog builds
// holds the crystal axes as its rows, so g·v (mtov) expresses a sample direction
// v in crystal coordinates. All arithmetic is float, in a fixed order of
// operations, so results are reproducible bit for bit given the same math
// library. Inputs are passed by const reference and results written into output
// arguments (only acos2 returns its value); outputs must not alias inputs. No
// routine keeps state, throws or reports an error: degenerate input yields the
// values documented below (clamped arc cosine, NaN from 0/0).
#ifndef TJMAP_ORIENT_ORIENT_HPP
#define TJMAP_ORIENT_ORIENT_HPP

#include <cstdint>

namespace orient {

// The shared value of pi, 3.1415927 in single precision.
inline constexpr float const1 = 3.1415927f;

// Three floats (x, y, z); v(1) to v(3) index the components.
struct vector3 {
  float c[3];
  constexpr float& operator()(int i) { return c[i - 1]; }
  constexpr float operator()(int i) const { return c[i - 1]; }
};

// (phi1, PHI, phi2), Bunge convention, radians unless a routine says degrees.
struct euler_triple {
  float phi1;
  float PHI;
  float phi2;
};

// 3 x 3 float matrix stored column by column: g(i, j) is a[(i-1) + 3*(j-1)].
struct orientation_matrix {
  float a[9];
  constexpr float& operator()(int i, int j) { return a[(i - 1) + 3 * (j - 1)]; }
  constexpr float operator()(int i, int j) const { return a[(i - 1) + 3 * (j - 1)]; }
};

// Room for the 24 proper rotations of a crystal class (216 floats); slot k - 1
// holds operator k.
struct symop_table {
  orientation_matrix op[24];
};

// --- Angles and vectors -------------------------------------------------------

// Arc cosine clamped to the valid domain: 0 above 1, 3.1415927 below -1, NaN for NaN.
float acos2(const float& x);

// Degrees to radians: each angle times the factor const1 / 180 (formed first).
void dtorad3(const euler_triple& deg, euler_triple& rad);

// Radians to degrees: each angle times the factor 180 / const1 (formed first).
void radtod3(const euler_triple& rad, euler_triple& deg);

// Length of v, (x·x + y·y + z·z) to the power 0.5.
void vlen(const vector3& v, float& len);

// v scaled to unit length; a zero vector gives (2, 0, 0), a marker, not a unit vector.
void normalize(const vector3& v, vector3& u);

// Cross product c = a × b.
void cross(const vector3& a, const vector3& b, vector3& c);

// Angle between a and b in 0 to pi; neither needs unit length; a zero vector gives NaN.
void angtween(const vector3& a, const vector3& b, float& angle);

// Unit vector with polar angle theta (from +z) and azimuth phi (from +x towards +y).
void anglestov(const float& theta, const float& phi, vector3& v);

// angles[0] = polar angle acos2(z), angles[1] = azimuth in 0 to 2·const1. If z < 0
// the caller's v is first negated in place (0 becomes -0). v is not normalised.
void vtoangles(vector3& v, float (&angles)[2]);

// --- Orientation matrices -----------------------------------------------------

// Matrix of a Bunge triple; rows are the crystal axes in sample coordinates.
void etog(const euler_triple& e, orientation_matrix& g);

// Euler triple of a matrix: phi1, phi2 in 0 to 2·pi, PHI in 0 to pi. For PHI = 0
// (g(3,3) >= 1, or NaN) the in-plane rotation goes to phi1 and phi2 = 0; for
// PHI = pi (g(3,3) <= -1) phi1 - phi2 goes to phi1 and phi2 = 0. Accuracy drops
// near PHI = 0 or pi and near phi1, phi2 = 0 or pi (arc cosine based).
void gtoe(const orientation_matrix& g, euler_triple& e);

// Right-handed rotation by angle about a unit axis (not normalised here); this is
// the transpose of etog's matrix for the same rotation.
void aatog(const vector3& axis, const float& angle, orientation_matrix& g);

// Axis and angle (0 to pi) of a matrix in etog's sense. The axis is divided by
// 2·sin(angle) unguarded: angle 0 gives NaN or infinite components.
void gtoaa(const orientation_matrix& g, vector3& axis, float& angle);

// Matrix product c = a·b.
void mtom(const orientation_matrix& a, const orientation_matrix& b, orientation_matrix& c);

// Matrix times vector w = a·v (a itself, not its transpose).
void mtov(const orientation_matrix& a, const vector3& v, vector3& w);

// Transpose b = aᵀ, values copied unchanged.
void trans(const orientation_matrix& a, orientation_matrix& b);

// --- Crystal symmetry ---------------------------------------------------------

// Clears all 24 slots, then for symmetry_class 1 tetragonal (8 operators),
// 2 hexagonal (12), 3 cubic (24), 4 trigonal (6, with 0.866 for sqrt(3)/2) or
// 5 orthorhombic (4) fills the operators and sets n_symops; any other class leaves
// the table all zeros and n_symops unchanged.
void get_symop(const int32_t& symmetry_class, symop_table& table, int32_t& n_symops);

// Copies operator k (1-based, unchecked: 1 <= k <= 24) out of the table bit for bit.
void symop(const symop_table& table, const int32_t& k, orientation_matrix& s);

// --- Disorientation -----------------------------------------------------------

// Smallest-angle misorientation dg = (S_i·g1)·(S_j·g2)ᵀ over all operator pairs,
// first pair in (i, j) order wins ties. angle starts at 3.1415 and is always
// written; dg and axis only when a candidate is accepted (n < 1: never).
void disg(const symop_table& table, const int32_t& n, const euler_triple& e1,
          const euler_triple& e2, orientation_matrix& dg, vector3& axis, float& angle);

// As disg, over both dg and its transpose, accepting only axes with three strictly
// positive components; angle starts at 0.5·const1. A zero-angle candidate
// (NaN axis) is never accepted.
void disgfz(const symop_table& table, const int32_t& n, const euler_triple& e1,
            const euler_triple& e2, orientation_matrix& dg, vector3& axis, float& angle);

}  // namespace orient

#endif  // TJMAP_ORIENT_ORIENT_HPP
