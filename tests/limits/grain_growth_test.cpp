// The grain table at its configured limit: its index grows with the grains it
// holds and never fills beyond two thirds, so every lookup ends, and every grain
// is found again under its own number after the index has grown many times.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "mapin/grain_table.hpp"
#include "support/limits.hpp"

namespace tjmap {
namespace {

using orient::euler_triple;

// Distinct triples for i = 0, 1, 2, ... (whole numbers are exact floats up to 2^24).
euler_triple triple(int i) {
  return {static_cast<float>(i % 4096), static_cast<float>(i / 4096), 0.5f};
}

TEST(grain_index, holds_the_configured_limit_and_finds_every_grain_again) {
  static_assert(max_grains == testing::limit_grains);
  grain_table grains;
  grains.start_grain_table(triple(0));
  for (int i = 1; i < max_grains; ++i) {
    ASSERT_EQ(grains.find_or_add_grain(triple(i)), i + 1) << "grain " << i + 1;
    ASSERT_LE(3 * static_cast<std::size_t>(i + 1), 2 * grains.index_slots()) << "grain " << i + 1;
  }
  EXPECT_EQ(grains.n_grains(), max_grains);
  EXPECT_EQ(grains.find_or_add_grain(triple(max_grains)), 0);
  EXPECT_EQ(grains.n_grains(), max_grains);
  // Backwards, so that the grain of the previous lookup never answers.
  for (int i = max_grains - 1; i >= 0; --i) {
    ASSERT_EQ(grains.find_or_add_grain(triple(i)), i + 1) << "grain " << i + 1;
    ASSERT_EQ(grains.angles(i + 1).phi1, triple(i).phi1);
    ASSERT_EQ(grains.angles(i + 1).PHI, triple(i).PHI);
  }
}

// After a full map the index starts again: nothing the last map entered (whose
// angles still stand in the table) is found in the next.
TEST(grain_index, forgets_the_last_map_when_the_next_starts) {
  if (max_grains < 8) GTEST_SKIP() << "needs a grain limit of at least 8";
  grain_table grains;
  grains.start_grain_table(triple(0));
  for (int i = 1; i < max_grains; ++i) grains.find_or_add_grain(triple(i));
  grains.start_grain_table(triple(7));
  EXPECT_EQ(grains.find_or_add_grain(triple(3)), 2);
  EXPECT_EQ(grains.find_or_add_grain(triple(7)), 1);
  EXPECT_EQ(grains.find_or_add_grain(triple(max_grains - 1)), 3);
}

// NaN triples take grain numbers but no index slots; the table still stops at
// the limit and finds the grains that have slots.
TEST(grain_index, numbers_nan_grains_up_to_the_limit) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  grain_table grains;
  grains.start_grain_table({nan, 0, 0});
  for (int i = 1; i < max_grains; ++i) {
    const euler_triple e = i % 2 == 0 ? euler_triple{nan, 0, 0} : triple(i);
    ASSERT_EQ(grains.find_or_add_grain(e), i + 1);
  }
  EXPECT_EQ(grains.find_or_add_grain({nan, 0, 0}), 0);
  if (max_grains > 1) {
    EXPECT_EQ(grains.find_or_add_grain(triple(1)), 2);
  }
}

}  // namespace
}  // namespace tjmap
