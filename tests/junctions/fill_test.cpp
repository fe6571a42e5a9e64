// The clean-up of points not indexed (--fill) on tiny hand-made sections: which
// points take a grain, ties, the number of passes, and the pieces of a grain a
// band had cut apart joined again.
#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <vector>

#include "junctions/fill.hpp"
#include "section_fixture.hpp"

namespace tjmap::junctions::testing {
namespace {

using orient::euler_triple;

struct fill_case {
  const char* name;
  std::int32_t rows, cols;
  cell_orientation at;
  int passes;
  // The grain of each point after the fill, row by row (grains numbered by
  // their first point); 0 for a point left not indexed.
  std::vector<std::int32_t> grains;
  std::int64_t filled;
};

void PrintTo(const fill_case& c, std::ostream* os) {
  *os << c.name;
}

class filling : public ::testing::TestWithParam<fill_case> {};

TEST_P(filling, gives_each_point_the_grain_most_of_its_neighbours_hold) {
  const fill_case& c = GetParam();
  fixture f = make_section(false, c.rows, c.cols, c.at);
  reconstruct_grains(f.points, grain_settings{5, 1, 1}, f.s);
  const std::vector<point_cause> causes = f.s.point_causes;
  EXPECT_EQ(fill_not_indexed_points(f.points, grain_settings{5, 1, 1}, c.passes, f.s), c.filled);
  EXPECT_EQ(f.s.point_grain, c.grains);
  // The points keep their causes; every filled one counts in its grain.
  EXPECT_EQ(f.s.point_causes, causes);
  std::int64_t in_grains = 0;
  for (const grain_record& g : f.s.grains) in_grains += g.points;
  std::int64_t labelled = 0;
  for (const std::int32_t g : f.s.point_grain) labelled += g != 0 ? 1 : 0;
  EXPECT_EQ(in_grains, labelled);
}

const std::optional<euler_triple> none;

INSTANTIATE_TEST_SUITE_P(
    cases, filling,
    ::testing::Values(fill_case{"a point inside a grain",
                                3,
                                3,
                                [](std::int32_t j, std::int32_t k) {
                                  return j == 2 && k == 2 ? none : std::optional(grain_a);
                                },
                                1,
                                {1, 1, 1, 1, 1, 1, 1, 1, 1},
                                1},
                      fill_case{"a column between two grains stays: each point a tie",
                                3,
                                3,
                                [](std::int32_t, std::int32_t k) {
                                  return k == 2 ? none : std::optional(k == 1 ? grain_a : grain_b);
                                },
                                4,
                                {1, 0, 2, 1, 0, 2, 1, 0, 2},
                                0},
                      fill_case{"a band of two rows: the pieces of the grain it cut join", 6, 2,
                                [](std::int32_t j, std::int32_t) {
                                  return j == 3 || j == 4 ? none : std::optional(grain_a);
                                },
                                1, std::vector<std::int32_t>(12, 1), 4},
                      fill_case{"a band of four rows and one pass: its middle stays",
                                8,
                                2,
                                [](std::int32_t j, std::int32_t) {
                                  return j >= 3 && j <= 6 ? none : std::optional(grain_a);
                                },
                                1,
                                {1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 2, 2, 2, 2, 2, 2},
                                4},
                      fill_case{"the majority of three neighbours, past a boundary",
                                2,
                                3,
                                [](std::int32_t j, std::int32_t k) {
                                  if (j == 1 && k == 2) return none;
                                  return std::optional(k == 3 ? grain_b : grain_a);
                                },
                                1,
                                {1, 1, 2, 1, 1, 2},
                                1}),
    [](const ::testing::TestParamInfo<fill_case>& param_info) {
      std::string name;
      for (const char* p = param_info.param.name; *p != '\0'; ++p) {
        name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
      }
      return name;
    });

// A junction whose corner holds a filled point is flagged filled and drawn.
TEST(filling, flags_the_junctions_it_settles) {
  // a | b over c, with the point at the corner of the three not indexed.
  fixture f = make_section(false, 6, 6, [](std::int32_t j, std::int32_t k) {
    if (j == 3 && k == 3) return none;
    if (j <= 3) return std::optional(k <= 3 ? grain_a : grain_b);
    return std::optional(grain_c);
  });
  reconstruct_grains(f.points, grain_settings{5, 1, 1}, f.s);
  EXPECT_EQ(fill_not_indexed_points(f.points, grain_settings{5, 1, 1}, 2, f.s), 1);
  junction_settings j;
  j.arm_length = 4;
  find_junctions(f.points, j, f.s);
  flag_filled_junctions(f.s, f.points.x0, f.points.y0);
  std::size_t flagged = 0;
  for (const junction_record& r : f.s.junctions) {
    if ((r.flags & flag_filled) == 0) continue;
    ++flagged;
    EXPECT_EQ(r.flags & flag_not_indexed, 0u);
  }
  EXPECT_EQ(flagged, 1u);
}

}  // namespace
}  // namespace tjmap::junctions::testing
