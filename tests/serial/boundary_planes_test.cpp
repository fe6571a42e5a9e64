// Boundary planes from a junction line and a trace, and their distribution in the
// crystal frame: random normals give 1 MRD in every bin of every class's sector,
// one normal gives its bin alone.
#include "junctions/boundary_planes.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <random>
#include <string>

#include "orient/orient.hpp"

namespace tjmap::junctions {
namespace {

double dot(const direction3& a, const direction3& b) {
  return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

// `normal` is the expected unit vector, signed: the opposite vector describes the same plane but
// fails the case.
struct plane_case {
  const char* behaviour;
  std::array<float, 3> line;
  double trace_degrees;
  direction3 normal;
};

TEST(boundary_plane_normal, holds_the_line_and_the_trace_and_faces_the_second_grain) {
  const float c30 = std::cos(std::numbers::pi_v<float> / 6), s30 = 0.5f;
  // The expected values are the normalised cross product of line and trace direction. For the
  // third case (0.5, 0, 0.866) x (0, 1, 0) = (-0.866, 0, 0.5). In the last case the product is (0,
  // 0.866, 0), which must come back with length 1.
  const plane_case cases[] = {
      {"an upright line and a trace along x: the plane xz, +y beyond it", {0, 0, 1}, 0, {0, 1, 0}},
      {"an upright line and a trace along -x: -y is counter-clockwise", {0, 0, 1}, 180, {0, -1, 0}},
      {"a line leaning 30 degrees to +x, a trace along y",
       {s30, 0, c30},
       90,
       {-static_cast<double>(c30), 0, 0.5}},
      {"a line leaning along its trace: still upright normal to both", {s30, 0, c30}, 0, {0, 1, 0}},
  };
  for (const plane_case& c : cases) {
    SCOPED_TRACE(c.behaviour);
    const auto n = boundary_plane_normal(c.line, c.trace_degrees);
    ASSERT_TRUE(n.has_value());
    for (int i = 0; i < 3; ++i)
      EXPECT_NEAR((*n)[static_cast<std::size_t>(i)], c.normal[static_cast<std::size_t>(i)], 1e-6);
    const direction3 line{static_cast<double>(c.line[0]), static_cast<double>(c.line[1]),
                          static_cast<double>(c.line[2])};
    // Holds for any sign of the normal, so a failure here means a wrong plane and not just a
    // flipped one.
    EXPECT_NEAR(dot(*n, line), 0, 1e-6);
  }
  // A line lying in the section along its trace holds no plane of its own.
  EXPECT_FALSE(boundary_plane_normal({1, 0, 0}, 0).has_value());
  // A line of zero length spans no plane with any trace.
  EXPECT_FALSE(boundary_plane_normal({0, 0, 0}, 45).has_value());
}

// Builds the quaternion and the matrix from the same Euler angles, so the test also fixes the
// direction of the rotation: the inverse would use the columns of g.
TEST(in_crystal_frame, is_the_orientation_matrix_applied) {
  const orient::euler_triple e{0.3f, 0.7f, 1.1f};
  orient::quaternion q{};
  orient::etoq(e, q);
  orient::orientation_matrix g{};
  orient::etog(e, g);
  const direction3 v{0.2, -0.5, 0.84};
  const direction3 c = in_crystal_frame(q, v);
  for (int i = 1; i <= 3; ++i) {
    const double expected = static_cast<double>(g(i, 1)) * v[0] +
                            static_cast<double>(g(i, 2)) * v[1] +
                            static_cast<double>(g(i, 3)) * v[2];
    // The matrix counts from 1 and the vector from 0. The tolerance allows for the single
    // precision of the quaternion and the matrix.
    EXPECT_NEAR(c[static_cast<std::size_t>(i - 1)], expected, 1e-5);
  }
}

struct class_case {
  const char* name;
  orient::laue_class cls;
};

void PrintTo(const class_case& c, std::ostream* out) {
  *out << c.name;
}

// Adds nothing to the base class; it exists to carry the Laue class as a parameter.
class random_planes : public ::testing::TestWithParam<class_case> {};

TEST_P(random_planes, are_one_mrd_in_every_bin_of_the_sector) {
  plane_distribution gbpd(GetParam().cls);
  std::mt19937_64 random(11);
  std::normal_distribution<double> gauss(0, 1);
  constexpr int planes = 20000;
  // Three independent normal deviates of equal spread favour no direction, so the planes are
  // uniform over the sphere. The vectors are passed without being brought to unit length.
  for (int i = 0; i < planes; ++i) gbpd.add({gauss(random), gauss(random), gauss(random)});
  const std::vector<plane_bin> bins = gbpd.sector_bins();
  ASSERT_FALSE(bins.empty());
  double weight = 0;
  for (const plane_bin& b : bins) {
    // The margin of 0.3 leaves room for counting noise, as each bin receives a limited share of
    // the 20000 planes. The fixed random seed keeps the result repeatable.
    EXPECT_NEAR(b.mrd, 1.0, 0.3) << "bin at " << b.centre[0] << " " << b.centre[1] << " "
                                 << b.centre[2];
    weight += b.weight;
  }
  // The sector's bins together hold about every plane once.
  EXPECT_NEAR(weight / planes, 1.0, 0.1);
  // The total counts each added plane once, however many symmetry equivalents it has.
  EXPECT_EQ(gbpd.total_weight(), planes);
}

INSTANTIATE_TEST_SUITE_P(
    each_class, random_planes,
    ::testing::Values(class_case{"m_3m", orient::laue_class::cubic_high},
                      class_case{"m_3", orient::laue_class::cubic_low},
                      class_case{"six_over_mmm", orient::laue_class::hexagonal_high},
                      class_case{"minus_3m", orient::laue_class::trigonal_high},
                      class_case{"mmm", orient::laue_class::orthorhombic},
                      class_case{"two_over_m", orient::laue_class::monoclinic},
                      class_case{"minus_1", orient::laue_class::triclinic}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

TEST(plane_distribution, one_normal_lies_in_one_bin_of_the_sector_whatever_its_equivalent) {
  // The three normals are the same numbers with places and signs changed, which the full cubic
  // symmetry treats as equivalent.
  for (const direction3 n : {direction3{0.31, 0.17, 0.93}, direction3{-0.17, 0.93, -0.31},
                             direction3{0.93, -0.31, 0.17}}) {
    plane_distribution gbpd(orient::laue_class::cubic_high);
    for (int i = 0; i < 10; ++i) gbpd.add(n);
    int filled = 0;
    for (const plane_bin& b : gbpd.sector_bins()) {
      if (b.weight > 0) {
        ++filled;
        EXPECT_NEAR(b.weight, 10, 1e-9);
        // MRD is a bin's share of the weight over its share of the area, so a bin that holds
        // everything and covers less than a tenth of the sector exceeds 10.
        EXPECT_GT(b.mrd, 10);
      }
    }
    EXPECT_EQ(filled, 1);
  }
}

}  // namespace
}  // namespace tjmap::junctions
