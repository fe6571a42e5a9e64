// The grain table numbers orientations exactly as a scan of the table in order
// would: first appearance decides, +0 equals -0, NaN matches nothing.
#include "mapin/grain_table.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <vector>

namespace tjmap {
namespace {

using orient::euler_triple;

constexpr float nan_value = std::numeric_limits<float>::quiet_NaN();
constexpr float inf_value = std::numeric_limits<float>::infinity();

// The plain linear scan the table must agree with; 0 at the limit.
class linear_grains {
 public:
  void start(const euler_triple& e) { entries_.assign(1, e); }
  std::int32_t find_or_add(const euler_triple& e) {
    for (std::size_t i = 0; i < entries_.size(); ++i) {
      const euler_triple& g = entries_[i];
      if (g.phi1 == e.phi1 && g.PHI == e.PHI && g.phi2 == e.phi2) {
        return static_cast<std::int32_t>(i + 1);
      }
    }
    if (entries_.size() == static_cast<std::size_t>(max_grains)) return 0;
    entries_.push_back(e);
    return static_cast<std::int32_t>(entries_.size());
  }

 private:
  std::vector<euler_triple> entries_;
};

TEST(grain_table, gives_one_grain_to_a_map_of_equal_points) {
  grain_table grains;
  grains.start_grain_table({0.1f, 0.2f, 0.3f});
  for (int i = 0; i < 100; ++i) EXPECT_EQ(grains.find_or_add_grain({0.1f, 0.2f, 0.3f}), 1);
  EXPECT_EQ(grains.n_grains(), 1);
}

TEST(grain_table, treats_signed_zeros_as_equal) {
  grain_table grains;
  grains.start_grain_table({0.0f, 0.5f, 1.0f});
  EXPECT_EQ(grains.find_or_add_grain({-0.0f, 0.5f, 1.0f}), 1);
  EXPECT_EQ(grains.find_or_add_grain({0.7f, -0.0f, 0.0f}), 2);
  EXPECT_EQ(grains.find_or_add_grain({0.7f, 0.0f, -0.0f}), 2);
}

TEST(grain_table, gives_every_nan_point_a_new_grain) {
  grain_table grains;
  grains.start_grain_table({nan_value, 0, 0});
  EXPECT_EQ(grains.find_or_add_grain({nan_value, 0, 0}), 2);
  EXPECT_EQ(grains.find_or_add_grain({nan_value, 0, 0}), 3);
  EXPECT_EQ(grains.find_or_add_grain({0, 0, nan_value}), 4);
  EXPECT_EQ(grains.find_or_add_grain({0, 0, 0}), 5);
  EXPECT_EQ(grains.find_or_add_grain({0, 0, 0}), 5);
}

TEST(grain_table, matches_infinities_of_the_same_sign_only) {
  grain_table grains;
  grains.start_grain_table({inf_value, 0, 0});
  EXPECT_EQ(grains.find_or_add_grain({inf_value, 0, 0}), 1);
  EXPECT_EQ(grains.find_or_add_grain({-inf_value, 0, 0}), 2);
  EXPECT_EQ(grains.find_or_add_grain({-inf_value, 0, 0}), 2);
}

TEST(grain_table, separates_angles_one_float_apart) {
  grain_table grains;
  grains.start_grain_table({1.0f, 1.0f, 1.0f});
  EXPECT_EQ(grains.find_or_add_grain({1.0f, 1.0f, std::nextafter(1.0f, 2.0f)}), 2);
}

TEST(grain_table, holds_exactly_the_limit_and_refuses_one_more) {
  grain_table grains;
  grains.start_grain_table({0, 0, 0});
  for (int i = 1; i < max_grains; ++i) {
    ASSERT_EQ(grains.find_or_add_grain({static_cast<float>(i), 0, 0}), i + 1);
  }
  EXPECT_EQ(grains.find_or_add_grain({static_cast<float>(max_grains), 0, 0}), 0);
  EXPECT_EQ(grains.n_grains(), max_grains);
  // Known grains are still found when the table is full.
  EXPECT_EQ(grains.find_or_add_grain({5.0f, 0, 0}), 6);
  EXPECT_EQ(grains.find_or_add_grain({nan_value, 0, 0}), 0);
}

TEST(grain_table, restarts_its_numbering_for_a_new_map) {
  grain_table grains;
  grains.start_grain_table({1, 1, 1});
  grains.find_or_add_grain({2, 2, 2});
  grains.find_or_add_grain({3, 3, 3});
  grains.start_grain_table({3, 3, 3});
  EXPECT_EQ(grains.n_grains(), 1);
  EXPECT_EQ(grains.find_or_add_grain({2, 2, 2}), 2);
  EXPECT_EQ(grains.find_or_add_grain({1, 1, 1}), 3);
  EXPECT_EQ(grains.find_or_add_grain({3, 3, 3}), 1);
}

// Random maps drawn from a small pool of values, so that repeats, signed zeros,
// NaNs and infinities all meet, numbered by the table and by the plain scan.
TEST(grain_table, numbers_random_maps_like_a_linear_scan) {
  const float pool[] = {0.0f,      -0.0f,      1.0f,   -1.0f, 0.5f,  nan_value,
                        inf_value, -inf_value, 1e-45f, 3.0f,  0.25f, 2.0f};
  constexpr int pool_size = sizeof pool / sizeof pool[0];
  for (const unsigned seed : {1u, 2u, 3u, 4u, 5u}) {
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> pick(0, pool_size - 1);
    std::uniform_int_distribution<int> fresh(0, 40);
    const auto draw = [&] {
      // Now and then a value from a large range, to grow the table past many grains.
      const auto value = [&] {
        return fresh(random) == 0 ? static_cast<float>(random() % 30000) : pool[pick(random)];
      };
      return euler_triple{value(), value(), value()};
    };
    grain_table grains;
    linear_grains reference;
    const euler_triple first = draw();
    grains.start_grain_table(first);
    reference.start(first);
    for (int i = 0; i < 60000; ++i) {
      const euler_triple e = draw();
      const std::int32_t expected = reference.find_or_add(e);
      ASSERT_EQ(grains.find_or_add_grain(e), expected) << "seed " << seed << " point " << i;
      if (expected == 0) break;
    }
  }
}

}  // namespace
}  // namespace tjmap
