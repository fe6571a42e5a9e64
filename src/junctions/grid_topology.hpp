// The cells of a section's grid and the corners between them. A point is a cell
// (a square on SQR, a hexagon on HEX); a corner ("vertex") is where 4 (SQR) or 3
// (HEX) cells meet, and each edge between two neighbouring cells joins two
// corners. Rows and columns are 1-based; cells outside the map are -1.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "junctions/section.hpp"

namespace tjmap::junctions {

struct cell_ref {
  std::int32_t j = 0;  // row
  std::int32_t k = 0;  // column
};

// SQR: the corner at the upper right of cell (j, k), j in 0..n_rows, k in
// 0..n_cols. HEX: type 0, the top corner of cell (j, k); type 1, its upper-right
// corner.
struct vertex_ref {
  std::int32_t j = 0;
  std::int32_t k = 0;
  std::int32_t type = 0;
  bool operator==(const vertex_ref&) const = default;
};

struct point_xy {
  double x = 0;
  double y = 0;
};

class grid_topology {
 public:
  grid_topology(const section_grid& grid, float x0, float y0);

  const section_grid& grid() const { return grid_; }
  std::int64_t points() const { return points_; }

  bool on_map(std::int32_t j, std::int32_t k) const {
    return j >= 1 && j <= grid_.n_rows && k >= 1 && k <= grid_.row_length(j);
  }
  // The point's index in grid order (row by row); -1 off the map.
  std::int64_t index(std::int32_t j, std::int32_t k) const {
    return on_map(j, k) ? row_start(j) + (k - 1) : -1;
  }
  std::int64_t row_start(std::int32_t j) const {
    if (!grid_.hex) return static_cast<std::int64_t>(j - 1) * grid_.n_cols_even;
    const std::int64_t pairs = (j - 1) / 2;
    return pairs * (grid_.n_cols_odd + grid_.n_cols_even) +
           ((j - 1) % 2 == 1 ? grid_.n_cols_odd : 0);
  }
  // The cell's centre on the grid, map units (also for cells off the map).
  point_xy centre(std::int32_t j, std::int32_t k) const {
    const double shift = grid_.hex && j % 2 == 0 ? 0.5 : 0.0;
    return {x0_ + (k - 1 + shift) * static_cast<double>(grid_.x_step),
            y0_ + (j - 1) * static_cast<double>(grid_.y_step)};
  }

  // HEX: the column offset of the next row's upper-right neighbour of a cell in row j.
  static std::int32_t hex_shift(std::int32_t j) { return j % 2 == 0 ? 1 : 0; }

  // Every neighbour of (j, k): SQR left, right, below, above; HEX left, right,
  // the two above and the two below. `count` of them are written (some may be
  // off the map).
  int neighbours(std::int32_t j, std::int32_t k, std::array<cell_ref, 6>& out) const {
    out[0] = {j, k - 1};
    out[1] = {j, k + 1};
    if (!grid_.hex) {
      out[2] = {j - 1, k};
      out[3] = {j + 1, k};
      return 4;
    }
    const std::int32_t e = hex_shift(j);
    out[2] = {j + 1, k - 1 + e};
    out[3] = {j + 1, k + e};
    out[4] = {j - 1, k - 1 + e};
    out[5] = {j - 1, k + e};
    return 6;
  }

  // The grains of (j, k)'s neighbours on the map, and how many of them each holds
  // (point_grain per point in grid order; 0, no grain, is not counted).
  struct neighbour_votes {
    std::int32_t grains[6];
    int votes[6];
    int kinds = 0;
  };
  neighbour_votes grains_around(std::int32_t j, std::int32_t k,
                                const std::vector<std::int32_t>& point_grain) const {
    std::array<cell_ref, 6> around;
    const int m = neighbours(j, k, around);
    neighbour_votes v;
    for (int i = 0; i < m; ++i) {
      const cell_ref c = around[static_cast<std::size_t>(i)];
      const std::int64_t q = index(c.j, c.k);
      if (q < 0) continue;
      const std::int32_t g = point_grain[static_cast<std::size_t>(q)];
      if (g == 0) continue;
      int at = 0;
      while (at < v.kinds && v.grains[at] != g) ++at;
      if (at == v.kinds) {
        v.grains[v.kinds] = g;
        v.votes[v.kinds++] = 0;
      }
      ++v.votes[at];
    }
    return v;
  }

  // Cells around a vertex, counter-clockwise; the edge between cells i and
  // i + 1 (mod count) leaves the vertex towards across(v, i).
  int vertex_cells(const vertex_ref& v, std::array<cell_ref, 4>& out) const;
  vertex_ref across(const vertex_ref& v, int i) const;
  point_xy position(const vertex_ref& v) const;

 private:
  section_grid grid_;
  double x0_, y0_;
  std::int64_t points_ = 0;
};

}  // namespace tjmap::junctions
