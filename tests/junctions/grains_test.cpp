// Grains of tiny hand-made sections: which neighbours join, how grains are
// numbered, small grains merged, points not indexed, SQR and HEX neighbours.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "section_fixture.hpp"

namespace tjmap::junctions::testing {
namespace {

using orient::euler_triple;

std::vector<std::int32_t> labels(const fixture& f) {
  return f.s.point_grain;
}

TEST(grains, are_numbered_by_their_first_point_in_file_order) {
  // Right half grain b, left half a: the first point (row 1, column 1) is a's.
  fixture f = make_section(false, 3, 4, [](std::int32_t, std::int32_t k) {
    return std::optional(k <= 2 ? grain_b : grain_a);
  });
  reconstruct(f);
  ASSERT_EQ(f.s.grains.size(), 2u);
  EXPECT_EQ(labels(f), (std::vector<std::int32_t>{1, 1, 2, 2, 1, 1, 2, 2, 1, 1, 2, 2}));
  EXPECT_EQ(f.s.grains[0].points, 6);
  EXPECT_EQ(f.s.grains[0].neighbours, (std::vector<std::int32_t>{2}));
  EXPECT_NEAR(f.s.grains[0].centroid_x, 0.5, 1e-9);
  EXPECT_NEAR(f.s.grains[1].centroid_x, 2.5, 1e-9);
}

struct join_case {
  const char* sentence;
  euler_triple left, right;  // degrees
  double threshold;
  std::size_t grains;
};

void PrintTo(const join_case& c, std::ostream* out) {
  *out << c.sentence;
}

class joining : public ::testing::TestWithParam<join_case> {};

TEST_P(joining, follows_the_cubic_disorientation_below_the_threshold) {
  const join_case& c = GetParam();
  fixture f = make_section(false, 2, 2, [&](std::int32_t, std::int32_t k) {
    return std::optional(k == 1 ? c.left : c.right);
  });
  reconstruct(f, c.threshold);
  EXPECT_EQ(f.s.grains.size(), c.grains) << c.sentence;
}

INSTANTIATE_TEST_SUITE_P(
    rows, joining,
    ::testing::Values(
        join_case{"3 degrees apart join at 5", {10, 0, 0}, {13, 0, 0}, 5, 1},
        join_case{"7 degrees apart stay apart at 5", {10, 0, 0}, {17, 0, 0}, 5, 2},
        join_case{"7 degrees apart join at 8", {10, 0, 0}, {17, 0, 0}, 8, 1},
        join_case{"a quarter turn about the crystal's c axis is the same orientation",
                  {10, 20, 30},
                  {10, 20, 120},
                  5,
                  1},
        join_case{"a quarter turn of the sample is not", {10, 20, 30}, {100, 20, 30}, 5, 2},
        join_case{
            "PHI 0 and phi1 + phi2 the same is one orientation", {40, 0, 0}, {10, 0, 30}, 5, 1},
        join_case{"two different grains", {0, 0, 0}, {30, 20, 10}, 5, 2}));

TEST(grains, never_take_points_not_indexed) {
  // A column of points not indexed splits one orientation into two grains.
  fixture f = make_section(false, 3, 5, [](std::int32_t, std::int32_t k) {
    return k == 3 ? std::nullopt : std::optional(grain_a);
  });
  reconstruct(f);
  ASSERT_EQ(f.s.grains.size(), 2u);
  for (std::int32_t j = 0; j < 3; ++j) {
    EXPECT_EQ(f.s.point_grain[static_cast<std::size_t>(j * 5 + 2)], 0);
    EXPECT_EQ(f.s.point_grain[static_cast<std::size_t>(j * 5 + 1)], 1);
    EXPECT_EQ(f.s.point_grain[static_cast<std::size_t>(j * 5 + 3)], 2);
  }
  EXPECT_TRUE(f.s.grains[0].touches_edge);
  EXPECT_TRUE(f.s.grains[0].neighbours.empty());
}

TEST(grains, tell_the_map_edge_from_a_point_not_indexed) {
  // A ring of b on the map's border around a, whose centre is not indexed.
  fixture f = make_section(false, 7, 7, [](std::int32_t j, std::int32_t k) {
    if (j == 4 && k == 4) return std::optional<euler_triple>();
    const bool ring = j == 1 || j == 7 || k == 1 || k == 7;
    return std::optional(ring ? grain_b : grain_a);
  });
  reconstruct(f);
  ASSERT_EQ(f.s.grains.size(), 2u);
  const grain_record& b = f.s.grains[0];
  const grain_record& a = f.s.grains[1];
  EXPECT_TRUE(b.touches_edge);
  EXPECT_FALSE(b.touches_not_indexed);
  EXPECT_FALSE(a.touches_edge);
  EXPECT_TRUE(a.touches_not_indexed);
}

TEST(grains, of_other_phases_never_join) {
  fixture f =
      make_section(false, 2, 2, [](std::int32_t, std::int32_t) { return std::optional(grain_a); });
  f.points.phases = {1, 2, 1, 2};
  ang_header header;
  header.phases.resize(2);
  header.phases[0].number = 1;
  header.phases[1].number = 2;
  f.points.symmetry = phase_symmetry(header);
  reconstruct(f);
  ASSERT_EQ(f.s.grains.size(), 2u);
  EXPECT_EQ(f.s.grains[0].phase, 1);
  EXPECT_EQ(f.s.grains[1].phase, 2);
}

TEST(grains, below_the_size_join_the_lower_number_when_two_boundaries_are_as_long) {
  // A lone point c at row 2, column 2 shares two edges with a (left and above,
  // grain 1) and two with b (right and below, grain 2): it joins a.
  fixture f = make_section(false, 3, 4, [](std::int32_t j, std::int32_t k) {
    if (j == 2 && k == 2) return std::optional(grain_c);
    return std::optional((j == 1 && k <= 2) || (j == 2 && k == 1) ? grain_a : grain_b);
  });
  reconstruct(f, 5, 2);
  ASSERT_EQ(f.s.grains.size(), 2u);
  EXPECT_EQ(f.s.point_grain[4 + 1], 1);
  EXPECT_EQ(f.s.grains[0].points, 4);
  EXPECT_EQ(f.s.grains[1].points, 8);
}

TEST(grains, below_the_size_join_the_neighbour_of_the_longest_boundary) {
  // Rows of 6: a 2-point grain c at columns 3-4 of row 2 shares 4 edges with a
  // (rows 1-2) and 2 with b (row 3 onwards); a lone point d inside b joins b.
  fixture f = make_section(false, 5, 6, [](std::int32_t j, std::int32_t k) {
    if (j == 2 && (k == 3 || k == 4)) return std::optional(grain_c);
    if (j == 4 && k == 2) return std::optional(grain_d);
    return std::optional(j <= 2 ? grain_a : grain_b);
  });
  reconstruct(f, 5, 5);
  ASSERT_EQ(f.s.grains.size(), 2u);
  EXPECT_EQ(f.s.point_grain[6 + 2], 1);
  EXPECT_EQ(f.s.point_grain[6 + 3], 1);
  EXPECT_EQ(f.s.point_grain[18 + 1], 2);
  EXPECT_EQ(f.s.grains[0].points, 12);
  EXPECT_EQ(f.s.grains[1].points, 18);
  // The merged pieces take the number, not the orientation: a's mean stays a.
  EXPECT_NEAR(f.s.grains[0].mean.phi1, 0.0f, 1e-4f);
  EXPECT_NEAR(f.s.grains[0].mean.PHI, 0.0f, 1e-4f);
}

TEST(grains, mean_orientation_averages_symmetric_equivalents) {
  // 10 and 100 degrees about z are cubic equivalents, 12 is 2 degrees on: the
  // mean lies between 10 and 12 (mod 90), not near 40.
  fixture f = make_section(false, 1, 3, [](std::int32_t, std::int32_t k) {
    return std::optional(euler_triple{k == 1 ? 10.0f : k == 2 ? 100.0f : 12.0f, 0, 0});
  });
  reconstruct(f);
  ASSERT_EQ(f.s.grains.size(), 1u);
  const orient::euler_triple m = f.s.grains[0].mean;
  const double in_plane = std::fmod(static_cast<double>((m.phi1 + m.phi2) / degree) + 3600.0, 90.0);
  EXPECT_NEAR(in_plane, 32.0 / 3.0, 0.01);
}

TEST(grains, on_hex_join_across_the_half_step_of_the_next_row) {
  // HEX rows of 3 (odd) and 2 (even): (1,1), its upper right (2,1) and that one's
  // upper right (3,2) form a diagonal chain that only 6 neighbours connect.
  fixture f = make_section(true, 3, 2, [](std::int32_t j, std::int32_t k) {
    const bool chain = (j == 1 && k == 1) || (j == 2 && k == 1) || (j == 3 && k == 2);
    return std::optional(chain ? grain_a : grain_b);
  });
  reconstruct(f);
  // File order: row 1 (3 points), row 2 (2), row 3 (3).
  // (3,1) touches only a and the edge: a grain of its own.
  EXPECT_EQ(labels(f), (std::vector<std::int32_t>{1, 2, 2, 1, 2, 3, 1, 2}));
}

TEST(grains, on_hex_odd_rows_keep_their_extra_point) {
  fixture f = make_section(true, 2, 2, [](std::int32_t j, std::int32_t k) {
    return std::optional(j == 1 && k == 3 ? grain_b : grain_a);
  });
  reconstruct(f);
  ASSERT_EQ(f.s.grains.size(), 2u);
  EXPECT_EQ(f.s.point_grain[2], 2);
  EXPECT_TRUE(f.s.grains[1].touches_edge);
}

// A pseudo-random mosaic: orientation per 5 x 5 block with a little scatter.
euler_triple mosaic(std::int32_t j, std::int32_t k) {
  const std::uint32_t block =
      static_cast<std::uint32_t>((j / 5) * 131 + (k / 7) * 17) * 2654435761u;
  const std::uint32_t point = static_cast<std::uint32_t>(j * 7919 + k * 104729) * 2246822519u;
  const float scatter = static_cast<float>(point % 1000) * 0.002f;
  return {static_cast<float>(block % 360) + scatter, static_cast<float>((block >> 9) % 90),
          static_cast<float>((block >> 17) % 360) - scatter};
}

TEST(grains, and_junctions_are_the_same_on_any_number_of_threads) {
  for (const bool hex : {false, true}) {
    const auto at = [](std::int32_t j, std::int32_t k) {
      if ((j * 31 + k * 17) % 97 == 0) return std::optional<euler_triple>();
      return std::optional(mosaic(j, k));
    };
    fixture one = make_section(hex, 120, 90, at);
    fixture many = make_section(hex, 120, 90, at);
    reconstruct(one, 5, 5, 1);
    reconstruct(many, 5, 5, 8);
    EXPECT_EQ(one.s.point_grain, many.s.point_grain) << (hex ? "HEX" : "SQR");
    ASSERT_EQ(one.s.junctions.size(), many.s.junctions.size());
    EXPECT_GT(one.s.junctions.size(), 50u);
    for (std::size_t i = 0; i < one.s.junctions.size(); ++i) {
      EXPECT_EQ(one.s.junctions[i].x, many.s.junctions[i].x);
      EXPECT_EQ(one.s.junctions[i].grains[0], many.s.junctions[i].grains[0]);
      EXPECT_EQ(one.s.junctions[i].arms[2].end_y, many.s.junctions[i].arms[2].end_y);
    }
  }
}

}  // namespace
}  // namespace tjmap::junctions::testing

namespace tjmap::junctions::testing {
namespace {

TEST(grains, mean_orientation_is_the_orientation_of_a_uniform_grain) {
  // Orientations far from the identity, the two Bunge singular cases among them.
  const orient::euler_triple cases[] = {{55.70f, 93.51f, 152.74f},
                                        {300, 20, 10},
                                        {10, 0, 30},
                                        {200, 180, 40},
                                        {123, 45, 321},
                                        {359, 89, 271}};
  for (const orient::euler_triple& e : cases) {
    fixture f =
        make_section(false, 3, 3, [&](std::int32_t, std::int32_t) { return std::optional(e); });
    reconstruct(f);
    ASSERT_EQ(f.s.grains.size(), 1u);
    const orient::euler_triple in{e.phi1 * degree, e.PHI * degree, e.phi2 * degree};
    float angle = 1;
    orient::laue_disorientation(orient::laue_class::triclinic, in, orient::laue_class::triclinic,
                                f.s.grains[0].mean, angle);
    EXPECT_LT(angle / degree, 0.01f) << e.phi1 << " " << e.PHI << " " << e.phi2;
  }
}

}  // namespace
}  // namespace tjmap::junctions::testing
