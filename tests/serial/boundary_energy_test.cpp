// Relative boundary energies from dihedral angles: junctions made from known
// energies by the sine law give those energies back.
#include "junctions/boundary_energy.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <deque>
#include <numbers>
#include <random>
#include <vector>

namespace tjmap::junctions {
namespace {

constexpr double degrees = 180 / std::numbers::pi;

// The dihedral angles of a junction whose boundaries k have energies e[k]: the
// tensions close a triangle whose sides are the energies, and the dihedral angle
// opposite a boundary is 180 degrees less the triangle's angle opposite its side.
std::array<double, 3> dihedrals_of(const std::array<double, 3>& e) {
  std::array<double, 3> d{};
  for (std::size_t k = 0; k < 3; ++k) {
    const double a = e[k], b = e[(k + 1) % 3], c = e[(k + 2) % 3];
    const double opposite = std::acos((b * b + c * c - a * a) / (2 * b * c)) * degrees;
    d[(k + 2) % 3] = 180 - opposite;
  }
  return d;
}

struct synthetic {
  std::vector<double> energies;  // the truth, mean 1
  std::deque<energy_junction> junctions;
};

synthetic make_junctions(int n_junctions, int n_classes, double noise_degrees, std::uint64_t seed) {
  std::mt19937_64 random(seed);
  synthetic s;
  std::uniform_real_distribution<double> energy(0.6, 1.2);
  for (int c = 0; c < n_classes; ++c) s.energies.push_back(energy(random));
  double mean = 0;
  for (const double e : s.energies) mean += e / n_classes;
  for (double& e : s.energies) e /= mean;
  std::uniform_int_distribution<int> any_class(0, n_classes - 1);
  std::normal_distribution<double> noise(0, noise_degrees);
  for (int i = 0; i < n_junctions; ++i) {
    energy_junction j;
    std::array<double, 3> e{};
    for (std::size_t k = 0; k < 3; ++k) {
      j.classes[k] = static_cast<std::int16_t>(any_class(random));
      e[k] = s.energies[static_cast<std::size_t>(j.classes[k])];
    }
    const std::array<double, 3> d = dihedrals_of(e);
    for (std::size_t k = 0; k < 3; ++k) j.dihedral[k] = static_cast<float>(d[k] + noise(random));
    s.junctions.push_back(j);
  }
  return s;
}

TEST(boundary_energy, dihedrals_of_equal_energies_are_120_degrees) {
  for (const double d : dihedrals_of({1, 1, 1})) EXPECT_NEAR(d, 120, 1e-9);
  // A low-energy boundary sits opposite a small dihedral angle... of the grain
  // across from it: boundary 0 of energy 0.5 faces dihedral 2.
  const auto d = dihedrals_of({0.5, 1, 1});
  EXPECT_NEAR(d[0] + d[1] + d[2], 360, 1e-9);
  EXPECT_GT(d[2], d[0]);
  EXPECT_NEAR(d[0], d[1], 1e-9);
}

TEST(boundary_energy, gives_back_known_energies_within_five_percent_through_noise) {
  const synthetic s = make_junctions(5000, 10, 3.0, 7);
  const auto fit = fit_relative_energies(s.junctions, 10, {});
  ASSERT_EQ(fit.size(), 10u);
  for (std::size_t c = 0; c < fit.size(); ++c) {
    SCOPED_TRACE("class " + std::to_string(c));
    ASSERT_TRUE(fit[c].solved);
    EXPECT_NEAR(fit[c].energy / s.energies[c], 1.0, 0.05);
    // The resamples' spread is small, and not nothing.
    EXPECT_GT(fit[c].uncertainty, 0.0);
    EXPECT_LT(fit[c].uncertainty, 0.05);
  }
}

TEST(boundary_energy, without_noise_the_energies_are_exact) {
  const synthetic s = make_junctions(300, 4, 0.0, 3);
  const auto fit = fit_relative_energies(s.junctions, 4, {.min_count = 1, .bootstrap = 0});
  for (std::size_t c = 0; c < fit.size(); ++c) {
    ASSERT_TRUE(fit[c].solved);
    EXPECT_NEAR(fit[c].energy, s.energies[c], 1e-5);
    EXPECT_EQ(fit[c].uncertainty, 0.0);
  }
}

TEST(boundary_energy, a_rare_class_is_not_solved_nor_are_its_junctions_used) {
  synthetic s = make_junctions(2000, 3, 0.0, 5);
  // Class 3 on 5 junctions only, with angles that would pull the others off.
  for (int i = 0; i < 5; ++i) s.junctions.push_back({{3, 0, 1}, {30, 165, 165}});
  const auto fit = fit_relative_energies(s.junctions, 4, {.min_count = 20, .bootstrap = 0});
  EXPECT_FALSE(fit[3].solved);
  EXPECT_EQ(fit[3].boundaries, 5);
  // The three solved classes keep the mean of 1 among themselves.
  for (int c = 0; c < 3; ++c) {
    ASSERT_TRUE(fit[static_cast<std::size_t>(c)].solved);
    EXPECT_NEAR(fit[static_cast<std::size_t>(c)].energy, s.energies[static_cast<std::size_t>(c)],
                1e-5);
  }
}

TEST(boundary_energy, junctions_that_cannot_be_read_are_left_out) {
  synthetic s = make_junctions(500, 2, 0.0, 9);
  s.junctions.push_back({{0, 1, 5}, {120, 120, 120}});   // a class beyond the range
  s.junctions.push_back({{0, 1, 0}, {200, 100, 60}});    // a dihedral above 180
  s.junctions.push_back({{0, 1, 0}, {0, 180, 180}});     // a dihedral of 0
  s.junctions.push_back({{0, -1, 0}, {120, 120, 120}});  // a class below 0
  const auto fit = fit_relative_energies(s.junctions, 2, {.min_count = 1, .bootstrap = 0});
  for (std::size_t c = 0; c < 2; ++c) EXPECT_NEAR(fit[c].energy, s.energies[c], 1e-5);
  EXPECT_TRUE(fit_relative_energies({}, 0, {}).empty());
  const auto none = fit_relative_energies({}, 3, {});
  ASSERT_EQ(none.size(), 3u);
  for (const energy_class& c : none) EXPECT_FALSE(c.solved);
}

}  // namespace
}  // namespace tjmap::junctions
