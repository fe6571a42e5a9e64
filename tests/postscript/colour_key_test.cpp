// The colour key before rounding: the directions of the key and their symmetry.
#include <gtest/gtest.h>

#include <cmath>

#include "colour/ipf_colour.hpp"

namespace tjmap {
namespace {

// The case table is in degrees while ipf_colour takes radians, so the test scales all three angles
// by this.
constexpr float degrees = 3.1415927f / 180.0f;

struct key_case {
  const char* direction;
  float phi1, PHI, phi2;  // degrees
  float red, green, blue;
};

void PrintTo(const key_case& c, std::ostream* out) {
  *out << c.direction;
}

class colour_key : public ::testing::TestWithParam<key_case> {};

TEST_P(colour_key, gives_the_direction_colour_with_its_largest_value_one) {
  const key_case& c = GetParam();
  // The start values lie outside 0 to 1, so a channel that ipf_colour left unwritten would fail
  // its check.
  float red = -1;
  float green = -1;
  float blue = -1;
  ipf_colour({c.phi1 * degrees, c.PHI * degrees, c.phi2 * degrees}, red, green, blue);
  // The table holds three decimals, which may be off by 5e-4; the rest of the tolerance is for
  // float arithmetic.
  EXPECT_NEAR(red, c.red, 6e-4);
  EXPECT_NEAR(green, c.green, 6e-4);
  EXPECT_NEAR(blue, c.blue, 6e-4);
  EXPECT_EQ(std::fmax(red, std::fmax(green, blue)), 1.0f);
}

// The direction is (sin phi2 sin PHI, cos phi2 sin PHI, cos PHI). For [122], PHI 48.1897 and phi2
// 26.5651 give (0.333, 0.667, 0.667).
INSTANTIATE_TEST_SUITE_P(
    directions, colour_key,
    ::testing::Values(key_case{"[001]", 30, 0, 0, 1, 0, 0},
                      key_case{"[011]", 0, 45, 0, 0.047f, 1, 0},
                      key_case{"[111]", 0, 54.7356f, 45, 0, 0, 1},
                      key_case{"[012]", 0, 26.5651f, 0, 1, 0.889f, 0},
                      key_case{"[112]", 0, 35.2644f, 45, 0.305f, 0, 1},
                      key_case{"[122]", 0, 48.1897f, 26.5651f, 0.053f, 0.482f, 1},
                      key_case{"[011] with another phi1", 200, 45, 0, 0.047f, 1, 0},
                      key_case{"PHI 180", 0, 180, 0, 1, 0, 0},
                      key_case{"[100]", 0, 90, 90, 1, 0, 0}, key_case{"[010]", 0, 90, 0, 1, 0, 0}));

TEST(colour_key, stays_within_zero_and_one) {
  for (int i = 0; i < 2000; ++i) {
    // The sweep is in radians and overruns a full turn: phi1 reaches about 740, PHI 3.18, just
    // past pi, and phi2 6.42, just past two pi.
    const float phi1 = 0.37f * static_cast<float>(i);
    const float PHI = 0.011f * static_cast<float>(i % 290);
    const float phi2 = 0.023f * static_cast<float>(i % 280);
    float r = 0;
    float g = 0;
    float b = 0;
    ipf_colour({phi1, PHI, phi2}, r, g, b);
    // A NaN fails here too, because it compares false with both bounds.
    for (const float v : {r, g, b}) {
      EXPECT_GE(v, 0.0f);
      EXPECT_LE(v, 1.0f);
    }
  }
}

}  // namespace
}  // namespace tjmap
