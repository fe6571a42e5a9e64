// The eleven Laue classes: codes, rotation tables, quaternions and disorientation.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "orient/laue.hpp"
#include "orient/orient.hpp"
#include "support/field_symmetry.hpp"

namespace {

using orient::euler_triple;
using orient::laue_class;
using orient::orientation_matrix;
using orient::quaternion;

constexpr float pi = 3.14159265f;

// Takes the largest of the nine absolute element differences, not a norm, so a caller's tolerance
// applies to each element by itself. 0.0f and -0.0f count as equal, and fmax passes over a NaN
// difference.
float max_difference(const orientation_matrix& a, const orientation_matrix& b) {
  float d = 0.0f;
  for (int k = 0; k < 9; ++k) d = std::fmax(d, std::fabs(a.a[k] - b.a[k]));
  return d;
}

float degrees(float radians) {
  return radians * (180.0f / pi);
}

// Builds the list by casting 0 to laue_class_count - 1, so it depends on the enumerators being
// consecutive from 0. A class added with a gap in the numbering would turn into a value without a
// table here.
std::vector<laue_class> all_classes() {
  std::vector<laue_class> v;
  for (std::int32_t k = 0; k < orient::laue_class_count; ++k)
    v.push_back(static_cast<laue_class>(k));
  return v;
}

// Uniformly distributed unit quaternions (Shoemake), from a fixed-seed generator
// and only its raw 32-bit output, so every platform draws the same values.
struct random_rotations {
  // Tests build their own random_rotations, so the values one test draws don't depend on which
  // other tests ran. Within a test the stream is shared by its loops: an extra draw shifts all the
  // later ones.
  std::mt19937 engine{20260101u};
  // The range is closed, [0, 1]. Engine outputs within 128 of 2^32 round up to 2^32 when converted
  // to float, and the scaling then gives exactly 1. The callers allow for this: 1 - u1 can reach 0
  // but is never negative under the square root.
  float uniform() { return static_cast<float>(engine()) * (1.0f / 4294967296.0f); }
  // The squares add up to (1 - u1) + u1 = 1, so the result is a unit quaternion up to rounding.
  // The three draws are separate statements, which fixes their order.
  quaternion next() {
    const float u1 = uniform();
    const float u2 = 2.0f * pi * uniform();
    const float u3 = 2.0f * pi * uniform();
    const float a = std::sqrt(1.0f - u1);
    const float b = std::sqrt(u1);
    return quaternion{a * std::sin(u2), a * std::cos(u2), b * std::sin(u3), b * std::cos(u3)};
  }
  // Euler triples with PHI away from 0 and pi, where gtoe loses accuracy.
  euler_triple next_euler() {
    // A braced list is evaluated left to right, so the three draws keep their order; ordinary call
    // arguments would not promise that. PHI runs from 0.2 to pi - 0.2: a draw of 0.5 gives 0.2 +
    // 2.7416 * 0.5 = 1.5708.
    return euler_triple{2.0f * pi * uniform(), 0.2f + (pi - 0.4f) * uniform(),
                        2.0f * pi * uniform()};
  }
};

// Returns the product by value so that products can be nested. The order matches the matrices, R(a
// b) = R(a) R(b), which the etoq test checks; times(s, q) is therefore the quaternion form of S·g,
// with the symmetry rotation on the left.
quaternion times(const quaternion& a, const quaternion& b) {
  quaternion c{};
  orient::qmul(a, b, c);
  return c;
}

TEST(laue_class_of_code, maps_every_ang_symmetry_code_and_refuses_the_rest) {
  struct row {
    std::int32_t code;
    laue_class cls;
    const char* name;
    const char* system;
    std::int32_t count;
  };
  // Codes 2, 20 and 21 share one class, so the class alone no longer tells which axis was unique.
  // That part is carried by the setting's rotation, tested further down.
  const row rows[] = {
      {1, laue_class::triclinic, "-1", "triclinic", 1},
      {2, laue_class::monoclinic, "2/m", "monoclinic", 2},
      {20, laue_class::monoclinic, "2/m", "monoclinic", 2},
      {21, laue_class::monoclinic, "2/m", "monoclinic", 2},
      {22, laue_class::orthorhombic, "mmm", "orthorhombic", 4},
      {4, laue_class::tetragonal_low, "4/m", "tetragonal", 4},
      {42, laue_class::tetragonal_high, "4/mmm", "tetragonal", 8},
      {3, laue_class::trigonal_low, "-3", "trigonal", 3},
      {32, laue_class::trigonal_high, "-3m", "trigonal", 6},
      {6, laue_class::hexagonal_low, "6/m", "hexagonal", 6},
      {62, laue_class::hexagonal_high, "6/mmm", "hexagonal", 12},
      {23, laue_class::cubic_low, "m-3", "cubic", 12},
      {43, laue_class::cubic_high, "m-3m", "cubic", 24},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(testing::Message() << "code " << r.code);
    laue_class cls = laue_class::triclinic;
    // Stops the test on a refusal, because the checks below look up name, system and count through
    // the cls written here.
    ASSERT_TRUE(orient::laue_class_of_code(r.code, cls));
    EXPECT_EQ(cls, r.cls);
    EXPECT_STREQ(orient::laue_class_name(cls), r.name);
    EXPECT_STREQ(orient::laue_system_name(cls), r.system);
    EXPECT_EQ(orient::laue_rotation_count(cls), r.count);
  }
  // The refused codes include near misses of valid ones (31 and 33 beside 32, 24 for 42),
  // three-digit codes and negatives, so a lookup that rounds, masks or drops a sign would be
  // caught.
  for (std::int32_t code : {0, 5, 7, 10, 24, 31, 33, 41, 44, 61, 63, 222, 432, -1, -43}) {
    // cubic_low and the 42s in p are markers: a refused code has to return false and leave the
    // caller's output as it was.
    laue_class cls = laue_class::cubic_low;
    EXPECT_FALSE(orient::laue_class_of_code(code, cls)) << "code " << code;
    EXPECT_EQ(cls, laue_class::cubic_low) << "code " << code;
    orientation_matrix p{{42, 42, 42, 42, 42, 42, 42, 42, 42}};
    EXPECT_FALSE(orient::laue_setting_rotation(code, p)) << "code " << code;
    EXPECT_EQ(p.a[0], 42.0f);
  }
}

TEST(laue_class, values_outside_the_enum_have_no_table) {
  // The classes take the codes 0 to 10, so 11 is the first value past the end and would catch a
  // bounds check that is off by one.
  const auto bad = static_cast<laue_class>(11);
  EXPECT_STREQ(orient::laue_class_name(bad), "?");
  EXPECT_STREQ(orient::laue_system_name(bad), "?");
  EXPECT_EQ(orient::laue_rotation_count(bad), 0);
  EXPECT_EQ(orient::laue_rotations(bad), nullptr);
  EXPECT_EQ(orient::laue_rotation_quaternions(bad), nullptr);
  // The enum is one byte wide, so -1 is held as -1 or as 255 depending on the signedness of its
  // underlying type. Both lie outside the classes.
  EXPECT_EQ(orient::laue_max_disorientation(static_cast<laue_class>(-1)), 0.0f);
  // The disorientation routines take such a value as triclinic.
  const quaternion q1{0.5f, 0.5f, 0.5f, 0.5f};
  const quaternion q2{0.0f, 0.0f, 0.6f, 0.8f};
  // Compared exactly, not within a tolerance: the fallback has to do the same arithmetic as the
  // triclinic class, not just come close to it.
  EXPECT_EQ(orient::laue_disorientation_angle(bad, q1, q2),
            orient::laue_disorientation_angle(laue_class::triclinic, q1, q2));
  EXPECT_EQ(orient::laue_disorientation_cosine(bad, q1, q2),
            orient::laue_disorientation_cosine(laue_class::triclinic, q1, q2));
  quaternion reduced = q2;
  orient::laue_reduce(bad, q1, reduced);
  // Triclinic has the identity as its one rotation, so reducing can at most flip the sign. Here
  // the dot product of q1 and q2 is 0.5 * 0.6 + 0.5 * 0.8 = 0.7, already positive, so q2 comes
  // back unchanged with z = 0.8.
  EXPECT_EQ(reduced.z, q2.z);
}

// The monoclinic table's 2-fold is about z; the b- and a-settings' unique axes
// (y and x) are carried onto z by a proper rotation.
TEST(laue_setting_rotation, carries_each_monoclinic_unique_axis_onto_z) {
  struct row {
    std::int32_t code;
    orient::vector3 unique_axis;
  };
  const row rows[] = {{2, {0, 0, 1}}, {20, {0, 1, 0}}, {21, {1, 0, 0}}};
  for (const row& r : rows) {
    SCOPED_TRACE(testing::Message() << "code " << r.code);
    orientation_matrix p{};
    ASSERT_TRUE(orient::laue_setting_rotation(r.code, p));
    orient::vector3 v{};
    // Multiplying by a unit axis picks out one column of p. For code 20 the axis is y, so the
    // second column has to be (0, 0, 1).
    orient::mtov(p, r.unique_axis, v);
    // Exact comparisons work because the matrix only permutes axes, so no rounding enters the
    // product.
    EXPECT_EQ(v(1), 0.0f);
    EXPECT_EQ(v(2), 0.0f);
    EXPECT_EQ(v(3), 1.0f);
    // Proper: determinant +1 (a permutation matrix, so exactly).
    const float det = p(1, 1) * (p(2, 2) * p(3, 3) - p(2, 3) * p(3, 2)) -
                      p(1, 2) * (p(2, 1) * p(3, 3) - p(2, 3) * p(3, 1)) +
                      p(1, 3) * (p(2, 1) * p(3, 2) - p(2, 2) * p(3, 1));
    // Needed beside the axis check: a reflection could also carry the unique axis onto z, but it
    // would change the handedness of the frame.
    EXPECT_EQ(det, 1.0f);
  }
  for (std::int32_t code : {1, 22, 4, 42, 3, 6, 62, 23, 43}) {
    orientation_matrix p{};
    ASSERT_TRUE(orient::laue_setting_rotation(code, p)) << "code " << code;
    EXPECT_EQ(max_difference(p, orientation_matrix{{1, 0, 0, 0, 1, 0, 0, 0, 1}}), 0.0f);
    EXPECT_FALSE(orient::laue_setting_of_code(code)->turned) << "code " << code;
  }
}

// The settings' table: one row per code, each code's class and rotation as
// laue_class_of_code and laue_setting_rotation give them.
TEST(laue_setting_of_code, lists_every_code_once_with_its_class) {
  const orient::laue_setting* all = orient::laue_settings();
  for (std::int32_t k = 0; k < orient::laue_setting_count; ++k) {
    const orient::laue_setting& s = all[k];
    SCOPED_TRACE(testing::Message() << "code " << s.code);
    // Compares addresses, not contents. If two rows had the same code, the lookup could return
    // only one of them and the other row would fail here, which is how the test shows that codes
    // are unique.
    EXPECT_EQ(orient::laue_setting_of_code(s.code), &s);
    laue_class cls{};
    ASSERT_TRUE(orient::laue_class_of_code(s.code, cls));
    EXPECT_EQ(cls, s.cls);
    orientation_matrix p{};
    ASSERT_TRUE(orient::laue_setting_rotation(s.code, p));
    EXPECT_EQ(max_difference(p, s.to_table), 0.0f);
    // Ties the flag to the matrix: turned has to be true exactly when to_table differs from the
    // identity, so code that skips the multiplication on a false flag loses nothing.
    EXPECT_EQ(s.turned, max_difference(p, orientation_matrix{{1, 0, 0, 0, 1, 0, 0, 0, 1}}) > 0);
  }
  EXPECT_EQ(orient::laue_setting_of_code(5), nullptr);
  // The setting's symbol says more than the class name: code 32 has class -3m but symbol -3m1.
  EXPECT_STREQ(orient::laue_setting_of_code(32)->symbol, "-3m1");
}

// Every code read in the field's setting: an orientation g and S·g, for each
// rotation S of the code's point group written in the code's own frame, are one
// orientation once the setting's rotation takes them into the class's table;
// rotations outside the group are not.
class laue_field_setting : public testing::TestWithParam<tjmap::testing_support::field_code> {};

TEST_P(laue_field_setting, every_operator_of_the_code_is_a_symmetry_and_no_other) {
  const tjmap::testing_support::field_code& code = GetParam();
  const orient::laue_setting* setting = orient::laue_setting_of_code(code.code);
  ASSERT_NE(setting, nullptr);
  // The number of operators has to match as well. Without this, a field list that left out some
  // operators would still pass the loop below.
  EXPECT_EQ(static_cast<std::int32_t>(code.rotations.size()),
            orient::laue_rotation_count(setting->cls));
  // Applies the setting's rotation P on the left, as P·g. For an equivalent S·g this gives P·S·g =
  // (P·S·Pᵀ)·(P·g), so the two agree up to symmetry exactly when P·S·Pᵀ is in the class's table. A
  // wrong P shows up as a non-zero angle.
  const auto in_table = [&](const orientation_matrix& g) {
    orientation_matrix pg{};
    orient::mtom(setting->to_table, g, pg);
    quaternion q{};
    orient::gtoq(pg, q);
    return q;
  };
  random_rotations rng;
  for (int trial = 0; trial < 20; ++trial) {
    orientation_matrix g{};
    orient::etog(rng.next_euler(), g);
    const quaternion q = in_table(g);
    for (const auto& s : code.rotations) {
      SCOPED_TRACE(testing::Message()
                   << "about (" << s.x << ", " << s.y << ", " << s.z << ") by " << s.degrees);
      orientation_matrix sg{};
      orient::mtom(tjmap::testing_support::rotation_matrix(s), g, sg);
      // 1e-3 degrees is about 1.7e-5 radians, which leaves room for the rounding of the matrix
      // products and of the conversion to a quaternion.
      EXPECT_LE(degrees(orient::laue_disorientation_angle(setting->cls, q, in_table(sg))), 1e-3f);
    }
    for (const auto& n : code.not_symmetries) {
      SCOPED_TRACE(testing::Message()
                   << "not about (" << n.x << ", " << n.y << ", " << n.z << ") by " << n.degrees);
      orientation_matrix ng{};
      orient::mtom(tjmap::testing_support::rotation_matrix(n), g, ng);
      // The bound is far above the 1e-3 degrees accepted for a symmetry, so rounding cannot move a
      // rotation from one group to the other.
      EXPECT_GE(degrees(orient::laue_disorientation_angle(setting->cls, q, in_table(ng))), 10.0f);
    }
  }
}

// The third argument names each case after its field code. GoogleTest requires these names to be
// unique and made of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(codes, laue_field_setting,
                         testing::ValuesIn(tjmap::testing_support::field_codes()),
                         [](const auto& param) { return std::string(param.param.name); });

// Index of the table entry within tolerance of g, or -1; fails on two matches.
int find_rotation(const orientation_matrix* table, std::int32_t n, const orientation_matrix& g,
                  float tolerance) {
  int found = -1;
  for (std::int32_t k = 0; k < n; ++k) {
    if (max_difference(table[k], g) <= tolerance) {
      // EXPECT rather than ASSERT, since ASSERT returns without a value and does not compile in a
      // function returning int. The search goes on after a second match and returns the last one.
      EXPECT_EQ(found, -1) << "two entries match";
      found = static_cast<int>(k);
    }
  }
  return found;
}

// Closure is enough to make the table a group: in a finite set of rotations that contains all its
// products, the inverses are there too. The n * n products are checked one by one, 576 of them for
// cubic_high.
TEST(laue_rotations, form_a_group_of_proper_rotations_identity_first_without_duplicates) {
  for (laue_class cls : all_classes()) {
    SCOPED_TRACE(orient::laue_class_name(cls));
    const std::int32_t n = orient::laue_rotation_count(cls);
    const orientation_matrix* g = orient::laue_rotations(cls);
    ASSERT_NE(g, nullptr);
    // Index 0 has to hold the identity exactly, so a loop over the table meets the unrotated
    // orientation first.
    EXPECT_EQ(max_difference(g[0], orientation_matrix{{1, 0, 0, 0, 1, 0, 0, 0, 1}}), 0.0f);
    for (std::int32_t i = 0; i < n; ++i) {
      // Elements are exactly 0, 1, 0.5 or 0.8660254 in magnitude.
      for (float e : g[i].a) {
        const float m = std::fabs(e);
        EXPECT_TRUE(m == 0.0f || m == 1.0f || m == 0.5f || m == 0.8660254f) << e;
      }
      // Orthogonal with determinant +1.
      orientation_matrix gt{}, p{};
      orient::trans(g[i], gt);
      orient::mtom(g[i], gt, p);
      EXPECT_LE(max_difference(p, orientation_matrix{{1, 0, 0, 0, 1, 0, 0, 0, 1}}), 1e-7f);
      // The table is searched for its own entry. A duplicate would match twice and fail inside
      // find_rotation, even when the index returned happens to be i.
      EXPECT_EQ(find_rotation(g, n, g[i], 1e-6f), static_cast<int>(i)) << "duplicate of " << i;
      for (std::int32_t j = 0; j < n; ++j) {
        orientation_matrix c{};
        orient::mtom(g[i], g[j], c);
        // 3e-8 is just enough for one float step below 0.5, about 2.98e-8. A product such as 0.5 *
        // 0.5 - 0.8660254 * 0.8660254 can land on -0.49999997 instead of -0.5, depending on how
        // the intermediate results are rounded.
        EXPECT_GE(find_rotation(g, n, c, 3e-8f), 0) << "product " << i << " x " << j;
      }
    }
  }
}

TEST(laue_rotations, quaternions_are_the_matrices_in_the_same_order) {
  for (laue_class cls : all_classes()) {
    SCOPED_TRACE(orient::laue_class_name(cls));
    const orientation_matrix* g = orient::laue_rotations(cls);
    const quaternion* q = orient::laue_rotation_quaternions(cls);
    ASSERT_NE(q, nullptr);
    for (std::int32_t k = 0; k < orient::laue_rotation_count(cls); ++k) {
      orientation_matrix r{};
      orient::qtog(q[k], r);
      // Pairs the tables index by index, which lets other code use rotation k in either form. A
      // unit quaternion can only describe a proper rotation, so this agreement also rules out a
      // reflection among the matrices.
      EXPECT_LE(max_difference(r, g[k]), 1.2e-7f) << "rotation " << k;
      const float norm =
          std::sqrt(q[k].w * q[k].w + q[k].x * q[k].x + q[k].y * q[k].y + q[k].z * q[k].z);
      EXPECT_NEAR(norm, 1.0f, 1e-7f);
      // q and -q are the same rotation, so the table settles the sign: the first non-zero
      // component is positive. For a 180 degree turn w is 0 and the choice falls to x, then y,
      // then z. The test is against exact 0, so a tiny residue in w would count as the deciding
      // component.
      const float first = q[k].w != 0.0f   ? q[k].w
                          : q[k].x != 0.0f ? q[k].x
                          : q[k].y != 0.0f ? q[k].y
                                           : q[k].z;
      EXPECT_GT(first, 0.0f) << "rotation " << k;
    }
  }
}

// get_symop's five classes are Laue classes: the same rotations. The trigonal
// class 4 keeps 0.866 for sqrt(3)/2 in get_symop while -3m uses 0.8660254, so
// that class matches only within 5e-5 (0.8660254 - 0.866 = 2.5e-5); the others
// match bit for bit.
TEST(laue_rotations, hold_the_same_rotations_as_get_symop_for_its_five_classes) {
  struct row {
    std::int32_t symmetry_class;
    laue_class cls;
    float tolerance;
  };
  const row rows[] = {
      {1, laue_class::tetragonal_high, 0.0f}, {2, laue_class::hexagonal_high, 0.0f},
      {3, laue_class::cubic_high, 0.0f},      {4, laue_class::trigonal_high, 5e-5f},
      {5, laue_class::orthorhombic, 0.0f},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(orient::laue_class_name(r.cls));
    orient::symop_table table{};
    std::int32_t n = 0;
    orient::get_symop(r.symmetry_class, table, n);
    ASSERT_EQ(orient::laue_rotation_count(r.cls), n);
    const orientation_matrix* g = orient::laue_rotations(r.cls);
    // Marks the table entries already used. With equal counts and no entry matched twice, the n
    // operators pair off one to one with the n rotations.
    std::vector<bool> matched(static_cast<std::size_t>(n), false);
    for (std::int32_t k = 0; k < n; ++k) {
      const int at = find_rotation(g, n, table.op[k], r.tolerance);
      // Has to be an ASSERT: at is used as an index just below, and -1 would fall outside matched.
      ASSERT_GE(at, 0) << "get_symop operator " << k + 1 << " is missing";
      EXPECT_FALSE(matched[static_cast<std::size_t>(at)]);
      matched[static_cast<std::size_t>(at)] = true;
    }
  }
  // In get_symop's order, too.
  for (const row& r : rows) {
    orient::symop_table table{};
    std::int32_t n = 0;
    orient::get_symop(r.symmetry_class, table, n);
    for (std::int32_t k = 0; k < n; ++k) {
      // Stricter than the search above, as operator k must sit at index k. Keeping the two apart
      // lets a failure show whether a rotation is missing or only out of order.
      EXPECT_LE(max_difference(orient::laue_rotations(r.cls)[k], table.op[k]), r.tolerance)
          << orient::laue_class_name(r.cls) << " operator " << k + 1;
    }
  }
  // The trigonal difference is really there: 0.866 is not 0.8660254.
  orient::symop_table table{};
  std::int32_t n = 0;
  orient::get_symop(4, table, n);
  // The expected gap of about 2.5e-5 lies between this lower bound of 2e-5 and the 5e-5 accepted
  // above. If either table changed its value of sqrt(3)/2 to the other's, this check would fail
  // and the special tolerance could go.
  EXPECT_GT(max_difference(table.op[1], orient::laue_rotations(laue_class::trigonal_high)[1]),
            2e-5f);
}

TEST(laue_rotations, each_lower_class_is_a_subgroup_of_its_higher_one) {
  const std::pair<laue_class, laue_class> pairs[] = {
      {laue_class::triclinic, laue_class::monoclinic},
      {laue_class::monoclinic, laue_class::orthorhombic},
      {laue_class::orthorhombic, laue_class::tetragonal_high},
      {laue_class::tetragonal_low, laue_class::tetragonal_high},
      {laue_class::tetragonal_high, laue_class::cubic_high},
      {laue_class::trigonal_low, laue_class::trigonal_high},
      {laue_class::trigonal_high, laue_class::hexagonal_high},
      {laue_class::hexagonal_low, laue_class::hexagonal_high},
      {laue_class::orthorhombic, laue_class::cubic_low},
      {laue_class::cubic_low, laue_class::cubic_high},
  };
  for (const auto& [low, high] : pairs) {
    SCOPED_TRACE(testing::Message()
                 << orient::laue_class_name(low) << " in " << orient::laue_class_name(high));
    for (std::int32_t k = 0; k < orient::laue_rotation_count(low); ++k) {
      // Tolerance 0 asks for equal elements, so the two classes must use the same axes as well as
      // the same kinds of rotation. The comparison of cubic_low with cubic_high further down
      // depends on such a containment.
      EXPECT_GE(find_rotation(orient::laue_rotations(high), orient::laue_rotation_count(high),
                              orient::laue_rotations(low)[k], 0.0f),
                0)
          << "rotation " << k;
    }
  }
}

TEST(etoq, gives_the_quaternion_of_etogs_matrix_and_gtoq_inverts_it) {
  random_rotations rng;
  for (int trial = 0; trial < 500; ++trial) {
    // PHI covers the whole range from 0 to pi here, unlike next_euler, because no matrix is turned
    // back into Euler angles in this test.
    const euler_triple e{2.0f * pi * rng.uniform(), pi * rng.uniform(), 2.0f * pi * rng.uniform()};
    orientation_matrix g{}, r{};
    orient::etog(e, g);
    quaternion q{};
    orient::etoq(e, q);
    orient::qtog(q, r);
    EXPECT_LE(max_difference(g, r), 1e-6f) << trial;
    quaternion back{};
    orient::gtoq(g, back);
    EXPECT_GE(back.w, 0.0f);
    // The absolute value makes the comparison blind to sign: gtoq gives w >= 0 while etoq may
    // return the opposite quaternion for the same rotation. For unit quaternions a value of 1
    // means the same rotation.
    const float d = std::fabs(back.w * q.w + back.x * q.x + back.y * q.y + back.z * q.z);
    EXPECT_NEAR(d, 1.0f, 1e-6f) << trial;
  }
  // Products follow matrices: R(a b) = R(a) R(b).
  for (int trial = 0; trial < 100; ++trial) {
    const quaternion a = rng.next();
    const quaternion b = rng.next();
    orientation_matrix ga{}, gb{}, gab{}, rab{};
    orient::qtog(a, ga);
    orient::qtog(b, gb);
    orient::mtom(ga, gb, gab);
    orient::qtog(times(a, b), rab);
    EXPECT_LE(max_difference(gab, rab), 1e-6f) << trial;
  }
}

TEST(laue_disorientation, is_zero_between_an_orientation_and_each_symmetric_equivalent) {
  random_rotations rng;
  for (laue_class cls : all_classes()) {
    SCOPED_TRACE(orient::laue_class_name(cls));
    const std::int32_t n = orient::laue_rotation_count(cls);
    for (int trial = 0; trial < 20; ++trial) {
      const quaternion q = rng.next();
      const euler_triple e = rng.next_euler();
      orientation_matrix g{};
      orient::etog(e, g);
      for (std::int32_t k = 0; k < n; ++k) {
        // The symmetry rotation multiplies from the left, as in S·g. On the right it would turn
        // the sample instead of the crystal, and the angle would not be zero in general.
        const quaternion sq = times(orient::laue_rotation_quaternions(cls)[k], q);
        EXPECT_LE(orient::laue_disorientation_angle(cls, q, sq), 2e-6f) << "rotation " << k;
        // The cosine is that of half the angle and is flat near 1: 1 - 5e-7 corresponds to a half
        // angle of 1e-3, so to an angle of 2e-3 radians. The angle check above is much the sharper
        // of the two.
        EXPECT_GE(orient::laue_disorientation_cosine(cls, q, sq), 1.0f - 5e-7f);
        // The Euler form, through S·g and gtoe.
        orientation_matrix sg{};
        orient::mtom(orient::laue_rotations(cls)[k], g, sg);
        euler_triple se{};
        orient::gtoe(sg, se);
        float angle = -1.0f;
        orient::laue_disorientation(cls, e, cls, se, angle);
        // A thousand times looser than the quaternion check, because the equivalent goes through a
        // matrix and back to Euler angles before it is compared.
        EXPECT_LE(angle, 2e-3f) << "rotation " << k;
      }
    }
  }
}

// The fast forms fold in closed form; here the plain search over each table.
TEST(laue_disorientation, fast_forms_agree_with_a_search_over_the_table) {
  random_rotations rng;
  for (laue_class cls : all_classes()) {
    SCOPED_TRACE(orient::laue_class_name(cls));
    const quaternion* s = orient::laue_rotation_quaternions(cls);
    for (int trial = 0; trial < 2000; ++trial) {
      const quaternion q1 = rng.next();
      // Half the pairs near a symmetric equivalent, where small angles matter.
      quaternion q2 = rng.next();
      if (trial % 2 == 1) {
        // t is half the turning angle and takes the values 0 to 6e-3. Trial 9 gives 9 % 7 = 2, so
        // t = 0.002 and a turn of 0.004 radians about the unit axis (0.6, 0.8, 0).
        const float t = 1e-3f * static_cast<float>(trial % 7);
        const quaternion turn{std::cos(t), std::sin(t) * 0.6f, std::sin(t) * 0.8f, 0.0f};
        q2 = times(times(turn, s[trial % orient::laue_rotation_count(cls)]), q1);
      }
      // For a unit quaternion the conjugate is the inverse, so m = q2·q1⁻¹. In the odd trials q1
      // cancels and m is the small turn times one table rotation, which the search has to undo.
      const quaternion m = times(q2, quaternion{q1.w, -q1.x, -q1.y, -q1.z});
      double best = -1.0;
      double best_angle = 0.0;
      for (std::int32_t k = 0; k < orient::laue_rotation_count(cls); ++k) {
        // One loop over the table is enough although both orientations have equivalents. The w of
        // s_i·m·s_j⁻¹ equals the w of s_j⁻¹·s_i·m, and s_j⁻¹·s_i is itself a rotation of the
        // group.
        const quaternion p = times(quaternion{s[k].w, -s[k].x, -s[k].y, -s[k].z}, m);
        const double w = std::fabs(static_cast<double>(p.w));
        if (w > best) {
          best = w;
          const double x = static_cast<double>(p.x);
          const double y = static_cast<double>(p.y);
          const double z = static_cast<double>(p.z);
          const double v = std::sqrt(x * x + y * y + z * z);
          // Uses atan2 of the vector length and w, which stays accurate for small angles where an
          // arccosine of w near 1 does not.
          best_angle = 2.0 * std::atan2(v, w);
        }
      }
      // Rounding can leave best slightly above 1, which is no cosine, hence the min.
      EXPECT_NEAR(orient::laue_disorientation_cosine(cls, q1, q2), std::min(best, 1.0), 2.5e-7)
          << trial;
      EXPECT_NEAR(orient::laue_disorientation_angle(cls, q1, q2), best_angle, 1e-6) << trial;
    }
  }
}

// A point whose angles are NaN must never look like its neighbour's grain.
TEST(laue_disorientation, is_nan_when_an_orientation_is_nan) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const quaternion good{1, 0, 0, 0};
  const quaternion bad{nan, 0, 0, 0};
  for (laue_class cls : all_classes()) {
    SCOPED_TRACE(orient::laue_class_name(cls));
    EXPECT_TRUE(std::isnan(orient::laue_disorientation_angle(cls, good, bad)));
    EXPECT_TRUE(std::isnan(orient::laue_disorientation_angle(cls, bad, good)));
    EXPECT_TRUE(std::isnan(orient::laue_disorientation_cosine(cls, good, bad)));
    float angle = 0.0f;
    // Different classes on the two sides, except when cls is itself cubic_high; the call below has
    // the same class on both. The NaN has to survive the search in both cases, although
    // comparisons with NaN are false and could leave a running best at its starting value.
    orient::laue_disorientation(cls, {nan, 0.5f, 0.5f}, laue_class::cubic_high, {0, 0, 0}, angle);
    EXPECT_TRUE(std::isnan(angle));
    orient::laue_disorientation(cls, {nan, 0.5f, 0.5f}, cls, {0, 0, 0}, angle);
    EXPECT_TRUE(std::isnan(angle));
  }
}

TEST(laue_disorientation, keeps_small_angles_accurate) {
  for (laue_class cls :
       {laue_class::triclinic, laue_class::hexagonal_high, laue_class::cubic_high}) {
    for (float delta : {1e-4f, 1e-3f, 0.01f}) {
      float angle = -1.0f;
      // Only the first Euler angle differs, which is a turn about the sample's z axis, so the
      // angle between the two orientations is delta whatever the other angles are.
      orient::laue_disorientation(cls, {0.3f, 0.7f, 1.1f}, cls, {0.3f + delta, 0.7f, 1.1f}, angle);
      // For delta = 1e-4 the cosine of the half angle is 1 - 1.25e-9, which rounds to exactly 1 in
      // float, and an arccosine would return 0. The test therefore fails for an angle computed
      // from a float cosine alone.
      EXPECT_NEAR(angle, delta, 2e-6f) << orient::laue_class_name(cls) << " " << delta;
    }
  }
}

TEST(laue_disorientation, is_symmetric_and_never_beyond_the_class_maximum) {
  random_rotations rng;
  for (laue_class cls : all_classes()) {
    SCOPED_TRACE(orient::laue_class_name(cls));
    const float limit = orient::laue_max_disorientation(cls);
    float largest = 0.0f;
    for (int trial = 0; trial < 2000; ++trial) {
      const quaternion q1 = rng.next();
      const quaternion q2 = rng.next();
      const float a = orient::laue_disorientation_angle(cls, q1, q2);
      // Swapping the orientations inverts the rotation between them, which keeps its angle.
      EXPECT_NEAR(a, orient::laue_disorientation_angle(cls, q2, q1), 2e-6f);
      EXPECT_LE(a, limit + 1e-5f);
      largest = std::max(largest, a);
      // The threshold form agrees with the angle.
      EXPECT_NEAR(2.0f * std::acos(orient::laue_disorientation_cosine(cls, q1, q2)), a, 2e-5f);
    }
    // Random pairs come near the maximum of every class.
    EXPECT_GT(largest, 0.85f * limit);
  }
}

// Orientations at the largest disorientation from the identity: a 180 deg turn
// about x for the classes with one rotation axis, found by search for the others.
TEST(laue_disorientation, reaches_each_class_maximum_at_its_worst_orientation) {
  struct row {
    laue_class cls;
    quaternion worst;
    float max_degrees;
  };
  // Quaternions are written w, x, y, z, and w need not be the largest component. For cubic_high w
  // = 0.35355 is a turn of 138.6 degrees as it stands; the 2-fold about x brings 0.85355 into its
  // place, and 2 * acos(0.85355) = 62.8 degrees.
  const row rows[] = {
      {laue_class::triclinic, {0, 1, 0, 0}, 180.0f},
      {laue_class::monoclinic, {0, 1, 0, 0}, 180.0f},
      {laue_class::orthorhombic, {0.5f, 0.5f, 0.5f, 0.5f}, 120.0f},
      {laue_class::tetragonal_low, {0, 1, 0, 0}, 180.0f},
      {laue_class::tetragonal_high,
       {0.65328148f, 0.27059805f, 0.65328148f, 0.27059805f},
       98.42106f},
      {laue_class::trigonal_low, {0, 1, 0, 0}, 180.0f},
      {laue_class::trigonal_high,
       {0.61237244f, 0.35355339f, -0.61237244f, -0.35355339f},
       104.47751f},
      {laue_class::hexagonal_low, {0, 1, 0, 0}, 180.0f},
      {laue_class::hexagonal_high, {0.5f, -0.18301270f, -0.68301270f, -0.5f}, 93.84097f},
      {laue_class::cubic_low, {0.70710678f, 0, 0, 0.70710678f}, 90.0f},
      {laue_class::cubic_high, {0.35355339f, 0.85355339f, 0.35355339f, -0.14644661f}, 62.79943f},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(orient::laue_class_name(r.cls));
    EXPECT_NEAR(degrees(orient::laue_max_disorientation(r.cls)), r.max_degrees, 2e-4f);
    const float a = orient::laue_disorientation_angle(r.cls, {1, 0, 0, 0}, r.worst);
    EXPECT_NEAR(degrees(a), r.max_degrees, 1e-3f);
  }
}

// The same search as disg, through get_symop's tables and the matrix routines.
TEST(laue_disorientation, agrees_with_disg_over_get_symops_classes) {
  struct row {
    std::int32_t symmetry_class;
    laue_class cls;
    float tolerance;
  };
  const row rows[] = {
      {3, laue_class::cubic_high, 2e-5f},      {2, laue_class::hexagonal_high, 2e-5f},
      {1, laue_class::tetragonal_high, 2e-5f}, {5, laue_class::orthorhombic, 2e-5f},
      {4, laue_class::trigonal_high, 2e-4f},  // 0.866 in get_symop's table
  };
  random_rotations rng;
  for (const row& r : rows) {
    SCOPED_TRACE(orient::laue_class_name(r.cls));
    orient::symop_table table{};
    std::int32_t n = 0;
    orient::get_symop(r.symmetry_class, table, n);
    for (int trial = 0; trial < 200; ++trial) {
      const euler_triple e1 = rng.next_euler();
      const euler_triple e2 = rng.next_euler();
      orientation_matrix dg{};
      orient::vector3 axis{};
      float want = 0.0f;
      // Only the angle is compared; dg and axis are there because disg takes them as outputs.
      orient::disg(table, n, e1, e2, dg, axis, want);
      float got = -1.0f;
      orient::laue_disorientation(r.cls, e1, r.cls, e2, got);
      EXPECT_NEAR(got, want, r.tolerance) << trial;
    }
  }
}

// Two classes: the smallest angle of (S_i·g1)·(S_j·g2)ᵀ over both tables, here
// searched with matrices.
float brute_force(laue_class a, const euler_triple& e1, laue_class b, const euler_triple& e2) {
  orientation_matrix g1{}, g2{};
  orient::etog(e1, g1);
  orient::etog(e2, g2);
  // Any start above pi will do, since acos returns at most pi and the first pair then replaces it.
  double best = 10.0;
  for (std::int32_t i = 0; i < orient::laue_rotation_count(a); ++i) {
    orientation_matrix p{};
    orient::mtom(orient::laue_rotations(a)[i], g1, p);
    for (std::int32_t j = 0; j < orient::laue_rotation_count(b); ++j) {
      orientation_matrix q{}, qt{}, m{};
      orient::mtom(orient::laue_rotations(b)[j], g2, q);
      orient::trans(q, qt);
      orient::mtom(p, qt, m);
      const double trace = static_cast<double>(m(1, 1)) + static_cast<double>(m(2, 2)) +
                           static_cast<double>(m(3, 3));
      // The trace of a rotation matrix is 1 + 2 cos(angle), so a trace of 1 gives c = 0 and an
      // angle of 90 degrees. Rounding can take c just outside [-1, 1], where acos would give NaN,
      // hence the clamp below.
      const double c = 0.5 * (trace - 1.0);
      best = std::min(best, std::acos(std::clamp(c, -1.0, 1.0)));
    }
  }
  return static_cast<float>(best);
}

TEST(laue_disorientation, between_two_classes_searches_both_tables_symmetrically) {
  const std::pair<laue_class, laue_class> pairs[] = {
      {laue_class::hexagonal_high, laue_class::cubic_high},
      {laue_class::trigonal_low, laue_class::tetragonal_high},
      {laue_class::monoclinic, laue_class::hexagonal_low},
      {laue_class::orthorhombic, laue_class::cubic_low},
  };
  random_rotations rng;
  for (const auto& [a, b] : pairs) {
    SCOPED_TRACE(testing::Message()
                 << orient::laue_class_name(a) << " / " << orient::laue_class_name(b));
    for (int trial = 0; trial < 100; ++trial) {
      const euler_triple e1 = rng.next_euler();
      const euler_triple e2 = rng.next_euler();
      float ab = -1.0f;
      float ba = -1.0f;
      orient::laue_disorientation(a, e1, b, e2, ab);
      orient::laue_disorientation(b, e2, a, e1, ba);
      // Two different tables do not reduce to one as they do within a class, so all pairs count:
      // 12 * 24 = 288 for hexagonal_high with cubic_high.
      EXPECT_NEAR(ab, brute_force(a, e1, b, e2), 2e-5f) << trial;
      EXPECT_NEAR(ab, ba, 2e-6f) << trial;
    }
  }
  // With a class's subgroup on the other side, the larger class alone decides;
  // with triclinic, the other class alone.
  for (int trial = 0; trial < 100; ++trial) {
    const euler_triple e1 = rng.next_euler();
    const euler_triple e2 = rng.next_euler();
    float mixed = -1.0f;
    float same = -1.0f;
    // The rotations of cubic_low are all among those of cubic_high, so products of one from each
    // table are again just the rotations of cubic_high. The mixed search thus has the same
    // candidates as the search with cubic_high on both sides.
    orient::laue_disorientation(laue_class::cubic_low, e1, laue_class::cubic_high, e2, mixed);
    orient::laue_disorientation(laue_class::cubic_high, e1, laue_class::cubic_high, e2, same);
    EXPECT_NEAR(mixed, same, 2e-6f);
    orient::laue_disorientation(laue_class::triclinic, e1, laue_class::hexagonal_high, e2, mixed);
    orient::laue_disorientation(laue_class::hexagonal_high, e1, laue_class::hexagonal_high, e2,
                                same);
    EXPECT_NEAR(mixed, same, 2e-6f);
  }
}

TEST(laue_reduce, picks_the_equivalent_nearest_the_reference) {
  random_rotations rng;
  for (laue_class cls : all_classes()) {
    SCOPED_TRACE(orient::laue_class_name(cls));
    const quaternion* s = orient::laue_rotation_quaternions(cls);
    for (int trial = 0; trial < 50; ++trial) {
      const quaternion reference = rng.next();
      const quaternion q = rng.next();
      quaternion reduced = q;
      orient::laue_reduce(cls, reference, reduced);
      auto dot = [](const quaternion& a, const quaternion& b) {
        return a.w * b.w + a.x * b.x + a.y * b.y + a.z * b.z;
      };
      const float d = dot(reference, reduced);
      // Of the two signs for the chosen rotation, the result must have the one on the reference's
      // side, so a plain dot product or a sum with the reference needs no sign check.
      EXPECT_GE(d, 0.0f);
      // No equivalent is nearer, and the result is an equivalent of q.
      for (std::int32_t k = 0; k < orient::laue_rotation_count(cls); ++k) {
        // The absolute value lets both signs of each equivalent compete. The dot product is the
        // cosine of half the angle, so the largest one belongs to the nearest equivalent.
        EXPECT_GE(d, std::fabs(dot(reference, times(s[k], q))) - 1e-6f);
      }
      EXPECT_LE(orient::laue_disorientation_angle(cls, reduced, q), 2e-6f);
      // reduced = s·q for one of the class's own rotations s.
      const quaternion t = times(reduced, quaternion{q.w, -q.x, -q.y, -q.z});
      float closest = 0.0f;
      for (std::int32_t k = 0; k < orient::laue_rotation_count(cls); ++k) {
        closest = std::max(closest, std::fabs(dot(t, s[k])));
      }
      EXPECT_GT(closest, 1.0f - 1e-6f);
      // Its plain (triclinic) angle to the reference is the disorientation.
      EXPECT_NEAR(orient::laue_disorientation_angle(laue_class::triclinic, reference, reduced),
                  orient::laue_disorientation_angle(cls, reference, q), 2e-6f);
    }
  }
}

}  // namespace
