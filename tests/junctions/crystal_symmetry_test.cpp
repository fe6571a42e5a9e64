#include "junctions/crystal_symmetry.hpp"

#include <gtest/gtest.h>

#include <cmath>

#include "orient/laue.hpp"
#include "orient/orient.hpp"
#include "support/field_symmetry.hpp"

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

// Each symmetry code in the field's setting: the forms S·g of one orientation
// for the rotations S of the code's group (written in the code's frame) are one
// orientation to the grains, and a grain's mean goes back into the code's own
// setting for the angles written out.
TEST(phase_symmetry, reads_every_code_in_its_own_setting) {
  for (const testing_support::field_code& code : testing_support::field_codes()) {
    SCOPED_TRACE(code.name);
    ang_header header;
    ang_phase phase;
    phase.number = 1;
    phase.symmetry_code = code.code;
    phase.has_symmetry = true;
    header.phases.push_back(phase);
    const phase_symmetry symmetry(header);
    const orient::euler_triple e{0.7f, 1.1f, 2.3f};
    orient::orientation_matrix g{};
    orient::etog(e, g);
    const orient::quaternion q = symmetry.orientation(1, e);
    for (const testing_support::axis_angle& s : code.rotations) {
      orient::orientation_matrix sg{};
      orient::mtom(testing_support::rotation_matrix(s), g, sg);
      orient::euler_triple form{};
      orient::gtoe(sg, form);
      const float angle =
          orient::laue_disorientation_angle(symmetry.class_of(1), q, symmetry.orientation(1, form));
      EXPECT_LE(angle, 2e-4f) << "about (" << s.x << ", " << s.y << ", " << s.z << ") by "
                              << s.degrees;
    }
    // Into the class's frame and back: the angles the orientation came with.
    const quat_d back =
        symmetry.in_setting(1, quat_d{static_cast<double>(q.w), static_cast<double>(q.x),
                                      static_cast<double>(q.y), static_cast<double>(q.z)});
    double phi1 = 0, PHI = 0, phi2 = 0;
    quat_to_euler(back, phi1, PHI, phi2);
    EXPECT_NEAR(phi1, e.phi1, 1e-5);
    EXPECT_NEAR(PHI, e.PHI, 1e-5);
    EXPECT_NEAR(phi2, e.phi2, 1e-5);
  }
}

}  // namespace
}  // namespace tjmap::junctions
