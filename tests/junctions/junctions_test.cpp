// Triple junctions and their arms on tiny hand-made sections, SQR and HEX: where
// they are, the order of their grains, the arms' directions and lengths, the
// flags, and the rule for four grains at one corner.
#include <gtest/gtest.h>

#include <set>

#include <cmath>

#include "section_fixture.hpp"

namespace tjmap::junctions::testing {
namespace {

using orient::euler_triple;

constexpr double pi = 3.14159265358979323846;

// Three grains on a 12 x 12 SQR grid, steps of 1: a on the left half, b on the
// upper right, c on the lower right. They meet at the corner (5.5, 5.5).
fixture t_shape(const cell_orientation& spoil = nullptr) {
  return make_section(false, 12, 12, [&](std::int32_t j, std::int32_t k) {
    if (spoil) {
      if (const auto e = spoil(j, k); !e || e->phi1 != -1) return e;
    }
    return std::optional(k <= 6 ? grain_a : j >= 7 ? grain_b : grain_c);
  });
}

TEST(junctions, three_grains_at_a_corner_make_one_junction_with_straight_arms) {
  fixture f = t_shape();
  reconstruct(f);
  ASSERT_EQ(f.s.junctions.size(), 1u);
  const junction_record& j = f.s.junctions[0];
  EXPECT_EQ(j.id, 1);
  EXPECT_FLOAT_EQ(j.x, 5.5f);
  EXPECT_FLOAT_EQ(j.y, 5.5f);
  EXPECT_EQ(j.flags, 0u);
  // Numbered by first point: a 1, c 2 (row 1 holds a and c), b 3. Counter-
  // clockwise from the lowest number: a (left), c (lower right), b (upper right).
  EXPECT_EQ(j.grains[0], 1);
  EXPECT_EQ(j.grains[1], 2);
  EXPECT_EQ(j.grains[2], 3);
  // Arm k between grains k and k + 1: a|c down, c|b right, b|a up.
  EXPECT_NEAR(j.arms[0].direction, 270, 1e-3);
  EXPECT_NEAR(j.arms[1].direction, 0, 1e-3);
  EXPECT_NEAR(j.arms[2].direction, 90, 1e-3);
  for (const arm_record& a : j.arms) EXPECT_FLOAT_EQ(a.length, 4.0f);
  EXPECT_FLOAT_EQ(j.arms[0].end_y, 1.5f);
  EXPECT_FLOAT_EQ(j.arms[1].end_x, 9.5f);
  // Dihedral angle k in grain k, between arms k - 1 and k.
  EXPECT_NEAR(j.dihedral[0], 180, 1e-3);
  EXPECT_NEAR(j.dihedral[1], 90, 1e-3);
  EXPECT_NEAR(j.dihedral[2], 90, 1e-3);
  // The disorientation across each arm's boundary.
  EXPECT_NEAR(j.arms[0].disorientation,
              grain_disorientation(f.points.symmetry, f.s.grains[0], f.s.grains[1]), 1e-4);
}

TEST(junctions, an_arm_stops_at_the_next_junction_when_it_is_nearer) {
  // A fourth grain d on the lower right from column 9: a second junction 2 steps
  // right of the first (at x 7.5), and the c|b arm between them 2 long.
  fixture f = t_shape([](std::int32_t j, std::int32_t k) {
    return std::optional(k >= 9 && j <= 6 ? grain_d : euler_triple{-1, 0, 0});
  });
  reconstruct(f);
  ASSERT_EQ(f.s.junctions.size(), 2u);
  const junction_record& first = f.s.junctions[0];
  EXPECT_FLOAT_EQ(first.x, 5.5f);
  int along = -1;
  for (int k = 0; k < 3; ++k) {
    if (angle_between(first.arms[k].direction, 0) < 1e-3) along = k;
  }
  ASSERT_GE(along, 0);
  EXPECT_NEAR(first.arms[along].length, 2.0, 1e-5);
  EXPECT_NEAR(f.s.junctions[1].x, 7.5, 1e-5);
}

TEST(junctions, touching_a_point_not_indexed_are_flagged_and_left_out_of_the_segments) {
  fixture f = t_shape([](std::int32_t j, std::int32_t k) {
    return j == 6 && k == 6 ? std::nullopt : std::optional(euler_triple{-1, 0, 0});
  });
  reconstruct(f);
  ASSERT_EQ(f.s.junctions.size(), 1u);
  EXPECT_EQ(f.s.junctions[0].flags, static_cast<std::uint32_t>(flag_not_indexed));
}

TEST(junctions, whose_arm_reaches_the_map_edge_are_flagged_edge) {
  // On a 6 x 12 grid the up and down arms meet the top and bottom rows.
  fixture f = make_section(false, 6, 12, [](std::int32_t j, std::int32_t k) {
    return std::optional(k <= 6 ? grain_a : j >= 4 ? grain_b : grain_c);
  });
  reconstruct(f);
  ASSERT_EQ(f.s.junctions.size(), 1u);
  EXPECT_EQ(f.s.junctions[0].flags, static_cast<std::uint32_t>(flag_edge));
}

// Four grains in the quadrants of a 12 x 12 grid, meeting at (5.5, 5.5):
// lower left, lower right, upper right, upper left.
fixture four_quadrants(const euler_triple q[4]) {
  return make_section(false, 12, 12, [q](std::int32_t j, std::int32_t k) {
    const int quadrant = j <= 6 ? (k <= 6 ? 0 : 1) : (k <= 6 ? 3 : 2);
    return std::optional(q[quadrant]);
  });
}

TEST(junctions, four_grains_at_a_corner_split_where_the_diagonal_pair_differs_more) {
  // Lower left and upper right 2 degrees... apart across the corner is not
  // possible for distinct grains at 5; take 20 and 40 degree diagonals instead.
  const euler_triple q[4] = {{0, 0, 0}, {0, 40, 0}, {20, 0, 0}, {0, 0, 40}};
  fixture f = four_quadrants(q);
  reconstruct(f);
  ASSERT_EQ(f.s.junctions.size(), 2u);
  // Lower left (1) and upper right (4, numbered last) are 20 degrees apart, the
  // other diagonal more: they touch, and the junctions sit towards lower right
  // and upper left, a quarter diagonal from the corner.
  const junction_record& a = f.s.junctions[0];
  const junction_record& b = f.s.junctions[1];
  EXPECT_EQ(a.flags, static_cast<std::uint32_t>(flag_quadruple));
  EXPECT_EQ(b.flags, static_cast<std::uint32_t>(flag_quadruple));
  EXPECT_FLOAT_EQ(a.x, 5.75f);
  EXPECT_FLOAT_EQ(a.y, 5.25f);
  EXPECT_FLOAT_EQ(b.x, 5.25f);
  EXPECT_FLOAT_EQ(b.y, 5.75f);
  // Both hold the touching pair; the arm between them joins the two junctions.
  for (const junction_record* r : {&a, &b}) {
    int between = -1;
    for (int k = 0; k < 3; ++k) {
      const std::int32_t g1 = r->grains[k], g2 = r->grains[(k + 1) % 3];
      if ((g1 == 1 && g2 == 4) || (g1 == 4 && g2 == 1)) between = k;
    }
    ASSERT_GE(between, 0);
    const junction_record& other = r == &a ? b : a;
    EXPECT_FLOAT_EQ(r->arms[between].end_x, other.x);
    EXPECT_FLOAT_EQ(r->arms[between].end_y, other.y);
    EXPECT_NEAR(r->arms[between].length, std::sqrt(0.5) * 0.5 * 2, 1e-5);
  }
}

TEST(junctions, on_hex_three_sectors_give_one_junction_with_their_directions) {
  // Sectors around (20, 17.32 * ...): boundaries at 90, 210 and 330 degrees.
  const double cx = 20.25, cy = 17.0 * 0.8660254;
  fixture f = make_section(true, 36, 40, [&](std::int32_t j, std::int32_t k) {
    const double x = (k - 1 + (j % 2 == 0 ? 0.5 : 0.0)), y = (j - 1) * 0.8660254;
    double a = std::atan2(y - cy, x - cx) * 180 / pi;
    if (a < 90) a += 360;  // 90 .. 450
    return std::optional(a < 210 ? grain_a : a < 330 ? grain_b : grain_c);
  });
  reconstruct(f, 5, 1, 1, 6);
  ASSERT_EQ(f.s.junctions.size(), 1u);
  const junction_record& j = f.s.junctions[0];
  EXPECT_EQ(j.flags, 0u);
  EXPECT_NEAR(j.x, cx, 1.0);
  EXPECT_NEAR(j.y, cy, 1.0);
  // Numbered by first point: b (below) 1, then in the row where the other two
  // begin a (left) 2 and c (right) 3. Counter-clockwise b, c, a: arms b|c at
  // 330, c|a at 90, a|b at 210.
  EXPECT_EQ(j.grains[0], 1);
  EXPECT_EQ(j.grains[1], 3);
  EXPECT_LT(angle_between(j.arms[0].direction, 330), 6);
  EXPECT_LT(angle_between(j.arms[1].direction, 90), 6);
  EXPECT_LT(angle_between(j.arms[2].direction, 210), 6);
}

TEST(junctions, arms_follow_boundaries_that_run_off_the_grid_lines) {
  // SQR sectors with boundaries at 20, 140 and 255 degrees from a point off the
  // corners; the fitted arms keep within a few degrees of them.
  const double cx = 20.3, cy = 19.6;
  const double bounds[3] = {20, 140, 255};
  fixture f = make_section(false, 40, 40, [&](std::int32_t j, std::int32_t k) {
    double a = std::atan2((j - 1) - cy, (k - 1) - cx) * 180 / pi;
    if (a < 20) a += 360;
    return std::optional(a < 140 ? grain_a : a < 255 ? grain_b : grain_c);
  });
  for (const double arm : {4.0, 8.0}) {
    reconstruct(f, 5, 1, 1, arm);
    ASSERT_EQ(f.s.junctions.size(), 1u);
    const junction_record& j = f.s.junctions[0];
    EXPECT_LT(std::hypot(static_cast<double>(j.x) - cx, static_cast<double>(j.y) - cy), 1.0);
    for (const arm_record& a : j.arms) {
      double best = 180;
      for (const double b : bounds) best = std::min(best, angle_between(a.direction, b));
      EXPECT_LT(best, arm == 4 ? 8.0 : 5.0) << "arm " << arm << " direction " << a.direction;
    }
  }
}

// HEX: a junction at the right end of an even row, whose upper-right cell is
// the last of the longer row above it.
TEST(junctions, on_hex_are_found_at_the_last_cell_of_an_even_row) {
  // Rows 1-2 a; row 3 b but its last cell c; row 4 b. The cells (2, 4), (3, 4)
  // and (3, 5) meet at one corner.
  fixture f = make_section(true, 4, 4, [](std::int32_t j, std::int32_t k) {
    if (j <= 2) return std::optional(grain_a);
    return std::optional(j == 3 && k == 5 ? grain_c : grain_b);
  });
  reconstruct(f);
  ASSERT_EQ(f.s.grains.size(), 3u);
  int found = 0;
  for (const junction_record& r : f.s.junctions) {
    std::array<std::int32_t, 3> g = {r.grains[0], r.grains[1], r.grains[2]};
    std::sort(g.begin(), g.end());
    if (g == std::array<std::int32_t, 3>{1, 2, 3}) ++found;
  }
  EXPECT_EQ(found, 1);
}

// Three grains in sectors of straight boundaries from a point off the grid's
// corners, far from the map's edges: the junction's place is fitted to the
// boundaries' straight course beyond the arms, so it lies close to the point,
// and the arms keep close to the boundaries.
struct sector_case {
  const char* name;
  bool hex;
  double cx, cy;     // where the boundaries meet, in steps from the first point
  double bounds[3];  // the boundaries' directions, degrees, ascending
  // Degrees: the most an arm may turn from its boundary. Beside a sharp wedge,
  // whose tip the grid cuts, the arm of the two other grains follows their
  // boundary where the tip should be.
  double arm_within;
};

void PrintTo(const sector_case& c, std::ostream* out) {
  *out << c.name;
}

class sector_junctions : public ::testing::TestWithParam<sector_case> {};

TEST_P(sector_junctions, lie_at_the_boundaries_meeting_point) {
  const sector_case& c = GetParam();
  const double row_step = c.hex ? 0.8660254 : 1.0;
  fixture f = make_section(c.hex, 48, 48, [&](std::int32_t j, std::int32_t k) {
    const double x = (k - 1 + (c.hex && j % 2 == 0 ? 0.5 : 0.0)), y = (j - 1) * row_step;
    double a = std::atan2(y - c.cy, x - c.cx) * 180 / pi;
    if (a < c.bounds[0]) a += 360;
    return std::optional(a < c.bounds[1] ? grain_a : a < c.bounds[2] ? grain_b : grain_c);
  });
  reconstruct(f);
  ASSERT_EQ(f.s.junctions.size(), 1u);
  const junction_record& j = f.s.junctions[0];
  EXPECT_LT(std::hypot(static_cast<double>(j.x) - c.cx, static_cast<double>(j.y) - c.cy), 0.2);
  for (const arm_record& a : j.arms) {
    double best = 180;
    for (const double b : c.bounds) best = std::min(best, angle_between(a.direction, b));
    EXPECT_LT(best, c.arm_within) << "arm direction " << a.direction;
  }
}

INSTANTIATE_TEST_SUITE_P(
    junctions, sector_junctions,
    ::testing::Values(sector_case{"sqr_wide", false, 23.3, 22.6, {20, 140, 255}, 2.5},
                      sector_case{"sqr_sharp_wedge", false, 24.7, 23.2, {35, 62, 200}, 14},
                      sector_case{"sqr_steep", false, 22.45, 24.1, {12, 100, 230}, 6.5},
                      sector_case{"hex_wide", true, 23.3, 19.4, {10, 130, 250}, 4},
                      sector_case{"hex_sharp_wedge", true, 24.2, 20.7, {80, 105, 260}, 2.5}),
    [](const ::testing::TestParamInfo<sector_case>& one) { return one.param.name; });

// A wedge too narrow for the grid near its tip: the three grains meet on the
// grid several steps from the true tip. The place is fitted towards the tip, by
// a step at least and two steps at most from the grid's corner where the three
// grains meet.
TEST(junctions, move_at_most_two_steps_from_the_grids_corner) {
  const double cx = 23.3, cy = 20.2;
  fixture f = make_section(false, 48, 48, [&](std::int32_t j, std::int32_t k) {
    double a = std::atan2((j - 1) - cy, (k - 1) - cx) * 180 / pi;
    if (a < 0) a += 360;
    return std::optional(a >= 80 && a < 90 ? grain_a : a >= 90 && a < 270 ? grain_b : grain_c);
  });
  reconstruct(f);
  // The corners (between cells (j, k), (j, k + 1), (j + 1, k), (j + 1, k + 1))
  // whose four cells hold the three grains.
  const auto grain_at = [&](std::int32_t j, std::int32_t k) {
    return f.s.point_grain[static_cast<std::size_t>((j - 1) * 48 + (k - 1))];
  };
  std::vector<point_xy> corners;
  for (std::int32_t j = 1; j < 48; ++j) {
    for (std::int32_t k = 1; k < 48; ++k) {
      std::set<std::int32_t> g{grain_at(j, k), grain_at(j, k + 1), grain_at(j + 1, k),
                               grain_at(j + 1, k + 1)};
      if (g.size() == 3) corners.push_back({k - 0.5, j - 0.5});
    }
  }
  ASSERT_FALSE(corners.empty());
  ASSERT_FALSE(f.s.junctions.empty());
  for (const junction_record& r : f.s.junctions) {
    double nearest = 1e9;
    for (const point_xy& c : corners) {
      nearest = std::min(
          nearest, std::hypot(static_cast<double>(r.x) - c.x, static_cast<double>(r.y) - c.y));
    }
    EXPECT_LE(nearest, 2.0 + 1e-3) << "junction at " << r.x << " " << r.y;
    EXPECT_GE(nearest, 1.0 - 1e-3) << "not moved towards the tip: " << r.x << " " << r.y;
  }
}

// Four grains A B C D from the Voronoi cells of four seeds, A and C sharing a
// boundary shorter than a step: the true junctions are ABC and ACD (the centres
// of the circles through their seeds). On the grid the short boundary is lost:
// the four grains meet at one SQR corner, or B and D touch instead.
struct short_boundary_case {
  const char* name;
  bool hex;
  double seeds[4][2];  // A, B, C, D
};

void PrintTo(const short_boundary_case& c, std::ostream* out) {
  *out << c.name;
}

class short_boundaries : public ::testing::TestWithParam<short_boundary_case> {};

point_xy circle_centre(const double a[2], const double b[2], const double c[2]) {
  const double d = 2 * (a[0] * (b[1] - c[1]) + b[0] * (c[1] - a[1]) + c[0] * (a[1] - b[1]));
  const double aa = a[0] * a[0] + a[1] * a[1], bb = b[0] * b[0] + b[1] * b[1],
               cc = c[0] * c[0] + c[1] * c[1];
  return {(aa * (b[1] - c[1]) + bb * (c[1] - a[1]) + cc * (a[1] - b[1])) / d,
          (aa * (c[0] - b[0]) + bb * (a[0] - c[0]) + cc * (b[0] - a[0])) / d};
}

TEST_P(short_boundaries, are_read_from_the_four_boundaries_lines) {
  const short_boundary_case& c = GetParam();
  // B and D differ least, so the grid's tie rule alone would join them.
  const euler_triple orientation[4] = {{0, 0, 0}, {10, 30, 0}, {45, 45, 45}, {25, 30, 0}};
  const double row_step = c.hex ? 0.8660254 : 1.0;
  const auto seed_of = [&](double x, double y) {
    int best = 0;
    for (int i = 1; i < 4; ++i) {
      if (std::hypot(x - c.seeds[i][0], y - c.seeds[i][1]) <
          std::hypot(x - c.seeds[best][0], y - c.seeds[best][1])) {
        best = i;
      }
    }
    return best;
  };
  fixture f = make_section(c.hex, 28, 24, [&](std::int32_t j, std::int32_t k) {
    const double x = (k - 1 + (c.hex && j % 2 == 0 ? 0.5 : 0.0)), y = (j - 1) * row_step;
    return std::optional(orientation[seed_of(x, y)]);
  });
  reconstruct(f);
  // Each seed's grain, from the point nearest it.
  const auto distance = [](float x, float y, double tx, double ty) {
    return std::hypot(static_cast<double>(x) - tx, static_cast<double>(y) - ty);
  };
  std::int32_t grain[4];
  for (int i = 0; i < 4; ++i) {
    std::size_t nearest = 0;
    for (std::size_t p = 0; p < f.s.x.size(); ++p) {
      if (distance(f.s.x[p], f.s.y[p], c.seeds[i][0], c.seeds[i][1]) <
          distance(f.s.x[nearest], f.s.y[nearest], c.seeds[i][0], c.seeds[i][1])) {
        nearest = p;
      }
    }
    grain[i] = f.s.point_grain[nearest];
  }
  const point_xy want[2] = {circle_centre(c.seeds[0], c.seeds[1], c.seeds[2]),
                            circle_centre(c.seeds[0], c.seeds[2], c.seeds[3])};
  const std::int32_t want_grains[2][3] = {{grain[0], grain[1], grain[2]},
                                          {grain[0], grain[2], grain[3]}};
  ASSERT_EQ(f.s.junctions.size(), 2u);
  for (int w = 0; w < 2; ++w) {
    bool found = false;
    for (const junction_record& r : f.s.junctions) {
      int held = 0;
      for (const std::int32_t g : want_grains[w]) {
        held += (g == r.grains[0] || g == r.grains[1] || g == r.grains[2]) ? 1 : 0;
      }
      if (held != 3) continue;
      found = true;
      EXPECT_LT(distance(r.x, r.y, want[w].x, want[w].y), 1.0) << "junction " << w;
      double sum = 0;
      for (const float d : r.dihedral) sum += static_cast<double>(d);
      EXPECT_NEAR(sum, 360, 1e-3);
    }
    EXPECT_TRUE(found) << "no junction of grains " << want_grains[w][0] << " " << want_grains[w][1]
                       << " " << want_grains[w][2];
  }
}

INSTANTIATE_TEST_SUITE_P(
    junctions, short_boundaries,
    ::testing::Values(
        short_boundary_case{"sqr_corner_of_four",
                            false,
                            {{16.572, 5.359}, {17.931, 13.477}, {8.511, 14.967}, {8.993, 4.76}}},
        short_boundary_case{"sqr_wrong_pair_touching",
                            false,
                            {{18.814, 11.947}, {10.593, 17.405}, {5.33, 10.975}, {11.822, 3.441}}},
        short_boundary_case{"hex_wrong_pair_touching",
                            true,
                            {{18.22, 7.149}, {16.657, 15.242}, {7.415, 13.336}, {8.982, 4.737}}}),
    [](const ::testing::TestParamInfo<short_boundary_case>& one) { return one.param.name; });

}  // namespace
}  // namespace tjmap::junctions::testing
