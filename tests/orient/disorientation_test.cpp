// Disorientation search over operator pairs.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>

#include <gtest/gtest.h>

#include "orient/orient.hpp"

namespace {

using orient::euler_triple;
using orient::orientation_matrix;
using orient::symop_table;
using orient::vector3;

// Tests disg and disgfz, which search pairs of symmetry operators for the smallest rotation
// between two orientations. The fixture loads the cubic table and prefills the outputs with 42, so
// a test can tell a written output from one left alone. Expected matrices come from
// pair_candidate, which rebuilds one operator pair, and the random tests take their reference from
// a separate double-precision search or compare the two functions with each other.
struct table_fixture : testing::Test {
  symop_table table{};
  int32_t n = 0;
  // Outputs prefilled with a marker so an untouched output can be seen.
  orientation_matrix dg{};
  vector3 axis{42.0f, 42.0f, 42.0f};
  float angle = -1.0f;

  void SetUp() override {
    orient::get_symop(3, table, n);
    std::fill(std::begin(dg.a), std::end(dg.a), 42.0f);
  }
  // The angle is left out because both searches set it to a starting value even when no pair is
  // accepted.
  void expect_outputs_untouched() const {
    for (int k = 0; k < 9; ++k) EXPECT_EQ(dg.a[k], 42.0f) << "dg value " << k;
    for (int i = 1; i <= 3; ++i) EXPECT_EQ(axis(i), 42.0f) << "axis component " << i;
  }
};

using disg_cubic = table_fixture;

// Forms (S_i·g1)·(S_j·g2)ᵀ with i and j counted from 1, as symop takes them. The tests compare the
// result with dg exactly, so changing the order or grouping of the products here can fail them.
orientation_matrix pair_candidate(const symop_table& table, int32_t i, int32_t j,
                                  const euler_triple& e1, const euler_triple& e2) {
  orientation_matrix g1{}, g2{}, s{}, a{}, b{}, bt{}, m{};
  orient::etog(e1, g1);
  orient::etog(e2, g2);
  orient::symop(table, i, s);
  orient::mtom(s, g1, a);
  orient::symop(table, j, s);
  orient::mtom(s, g2, b);
  orient::trans(b, bt);
  orient::mtom(a, bt, m);
  return m;
}

void expect_matrix_eq(const orientation_matrix& got, const orientation_matrix& want) {
  for (int k = 0; k < 9; ++k) EXPECT_EQ(got.a[k], want.a[k]) << "value " << k;
}

TEST_F(disg_cubic, equal_orientations_give_angle_zero_from_the_identity_pair) {
  orient::disg(table, n, {0, 0, 0}, {0, 0, 0}, dg, axis, angle);
  EXPECT_EQ(angle, 0.0f);
  // A zero rotation has no axis, so NaN is the expected output and a caller must look at the angle
  // before using the axis.
  for (int i = 1; i <= 3; ++i) EXPECT_TRUE(std::isnan(axis(i))) << "axis component " << i;
  const float identity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
  for (int k = 0; k < 9; ++k) EXPECT_EQ(dg.a[k], identity[k]) << "dg value " << k;
}

// In the second row e2 is a quarter turn plus 0.1 about z. Operator 24 is the quarter turn back,
// so applying it to e2 leaves 0.1, and the pair (1, 24) gives the same answer as the first row.
TEST_F(disg_cubic, rotation_about_z_is_found_at_the_first_pair_reaching_it) {
  struct row {
    euler_triple e2;
    int32_t i;
    int32_t j;
  };
  const row rows[] = {
      {{0.1f, 0, 0}, 1, 1},
      {{0.5f * orient::const1 + 0.1f, 0, 0}, 1, 24},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(testing::Message() << "phi1 = " << r.e2.phi1);
    orient::disg(table, n, {0, 0, 0}, r.e2, dg, axis, angle);
    EXPECT_NEAR(angle, 0.1f, 1e-6f);
    EXPECT_NEAR(axis(1), 0.0f, 2e-6f);
    EXPECT_NEAR(axis(2), 0.0f, 2e-6f);
    EXPECT_NEAR(axis(3), -1.0f, 2e-6f);
    expect_matrix_eq(dg, pair_candidate(table, r.i, r.j, {0, 0, 0}, r.e2));
  }
}

TEST(disg, equal_angles_keep_the_first_pair_in_loop_order) {
  // Identity and a quarter turn about z; a tilt about x is met at (1,1) as a turn
  // about x and at (2,2) as the same-angle turn about y (traces equal bit for bit).
  symop_table full{};
  int32_t n_full = 0;
  orient::get_symop(3, full, n_full);
  symop_table two{};
  two.op[0] = full.op[0];
  two.op[1] = full.op[21];  // 4-fold about z
  // Slots past the second are zero matrices, so the count has to stay at 2.
  const int32_t n = 2;
  const euler_triple e1{0, 0, 0};
  const euler_triple e2{0, 0.1f, 0};
  const orientation_matrix first = pair_candidate(two, 1, 1, e1, e2);
  const orientation_matrix later = pair_candidate(two, 2, 2, e1, e2);
  // Element (2,3) of the first candidate is -sin 0.1, about -0.0998, while a turn about y has 0
  // there.
  ASSERT_NE(first(2, 3), later(2, 3));  // the tie is between different matrices
  orientation_matrix dg{};
  vector3 axis{};
  float angle = 0.0f;
  orient::disg(two, n, e1, e2, dg, axis, angle);
  EXPECT_NEAR(angle, 0.1f, 1e-6f);
  expect_matrix_eq(dg, first);
  EXPECT_NEAR(axis(1), -1.0f, 2e-6f);
}

// Drops signs and order, because symmetry-equivalent cubic axes differ just in these: (-0.88,
// 0.30, 0.37) and (0.37, 0.88, 0.30) both become (0.30, 0.37, 0.88).
std::array<float, 3> sorted_abs(const vector3& v) {
  std::array<float, 3> s = {std::fabs(v(1)), std::fabs(v(2)), std::fabs(v(3))};
  std::sort(s.begin(), s.end());
  return s;
}

TEST_F(disg_cubic, fundamental_zone_search_matches_the_disorientation_with_a_positive_axis) {
  struct row {
    euler_triple e2;
    float angle;
    std::array<float, 3> axis_sorted;
  };
  const row rows[] = {
      {{0.3f, 0.4f, 0.5f}, 0.86377f, {0.3004f, 0.3674f, 0.8802f}},
      {{1.0f, 0.7f, 2.0f}, 0.71360f, {0.1902f, 0.4707f, 0.8616f}},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(testing::Message()
                 << "e2 = (" << r.e2.phi1 << ", " << r.e2.PHI << ", " << r.e2.phi2 << ")");
    orient::disg(table, n, {0, 0, 0}, r.e2, dg, axis, angle);
    EXPECT_NEAR(angle, r.angle, 1e-5f);
    const std::array<float, 3> disg_axis = sorted_abs(axis);

    orientation_matrix dgfz{};
    vector3 axis_fz{};
    float angle_fz = -1.0f;
    orient::disgfz(table, n, {0, 0, 0}, r.e2, dgfz, axis_fz, angle_fz);
    EXPECT_NEAR(angle_fz, angle, 1e-6f);
    for (int i = 1; i <= 3; ++i) EXPECT_GT(axis_fz(i), 0.0f) << "component " << i;
    const std::array<float, 3> fz_axis = sorted_abs(axis_fz);
    for (std::size_t k = 0; k < 3; ++k) {
      EXPECT_NEAR(fz_axis[k], disg_axis[k], 1e-5f);
      EXPECT_NEAR(fz_axis[k], r.axis_sorted[k], 1e-4f);
    }
  }
}

// A turn about a cube axis has two zero components, and so has its every cubic equivalent, so none
// has three positive ones. The zero rotation has no axis at all. The angle therefore stays at its
// starting value of a quarter turn.
TEST_F(disg_cubic, fundamental_zone_search_rejects_cube_axes_and_zero_angles) {
  const euler_triple rows[] = {{0, 0, 0}, {0.1f, 0, 0}};
  for (const euler_triple& e2 : rows) {
    orient::disgfz(table, n, {0, 0, 0}, e2, dg, axis, angle);
    EXPECT_EQ(angle, 1.5707964f);
    expect_outputs_untouched();
  }
}

// With a count of 0 no pair is tried, which exposes the starting angles: 3.1415 for disg and
// 1.5707964 for disgfz.
TEST_F(disg_cubic, empty_table_count_writes_only_the_initial_angle) {
  const int32_t none = 0;
  orient::disg(table, none, {0, 0, 0}, {0.3f, 0.4f, 0.5f}, dg, axis, angle);
  EXPECT_EQ(angle, 3.1415f);
  expect_outputs_untouched();
  orient::disgfz(table, none, {0, 0, 0}, {0.3f, 0.4f, 0.5f}, dg, axis, angle);
  EXPECT_EQ(angle, 1.5707964f);
  expect_outputs_untouched();
}

// The single candidate is a half turn of about 3.14159, which is not below the starting 3.1415, so
// it is rejected. The full cubic table would cancel this turn with its 2-fold about z.
TEST_F(disg_cubic, half_turn_with_identity_only_is_never_accepted) {
  const int32_t identity_only = 1;
  orient::disg(table, identity_only, {0, 0, 0}, {orient::const1, 0, 0}, dg, axis, angle);
  EXPECT_EQ(angle, 3.1415f);
  expect_outputs_untouched();
}

// Smallest misorientation angle over all operator pairs, evaluated in double.
double brute_force_angle(const symop_table& table, int32_t n, const euler_triple& e1,
                         const euler_triple& e2) {
  // The matrix is written out again in double instead of calling etog, so an error in etog cannot
  // cancel out of the comparison.
  auto etog_double = [](const euler_triple& e, double g[3][3]) {
    const double c1 = std::cos(static_cast<double>(e.phi1)),
                 s1 = std::sin(static_cast<double>(e.phi1));
    const double c = std::cos(static_cast<double>(e.PHI)), s = std::sin(static_cast<double>(e.PHI));
    const double c2 = std::cos(static_cast<double>(e.phi2)),
                 s2 = std::sin(static_cast<double>(e.phi2));
    const double rows[3][3] = {{c1 * c2 - s1 * s2 * c, c1 * s2 * c + s1 * c2, s2 * s},
                               {-c1 * s2 - c * s1 * c2, c1 * c2 * c - s1 * s2, c2 * s},
                               {s1 * s, -c1 * s, c}};
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j) g[i][j] = rows[i][j];
  };
  // Computes out = s·g. The operator is indexed from 1, hence the + 1, and out must not be the
  // same array as g, which is still being read while out is filled.
  auto apply = [](const orientation_matrix& s, const double g[3][3], double out[3][3]) {
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j) {
        out[i][j] = 0.0;
        for (int k = 0; k < 3; ++k) out[i][j] += static_cast<double>(s(i + 1, k + 1)) * g[k][j];
      }
  };
  double g1[3][3], g2[3][3];
  etog_double(e1, g1);
  etog_double(e2, g2);
  double best = std::numeric_limits<double>::infinity();
  for (int32_t i = 0; i < n; ++i) {
    double a[3][3];
    apply(table.op[i], g1, a);
    for (int32_t j = 0; j < n; ++j) {
      double b[3][3];
      apply(table.op[j], g2, b);
      double trace = 0.0;  // trace of a·bᵀ
      // Summing the elementwise products gives the trace without forming bᵀ or the full product.
      for (int r = 0; r < 3; ++r)
        for (int k = 0; k < 3; ++k) trace += a[r][k] * b[r][k];
      // A rotation's trace is 1 + 2·cos(angle), so trace 3 gives 0 and trace -1 gives pi. Rounding
      // can push the cosine just past 1, where acos returns NaN; std::min would then keep the old
      // best and the pair would be lost, hence the clamp.
      best = std::min(best, std::acos(std::clamp((trace - 1.0) * 0.5, -1.0, 1.0)));
    }
  }
  return best;
}

// The generator runs on across the classes, so adding or reordering classes changes the
// orientations that later ones are tested with.
TEST(disg, finds_the_smallest_angle_over_all_operator_pairs) {
  std::mt19937 rng(12345u);
  std::uniform_real_distribution<float> in_plane(0.0f, 2.0f * orient::const1);
  std::uniform_real_distribution<float> tilt(0.0f, orient::const1);
  for (const int32_t symmetry_class : {1, 2, 3, 4, 5}) {
    symop_table table{};
    int32_t n = 0;
    orient::get_symop(symmetry_class, table, n);
    for (int p = 0; p < 60; ++p) {
      const euler_triple e1{in_plane(rng), tilt(rng), in_plane(rng)};
      const euler_triple e2{in_plane(rng), tilt(rng), in_plane(rng)};
      orientation_matrix dg{};
      vector3 axis{};
      float angle = -1.0f;
      orient::disg(table, n, e1, e2, dg, axis, angle);
      EXPECT_NEAR(angle, brute_force_angle(table, n, e1, e2), 1e-5)
          << "class " << symmetry_class << " pair " << p;
    }
  }
}

// For cubic symmetry the positive-axis rule must choose among equivalent pairs without changing
// the minimum angle. Random orientations make an axis with a zero component, which disgfz rejects,
// very unlikely.
TEST(disgfz, cubic_fundamental_zone_angle_equals_the_disorientation_angle) {
  std::mt19937 rng(777u);
  std::uniform_real_distribution<float> in_plane(0.0f, 2.0f * orient::const1);
  std::uniform_real_distribution<float> tilt(0.0f, orient::const1);
  symop_table table{};
  int32_t n = 0;
  orient::get_symop(3, table, n);
  for (int p = 0; p < 60; ++p) {
    const euler_triple e1{in_plane(rng), tilt(rng), in_plane(rng)};
    const euler_triple e2{in_plane(rng), tilt(rng), in_plane(rng)};
    orientation_matrix dg{};
    vector3 axis{};
    float angle = -1.0f;
    orient::disg(table, n, e1, e2, dg, axis, angle);
    orientation_matrix dg_fz{};
    vector3 axis_fz{};
    float angle_fz = -1.0f;
    orient::disgfz(table, n, e1, e2, dg_fz, axis_fz, angle_fz);
    EXPECT_NEAR(angle_fz, angle, 1e-5f) << "pair " << p;
    for (int i = 1; i <= 3; ++i) EXPECT_GT(axis_fz(i), 0.0f) << "pair " << p;
  }
}

}  // namespace
