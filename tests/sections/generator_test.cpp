// tjmap_sections: its answers checked against the seeds by brute force, on small series of
// both grids, with and without drift, scatter, points not indexed and two phases.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "orient/orient.hpp"
#include "support/temp_dir.hpp"
#include "support/tool_run.hpp"
#include "truth.hpp"

namespace tjmap::testing {
namespace {

constexpr double pi = 3.14159265358979323846;

// One run of the tool: `name` becomes the last part of the test's name, so it must be unique and
// made of letters, digits and underscores, and `args` follows the arguments that SetUp puts first.
struct generator_case {
  const char* name;
  std::vector<std::string> args;
};

// GoogleTest finds this overload by argument lookup, so it must stay in the namespace of
// generator_case; a failing case is then printed by its name.
void PrintTo(const generator_case& c, std::ostream* os) {
  *os << c.name;
}

// Runs the tool once per test into a directory of the test's own and reads back what it wrote.
// sections_, maps_ and headers_ run parallel: index k in each is the same section. seeds_ is
// indexed by cell number less one, since cells count from 1.
class generator_test : public ::testing::TestWithParam<generator_case> {
 protected:
  void SetUp() override {
    std::vector<std::string> args = {"--out", dir_.path().string(), "--quiet"};
    args.insert(args.end(), GetParam().args.begin(), GetParam().args.end());
    const tool_result r = run_program(dir_.path(), TJMAP_SECTIONS_BINARY, args);
    ASSERT_EQ(r.exit_status, 0) << r.err;
    seeds_ = read_seeds(dir_ / "scan.seeds");
    // The sections are numbered from 1 and the loop ends at the first missing truth file. The
    // fixed "scan_00" prefix holds for one-digit numbers, so a series of ten or more would need
    // another way to build the name.
    for (int index = 1;; ++index) {
      const std::string name = "scan_00" + std::to_string(index);
      if (!dir_.exists(name + ".truth")) break;
      sections_.push_back(read_truth(dir_ / (name + ".truth")));
      // read_map fills the new header before the next emplace_back, so it does not matter that
      // headers_ may move its elements later.
      maps_.push_back(read_map(dir_ / (name + ".ang"), &headers_.emplace_back()));
    }
    // No case passes --sections, so three is what the tool writes by default. A failed assertion
    // here makes GoogleTest skip the test body, which may therefore index sections_[0] and
    // sections_[1] freely.
    ASSERT_EQ(sections_.size(), 3u);
  }

  bool has(const std::string& flag) const {
    const auto& a = GetParam().args;
    return std::find(a.begin(), a.end(), flag) != a.end();
  }
  // The argument after `flag`, or an empty string when the flag is absent or comes last. std::stod
  // throws on an empty string, so numeric callers ask has() first.
  std::string value(const std::string& flag) const {
    const auto& a = GetParam().args;
    auto it = std::find(a.begin(), a.end(), flag);
    return it == a.end() || it + 1 == a.end() ? "" : *(it + 1);
  }

  // Squared distance from seed `cell` (1-based) to the map point (x, y) of section t.
  double d2(const truth_section& t, int cell, double x, double y) const {
    const seed_record& s = seeds_[static_cast<std::size_t>(cell - 1)];
    // Seeds are in box coordinates and map points are not: adding the section's drift takes a
    // point into the box. dz is the same for all points of a section, so a seed far above or below
    // it is handicapped by a constant.
    const double dx = s.x - (x + t.drift_x), dy = s.y - (y + t.drift_y), dz = s.z - t.z;
    return dx * dx + dy * dy + dz * dz;
  }
  // The nearest seed by brute force, and the second nearest distance.
  int nearest(const truth_section& t, double x, double y, double* best_out = nullptr,
              double* second_out = nullptr) const {
    // Distances here are squared, as d2 gives them. With the strict comparison the lower cell
    // number wins a tie, and the equal distance then goes to `second`, so a point on a boundary
    // has best equal to second.
    double best = std::numeric_limits<double>::infinity(), second = best;
    int best_cell = 0;
    for (int c = 1; c <= static_cast<int>(seeds_.size()); ++c) {
      const double d = d2(t, c, x, y);
      if (d < best) {
        second = best;
        best = d;
        best_cell = c;
      } else if (d < second) {
        second = d;
      }
    }
    if (best_out) *best_out = best;
    if (second_out) *second_out = second;
    return best_cell;
  }

  temp_dir dir_;
  std::vector<seed_record> seeds_;
  std::vector<truth_section> sections_;
  std::vector<std::vector<map_point>> maps_;
  std::vector<std::vector<std::string>> headers_;
};

// Walks the map and the truth's point list together in row order with one running index p, which
// is right only if both have the length that the row lengths add up to; hence the asserts on size
// before the loop.
TEST_P(generator_test, points_lie_on_the_grid_in_their_nearest_seeds_cell) {
  const bool degrees = value("--units") == "deg";
  const double to_rad = degrees ? pi / 180.0 : 1.0;
  for (std::size_t k = 0; k < sections_.size(); ++k) {
    const truth_section& t = sections_[k];
    const std::vector<map_point>& map = maps_[k];
    ASSERT_EQ(map.size(), t.points.size());
    long long expected = 0;
    for (int r = 0; r < t.rows; ++r) expected += t.row_length(r);
    ASSERT_EQ(static_cast<long long>(map.size()), expected);
    // A hex grid's rows alternate in length, the first row being the longer by one point; a square
    // grid's rows are all equal.
    EXPECT_EQ(t.cols_odd, t.hex ? t.cols_even + 1 : t.cols_even);
    std::size_t p = 0;
    long long missing = 0;
    double square_sum = 0.0;
    long long scattered = 0;
    for (int r = 0; r < t.rows; ++r) {
      for (int c = 0; c < t.row_length(r); ++c, ++p) {
        const map_point& m = map[p];
        // Odd rows, counted from 0, are shifted half a step on a hex grid: with a step of 0.25 row
        // 1 starts at x = 0.125. The tolerance of 6e-6 just covers rounding to five decimals,
        // which is off by up to 5e-6.
        const double x = (t.hex && r % 2 == 1 ? c + 0.5 : c) * t.x_step;
        ASSERT_NEAR(m[3], x, 6e-6) << "row " << r << " point " << c;
        ASSERT_NEAR(m[4], r * t.y_step, 6e-6) << "row " << r;
        // The sign marks a point not indexed and the magnitude is still its cell, so position,
        // cell and phase are checked for those points too.
        const int cell = std::abs(t.points[p]);
        ASSERT_EQ(nearest(t, m[3], m[4]), cell) << "section " << t.index << " point " << p;
        const seed_record& s = seeds_[static_cast<std::size_t>(cell - 1)];
        EXPECT_EQ(static_cast<int>(m[7]), s.phase);
        ASSERT_TRUE(t.cells.count(cell));
        if (t.points[p] < 0) {
          ++missing;
          // A point not indexed has a confidence of -1 and its orientation is not compared, so it
          // stays out of the scatter sum. The `continue` still advances p, which is stepped in the
          // loop header.
          EXPECT_EQ(m[6], -1.0);
          continue;
        }
        EXPECT_GE(m[6], 0.1);
        // The angle between the point's orientation and its cell's, no symmetry.
        orient::euler_triple e{static_cast<float>(m[0] * to_rad), static_cast<float>(m[1] * to_rad),
                               static_cast<float>(m[2] * to_rad)};
        orient::euler_triple f{static_cast<float>(s.euler[0] * pi / 180.0),
                               static_cast<float>(s.euler[1] * pi / 180.0),
                               static_cast<float>(s.euler[2] * pi / 180.0)};
        orient::orientation_matrix ga, gb, gbt, d;
        orient::etog(e, ga);
        orient::etog(f, gb);
        orient::trans(gb, gbt);
        // The product of one matrix with the other's transpose is the rotation between them, and
        // its trace is 1 + 2 cos(angle): 2 degrees gives about 2.99878.
        orient::mtom(ga, gbt, d);
        const double trace = static_cast<double>(d(1, 1)) + static_cast<double>(d(2, 2)) +
                             static_cast<double>(d(3, 3));
        // Single precision can push the trace slightly above 3, where acos would return NaN; the
        // clamp turns that into an angle of 0.
        const double angle = std::acos(std::clamp((trace - 1.0) / 2.0, -1.0, 1.0));
        square_sum += angle * angle;
        ++scattered;
      }
    }
    const double n = static_cast<double>(map.size());
    const double f = has("--not-indexed") ? std::stod(value("--not-indexed")) : 0.0;
    // The number of points not indexed is taken as binomial, with five standard deviations
    // allowed. For 1600 points and a fraction of 0.05, 80 are expected, sd is 8.72 and the
    // tolerance 44.1. Without the flag sd is 0, and the remaining 0.5 demands a count of exactly
    // 0.
    const double sd = std::sqrt(n * f * (1.0 - f));
    EXPECT_NEAR(static_cast<double>(missing), n * f, 5.0 * sd + 0.5);
    const double scatter = has("--scatter") ? std::stod(value("--scatter")) * pi / 180.0 : 0.0;
    // --scatter is compared with the root mean square of the whole misorientation angle, not with
    // a spread per axis.
    const double rms = std::sqrt(square_sum / static_cast<double>(scattered));
    if (scatter == 0.0) {
      EXPECT_LT(rms, 1e-3);  // the five decimals of the file, in single precision
    } else {
      EXPECT_NEAR(rms, scatter, 0.1 * scatter);
    }
  }
}

TEST_P(generator_test, header_describes_the_grid_and_columns) {
  const truth_section& t = sections_[0];
  // The first header line that begins with `start`, since rfind from position 0 can match nowhere
  // else. The whole line is returned, so the comparisons below also fix what follows the keyword.
  // With two phases the symmetry line checked is the first one.
  auto line = [&](const std::string& start) {
    for (const std::string& h : headers_[0]) {
      if (h.rfind(start, 0) == 0) return h;
    }
    return std::string("(none)");
  };
  EXPECT_EQ(line("# GRID:"), t.hex ? "# GRID: HexGrid" : "# GRID: SqrGrid");
  EXPECT_EQ(line("# NCOLS_ODD:"), "# NCOLS_ODD: " + std::to_string(t.cols_odd));
  EXPECT_EQ(line("# NCOLS_EVEN:"), "# NCOLS_EVEN: " + std::to_string(t.cols_even));
  EXPECT_EQ(line("# NROWS:"), "# NROWS: " + std::to_string(t.rows));
  EXPECT_EQ(line("# COLUMN_COUNT:"), "# COLUMN_COUNT: 10");
  EXPECT_EQ(line("# COLUMN_HEADERS:"),
            "# COLUMN_HEADERS: phi1, PHI, phi2, x, y, IQ, CI, Phase index, SEM, Fit");
  EXPECT_EQ(line("# Phase 2"), has("--phases") ? "# Phase 2" : "(none)");
  EXPECT_EQ(line("# Symmetry"), "# Symmetry              43");
}

// Checks both directions: each listed junction is a point equally far from its three seeds with no
// seed nearer, and the vertices found independently from the seeds are the same set of triples.
TEST_P(generator_test, junctions_are_exactly_the_vertices_of_each_section) {
  for (const truth_section& t : sections_) {
    // On a hex grid the longer rows set the width; the shifted rows end half a step short of it.
    const double x_max = t.hex ? (t.cols_odd - 1) * t.x_step : (t.cols_even - 1) * t.x_step;
    const double y_max = (t.rows - 1) * t.y_step;
    std::set<std::array<int, 3>> listed;
    for (const truth_junction& j : t.junctions) {
      const double da = d2(t, j.cells[0], j.x, j.y);
      // The tolerance is relative to the squared distance, with a floor of 1e-9 for junctions
      // close to their seeds.
      const double tol = 1e-9 * std::max(1.0, da);
      EXPECT_NEAR(d2(t, j.cells[1], j.x, j.y), da, tol) << "junction " << j.id;
      EXPECT_NEAR(d2(t, j.cells[2], j.x, j.y), da, tol) << "junction " << j.id;
      double best = 0;
      nearest(t, j.x, j.y, &best);
      EXPECT_GE(best, da - tol) << "a seed nearer than junction " << j.id << "'s own";
      // Ascending cell numbers give each triple a single form, which lets it serve as a key in the
      // sets here and in the match between sections.
      EXPECT_LT(j.cells[0], j.cells[1]);
      EXPECT_LT(j.cells[1], j.cells[2]);
      const double edge = std::min({j.x, x_max - j.x, j.y, y_max - j.y});
      EXPECT_NEAR(j.edge_distance, edge, 1e-9);
      // Whether a vertex within 1e-6 of the edge counts as inside would hang on rounding, so both
      // sets leave such vertices out.
      if (j.edge_distance > 1e-6) listed.insert(j.cells);
    }
    // Every vertex inside the map, by brute force over the triples of the section's cells.
    std::vector<int> cells;
    // t.cells is a std::map, so the numbers come out ascending and the nested loops build triples
    // in the same order as j.cells.
    for (const auto& [c, info] : t.cells) cells.push_back(c);
    std::set<std::array<int, 3>> found;
    for (std::size_t a = 0; a < cells.size(); ++a) {
      const seed_record& sa = seeds_[static_cast<std::size_t>(cells[a] - 1)];
      for (std::size_t b = a + 1; b < cells.size(); ++b) {
        const seed_record& sb = seeds_[static_cast<std::size_t>(cells[b] - 1)];
        for (std::size_t c = b + 1; c < cells.size(); ++c) {
          const seed_record& sc = seeds_[static_cast<std::size_t>(cells[c] - 1)];
          // Equal power: 2 p.(sb - sa) = |sb|^2 - |sa|^2 + wb - wa, and the same for sc.
          auto w = [&](const seed_record& s) { return (t.z - s.z) * (t.z - s.z); };
          const double a1 = 2 * (sb.x - sa.x), b1 = 2 * (sb.y - sa.y);
          const double c1 = sb.x * sb.x + sb.y * sb.y + w(sb) - sa.x * sa.x - sa.y * sa.y - w(sa);
          const double a2 = 2 * (sc.x - sa.x), b2 = 2 * (sc.y - sa.y);
          const double c2 = sc.x * sc.x + sc.y * sc.y + w(sc) - sa.x * sa.x - sa.y * sa.y - w(sa);
          const double det = a1 * b2 - a2 * b1;
          // Seeds whose projections lie on one line have parallel bisectors, which meet in no
          // single point.
          if (std::fabs(det) < 1e-12) continue;
          // Cramer's rule gives the point in the box, and taking off the drift gives map
          // coordinates. Seeds projected to (0,0), (2,0) and (0,2) with equal weights give a1 = 4,
          // b1 = 0, c1 = 4, a2 = 0, b2 = 4, c2 = 4, det = 16, hence the point (1, 1).
          const double x = (c1 * b2 - c2 * b1) / det - t.drift_x;
          const double y = (a1 * c2 - a2 * c1) / det - t.drift_y;
          if (std::min({x, x_max - x, y, y_max - y}) <= 1e-6) continue;
          double best = 0;
          nearest(t, x, y, &best);
          // The point is a real vertex only if no other seed is nearer. The relative slack of 1e-9
          // is needed because rounding can make one of the triple's own seeds appear a trifle
          // nearer than cells[a].
          if (best < d2(t, cells[a], x, y) * (1 - 1e-9)) continue;
          found.insert({cells[a], cells[b], cells[c]});
        }
      }
    }
    EXPECT_EQ(found, listed) << "section " << t.index;
    // Keeps the comparison above from passing on two empty or nearly empty sets.
    EXPECT_GT(found.size(), 10u);
  }
}

// Arm k is the boundary between cells k and k + 1, counted modulo 3. The test ties the arm
// directions to the dihedral angles, then steps along each arm to see that it really separates
// those two cells.
TEST_P(generator_test, arms_run_along_the_boundary_of_their_two_cells) {
  for (const truth_section& t : sections_) {
    for (const truth_junction& j : t.junctions) {
      double sum = 0, true_sum = 0;
      for (std::size_t k = 0; k < 3; ++k) {
        sum += j.dihedral[k];
        true_sum += j.true_dihedral[k];
        // The cell k lies between arms k - 1 and k, whose angle is its dihedral angle.
        double between = std::fabs(j.direction[(k + 2) % 3] - j.direction[k]);
        // Directions wrap at 360: arms at 330 and 90 degrees differ by 240, and the angle between
        // them is 120.
        between = std::min(between, 360.0 - between);
        EXPECT_NEAR(between, j.dihedral[k], 1e-7) << "junction " << j.id;
        if (j.arm_length[k] < 0.2 * t.x_step) continue;
        // A little way along the arm, its two cells are nearest, equally, and the third not.
        const double h = 0.1 * std::min(t.x_step, j.arm_length[k]);
        const double x = j.x + h * std::cos(j.direction[k] * pi / 180.0);
        const double y = j.y + h * std::sin(j.direction[k] * pi / 180.0);
        double best = 0, second = 0;
        const int cell = nearest(t, x, y, &best, &second);
        const int a = j.cells[k], b = j.cells[(k + 1) % 3], c = j.cells[(k + 2) % 3];
        // On the boundary itself rounding decides which of the two comes out nearest, so either is
        // accepted.
        EXPECT_TRUE(cell == a || cell == b) << "junction " << j.id << " arm " << k;
        EXPECT_NEAR(d2(t, a, x, y), d2(t, b, x, y), 1e-8 * best);
        EXPECT_GT(d2(t, c, x, y), best);
      }
      EXPECT_NEAR(sum, 360.0, 1e-7);
      EXPECT_NEAR(true_sum, 360.0, 1e-7);
      EXPECT_NEAR(j.line[0] * j.line[0] + j.line[1] * j.line[1] + j.line[2] * j.line[2], 1.0,
                  1e-12);
      // With unit length and a z component that is not negative, the line has one sense, towards
      // higher z, which the matching test relies on.
      EXPECT_GE(j.line[2], 0.0);
    }
  }
}

TEST_P(generator_test, matches_follow_the_junction_lines) {
  const double spacing = sections_[1].z - sections_[0].z;
  EXPECT_GT(spacing, 0.0);
  long long matched = 0;
  for (std::size_t k = 0; k < sections_.size(); ++k) {
    const truth_section& t = sections_[k];
    // Junctions of the next section by their three cells: the same triple in both sections means
    // the same junction line. For the last section this stays empty, so each of its junctions must
    // have next_id 0.
    std::map<std::array<int, 3>, const truth_junction*> next;
    if (k + 1 < sections_.size()) {
      for (const truth_junction& j : sections_[k + 1].junctions) next[j.cells] = &j;
    }
    for (const truth_junction& j : t.junctions) {
      auto it = next.find(j.cells);
      if (it == next.end()) {
        EXPECT_EQ(j.next_id, 0) << "junction " << j.id;
        continue;
      }
      const truth_section& u = sections_[k + 1];
      const truth_junction& n = *it->second;
      ASSERT_EQ(j.next_id, n.id);
      EXPECT_NEAR(j.shift_x, n.x - j.x, 1e-9);
      EXPECT_NEAR(j.shift_y, n.y - j.y, 1e-9);
      // The same point in the box, followed down the junction line.
      const double move = (u.z - t.z) / j.line[2];
      EXPECT_NEAR(n.x + u.drift_x, j.x + t.drift_x + move * j.line[0], 1e-6 * (1 + move));
      EXPECT_NEAR(n.y + u.drift_y, j.y + t.drift_y + move * j.line[1], 1e-6 * (1 + move));
      EXPECT_NEAR(u.z - t.z, spacing, 1e-9);
      ++matched;
    }
  }
  EXPECT_GT(matched, 10);
}

TEST_P(generator_test, touching_cells_differ_in_orientation) {
  orient::symop_table table{};
  std::int32_t n = 0;
  orient::get_symop(3, table, n);
  long long pairs = 0;
  for (const truth_section& t : sections_) {
    std::set<std::pair<int, int>> touching;
    // Where each row starts in t.points, as running sums because hex rows differ in length: rows
    // of 4, 3 and 4 points start at 0, 4 and 7.
    std::vector<std::size_t> start(static_cast<std::size_t>(t.rows) + 1, 0);
    for (int r = 0; r < t.rows; ++r) {
      start[static_cast<std::size_t>(r) + 1] =
          start[static_cast<std::size_t>(r)] + static_cast<std::size_t>(t.row_length(r));
    }
    auto cell = [&](int r, int c) {
      return std::abs(t.points[start[static_cast<std::size_t>(r)] + static_cast<std::size_t>(c)]);
    };
    for (int r = 0; r + 1 < t.rows; ++r) {
      for (int c = 0; c + 1 < t.row_length(r); ++c) {
        // Neighbours are the point to the right and the one with the same column below, or 0 where
        // the row below is too short. The last row and column are reached as neighbours of others.
        for (int other : {cell(r, c + 1), c < t.row_length(r + 1) ? cell(r + 1, c) : 0}) {
          if (other != 0 && other != cell(r, c)) {
            // Ordering the pair lets the set hold it once, whichever side it was met from.
            touching.insert({std::min(other, cell(r, c)), std::max(other, cell(r, c))});
          }
        }
      }
    }
    for (const auto& [a, b] : touching) {
      auto euler = [&](int c) {
        const seed_record& s = seeds_[static_cast<std::size_t>(c - 1)];
        return orient::euler_triple{static_cast<float>(s.euler[0] * pi / 180.0),
                                    static_cast<float>(s.euler[1] * pi / 180.0),
                                    static_cast<float>(s.euler[2] * pi / 180.0)};
      };
      orient::orientation_matrix dg;
      orient::vector3 axis;
      float angle = 0;
      orient::disg(table, n, euler(a), euler(b), dg, axis, angle);
      // The angle is in radians, so the limit is about 0.2616. It is taken with the symmetry
      // operators in `table`, unlike the scatter angle of the first test.
      EXPECT_GE(static_cast<double>(angle), 14.99 * pi / 180.0) << "cells " << a << ", " << b;
      ++pairs;
    }
  }
  EXPECT_GT(pairs, 20);
}

// SetUp adds --out and --quiet, and the tests read the remaining settings back from these lists
// through has() and value(), so a new case needs no change in the tests.
const generator_case cases[] = {
    {"sqr", {"--rows", "40", "--cols", "44", "--grains", "25", "--seed", "3"}},
    {"hex", {"--rows", "41", "--cols", "40", "--grid", "hex", "--grains", "25", "--seed", "4"}},
    {"sqr_drift_two_phases",
     {"--rows", "40", "--cols", "40", "--grains", "30", "--drift", "2", "--phases", "2",
      "--spacing", "3.5", "--seed", "5"}},
    {"hex_scatter_not_indexed_degrees",
     {"--rows",    "41", "--cols",        "40",   "--grid",  "hex", "--grains", "20",
      "--scatter", "2",  "--not-indexed", "0.05", "--units", "deg", "--step",   "0.25",
      "--drift",   "1",  "--seed",        "6"}},
};

INSTANTIATE_TEST_SUITE_P(cases, generator_test, ::testing::ValuesIn(cases),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

// The same arguments give the same bytes; another seed another microstructure.
TEST(generator, is_deterministic_from_its_seed) {
  temp_dir dir;
  auto run = [&](const std::string& out, const std::string& seed) {
    const tool_result r =
        run_program(dir.path(), TJMAP_SECTIONS_BINARY,
                    {"--out", out, "--rows", "30", "--cols", "30", "--grains", "12", "--scatter",
                     "1", "--not-indexed", "0.1", "--seed", seed, "--quiet"});
    // A failed assertion in a lambda leaves the lambda alone; the comparisons below would still
    // run.
    ASSERT_EQ(r.exit_status, 0) << r.err;
    EXPECT_EQ(r.out, "");
  };
  run("a", "7");
  run("b", "7");
  run("c", "8");
  // Runs a and b differ in --out, so equal bytes also mean that none of these files records the
  // output directory.
  for (const char* name : {"input.txt", "scan.seeds", "scan_001.ang", "scan_001.truth",
                           "scan_002.ang", "scan_003.truth"}) {
    EXPECT_EQ(dir.read(std::string("a/") + name), dir.read(std::string("b/") + name)) << name;
  }
  EXPECT_NE(dir.read("a/scan_001.ang"), dir.read("c/scan_001.ang"));
  EXPECT_NE(dir.read("a/scan_002.truth"), dir.read("c/scan_002.truth"));
}

TEST(generator, refuses_bad_arguments) {
  temp_dir dir;
  // One fault in each list: no --rows, an unknown grid, a fraction of 1, sections numbered 998 to
  // 1000 and so past three digits, and an unknown flag.
  const std::vector<std::vector<std::string>> bad = {
      {"--out", "x", "--cols", "10"},
      {"--out", "x", "--rows", "10", "--cols", "10", "--grid", "tri"},
      {"--out", "x", "--rows", "10", "--cols", "10", "--not-indexed", "1"},
      {"--out", "x", "--rows", "10", "--cols", "10", "--first", "998", "--sections", "3"},
      {"--out", "x", "--rows", "10", "--cols", "10", "--bogus", "1"},
  };
  for (const auto& args : bad) {
    const tool_result r = run_program(dir.path(), TJMAP_SECTIONS_BINARY, args);
    EXPECT_EQ(r.exit_status, 2) << args.back();
    EXPECT_NE(r.err.find("tjmap_sections: "), std::string::npos) << r.err;
  }
  // The refusal has to come before the output directory is made.
  EXPECT_FALSE(dir.exists("x"));
}

}  // namespace
}  // namespace tjmap::testing
