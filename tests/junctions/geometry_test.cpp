// The geometry of the junction table, checked against the map itself: on the real
// maps of the shared data folder (each read where it is, never copied), on the
// piece of one kept beside this test, on generated series and on a T on the grid.
// A drawn junction (in the segment file) must have its dihedral angles sum to 360,
// no angle above 180, no two arms within 5 degrees, its place short of the limit
// of its move, on the map and on no other junction's, and few arms that leave
// the cell edges of their boundary; every junction's angles sum to 360, drawn or
// not.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "angheader/ang_header.hpp"
#include "junctions/junction_options.hpp"
#include "junctions/junction_run.hpp"
#include "junctions/section_files.hpp"
#include "params/run_params.hpp"
#include "section_fixture.hpp"
#include "support/temp_dir.hpp"
#include "support/tool_run.hpp"

namespace tjmap::junctions::testing {
namespace {

namespace fs = std::filesystem;

struct check_counts {
  std::size_t junctions = 0, drawn = 0, arms = 0;
  std::size_t sum_all = 0;  // any junction whose angles do not sum to 360
  std::size_t sum = 0, close_arms = 0, wide = 0, off_map = 0, on_other = 0, arm_off = 0;
  std::size_t at_limit = 0;  // two steps (the place's limit) from its grains' corner
};

// The distance from the junction to the nearest grid corner whose cells hold
// its three grains (none: 1e30).
double corner_distance(const section& s, const grid_topology& t, const junction_record& j) {
  const section_grid& g = s.grid;
  const point_xy first = t.centre(1, 1);
  const auto row = static_cast<std::int32_t>(std::lround((static_cast<double>(j.y) - first.y) /
                                                         static_cast<double>(g.y_step))) +
                   1;
  const auto col = static_cast<std::int32_t>(std::lround((static_cast<double>(j.x) - first.x) /
                                                         static_cast<double>(g.x_step))) +
                   1;
  double best = 1e30;
  for (std::int32_t vj = std::max(0, row - 4); vj <= std::min(g.n_rows, row + 4); ++vj) {
    for (std::int32_t vk = std::max(0, col - 4); vk <= col + 4; ++vk) {
      for (std::int32_t type = 0; type < (g.hex ? 2 : 1); ++type) {
        const vertex_ref v{vj, vk, type};
        std::array<cell_ref, 4> cells;
        const int n = t.vertex_cells(v, cells);
        std::int32_t held[4];
        int distinct = 0, own = 0;
        bool off = false;
        for (int i = 0; i < n; ++i) {
          const std::int64_t q =
              t.index(cells[static_cast<std::size_t>(i)].j, cells[static_cast<std::size_t>(i)].k);
          if (q < 0) {
            off = true;
            break;
          }
          const std::int32_t gr = s.point_grain[static_cast<std::size_t>(q)];
          if (gr == 0 || std::find(held, held + distinct, gr) != held + distinct) continue;
          held[distinct++] = gr;
          own += std::count(std::begin(j.grains), std::end(j.grains), gr) > 0 ? 1 : 0;
        }
        if (off || own < 3) continue;
        const point_xy at = t.position(v);
        best = std::min(
            best, std::hypot(at.x - static_cast<double>(j.x), at.y - static_cast<double>(j.y)));
      }
    }
  }
  return best;
}

double percent(std::size_t n, std::size_t of) {
  return of == 0 ? 0.0 : 100.0 * static_cast<double>(n) / static_cast<double>(of);
}

// The shortest distance from (x, y) to the segment a-b.
double to_segment(double x, double y, const point_xy& a, const point_xy& b) {
  const double dx = b.x - a.x, dy = b.y - a.y;
  double t = ((x - a.x) * dx + (y - a.y) * dy) / (dx * dx + dy * dy);
  t = std::clamp(t, 0.0, 1.0);
  return std::hypot(x - a.x - t * dx, y - a.y - t * dy);
}

// The cell edges between grains a and b within `reach` of (x, y): each edge the
// segment across the middle of two neighbouring cells, as long as their shared side.
std::vector<std::pair<point_xy, point_xy>> edges_near(const section& s, const grid_topology& t,
                                                      std::int32_t a, std::int32_t b, double x,
                                                      double y, double reach) {
  std::vector<std::pair<point_xy, point_xy>> out;
  const section_grid& g = s.grid;
  const double sx = static_cast<double>(g.x_step), sy = static_cast<double>(g.y_step);
  const point_xy first = t.centre(1, 1);
  const auto row0 = static_cast<std::int32_t>(std::floor((y - reach - first.y) / sy)) + 1;
  const auto row1 = static_cast<std::int32_t>(std::ceil((y + reach - first.y) / sy)) + 1;
  const auto col0 = static_cast<std::int32_t>(std::floor((x - reach - first.x) / sx));
  const auto col1 = static_cast<std::int32_t>(std::ceil((x + reach - first.x) / sx)) + 2;
  const double half_side = g.hex ? sx / (2.0 * std::sqrt(3.0)) : 0.0;
  for (std::int32_t j = std::max(1, row0); j <= std::min(g.n_rows, row1); ++j) {
    for (std::int32_t k = std::max(1, col0); k <= std::min(g.row_length(j), col1); ++k) {
      const std::int32_t here = s.point_grain[static_cast<std::size_t>(t.index(j, k))];
      if (here != a && here != b) continue;
      std::array<cell_ref, 6> around;
      const int n = t.neighbours(j, k, around);
      for (int i = 0; i < n; ++i) {
        const cell_ref c = around[static_cast<std::size_t>(i)];
        const std::int64_t q = t.index(c.j, c.k);
        if (q < 0) continue;
        const std::int32_t there = s.point_grain[static_cast<std::size_t>(q)];
        if (there == here || (there != a && there != b)) continue;
        const point_xy p = t.centre(j, k), o = t.centre(c.j, c.k);
        const double mx = 0.5 * (p.x + o.x), my = 0.5 * (p.y + o.y);
        const double dx = o.x - p.x, dy = o.y - p.y, len = std::hypot(dx, dy);
        const double h = g.hex ? half_side : 0.5 * (c.j == j ? sy : sx);
        const double px = -dy / len * h, py = dx / len * h;
        out.push_back({{mx - px, my - py}, {mx + px, my + py}});
      }
    }
  }
  return out;
}

check_counts check_section(const section& s, float x0, float y0) {
  check_counts c;
  const grid_topology t(s.grid, x0, y0);
  const double step = static_cast<double>(s.grid.x_step);
  const point_xy first = t.centre(1, 1);
  const double x_hi = first.x + (std::max(static_cast<double>(s.grid.n_cols_odd),
                                          s.grid.n_cols_even + (s.grid.hex ? 0.5 : 0.0)) -
                                 0.5) *
                                    step;
  const double y_hi = first.y + (s.grid.n_rows - 0.5) * static_cast<double>(s.grid.y_step);
  std::vector<const junction_record*> drawn;
  for (const junction_record& j : s.junctions) {
    ++c.junctions;
    const double sum = static_cast<double>(j.dihedral[0]) + static_cast<double>(j.dihedral[1]) +
                       static_cast<double>(j.dihedral[2]);
    if (std::fabs(sum - 360.0) > 0.01) ++c.sum_all;
    if (drawn_junction(j)) drawn.push_back(&j);
  }
  for (const junction_record* jp : drawn) {
    const junction_record& j = *jp;
    ++c.drawn;
    const double sum = static_cast<double>(j.dihedral[0]) + static_cast<double>(j.dihedral[1]) +
                       static_cast<double>(j.dihedral[2]);
    if (std::fabs(sum - 360.0) > 0.01) ++c.sum;
    if (std::any_of(std::begin(j.dihedral), std::end(j.dihedral),
                    [](float d) { return d > 180.0f; })) {
      ++c.wide;
    }
    double closest = 360;
    for (int k = 0; k < 3; ++k) {
      closest = std::min(
          closest,
          angle_between(j.arms[k].direction, static_cast<double>(j.arms[(k + 1) % 3].direction)));
    }
    if (closest < 5.0) ++c.close_arms;
    const double least = static_cast<double>(std::min(s.grid.x_step, s.grid.y_step));
    const double corner = corner_distance(s, t, j);
    if (corner < 1e30 && corner >= 1.99 * least) ++c.at_limit;
    const double x = static_cast<double>(j.x), y = static_cast<double>(j.y);
    if (x < first.x - 0.5 * step || x > x_hi || y < first.y - 0.5 * step || y > y_hi) ++c.off_map;
    for (const junction_record* o : drawn) {
      if (o != jp &&
          std::hypot(static_cast<double>(o->x) - x, static_cast<double>(o->y) - y) < 0.05 * step) {
        ++c.on_other;
        break;
      }
    }
    for (int k = 0; k < 3; ++k) {
      ++c.arms;
      const arm_record& arm = j.arms[k];
      const double length = static_cast<double>(arm.length);
      const auto edges =
          edges_near(s, t, j.grains[k], j.grains[(k + 1) % 3], x, y, length + 2 * step);
      const int samples = std::max(1, static_cast<int>(std::ceil(4 * length / step)));
      for (int i = 0; i <= samples; ++i) {
        const double f = static_cast<double>(i) / samples;
        const double px = x + (static_cast<double>(arm.end_x) - x) * f;
        const double py = y + (static_cast<double>(arm.end_y) - y) * f;
        double nearest = 1e30;
        for (const auto& e : edges)
          nearest = std::min(nearest, to_segment(px, py, e.first, e.second));
        if (nearest > step) {
          ++c.arm_off;
          break;
        }
      }
    }
  }
  return c;
}

// The targets every map is held to.
void expect_sound(const check_counts& c, const std::string& name) {
  SCOPED_TRACE(name + ": " + std::to_string(c.drawn) + " of " + std::to_string(c.junctions) +
               " junctions drawn");
  EXPECT_EQ(c.sum_all, 0u);
  EXPECT_EQ(c.sum, 0u);
  EXPECT_EQ(c.wide, 0u);
  EXPECT_LE(percent(c.close_arms, c.drawn), 1.0);
  EXPECT_LE(percent(c.at_limit, c.drawn), 0.5);
  EXPECT_EQ(c.off_map, 0u);
  EXPECT_EQ(c.on_other, 0u);
  EXPECT_LE(percent(c.arm_off, c.arms), 10.0) << c.arm_off << " of " << c.arms << " arms";
}

// input.txt's values for a map from its own header, angles in radians (the shared
// maps are); nullopt when the header lacks the grid.
std::optional<run_params> params_from_header(const ang_header& h, const std::string& stem) {
  if (!h.grid || !h.x_step || !h.y_step || !h.n_rows || !h.n_cols_odd || !h.n_cols_even) {
    return std::nullopt;
  }
  run_params p;
  p.ang_stem = stem;
  p.txt_stem = stem;
  p.first_index = 1;
  p.last_index = 1;
  p.grid_type = *h.grid == ang_grid::hex ? 0 : 1;
  p.x_step = *h.x_step;
  p.y_step = *h.y_step;
  p.n_rows = *h.n_rows;
  p.n_cols_odd = *h.n_cols_odd;
  p.n_cols_even = *h.n_cols_even;
  p.x_scale = 1;
  p.y_scale = 1;
  p.in_radians = 1;
  return p;
}

// Reconstructs one map as tjmap-junctions does with its default options.
bool reconstruct_map(const fs::path& map, const run_params& params, section_result& out,
                     std::string& why) {
  try {
    reconstruct_section(map.string(), 1, params, junction_options{}, 2, out);
  } catch (const std::exception& e) {
    why = e.what();
    return false;
  }
  return true;
}

fs::path shared_real_ang() {
  if (const char* dir = std::getenv("TJMAP_SHARED_REAL_ANG")) return dir;
  return TJMAP_SHARED_REAL_ANG;
}

TEST(real_maps, every_map_of_the_shared_folder_has_sound_drawn_junctions) {
  const fs::path dir = shared_real_ang();
  if (!fs::is_directory(dir)) {
    GTEST_SKIP() << "no real maps at " << dir
                 << " (set TJMAP_SHARED_REAL_ANG to the folder of the shared .ang maps)";
  }
  std::vector<fs::path> maps;
  for (const auto& e : fs::directory_iterator(dir)) {
    if (e.path().extension() == ".ang") maps.push_back(e.path());
  }
  std::sort(maps.begin(), maps.end());
  std::size_t with_junctions = 0;
  for (const fs::path& map : maps) {
    const ang_header h = read_ang_header(map.string());
    const std::optional<run_params> params = params_from_header(h, map.stem().string());
    if (!params) {
      std::printf("%s: no grid in its header, not reconstructed\n", map.filename().c_str());
      continue;
    }
    section_result r;
    std::string why;
    if (!reconstruct_map(map, *params, r, why)) {
      std::printf("%s: not reconstructed: %s\n", map.filename().c_str(), why.c_str());
      continue;
    }
    const check_counts c =
        check_section(r.s, r.s.x.empty() ? 0 : r.s.x[0], r.s.y.empty() ? 0 : r.s.y[0]);
    std::printf(
        "%s: %zu junctions, %zu drawn; of the drawn %.2f%% with two arms within 5 deg, "
        "%.2f%% at the limit of the place's move, %.2f%% of the arms beyond a step from their "
        "cell edges\n",
        map.filename().c_str(), c.junctions, c.drawn, percent(c.close_arms, c.drawn),
        percent(c.at_limit, c.drawn), percent(c.arm_off, c.arms));
    expect_sound(c, map.filename().string());
    if (c.junctions > 0) ++with_junctions;
  }
  if (with_junctions == 0) GTEST_SKIP() << "no map in " << dir << " holds a junction";
}

TEST(real_maps, the_piece_kept_with_the_tests_has_sound_drawn_junctions) {
  const fs::path map =
      fs::path(TJMAP_SOURCE_DIR) / "tests/junctions/real-ang/Out_Of_Order_crop.ang";
  const std::optional<run_params> params =
      params_from_header(read_ang_header(map.string()), "Out_Of_Order_crop");
  ASSERT_TRUE(params);
  section_result r;
  std::string why;
  ASSERT_TRUE(reconstruct_map(map, *params, r, why)) << why;
  const check_counts c = check_section(r.s, r.s.x[0], r.s.y[0]);
  EXPECT_GT(c.junctions, 0u);
  expect_sound(c, "Out_Of_Order_crop.ang");
}

struct series_case {
  const char* name;
  std::vector<std::string> options;
};

void PrintTo(const series_case& c, std::ostream* os) {
  *os << c.name;
}

class generated : public ::testing::TestWithParam<series_case> {};

TEST_P(generated, series_has_sound_drawn_junctions) {
  const tjmap::testing::temp_dir dir;
  std::vector<std::string> args = {
      "--out", dir.path().string(), "--rows", "121",    "--cols", "120",    "--grains",
      "40",    "--sections",        "3",      "--seed", "5",      "--quiet"};
  args.insert(args.end(), GetParam().options.begin(), GetParam().options.end());
  tjmap::testing::run_options o;
  o.args = args;
  const tjmap::testing::tool_result gen =
      tjmap::testing::run_tool(dir.path(), o, TJMAP_SECTIONS_BINARY);
  ASSERT_EQ(gen.exit_status, 0) << gen.err;
  const run_params params = read_run_params((dir.path() / "input.txt").string());
  for (int i = params.first_index; i <= params.last_index; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "_%03d.ang", i);
    const fs::path map = dir.path() / (params.ang_stem + name);
    section_result r;
    std::string why;
    ASSERT_TRUE(reconstruct_map(map, params, r, why)) << why;
    const check_counts c = check_section(r.s, r.s.x[0], r.s.y[0]);
    EXPECT_GT(c.drawn, 20u);
    expect_sound(c, map.filename().string());
  }
}

INSTANTIATE_TEST_SUITE_P(
    series, generated,
    ::testing::Values(series_case{"sqr", {"--grid", "sqr"}}, series_case{"hex", {"--grid", "hex"}},
                      series_case{"sqr_scatter_not_indexed",
                                  {"--grid", "sqr", "--scatter", "2", "--not-indexed", "0.02"}},
                      series_case{"hex_scatter_not_indexed",
                                  {"--grid", "hex", "--scatter", "2", "--not-indexed", "0.02"}}),
    [](const ::testing::TestParamInfo<series_case>& i) { return std::string(i.param.name); });

// T junctions on the grid: A above row 10, B and C below, split at column 12,
// the corner above cell (10, 12) at x 11.5, y 9.5 (cells from 0). The two
// boundaries of A lie nearly in one line, which leaves the place free along
// it: the place stays within a step of the corner instead of sliding along the
// bar, and the angles sum to 360. Variants: the bar bending away beyond a few
// steps on one side, a one-cell step in the bar, a stem that leans.
struct t_case {
  const char* name;
  // Whether cell (j, k) belongs to A (above the bar), else to B (k <= the stem's column) or C.
  bool (*above)(std::int32_t j, std::int32_t k);
  std::int32_t (*stem)(std::int32_t j);
  bool straight;  // the exact T: angles 90, 90, 180
};

void PrintTo(const t_case& c, std::ostream* os) {
  *os << c.name;
}

class t_on_the_grid : public ::testing::TestWithParam<t_case> {};

TEST_P(t_on_the_grid, place_stays_within_a_step_of_the_corner) {
  const t_case& c = GetParam();
  fixture f = make_section(false, 24, 40, [&](std::int32_t j, std::int32_t k) {
    if (c.above(j, k)) return std::optional<orient::euler_triple>(grain_a);
    return std::optional<orient::euler_triple>(k <= c.stem(j) ? grain_b : grain_c);
  });
  reconstruct(f);
  ASSERT_EQ(f.s.junctions.size(), 1u);
  const junction_record& j = f.s.junctions[0];
  const double off = std::hypot(static_cast<double>(j.x) - 19.5, static_cast<double>(j.y) - 9.5);
  EXPECT_LE(off, 1.0 + 1e-4) << "at " << j.x << ", " << j.y;
  EXPECT_EQ(j.flags & flag_at_limit, 0u);
  double sum = 0;
  std::vector<double> angles;
  for (const float d : j.dihedral) {
    sum += static_cast<double>(d);
    angles.push_back(static_cast<double>(d));
  }
  EXPECT_NEAR(sum, 360.0, 1e-3);
  if (c.straight) {
    EXPECT_LT(off, 0.1);
    std::sort(angles.begin(), angles.end());
    EXPECT_NEAR(angles[0], 90.0, 0.5);
    EXPECT_NEAR(angles[1], 90.0, 0.5);
    EXPECT_NEAR(angles[2], 180.0, 0.5);
  }
}

INSTANTIATE_TEST_SUITE_P(
    junctions, t_on_the_grid,
    ::testing::Values(t_case{"straight", [](std::int32_t j, std::int32_t) { return j > 10; },
                             [](std::int32_t) { return 20; }, true},
                      t_case{"bar_bending_up_on_the_left",
                             [](std::int32_t j, std::int32_t k) {
                               return k >= 14 ? j > 10 : j > 10 + (14 - k) * (14 - k) / 12;
                             },
                             [](std::int32_t) { return 20; }, false},
                      t_case{
                          "step_in_the_bar",
                          [](std::int32_t j, std::int32_t k) { return k <= 16 ? j > 11 : j > 10; },
                          [](std::int32_t) { return 20; }, false},
                      t_case{"leaning_stem", [](std::int32_t j, std::int32_t) { return j > 10; },
                             [](std::int32_t j) { return 20 - (10 - j) / 3; }, false}),
    [](const ::testing::TestParamInfo<t_case>& i) { return std::string(i.param.name); });

// Flags for an unsound fit are written by name and keep the junction out of the
// segment file; the others do not.
TEST(unsound_fit, flags_are_named_and_leave_the_junction_out) {
  struct flag_case {
    std::uint32_t flag;
    const char* word;
  };
  for (const flag_case c :
       {flag_case{flag_close_arms, "close_arms"}, flag_case{flag_wide_angle, "wide_angle"},
        flag_case{flag_at_limit, "at_limit"}, flag_case{flag_off_boundary, "off_boundary"}}) {
    junction_record j;
    j.flags = c.flag | flag_quadruple;
    EXPECT_EQ(flag_words(j.flags), std::string("quadruple|") + c.word);
    EXPECT_FALSE(drawn_junction(j)) << c.word;
  }
  junction_record plain;
  plain.flags = flag_quadruple;
  EXPECT_TRUE(drawn_junction(plain));
}

}  // namespace
}  // namespace tjmap::junctions::testing
