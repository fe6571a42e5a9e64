#include "junctions/section_match.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace tjmap::junctions {
namespace {

constexpr double pi = 3.14159265358979323846;

orient::euler_triple degrees(float a, float b, float c) {
  const float r = static_cast<float>(pi / 180.0);
  return {a * r, b * r, c * r};
}

// Grain orientations far apart under cubic symmetry.
const std::vector<orient::euler_triple> far_apart = {
    degrees(0, 0, 0),    degrees(30, 20, 10), degrees(60, 40, 20), degrees(10, 45, 80),
    degrees(80, 30, 5),  degrees(45, 10, 60), degrees(20, 70, 30), degrees(70, 55, 40),
    degrees(35, 35, 35), degrees(5, 25, 50),  degrees(55, 15, 25), degrees(15, 60, 70),
    degrees(85, 50, 15), degrees(40, 80, 45), degrees(25, 5, 40),  degrees(65, 65, 10)};

// A SQR section of unit steps whose point (row r, col c) at x = c, y = r lies in
// grain label(x, y) (0: not indexed), with grain g at orientations[g - 1].
template <class Label>
section make_section(std::int32_t rows, std::int32_t cols, Label label,
                     const std::vector<orient::euler_triple>& orientations, bool hex = false) {
  section s;
  s.grid = {hex, rows, cols + (hex ? 1 : 0), cols, 1.0f, hex ? 0.8660254f : 1.0f};
  std::int32_t most = 0;
  for (std::int32_t r = 0; r < rows; ++r) {
    const std::int32_t n = s.grid.row_length(r + 1);
    for (std::int32_t c = 0; c < n; ++c) {
      const float x = static_cast<float>(c) + (hex && r % 2 == 1 ? 0.5f : 0.0f);
      const float y = static_cast<float>(r) * s.grid.y_step;
      const std::int32_t g = label(x, y);
      s.x.push_back(x);
      s.y.push_back(y);
      s.point_grain.push_back(g);
      s.point_causes.push_back(g == 0 ? point_cause::low_ci : point_cause::indexed);
      most = std::max(most, g);
    }
  }
  for (std::int32_t g = 1; g <= most; ++g) {
    grain_record record;
    record.id = g;
    record.mean = orientations[static_cast<std::size_t>(g - 1) % orientations.size()];
    s.grains.push_back(record);
  }
  return s;
}

junction_record make_junction(float x, float y, std::int32_t a, std::int32_t b, std::int32_t c,
                              std::array<float, 3> directions = {0, 120, 240}) {
  junction_record j;
  j.x = x;
  j.y = y;
  j.grains[0] = a;
  j.grains[1] = b;
  j.grains[2] = c;
  for (std::size_t k = 0; k < 3; ++k) j.arms[k].direction = directions[k];
  return j;
}

void add_junction(section& s, junction_record j) {
  j.id = static_cast<std::int32_t>(s.junctions.size()) + 1;
  s.junctions.push_back(j);
}

// Every SQR pixel corner where exactly three grains meet, at the corner's place,
// the grains in the order their cells come around it.
void add_corner_junctions(section& s) {
  const std::int32_t rows = s.grid.n_rows, cols = s.grid.n_cols_even;
  const auto at = [&](std::int32_t r, std::int32_t c) {
    return s.point_grain[static_cast<std::size_t>(r * cols + c)];
  };
  for (std::int32_t r = 0; r + 1 < rows; ++r) {
    for (std::int32_t c = 0; c + 1 < cols; ++c) {
      const std::int32_t around[4] = {at(r, c), at(r, c + 1), at(r + 1, c + 1), at(r + 1, c)};
      std::vector<std::int32_t> cycle;
      for (const std::int32_t g : around) {
        if (g == 0) cycle.clear();
        if (g == 0) break;
        if (std::find(cycle.begin(), cycle.end(), g) == cycle.end()) cycle.push_back(g);
      }
      if (cycle.size() != 3) continue;
      add_junction(s, make_junction(static_cast<float>(c) + 0.5f, static_cast<float>(r) + 0.5f,
                                    cycle[0], cycle[1], cycle[2]));
    }
  }
}

// A 2-D Voronoi pattern of seeds in a 60 x 50 box; grains numbered from 1.
struct voronoi {
  std::vector<std::pair<float, float>> seeds = {
      {5, 6},   {22, 4},  {41, 9},  {55, 3},  {12, 20}, {30, 18}, {49, 24}, {4, 35},
      {20, 33}, {37, 31}, {56, 40}, {10, 47}, {27, 45}, {44, 46}, {33, 8},  {17, 12}};
  // Renumbering of the grains, so that the two sections share no grain numbers.
  std::vector<std::int32_t> ids;
  std::int32_t operator()(float x, float y) const {
    std::size_t best = 0;
    float best_d = 1e30f;
    for (std::size_t k = 0; k < seeds.size(); ++k) {
      const float dx = x - seeds[k].first, dy = y - seeds[k].second;
      const float d = dx * dx + dy * dy;
      if (d < best_d) {
        best_d = d;
        best = k;
      }
    }
    return ids.empty() ? static_cast<std::int32_t>(best) + 1 : ids[best];
  }
};

std::vector<orient::euler_triple> renumbered(const std::vector<std::int32_t>& ids) {
  std::vector<orient::euler_triple> out(ids.size());
  for (std::size_t k = 0; k < ids.size(); ++k)
    out[static_cast<std::size_t>(ids[k] - 1)] = far_apart[k];
  return out;
}

std::vector<std::int32_t> reversed_ids() {
  std::vector<std::int32_t> ids;
  for (std::int32_t k = 16; k >= 1; --k) ids.push_back(k);
  return ids;
}

// The top section of the Voronoi pattern and the same material moved by
// (dx, dy) whole steps in the bottom section, its grains numbered the other way.
std::pair<section, section> shifted_pair(std::int32_t dx, std::int32_t dy, bool hex = false) {
  voronoi top_pattern;
  voronoi bottom_pattern;
  bottom_pattern.ids = reversed_ids();
  const float sy = hex ? 0.8660254f : 1.0f;
  section top = make_section(50, 60, top_pattern, far_apart, hex);
  section bottom = make_section(
      50, 60,
      [&](float x, float y) {
        return bottom_pattern(x - static_cast<float>(dx), y - static_cast<float>(dy) * sy);
      },
      renumbered(bottom_pattern.ids), hex);
  return {top, bottom};
}

struct shift_case {
  const char* what;
  std::int32_t dx, dy;
  bool hex;
};

void PrintTo(const shift_case& c, std::ostream* out) {
  *out << c.what;
}

class shift_estimate : public testing::TestWithParam<shift_case> {};

TEST_P(shift_estimate, finds_the_whole_step_shift_of_a_moved_copy) {
  const shift_case& c = GetParam();
  const auto [top, bottom] = shifted_pair(c.dx, c.dy, c.hex);
  const section_shift s = estimate_shift(top, bottom, match_options{});
  EXPECT_EQ(s.steps_x, c.dx);
  EXPECT_EQ(s.steps_y, c.dy);
  EXPECT_FLOAT_EQ(s.x, static_cast<float>(c.dx) * top.grid.x_step);
  EXPECT_FLOAT_EQ(s.y, static_cast<float>(c.dy) * top.grid.y_step);
  if (!c.hex || c.dy % 2 == 0) {
    EXPECT_EQ(s.agreeing, s.compared) << "a moved copy agrees everywhere it overlaps";
  }
  EXPECT_GT(s.compared, 0);
}

INSTANTIATE_TEST_SUITE_P(cases, shift_estimate,
                         testing::Values(shift_case{"none", 0, 0, false},
                                         shift_case{"right_and_down", 2, -1, false},
                                         shift_case{"at_the_reach", -3, 3, false},
                                         shift_case{"hex_even_rows", 1, 2, true},
                                         shift_case{"hex_odd_rows", -2, 1, true}),
                         [](const testing::TestParamInfo<shift_case>& p) {
                           return std::string(p.param.what);
                         });

// Among shifts that agree as well, the one nearest to no shift: two grains
// split by a row boundary agree everywhere at every shift along the rows.
TEST(shift_estimate_ties, go_to_the_shift_nearest_to_none) {
  const auto label = [](float, float y) { return y < 4.5f ? 1 : 2; };
  const section top = make_section(10, 12, label, far_apart);
  const section bottom = make_section(10, 12, label, far_apart);
  const section_shift s = estimate_shift(top, bottom, match_options{});
  EXPECT_EQ(s.steps_x, 0);
  EXPECT_EQ(s.steps_y, 0);
  EXPECT_EQ(s.agreeing, s.compared);
}

// The shift estimate point by point: every sampled top point against the bottom
// point(s) it falls on, shift after shift, nearest to no shift first.
section_shift shift_point_by_point(const section& top, const section& bottom,
                                   const match_options& options) {
  const section_grid& g = top.grid;
  const auto reach_x = static_cast<std::int32_t>(
      std::floor(options.max_shift / static_cast<double>(g.x_step) + 1e-6));
  const auto reach_y = static_cast<std::int32_t>(
      std::floor(options.max_shift / static_cast<double>(g.y_step) + 1e-6));
  std::vector<std::pair<std::int32_t, std::int32_t>> shifts;
  for (std::int32_t dy = -reach_y; dy <= reach_y; ++dy) {
    for (std::int32_t dx = -reach_x; dx <= reach_x; ++dx) shifts.emplace_back(dx, dy);
  }
  std::stable_sort(shifts.begin(), shifts.end(), [](const auto& a, const auto& b) {
    return a.first * a.first + a.second * a.second < b.first * b.first + b.second * b.second;
  });
  std::vector<std::int64_t> start{0};
  for (std::int32_t r = 0; r < g.n_rows; ++r) start.push_back(start.back() + g.row_length(r + 1));
  // The sampling: every stride-th row and column, for at most 8 million comparisons.
  const std::int64_t work = start.back() * static_cast<std::int64_t>(shifts.size());
  std::int32_t stride = 1;
  while (work / (static_cast<std::int64_t>(stride) * stride) > 8'000'000) ++stride;
  // Each pair of grains decided once: -1 not yet, else whether they agree.
  const std::size_t grains_below = bottom.grains.size() + 1;
  std::vector<int> decided((top.grains.size() + 1) * grains_below, -1);
  const auto agree = [&](std::int32_t a, std::int32_t b) {
    int& d = decided[static_cast<std::size_t>(a) * grains_below + static_cast<std::size_t>(b)];
    if (d < 0) {
      const grain_record& ga = top.grains[static_cast<std::size_t>(a - 1)];
      const grain_record& gb = bottom.grains[static_cast<std::size_t>(b - 1)];
      d = ga.phase == gb.phase && options.disorientation(ga, gb) < options.threshold ? 1 : 0;
    }
    return d == 1;
  };
  section_shift best;
  bool have_best = false;
  for (const auto& [dx, dy] : shifts) {
    section_shift s;
    s.steps_x = dx;
    s.steps_y = dy;
    for (std::int32_t r = 0; r < g.n_rows; r += stride) {
      const std::int32_t rb = r + dy;
      if (rb < 0 || rb >= g.n_rows) continue;
      const std::int32_t nb = g.row_length(rb + 1);
      for (std::int32_t c = 0; c < g.row_length(r + 1); c += stride) {
        const std::int32_t a =
            top.point_grain[static_cast<std::size_t>(start[static_cast<std::size_t>(r)] + c)];
        if (a == 0) continue;
        // The bottom columns and their weights.
        std::pair<std::int32_t, std::int64_t> onto[2] = {{c + dx, 2}, {-1, 0}};
        if (g.hex && dy % 2 != 0) {
          const std::int32_t left = r % 2 == 0 ? c + dx - 1 : c + dx;
          onto[0] = {left, 1};
          onto[1] = {left + 1, 1};
        }
        for (const auto& [cb, w] : onto) {
          if (cb < 0 || cb >= nb) continue;
          const std::int32_t b =
              bottom
                  .point_grain[static_cast<std::size_t>(start[static_cast<std::size_t>(rb)] + cb)];
          if (b == 0) continue;
          s.compared += w;
          if (agree(a, b)) s.agreeing += w;
        }
      }
    }
    if (s.compared == 0) continue;
    if (!have_best || s.agreeing * best.compared > best.agreeing * s.compared) {
      best = s;
      have_best = true;
    }
  }
  return best;
}

TEST(shift_estimate_counts, are_those_of_a_comparison_point_by_point) {
  // Sections that agree only in part, with points not indexed, SQR and HEX:
  // every point compared (40 x 43, shifts to 3 steps), and on a lattice of
  // every second row and column (170 x 173, shifts to 8 steps: 289 shifts of
  // 29410 points).
  const auto top_label = [](float x, float y) {
    const auto i = static_cast<std::int32_t>(x), j = static_cast<std::int32_t>(y * 1.3f);
    if ((i * 7 + j * 3) % 23 == 0) return 0;
    return 1 + (i / 7 + 3 * (j / 5)) % 12;
  };
  const auto bottom_label = [&](float x, float y) {
    const auto i = static_cast<std::int32_t>(x), j = static_cast<std::int32_t>(y);
    if ((i * 5 + j * 11) % 19 == 0) return 0;
    if ((i + j) % 13 == 0) return 1 + (i * j) % 12;
    return top_label(x - 2.0f, y + 1.0f);
  };
  for (const bool hex : {false, true}) {
    for (const std::int32_t size : {40, 170}) {
      const section top = make_section(size, size + 3, top_label, far_apart, hex);
      const section bottom = make_section(size, size + 3, bottom_label, far_apart, hex);
      match_options options;
      options.max_shift = size > 100 ? 8 : 3;
      const section_shift want = shift_point_by_point(top, bottom, options);
      const section_shift got = estimate_shift(top, bottom, options);
      const std::string what = (hex ? "HEX " : "SQR ") + std::to_string(size);
      EXPECT_EQ(got.steps_x, want.steps_x) << what;
      EXPECT_EQ(got.steps_y, want.steps_y) << what;
      EXPECT_EQ(got.compared, want.compared) << what;
      EXPECT_EQ(got.agreeing, want.agreeing) << what;
      EXPECT_GT(want.compared, want.agreeing) << what;
    }
  }
  // A grain a point, more pairs of grains than the estimate keeps in its table of
  // two bits a pair (it looks them up in a hash map then).
  const auto many_top = [](float x, float y) {
    const auto i = static_cast<std::int32_t>(x), j = static_cast<std::int32_t>(y * 1.3f);
    if (i < 0 || j < 0 || (i * 7 + j * 3) % 23 == 0) return 0;
    return 1 + i + 80 * j;
  };
  const auto many_bottom = [&](float x, float y) {
    const auto i = static_cast<std::int32_t>(x), j = static_cast<std::int32_t>(y);
    if ((i + j) % 13 == 0) return 1 + (i * j) % 3000;
    return many_top(x - 1.0f, y + 2.0f);
  };
  // Grains agree here when their angles are the same (the counting is under test,
  // not the disorientation).
  match_options same_angles;
  same_angles.disorientation = [](const grain_record& a, const grain_record& b) {
    return a.mean.phi1 == b.mean.phi1 && a.mean.PHI == b.mean.PHI && a.mean.phi2 == b.mean.phi2
               ? 0.0
               : 90.0;
  };
  for (const bool hex : {false, true}) {
    const section top = make_section(60, 63, many_top, far_apart, hex);
    const section bottom = make_section(60, 63, many_bottom, far_apart, hex);
    ASSERT_GT(top.grains.size() * bottom.grains.size(), std::size_t{1} << 22);
    const section_shift want = shift_point_by_point(top, bottom, same_angles);
    const section_shift got = estimate_shift(top, bottom, same_angles);
    const std::string what = hex ? "HEX, a grain a point" : "SQR, a grain a point";
    EXPECT_EQ(got.steps_x, want.steps_x) << what;
    EXPECT_EQ(got.steps_y, want.steps_y) << what;
    EXPECT_EQ(got.compared, want.compared) << what;
    EXPECT_EQ(got.agreeing, want.agreeing) << what;
    EXPECT_GT(want.compared, want.agreeing) << what;
  }
}

TEST(shift_estimate_limits, a_shift_beyond_max_shift_is_not_reported) {
  const auto [top, bottom] = shifted_pair(5, 0);
  match_options options;
  const section_shift s = estimate_shift(top, bottom, options);
  EXPECT_LE(std::abs(s.steps_x), 3);
  EXPECT_LE(std::abs(s.steps_y), 3);
  options.max_shift = 5;
  EXPECT_EQ(estimate_shift(top, bottom, options).steps_x, 5);
}

TEST(shift_estimate_limits, sections_without_indexed_points_have_no_shift) {
  const auto blank = [](float, float) { return 0; };
  const section top = make_section(10, 10, blank, far_apart);
  const section bottom = make_section(10, 10, blank, far_apart);
  const section_shift s = estimate_shift(top, bottom, match_options{});
  EXPECT_EQ(s.steps_x, 0);
  EXPECT_EQ(s.steps_y, 0);
  EXPECT_EQ(s.compared, 0);
}

TEST(shift_estimate_limits, sections_of_different_grids_are_refused) {
  const auto one = [](float, float) { return 1; };
  const section top = make_section(10, 10, one, far_apart);
  const section bottom = make_section(10, 11, one, far_apart);
  EXPECT_THROW(estimate_shift(top, bottom, match_options{}), std::invalid_argument);
}

TEST(section_matching, a_shifted_copy_matches_every_junction_with_its_own) {
  const auto [top_made, bottom_made] = shifted_pair(2, -1);
  section top = top_made, bottom = bottom_made;
  add_corner_junctions(top);
  add_corner_junctions(bottom);
  ASSERT_GT(top.junctions.size(), 15u);
  match_options options;
  options.spacing = 2.0;
  const section_match m = match_sections(top, bottom, options);
  EXPECT_EQ(m.shift.steps_x, 2);
  EXPECT_EQ(m.shift.steps_y, -1);
  EXPECT_EQ(m.grains_matched, 16);
  EXPECT_EQ(m.ambiguous, 0);
  const std::vector<std::int32_t> ids = reversed_ids();
  std::int32_t expected = 0;
  for (std::size_t t = 0; t < top.junctions.size(); ++t) {
    const junction_record& tj = top.junctions[t];
    // The same corner, moved, exists in the bottom section unless it left the map.
    const float bx = tj.x + 2, by = tj.y - 1;
    const junction_record* twin = nullptr;
    for (const junction_record& bj : bottom.junctions) {
      if (bj.x == bx && bj.y == by) twin = &bj;
    }
    if (twin == nullptr) {
      EXPECT_EQ(tj.next_id, 0) << "junction " << tj.id;
      continue;
    }
    ++expected;
    ASSERT_EQ(tj.next_id, twin->id) << "junction " << tj.id;
    EXPECT_FLOAT_EQ(tj.shift_x, 2);
    EXPECT_FLOAT_EQ(tj.shift_y, -1);
    // Grain k is the bottom's grain next_grain[k]; arm k and the bottom arm
    // next_arm[k] run between the same two grains.
    for (std::size_t k = 0; k < 3; ++k) {
      const std::int8_t g = m.next_grain[t][k];
      ASSERT_GE(g, 0);
      EXPECT_EQ(twin->grains[g], ids[static_cast<std::size_t>(tj.grains[k] - 1)]);
      const std::int8_t n = m.next_arm[t][k];
      ASSERT_GE(n, 0);
      const std::set<std::int32_t> pair_top = {
          ids[static_cast<std::size_t>(tj.grains[k] - 1)],
          ids[static_cast<std::size_t>(tj.grains[(k + 1) % 3] - 1)]};
      const std::set<std::int32_t> pair_bottom = {twin->grains[n], twin->grains[(n + 1) % 3]};
      EXPECT_EQ(pair_top, pair_bottom) << "junction " << tj.id << " arm " << k;
    }
    // Nothing moved but the whole map: the line stands straight across the sections.
    const junction_line& line = m.lines[t];
    ASSERT_TRUE(line.valid);
    EXPECT_NEAR(line.direction[2], 1.0f, 1e-6f);
    for (const float d : line.true_dihedral) EXPECT_NEAR(d, 120.0f, 1e-3f);
  }
  EXPECT_EQ(m.matched, expected);
  EXPECT_GT(expected, 15);
}

// One junction of grains 1, 2, 3 at (10, 10) in the top section, over a
// bottom section with the same three grains; the bottom junctions are the case's.
struct lone_case {
  const char* what;
  std::vector<junction_record> bottom;
  std::int32_t next_id;  // expected
  std::int32_t ambiguous;
};

void PrintTo(const lone_case& c, std::ostream* out) {
  *out << c.what;
}

section three_grains() {
  // Grain 1 left of x = 10, grains 2 and 3 to the right, below and above y = 10.
  return make_section(
      20, 20, [](float x, float y) { return x < 10 ? 1 : (y < 10 ? 2 : 3); }, far_apart);
}

class lone_junction : public testing::TestWithParam<lone_case> {};

TEST_P(lone_junction, matches_only_an_unambiguous_candidate) {
  const lone_case& c = GetParam();
  section top = three_grains();
  section bottom = three_grains();
  add_junction(top, make_junction(10, 10, 1, 2, 3));
  for (const junction_record& j : c.bottom) add_junction(bottom, j);
  const section_match m = match_sections(top, bottom, match_options{});
  EXPECT_EQ(m.shift.steps_x, 0);
  EXPECT_EQ(top.junctions[0].next_id, c.next_id);
  EXPECT_EQ(m.ambiguous, c.ambiguous);
  EXPECT_EQ(m.matched, c.next_id != 0 ? 1 : 0);
}

INSTANTIATE_TEST_SUITE_P(
    cases, lone_junction,
    testing::Values(
        lone_case{"the_one_candidate", {make_junction(11, 12, 2, 3, 1)}, 1, 0},
        lone_case{"the_nearer_of_two",
                  {make_junction(12, 10, 1, 2, 3), make_junction(10.5f, 10.5f, 3, 1, 2)},
                  2,
                  0},
        lone_case{"two_as_near_stay_unmatched",
                  {make_junction(12, 10, 1, 2, 3), make_junction(8, 10, 1, 2, 3)},
                  0,
                  1},
        // The search reaches half a step beyond max_shift (3).
        lone_case{"beyond_max_shift_and_half_a_step", {make_junction(13.6f, 10, 1, 2, 3)}, 0, 0},
        lone_case{"within_half_a_step_beyond", {make_junction(13.4f, 10, 1, 2, 3)}, 1, 0},
        lone_case{"at_max_shift", {make_junction(13, 10, 1, 2, 3)}, 1, 0},
        lone_case{"other_grains", {make_junction(10, 10, 1, 2, 4)}, 0, 0},
        lone_case{"no_bottom_junction", {}, 0, 0}),
    [](const testing::TestParamInfo<lone_case>& p) { return std::string(p.param.what); });

TEST(section_matching, two_top_junctions_claiming_one_bottom_junction_leave_the_farther_unmatched) {
  section top = three_grains();
  section bottom = three_grains();
  add_junction(top, make_junction(10, 10, 1, 2, 3));
  add_junction(top, make_junction(11, 10, 1, 2, 3));
  add_junction(bottom, make_junction(10.2f, 10, 1, 2, 3));
  const section_match m = match_sections(top, bottom, match_options{});
  EXPECT_EQ(top.junctions[0].next_id, 1);
  EXPECT_EQ(top.junctions[1].next_id, 0);
  EXPECT_EQ(m.matched, 1);
  EXPECT_EQ(m.ambiguous, 1);
}

TEST(section_matching, two_grains_of_one_orientation_leave_the_arms_ambiguous) {
  // Grains 2 and 3 have one orientation in both sections (pieces of one grain)
  // and each of the top pair overlaps both of the bottom pair: either could be
  // either, so which arm is which is unknown.
  const std::vector<orient::euler_triple> orientations = {far_apart[0], far_apart[1], far_apart[1]};
  section top = make_section(
      20, 20, [](float x, float y) { return x < 10 ? 1 : (y < 10 ? 2 : 3); }, orientations);
  section bottom = make_section(
      20, 20, [](float x, float) { return x < 10 ? 1 : (x < 15 ? 2 : 3); }, orientations);
  add_junction(top, make_junction(10, 10, 1, 2, 3));
  add_junction(bottom, make_junction(10, 10, 1, 2, 3));
  const section_match m = match_sections(top, bottom, match_options{});
  EXPECT_EQ(top.junctions[0].next_id, 0);
  EXPECT_EQ(m.ambiguous, 1);
}

TEST(section_matching, grains_of_other_phases_or_orientations_are_not_one_grain) {
  struct change {
    const char* what;
    std::int32_t phase;
    orient::euler_triple orientation;
    bool matched;
  };
  for (const change& c : {change{"same", 0, far_apart[2], true},
                          change{"turned_by_4_degrees", 0, degrees(64, 40, 20), true},
                          change{"turned_by_6_degrees", 0, degrees(66, 40, 20), false},
                          change{"cubic_equivalent", 0, degrees(60, 40, 110), true},
                          change{"other_phase", 1, far_apart[2], false}}) {
    section top = three_grains();
    section bottom = three_grains();
    bottom.grains[2].phase = c.phase;
    bottom.grains[2].mean = c.orientation;
    add_junction(top, make_junction(10, 10, 1, 2, 3));
    add_junction(bottom, make_junction(10, 10, 1, 2, 3));
    match_sections(top, bottom, match_options{});
    EXPECT_EQ(top.junctions[0].next_id != 0, c.matched) << c.what;
  }
}

TEST(section_matching, a_matched_junction_replaces_an_earlier_match) {
  section top = three_grains();
  section bottom = three_grains();
  junction_record j = make_junction(10, 10, 1, 2, 3);
  j.next_id = 7;
  j.shift_x = 5;
  add_junction(top, j);
  match_sections(top, bottom, match_options{});
  EXPECT_EQ(top.junctions[0].next_id, 0);
  EXPECT_EQ(top.junctions[0].shift_x, 0);
}

// Three grains around (jx, jy), split by boundaries at 90, 210 and 330 degrees
// from it (grain 1 from 330 to 90, grain 2 to 210, grain 3 to 330), inside a
// frame of grain 4 that stays where it is.
section three_sectors(float jx, float jy) {
  return make_section(
      40, 40,
      [=](float x, float y) {
        if (x < 4 || x > 35 || y < 4 || y > 35) return 4;
        double a = static_cast<double>(std::atan2(y - jy, x - jx)) * 180 / pi;
        if (a < 0) a += 360;
        if (a >= 330 || a < 90) return 1;
        return a < 210 ? 2 : 3;
      },
      far_apart);
}

TEST(junction_lines, a_tilted_line_from_its_boundaries_and_its_true_dihedral_angles) {
  // The junction moves one unit in x over a spacing of one, its boundaries with
  // it, the frame stays: the line leans 45 degrees towards +x. Across that line
  // the 90-degree trace keeps its direction and the other two close up:
  // acos(-1 / sqrt(2.5)) twice and acos(-0.2) once, in grains 1, 2, 3.
  section top = three_sectors(20.25f, 20.25f);
  section bottom = three_sectors(21.25f, 20.25f);
  add_junction(top, make_junction(20.25f, 20.25f, 1, 2, 3, {90, 210, 330}));
  add_junction(bottom, make_junction(21.25f, 20.25f, 1, 2, 3, {90, 210, 330}));
  match_options options;
  options.spacing = 1.0;
  options.fit_radius = 8;
  const section_match m = match_sections(top, bottom, options);
  ASSERT_EQ(m.shift.steps_x, 0);
  ASSERT_EQ(top.junctions[0].next_id, 1);
  const junction_line& line = m.lines[0];
  ASSERT_TRUE(line.valid);
  const double error = std::acos(std::min(1.0, (static_cast<double>(line.direction[0]) +
                                                static_cast<double>(line.direction[2])) /
                                                   std::sqrt(2.0))) *
                       180 / pi;
  EXPECT_LT(error, 3.0) << line.direction[0] << " " << line.direction[1] << " "
                        << line.direction[2];
  EXPECT_NEAR(line.true_dihedral[0], 129.23f, 2.5f);
  EXPECT_NEAR(line.true_dihedral[1], 129.23f, 2.5f);
  EXPECT_NEAR(line.true_dihedral[2], 101.54f, 2.5f);
}

TEST(junction_lines, without_boundary_points_the_line_joins_the_junctions) {
  section top = three_grains();
  section bottom = three_grains();
  // Arms at 90, 210 and 330 degrees in both sections; the junction moves one
  // unit in x over a spacing of one: the line leans 45 degrees towards +x. No
  // boundary lies within the fit's radius, so the two places give the line.
  add_junction(top, make_junction(10, 10, 1, 2, 3, {90, 210, 330}));
  add_junction(bottom, make_junction(11, 10, 1, 2, 3, {90, 210, 330}));
  match_options options;
  options.spacing = 1.0;
  options.fit_radius = 0.1;
  const section_match m = match_sections(top, bottom, options);
  ASSERT_EQ(top.junctions[0].next_id, 1);
  const junction_line& line = m.lines[0];
  ASSERT_TRUE(line.valid);
  EXPECT_NEAR(line.direction[0], 0.7071068f, 1e-6f);
  EXPECT_NEAR(line.direction[1], 0.0f, 1e-6f);
  EXPECT_NEAR(line.direction[2], 0.7071068f, 1e-6f);
  // Across the line the 90-degree trace keeps its direction and the other two
  // close up: acos(-1 / sqrt(2.5)) twice and acos(-0.2) once, in grains 1, 2, 3.
  EXPECT_NEAR(line.true_dihedral[0], 129.2315f, 1e-3f);
  EXPECT_NEAR(line.true_dihedral[1], 129.2315f, 1e-3f);
  EXPECT_NEAR(line.true_dihedral[2], 101.5370f, 1e-3f);
  EXPECT_NEAR(line.true_dihedral[0] + line.true_dihedral[1] + line.true_dihedral[2], 360.0f, 1e-3f);
}

TEST(junction_lines, without_a_spacing_no_line_is_made) {
  section top = three_grains();
  section bottom = three_grains();
  add_junction(top, make_junction(10, 10, 1, 2, 3));
  add_junction(bottom, make_junction(10, 10, 1, 2, 3));
  const section_match m = match_sections(top, bottom, match_options{});
  EXPECT_EQ(top.junctions[0].next_id, 1);
  EXPECT_TRUE(m.lines.empty());
}

TEST(junction_lines, across_an_upright_line_each_grain_holds_the_turn_from_its_arm_before) {
  // The grains stand counter-clockwise: grain k holds the counter-clockwise
  // turn from arm k-1 to arm k, a reflex angle too, as the section's dihedral
  // angles count them.
  struct arms_case {
    std::array<float, 3> directions;
    std::array<float, 3> dihedral;
  };
  for (const arms_case& c :
       {arms_case{{0, 120, 240}, {120, 120, 120}}, arms_case{{0, 30, 60}, {300, 30, 30}},
        arms_case{{23.49f, 90, 0}, {23.49f, 66.51f, 270}}}) {
    section top = three_grains();
    section bottom = three_grains();
    add_junction(top, make_junction(10, 10, 1, 2, 3, c.directions));
    add_junction(bottom, make_junction(10, 10, 1, 2, 3, c.directions));
    match_options options;
    options.spacing = 2.0;
    options.fit_radius = 0.1;  // the junctions' places give the line: upright
    const section_match m = match_sections(top, bottom, options);
    ASSERT_TRUE(m.lines.at(0).valid);
    for (std::size_t k = 0; k < 3; ++k) {
      EXPECT_NEAR(m.lines[0].true_dihedral[k], c.dihedral[k], 1e-3f)
          << c.directions[0] << " " << c.directions[1] << " " << c.directions[2] << " grain " << k;
    }
  }
}

}  // namespace
}  // namespace tjmap::junctions
