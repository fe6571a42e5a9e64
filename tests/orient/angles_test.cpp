// Clamped arc cosine, angle triples and vector routines.
#include <cmath>
#include <random>

#include <gtest/gtest.h>

#include "orient/orient.hpp"

namespace {

using orient::vector3;

// The tests feed fixed inputs to the orient routines and compare what comes back through their
// output arguments, mainly from tables of inputs and wanted values. Floats are compared exactly
// where the rounded result is part of what is tested, and with a tolerance against double
// precision or a round trip. Vector components are numbered from 1, and this comparison treats -0
// and +0 as equal, so a test that cares about the sign of zero must check it separately.
void expect_vector_eq(const vector3& got, const vector3& want) {
  for (int i = 1; i <= 3; ++i) EXPECT_EQ(got(i), want(i)) << "component " << i;
}

TEST(acos2, clamps_outside_unit_interval_and_is_exact_inside) {
  struct row {
    float x;
    float want;
  };
  // 1.0000001f is the float just above 1, the kind of overshoot rounding leaves in a cosine; a
  // plain arc cosine would return NaN for it.
  const row rows[] = {
      {1.0000001f, 0.0f},  {-1.0000001f, 3.1415927f}, {1.0f, 0.0f},
      {-1.0f, 3.1415927f}, {0.5f, 1.0471976f},        {5.0f, 0.0f},
      {-7.0f, 3.1415927f},
  };
  for (const row& r : rows) EXPECT_EQ(orient::acos2(r.x), r.want) << "x = " << r.x;
}

TEST(acos2, nan_stays_nan) {
  // Clamping must not turn NaN into one of the interval's ends, which would hide a bad input
  // behind a valid angle.
  EXPECT_TRUE(std::isnan(orient::acos2(std::nanf(""))));
}

TEST(angle_triples, degrees_and_radians_convert_with_the_factor_first) {
  orient::euler_triple rad{};
  orient::dtorad3({180.0f, 90.0f, 45.0f}, rad);
  EXPECT_EQ(rad.phi1, 3.1415927f);
  EXPECT_EQ(rad.PHI, 1.5707964f);
  EXPECT_EQ(rad.phi2, 0.7853982f);

  orient::euler_triple deg{};
  // One radian gives the conversion factor itself, so the third angle checks the factor's
  // rounding.
  orient::radtod3({3.1415927f, 1.5707964f, 1.0f}, deg);
  EXPECT_EQ(deg.phi1, 180.0f);
  EXPECT_EQ(deg.PHI, 90.0f);
  EXPECT_EQ(deg.phi2, 57.295776f);
}

TEST(vlen, is_the_euclidean_length) {
  float len = 0.0f;
  // 9 + 16 + 144 = 169, whose root is exactly 13.
  orient::vlen({3.0f, 4.0f, 12.0f}, len);
  EXPECT_EQ(len, 13.0f);
  orient::vlen({0.0f, 0.0f, 0.0f}, len);
  EXPECT_EQ(len, 0.0f);
}

TEST(normalize, scales_to_unit_length_and_marks_the_zero_vector_with_length_two) {
  struct row {
    vector3 v;
    vector3 want;
  };
  // A zero vector has no direction to scale. The result (2, 0, 0) cannot be mistaken for a unit
  // vector, so a caller can recognise it by its length. The second row has length 5, giving 0.6
  // and 0.8.
  const row rows[] = {
      {{0.0f, 0.0f, 0.0f}, {2.0f, 0.0f, 0.0f}},
      {{3.0f, 0.0f, 4.0f}, {0.6f, 0.0f, 0.8f}},
      {{0.0f, -5.0f, 0.0f}, {0.0f, -1.0f, 0.0f}},
  };
  for (const row& r : rows) {
    vector3 u{};
    orient::normalize(r.v, u);
    expect_vector_eq(u, r.want);
  }
}

TEST(cross, follows_the_right_hand_rule) {
  struct row {
    vector3 a;
    vector3 b;
    vector3 want;
  };
  // Swapping the operands flips the sign, as the first two rows show. In the third, the first
  // component is 2*6 - 3*5 = -3.
  const row rows[] = {
      {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}},
      {{0, 1, 0}, {1, 0, 0}, {0, 0, -1}},
      {{1, 2, 3}, {4, 5, 6}, {-3, 6, -3}},
  };
  for (const row& r : rows) {
    vector3 c{};
    orient::cross(r.a, r.b, c);
    expect_vector_eq(c, r.want);
  }
}

TEST(angtween, measures_angle_without_needing_unit_vectors) {
  struct row {
    vector3 a;
    vector3 b;
    float want;
  };
  const row rows[] = {
      {{1, 0, 0}, {0, 1, 0}, 1.5707964f},
      {{1, 0, 0}, {-2, 0, 0}, 3.1415927f},
      {{0, 0, 3}, {0, 0, 0.5f}, 0.0f},
  };
  for (const row& r : rows) {
    // Starts at a value no angle can have, so an output left unwritten fails.
    float angle = -1.0f;
    orient::angtween(r.a, r.b, angle);
    EXPECT_EQ(angle, r.want);
  }
}

TEST(angtween, zero_vector_gives_nan) {
  float angle = 0.0f;
  orient::angtween({0, 0, 0}, {1, 0, 0}, angle);
  EXPECT_TRUE(std::isnan(angle));
}

TEST(anglestov, builds_the_unit_vector_from_polar_angle_and_azimuth) {
  struct row {
    float theta;
    float phi;
  };
  // The last polar angle exceeds pi/2, so the lower hemisphere is covered as well.
  const row rows[] = {{0.0f, 1.0f}, {0.7f, 0.3f}, {1.2f, 4.0f}, {2.5f, 6.0f}};
  for (const row& r : rows) {
    vector3 v{};
    orient::anglestov(r.theta, r.phi, v);
    // The reference is computed in double so that its own rounding does not count against the 2e-7
    // tolerance.
    const auto t = static_cast<double>(r.theta);
    const auto p = static_cast<double>(r.phi);
    EXPECT_NEAR(v(1), std::sin(t) * std::cos(p), 2e-7);
    EXPECT_NEAR(v(2), std::sin(t) * std::sin(p), 2e-7);
    EXPECT_NEAR(v(3), std::cos(t), 2e-7);
  }
}

TEST(vtoangles, flips_lower_hemisphere_vectors_in_place) {
  struct row {
    vector3 v;
    vector3 v_after;
    float polar;
    float azimuth;
  };
  // A vector with z = 0 is not flipped. In the third row (0.6, 0, -0.8) becomes (-0.6, -0, 0.8),
  // and the angles describe the flipped vector: acos(0.8) = 0.6435 and azimuth pi.
  const row rows[] = {
      {{0.0f, -1.0f, 0.0f}, {0.0f, -1.0f, 0.0f}, 1.5707964f, 4.712389f},
      {{0.0f, 0.0f, -1.0f}, {-0.0f, -0.0f, 1.0f}, 0.0f, 3.1415927f},
      {{0.6f, 0.0f, -0.8f}, {-0.6f, -0.0f, 0.8f}, 0.6435011f, 3.1415927f},
  };
  for (const row& r : rows) {
    vector3 v = r.v;
    float angles[2] = {-1.0f, -1.0f};
    orient::vtoangles(v, angles);
    expect_vector_eq(v, r.v_after);
    for (int i = 1; i <= 3; ++i) {
      // Needed because == does not tell -0 from +0, and flipping a zero component must give -0.
      EXPECT_EQ(std::signbit(v(i)), std::signbit(r.v_after(i))) << "sign of component " << i;
    }
    EXPECT_EQ(angles[0], r.polar);
    EXPECT_EQ(angles[1], r.azimuth);
  }
}

TEST(vtoangles, tiny_negative_azimuth_wraps_to_exactly_two_pi) {
  vector3 v{1.0f, -1e-30f, 0.5f};
  float angles[2];
  orient::vtoangles(v, angles);
  // The raw azimuth is about -1e-30; adding two pi rounds to two pi itself, so the upper end of
  // the range can be returned.
  EXPECT_EQ(angles[1], orient::const1 + orient::const1);
}

TEST(vtoangles, inverts_anglestov_on_the_upper_hemisphere) {
  std::mt19937 rng(20240611u);
  // Staying below pi/2 avoids the flip, and staying off the pole keeps the azimuth well defined;
  // at polar angle 0 it could not be recovered.
  std::uniform_real_distribution<float> theta_dist(0.05f, 1.5f);
  std::uniform_real_distribution<float> phi_dist(0.0f, 6.2831f);
  for (int n = 0; n < 500; ++n) {
    const float theta = theta_dist(rng);
    const float phi = phi_dist(rng);
    vector3 v{};
    orient::anglestov(theta, phi, v);
    float angles[2];
    orient::vtoangles(v, angles);
    EXPECT_NEAR(angles[0], theta, 1e-5f) << "theta " << theta << " phi " << phi;
    EXPECT_NEAR(angles[1], phi, 1e-5f) << "theta " << theta << " phi " << phi;
  }
}

}  // namespace
