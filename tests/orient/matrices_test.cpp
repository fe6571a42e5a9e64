// Euler triples, axis-angle pairs and matrix products.
#include <cmath>
#include <random>

#include <gtest/gtest.h>

#include "orient/orient.hpp"

namespace {

using orient::euler_triple;
using orient::orientation_matrix;
using orient::vector3;

// Checks the conversions between Euler triples, matrices and axis-angle pairs, and the products
// they are used in. etog builds a passive matrix and gtoe turns it back into angles; aatog builds
// the active matrix, its transpose, so gtoaa, which reads in the sense of etog, returns the axis
// of aatog reversed. Expected matrices are given row by row, although the storage runs down the
// columns. Several comparisons are exact, so a reordered float expression can fail them.
orientation_matrix from_rows(float r11, float r12, float r13, float r21, float r22, float r23,
                             float r31, float r32, float r33) {
  orientation_matrix m{};
  m(1, 1) = r11, m(1, 2) = r12, m(1, 3) = r13;
  m(2, 1) = r21, m(2, 2) = r22, m(2, 3) = r23;
  m(3, 1) = r31, m(3, 2) = r32, m(3, 3) = r33;
  return m;
}

orientation_matrix etog_of(const euler_triple& e) {
  orientation_matrix g{};
  orient::etog(e, g);
  return g;
}

// Exact comparison, though +0 and -0 count as equal; a NaN on either side fails.
void expect_matrix_eq(const orientation_matrix& got, const orientation_matrix& want) {
  for (int i = 1; i <= 3; ++i) {
    for (int j = 1; j <= 3; ++j) EXPECT_EQ(got(i, j), want(i, j)) << "(" << i << "," << j << ")";
  }
}

void expect_matrix_near(const orientation_matrix& got, const orientation_matrix& want, float tol) {
  for (int i = 1; i <= 3; ++i) {
    for (int j = 1; j <= 3; ++j) {
      EXPECT_NEAR(got(i, j), want(i, j), tol) << "(" << i << "," << j << ")";
    }
  }
}

// Element (i, j) sits at a[(i-1) + 3·(j-1)]: (2, 3) is a[1 + 6], which holds 7.
TEST(orientation_matrix, element_i_j_is_stored_column_by_column) {
  orientation_matrix m{};
  for (int k = 0; k < 9; ++k) m.a[k] = static_cast<float>(k);
  EXPECT_EQ(m(2, 1), 1.0f);
  EXPECT_EQ(m(1, 2), 3.0f);
  EXPECT_EQ(m(3, 2), 5.0f);
  EXPECT_EQ(m(2, 3), 7.0f);
}

TEST(etog, zero_triple_is_the_identity) {
  expect_matrix_eq(etog_of({0, 0, 0}), from_rows(1, 0, 0, 0, 1, 0, 0, 0, 1));
}

// With PHI and phi2 at zero each entry reduces to one sine, one cosine, 0 or 1, so no rounding
// separates the two sides.
TEST(etog, rotation_about_z_has_sines_above_the_diagonal) {
  for (const float theta : {0.3f, 1.0f, 2.5f, 4.0f, 6.0f}) {
    const float c = std::cos(theta);
    const float s = std::sin(theta);
    expect_matrix_eq(etog_of({theta, 0, 0}), from_rows(c, s, 0, -s, c, 0, 0, 0, 1));
  }
}

TEST(etog, matches_the_bunge_product_of_three_rotations) {
  // g = Z(phi2)·X(PHI)·Z(phi1), each a passive rotation, evaluated in double.
  const euler_triple rows[] = {{1, 2, 3}, {4, 1, 5}, {0.3f, 0.4f, 0.5f}, {5.5f, 2.9f, 0.1f}};
  for (const euler_triple& e : rows) {
    const double c1 = std::cos(static_cast<double>(e.phi1)),
                 s1 = std::sin(static_cast<double>(e.phi1));
    const double c = std::cos(static_cast<double>(e.PHI)), s = std::sin(static_cast<double>(e.PHI));
    const double c2 = std::cos(static_cast<double>(e.phi2)),
                 s2 = std::sin(static_cast<double>(e.phi2));
    const double z1[3][3] = {{c1, s1, 0}, {-s1, c1, 0}, {0, 0, 1}};
    const double x[3][3] = {{1, 0, 0}, {0, c, s}, {0, -s, c}};
    const double z2[3][3] = {{c2, s2, 0}, {-s2, c2, 0}, {0, 0, 1}};
    // Both products accumulate with +=, so the arrays have to start at zero. X·Z(phi1) is formed
    // first and Z(phi2) goes on its left; swapping factors would describe another rotation.
    double xz1[3][3] = {};
    double want[3][3] = {};
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j)
        for (int k = 0; k < 3; ++k) xz1[i][j] += x[i][k] * z1[k][j];
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j)
        for (int k = 0; k < 3; ++k) want[i][j] += z2[i][k] * xz1[k][j];
    const orientation_matrix g = etog_of(e);
    for (int i = 1; i <= 3; ++i) {
      for (int j = 1; j <= 3; ++j) EXPECT_NEAR(g(i, j), want[i - 1][j - 1], 3e-7);
    }
  }
}

// Multiplying by (0, 0, 1) picks the third column, (sin phi2·sin PHI, cos phi2·sin PHI, cos PHI),
// where phi1 does not appear.
TEST(mtov, sample_z_lands_on_the_third_column_whatever_phi1_is) {
  const euler_triple rows[] = {{0, 0.4f, 0.5f}, {2, 0.4f, 0.5f}, {5, 1.3f, 4.2f}, {1, 3, 6}};
  for (const euler_triple& e : rows) {
    vector3 w{};
    orient::mtov(etog_of(e), {0, 0, 1}, w);
    const float s = std::sin(e.PHI);
    EXPECT_EQ(w(1), std::sin(e.phi2) * s);
    EXPECT_EQ(w(2), std::cos(e.phi2) * s);
    EXPECT_EQ(w(3), std::cos(e.PHI));
  }
}

// The first row gives 1·1 + 2·10 + 3·100 = 321; the transpose would give 1 + 40 + 700 = 741.
TEST(mtov, multiplies_by_the_matrix_not_its_transpose) {
  vector3 w{};
  orient::mtov(from_rows(1, 2, 3, 4, 5, 6, 7, 8, 9), {1, 10, 100}, w);
  EXPECT_EQ(w(1), 321.0f);
  EXPECT_EQ(w(2), 654.0f);
  EXPECT_EQ(w(3), 987.0f);
}

TEST(mtov, sums_start_from_positive_zero) {
  // Three products of -0 add up to +0 only when the sum starts at +0.
  vector3 w{};
  orient::mtov(from_rows(-1, -1, -1, -1, -1, -1, -1, -1, -1), {0, 0, 0}, w);
  // EXPECT_EQ treats -0 and +0 as equal, so the sign bit is read directly.
  for (int i = 1; i <= 3; ++i) EXPECT_FALSE(std::signbit(w(i))) << "component " << i;
  orientation_matrix c{};
  orient::mtom(from_rows(-1, -1, -1, -1, -1, -1, -1, -1, -1), orientation_matrix{}, c);
  for (int k = 0; k < 9; ++k) EXPECT_FALSE(std::signbit(c.a[k])) << "value " << k;
}

// Entry (1,1) is 1·1 + 2·3 = 7; with the factors swapped it would be 1.
TEST(mtom, first_argument_is_on_the_left) {
  orientation_matrix c{};
  orient::mtom(from_rows(1, 2, 0, 0, 1, 0, 0, 0, 1), from_rows(1, 0, 0, 3, 1, 0, 0, 0, 1), c);
  expect_matrix_eq(c, from_rows(7, 2, 0, 3, 1, 0, 0, 0, 1));
}

TEST(mtom, identity_on_the_right_and_double_transpose_leave_a_matrix_unchanged) {
  const orientation_matrix a = etog_of({1, 2, 3});
  orientation_matrix c{};
  orient::mtom(a, from_rows(1, 0, 0, 0, 1, 0, 0, 0, 1), c);
  expect_matrix_eq(c, a);
  orientation_matrix t{};
  orientation_matrix tt{};
  orient::trans(a, t);
  orient::trans(t, tt);
  expect_matrix_eq(tt, a);
  // The double transpose would also hold if trans merely copied its input, so two entries are
  // checked after a single one.
  EXPECT_EQ(t(1, 2), a(2, 1));
  EXPECT_EQ(t(3, 1), a(1, 3));
}

// acos returns 0 to pi, so larger in-plane angles need the mirrored branch: for phi1 = 4 it gives
// 2.2832, and 2·pi - 2.2832 = 4.
TEST(gtoe, recovers_triples_away_from_the_degenerate_angles) {
  struct row {
    euler_triple e;
    float tol;
  };
  // (4, 1, 5) takes both 2·pi − acos branches.
  const row rows[] = {{{1, 2, 3}, 1e-5f}, {{4, 1, 5}, 1e-5f}};
  for (const row& r : rows) {
    euler_triple back{};
    orient::gtoe(etog_of(r.e), back);
    EXPECT_NEAR(back.phi1, r.e.phi1, r.tol);
    EXPECT_NEAR(back.PHI, r.e.PHI, r.tol);
    EXPECT_NEAR(back.phi2, r.e.phi2, r.tol);
  }
}

// At PHI = 0 both in-plane turns share one axis, so the matrix holds just their sum: 0.3 + 0.2 =
// 0.5.
TEST(gtoe, phi_zero_reports_the_whole_in_plane_rotation_in_phi1) {
  euler_triple back{};
  orient::gtoe(etog_of({0.3f, 0, 0.2f}), back);
  EXPECT_NEAR(back.phi1, 0.5f, 1e-6f);
  EXPECT_EQ(back.PHI, 0.0f);
  EXPECT_EQ(back.phi2, 0.0f);
}

// At PHI = pi the matrix holds just the difference of the in-plane angles. A negative one is
// lifted by a full turn: 0.2 - 0.5 = -0.3 becomes 5.983185. The original triple is lost, so the
// matrix is rebuilt and compared.
TEST(gtoe, phi_pi_reports_phi1_minus_phi2_and_reproduces_the_matrix) {
  struct row {
    euler_triple e;
    float phi1;
  };
  const row rows[] = {{{0.3f, orient::const1, 0.2f}, 0.1f},
                      {{0.2f, orient::const1, 0.5f}, 5.983185f}};
  for (const row& r : rows) {
    const orientation_matrix g = etog_of(r.e);
    euler_triple back{};
    orient::gtoe(g, back);
    EXPECT_NEAR(back.phi1, r.phi1, 1e-6f);
    EXPECT_EQ(back.PHI, 3.1415927f);
    EXPECT_EQ(back.phi2, 0.0f);
    expect_matrix_near(etog_of(back), g, 1e-6f);
  }
}

TEST(gtoe, nan_phi_entry_takes_the_phi_zero_rule) {
  orientation_matrix g = etog_of({0.5f, 0, 0});
  // Ordered comparisons with NaN are false, so this pins which rule gtoe falls back to when PHI
  // cannot be determined.
  g(3, 3) = std::nanf("");
  euler_triple back{};
  orient::gtoe(g, back);
  EXPECT_NEAR(back.phi1, 0.5f, 1e-6f);
  EXPECT_EQ(back.PHI, 0.0f);
  EXPECT_EQ(back.phi2, 0.0f);
}

// Near 0, pi and 2·pi the cosine is flat and its arc cosine loses precision: cos(0.0001) rounds to
// 1 in float, which reads back as angle 0.
bool near_degenerate(float angle) {
  const float limits[] = {0.0f, orient::const1, orient::const1 + orient::const1};
  for (const float l : limits) {
    if (std::fabs(angle - l) < 0.1f) return true;
  }
  return false;
}

TEST(gtoe, round_trip_through_etog_reproduces_the_matrix) {
  std::mt19937 rng(7u);
  std::uniform_real_distribution<float> in_plane(0.0f, 2.0f * orient::const1);
  // Staying 0.3 away from 0 and pi keeps sin PHI above 0.29; the entries that carry phi1 and phi2
  // separately are scaled by it and would otherwise drown in rounding.
  std::uniform_real_distribution<float> tilt(0.3f, orient::const1 - 0.3f);
  int checked = 0;
  while (checked < 400) {
    const euler_triple e{in_plane(rng), tilt(rng), in_plane(rng)};
    if (near_degenerate(e.phi1) || near_degenerate(e.phi2)) continue;
    // Counted after the filter, so 400 accepted triples are tested however many are skipped.
    ++checked;
    const orientation_matrix g = etog_of(e);
    euler_triple back{};
    orient::gtoe(g, back);
    SCOPED_TRACE(testing::Message() << "e = (" << e.phi1 << ", " << e.PHI << ", " << e.phi2 << ")");
    expect_matrix_near(etog_of(back), g, 1e-5f);
  }
}

TEST(aatog, turns_vectors_right_handed_about_the_axis) {
  // A quarter turn about z takes x to y.
  orientation_matrix g{};
  orient::aatog({0, 0, 1}, 1.5707964f, g);
  vector3 w{};
  orient::mtov(g, {1, 0, 0}, w);
  // The float 1.5707964 is slightly more than pi/2, so its cosine is about -4.4e-8 and not 0.
  EXPECT_NEAR(w(1), 0.0f, 1e-7f);
  EXPECT_NEAR(w(2), 1.0f, 1e-7f);
  EXPECT_NEAR(w(3), 0.0f, 1e-7f);
}

// aatog turns the vector and etog turns the axes, so the same angle gives opposite off-diagonal
// signs.
TEST(aatog, is_the_transpose_of_etog_for_the_same_rotation) {
  for (const float theta : {0.2f, 1.1f, 3.0f}) {
    orientation_matrix g{};
    orient::aatog({0, 0, 1}, theta, g);
    orientation_matrix t{};
    orient::trans(etog_of({theta, 0, 0}), t);
    expect_matrix_near(g, t, 1e-7f);
  }
}

TEST(gtoaa, reads_axis_and_angle_in_the_sense_of_etog) {
  vector3 axis{};
  float angle = 0.0f;
  orient::gtoaa(etog_of({0.5f, 0, 0}), axis, angle);
  EXPECT_NEAR(angle, 0.5f, 1e-6f);
  EXPECT_NEAR(axis(1), 0.0f, 1e-6f);
  EXPECT_NEAR(axis(2), 0.0f, 1e-6f);
  EXPECT_NEAR(axis(3), 1.0f, 1e-6f);
}

TEST(gtoaa, reverses_the_axis_of_aatog) {
  // 1/sqrt(3), which makes (k, k, k) a unit vector.
  const float k = 0.5773503f;
  orientation_matrix g{};
  orient::aatog({k, k, k}, 0.7f, g);
  vector3 axis{};
  float angle = 0.0f;
  orient::gtoaa(g, axis, angle);
  EXPECT_NEAR(angle, 0.7f, 1e-6f);
  for (int i = 1; i <= 3; ++i) EXPECT_NEAR(axis(i), -k, 1e-6f) << "component " << i;
}

TEST(gtoaa, identity_gives_angle_zero_and_an_undefined_axis) {
  vector3 axis{};
  // Starts at a value no rotation angle has, so the 0 below shows that it was written.
  float angle = -1.0f;
  orient::gtoaa(from_rows(1, 0, 0, 0, 1, 0, 0, 0, 1), axis, angle);
  EXPECT_EQ(angle, 0.0f);
  for (int i = 1; i <= 3; ++i) EXPECT_TRUE(std::isnan(axis(i))) << "component " << i;
}

}  // namespace
