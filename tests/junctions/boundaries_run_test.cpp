// Boundary character end to end: tjmap-junctions on a real nickel map, its
// Sigma 3 boundaries against an independent count from its grain table, and
// the tables' columns and the options that add to them.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "support/temp_dir.hpp"
#include "support/tool_run.hpp"

namespace tjmap::testing {
namespace {

namespace fs = std::filesystem;
constexpr double pi = 3.14159265358979323846;

const fs::path real_map = fs::path(TJMAP_SHARED_REAL_ANG) / "Out_Of_Order.ang";

std::vector<std::vector<std::string>> csv_rows(const std::string& text) {
  std::vector<std::vector<std::string>> rows;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    std::vector<std::string> cells;
    std::size_t at = 0;
    while (true) {
      const std::size_t comma = line.find(',', at);
      cells.push_back(line.substr(at, comma == std::string::npos ? std::string::npos : comma - at));
      if (comma == std::string::npos) break;
      at = comma + 1;
    }
    rows.push_back(std::move(cells));
  }
  return rows;
}

using matrix = std::array<std::array<double, 3>, 3>;

matrix multiply(const matrix& a, const matrix& b) {
  matrix c{};
  for (std::size_t i = 0; i < 3; ++i) {
    for (std::size_t j = 0; j < 3; ++j) {
      for (std::size_t k = 0; k < 3; ++k) c[i][j] += a[i][k] * b[k][j];
    }
  }
  return c;
}

matrix transpose(const matrix& a) {
  matrix t{};
  for (std::size_t i = 0; i < 3; ++i) {
    for (std::size_t j = 0; j < 3; ++j) t[i][j] = a[j][i];
  }
  return t;
}

// Bunge angles in degrees: the matrix whose rows are the crystal axes.
matrix bunge(double p1, double P, double p2) {
  const double c1 = std::cos(p1 * pi / 180), s1 = std::sin(p1 * pi / 180);
  const double c = std::cos(P * pi / 180), s = std::sin(P * pi / 180);
  const double c2 = std::cos(p2 * pi / 180), s2 = std::sin(p2 * pi / 180);
  return {{{c1 * c2 - s1 * s2 * c, s1 * c2 + c1 * s2 * c, s2 * s},
           {-c1 * s2 - s1 * c2 * c, -s1 * s2 + c1 * c2 * c, c2 * s},
           {s1 * s, -c1 * s, c}}};
}

// The 24 proper rotations of the cube: signed permutation matrices of determinant 1.
std::vector<matrix> cube_rotations() {
  std::vector<matrix> out;
  const int perms[6][3] = {{0, 1, 2}, {0, 2, 1}, {1, 0, 2}, {1, 2, 0}, {2, 0, 1}, {2, 1, 0}};
  for (const auto& p : perms) {
    for (int signs = 0; signs < 8; ++signs) {
      matrix m{};
      for (std::size_t r = 0; r < 3; ++r)
        m[r][static_cast<std::size_t>(p[r])] = (signs >> r) & 1 ? -1 : 1;
      const double det = m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) -
                         m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) +
                         m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
      if (det > 0) out.push_back(m);
    }
  }
  return out;
}

double rotation_angle(const matrix& m) {
  const double c = (m[0][0] + m[1][1] + m[2][2] - 1) / 2;
  return std::acos(std::max(-1.0, std::min(1.0, c))) * 180 / pi;
}

TEST(real_map, sigma3_boundaries_agree_with_an_independent_count_from_the_grains) {
  if (!fs::exists(real_map)) GTEST_SKIP() << real_map << " is not on this machine";
  const temp_dir dir;
  fs::copy_file(real_map, dir / "ooo_001.ang");
  dir.write("input.txt", "ooo\n0\nooo\n1\n1\n1\n0.25\n0.25\n201\n189\n189\n100\n100\n4\n4\n1\n");
  run_options o;
  o.args = {"--merge-twins", "--kam"};
  const tool_result run = run_tool(dir.path(), o, TJMAP_JUNCTIONS_BINARY);
  ASSERT_EQ(run.exit_status, 0) << run.err;

  const auto grains = csv_rows(read_file(dir / "junctions" / "grains_001.csv"));
  const auto boundaries = csv_rows(read_file(dir / "junctions" / "boundaries_001.csv"));
  ASSERT_GT(grains.size(), 100u);
  ASSERT_EQ(grains[0].back(), "parent_ecd");
  const std::vector<std::string> head = {
      "id",     "grain_1", "grain_2", "phase_1", "phase_2", "length",    "edges",     "angle",
      "axis_1", "axis_2",  "axis_3",  "sigma",   "twin",    "low_angle", "staircase", "csl"};
  ASSERT_EQ(boundaries[0], head);

  // Sigma 3 by Brandon's criterion from the grains' mean orientations and
  // neighbours, by matrices: the least angle of S_i M S_j R^T over the cube's
  // rotations, R the 60-degree rotation about [111].
  const std::vector<matrix> cube = cube_rotations();
  ASSERT_EQ(cube.size(), 24u);
  const double c = 0.5, s = std::sqrt(3.0) / 2 / std::sqrt(3.0);  // cos t; sin t times 1/sqrt 3
  const double k = 1 - c;  // Rodrigues: I cos t + (1 - cos t) n n^T + sin t [n]x
  const double n = 1 / std::sqrt(3.0);
  const matrix r3 = {{{c + k * n * n, k * n * n - s, k * n * n + s},
                      {k * n * n + s, c + k * n * n, k * n * n - s},
                      {k * n * n - s, k * n * n + s, c + k * n * n}}};
  std::map<int, matrix> g;
  std::set<std::pair<int, int>> pairs;
  const auto column = [&](const std::string& name) {
    const auto at = std::find(grains[0].begin(), grains[0].end(), name);
    EXPECT_NE(at, grains[0].end()) << name;
    return static_cast<std::size_t>(at - grains[0].begin());
  };
  const std::size_t phi1 = column("phi1"), PHI = column("PHI"), phi2 = column("phi2"),
                    neighbours = column("neighbours");
  for (std::size_t i = 1; i < grains.size(); ++i) {
    const auto& row = grains[i];
    const int id = std::stoi(row[0]);
    g[id] = bunge(std::stod(row[phi1]), std::stod(row[PHI]), std::stod(row[phi2]));
    std::istringstream nb(row[neighbours]);
    int other = 0;
    while (nb >> other) pairs.insert({std::min(id, other), std::max(id, other)});
  }
  std::set<std::pair<int, int>> sigma3, listed, listed_sigma3;
  for (const auto& [a, b] : pairs) {
    const matrix m = multiply(g[b], transpose(g[a]));
    double least = 180;
    for (const matrix& si : cube) {
      const matrix left = multiply(si, m);
      for (const matrix& sj : cube) {
        least = std::min(least, rotation_angle(multiply(multiply(left, sj), transpose(r3))));
      }
    }
    if (least <= 15 / std::sqrt(3.0)) sigma3.insert({a, b});
  }
  for (std::size_t i = 1; i < boundaries.size(); ++i) {
    const std::pair<int, int> p{std::stoi(boundaries[i][1]), std::stoi(boundaries[i][2])};
    listed.insert(p);
    if (boundaries[i][11] == "3") {
      listed_sigma3.insert(p);
      EXPECT_EQ(boundaries[i][12], "{111}");
    }
  }
  // Every boundary is a pair of neighbours; the Sigma 3 ones are the same pairs.
  for (const auto& p : listed) EXPECT_TRUE(pairs.count(p)) << p.first << "-" << p.second;
  std::set<std::pair<int, int>> independent;
  for (const auto& p : sigma3) {
    if (listed.count(p)) independent.insert(p);
  }
  EXPECT_EQ(listed_sigma3, independent);
  EXPECT_GT(independent.size(), 80u);  // a twinned nickel map: about a sixth of the pairs

  // The summary counts what the table holds.
  const auto summary = csv_rows(read_file(dir / "junctions" / "boundary_summary.csv"));
  ASSERT_EQ(summary.size(), 3u);
  EXPECT_EQ(summary[1][0], "1");
  EXPECT_EQ(summary[2][0], "all");
  EXPECT_EQ(std::stoul(summary[1][1]), boundaries.size() - 1);
  EXPECT_EQ(std::stoul(summary[1][7]), listed_sigma3.size());
  // The angle distribution holds every boundary (one m-3m phase) in 63 bins up to
  // 62.8 degrees, its random distribution summing to 1.
  const auto histogram = csv_rows(read_file(dir / "junctions" / "misorientation.csv"));
  ASSERT_EQ(histogram.size(), 64u);
  std::size_t counted = 0;
  double random = 0;
  for (std::size_t i = 1; i < histogram.size(); ++i) {
    EXPECT_EQ(histogram[i][0], "m-3m");
    counted += std::stoul(histogram[i][3]);
    random += std::stod(histogram[i][7]);
  }
  EXPECT_EQ(counted, boundaries.size() - 1);
  EXPECT_NEAR(random, 1, 1e-4);
  // One KAM per point.
  const std::string kam = read_file(dir / "junctions" / "kam_001.txt");
  EXPECT_EQ(static_cast<std::size_t>(std::count(kam.begin(), kam.end(), '\n')), 189u * 201u);
}

}  // namespace
}  // namespace tjmap::testing
