// Tiny hand-made sections for the grain and junction tests: a grid whose cells
// get their orientation (or "not indexed") from a function of row and column.
#pragma once

#include <cmath>
#include <functional>
#include <optional>

#include "junctions/grains.hpp"
#include "junctions/grid_topology.hpp"
#include "junctions/junction_finder.hpp"
#include "junctions/section.hpp"
#include "junctions/section_reader.hpp"
#include "orient/laue.hpp"

namespace tjmap::junctions::testing {

// Factor from degrees to radians; angles stay in degrees up to the conversion in make_section.
inline constexpr float degree = 3.14159265f / 180.0f;

// Bunge angles in degrees; nullopt for a point not indexed.
using cell_orientation =
    std::function<std::optional<orient::euler_triple>(std::int32_t j, std::int32_t k)>;

// The arrays run in parallel: orientations[i] in points belongs to x[i], y[i] and point_causes[i]
// in s. make_section fills both, and reconstruct then works on them in place.
struct fixture {
  section s;
  section_points points;
};

// Rows j and columns k count from 1, and at is called once for each point.
inline fixture make_section(bool hex, std::int32_t rows, std::int32_t cols_even,
                            const cell_orientation& at, float step = 1.0f) {
  fixture f;
  section_grid& g = f.s.grid;
  g.hex = hex;
  g.n_rows = rows;
  g.n_cols_even = cols_even;
  // In a hex grid odd rows hold one point more, so cols_even = 4 gives rows of 5 and 4.
  g.n_cols_odd = hex ? cols_even + 1 : cols_even;
  g.x_step = step;
  // Rows of equilateral triangles lie sqrt(3)/2 of a step apart.
  g.y_step = hex ? step * 0.8660254f : step;
  // Built only once the grid is filled in, since the array sizes and indices come from it.
  const grid_topology t(g, 0, 0);
  const auto n = static_cast<std::size_t>(t.points());
  f.s.x.resize(n);
  f.s.y.resize(n);
  f.s.point_causes.assign(n, point_cause::indexed);
  f.points.orientations.assign(n, orient::quaternion{1, 0, 0, 0});
  for (std::int32_t j = 1; j <= rows; ++j) {
    for (std::int32_t k = 1; k <= g.row_length(j); ++k) {
      const auto i = static_cast<std::size_t>(t.index(j, k));
      const point_xy c = t.centre(j, k);
      f.s.x[i] = static_cast<float>(c.x);
      f.s.y[i] = static_cast<float>(c.y);
      const std::optional<orient::euler_triple> e = at(j, k);
      if (!e) {
        // The point keeps its identity quaternion, so only the cause tells it from one indexed at
        // (0, 0, 0).
        f.s.point_causes[i] = point_cause::angle_marker;
        continue;
      }
      const orient::euler_triple rad{e->phi1 * degree, e->PHI * degree, e->phi2 * degree};
      orient::etoq(rad, f.points.orientations[i]);
    }
  }
  return f;
}

inline void reconstruct(fixture& f, double threshold = 5, std::int64_t min_size = 1,
                        int threads = 1, double arm = 4) {
  reconstruct_grains(f.points, grain_settings{threshold, min_size, threads}, f.s);
  junction_settings j;
  // Arm length is given in steps of the finer spacing: hex with step 1 and arm 4 gives about 3.46.
  j.arm_length = arm * static_cast<double>(std::min(f.s.grid.x_step, f.s.grid.y_step));
  j.threads = threads;
  find_junctions(f.points, j, f.s);
}

// Three distinct, well separated orientations (degrees).
inline const orient::euler_triple grain_a{0, 0, 0};
inline const orient::euler_triple grain_b{30, 20, 10};
inline const orient::euler_triple grain_c{60, 40, 50};
inline const orient::euler_triple grain_d{10, 50, 80};

// The smallest difference of two directions in degrees (0 to 180).
inline double angle_between(double a, double b) {
  // fmod drops whole turns and the next line takes the shorter way round: 350 and 10 give 340,
  // then 20.
  double d = std::fmod(std::fabs(a - b), 360.0);
  return d > 180 ? 360 - d : d;
}
inline double angle_between(float a, double b) {
  return angle_between(static_cast<double>(a), b);
}

}  // namespace tjmap::junctions::testing
