#include "junctions/crystal_symmetry.hpp"

#include <gtest/gtest.h>

#include <cmath>

#include "orient/laue.hpp"
#include "orient/orient.hpp"

namespace tjmap::junctions {
namespace {

// A grain's mean goes back to Bunge angles: the quaternion of an orientation
// must give that orientation again, whatever the sign of the quaternion.
TEST(grain_mean, bunge_angles_of_a_quaternion_are_the_orientation_it_came_from) {
  const orient::euler_triple cases[] = {
      {4.09573f, 2.15188f, 3.24617f},  // a point of a generated map
      {0.3f, 0.4f, 0.5f},
      {6.0f, 3.0f, 0.2f},
      {1.0f, 1.5707964f, 5.5f},
      {2.5f, 0.0f, 0.0f},  // PHI = 0: the in-plane turn goes to phi1
  };
  for (const orient::euler_triple& e : cases) {
    orient::quaternion q{};
    orient::etoq(e, q);
    for (const double sign : {1.0, -1.0}) {
      const quat_d d{sign * static_cast<double>(q.w), sign * static_cast<double>(q.x),
                     sign * static_cast<double>(q.y), sign * static_cast<double>(q.z)};
      double phi1 = 0, PHI = 0, phi2 = 0;
      quat_to_euler(d, phi1, PHI, phi2);
      EXPECT_NEAR(phi1, e.phi1, 1e-5) << e.phi1 << " " << e.PHI << " " << e.phi2;
      EXPECT_NEAR(PHI, e.PHI, 1e-5) << e.phi1 << " " << e.PHI << " " << e.phi2;
      EXPECT_NEAR(phi2, e.phi2, 1e-5) << e.phi1 << " " << e.PHI << " " << e.phi2;
    }
  }
}

}  // namespace
}  // namespace tjmap::junctions
