#include "junctions/grid_topology.hpp"

namespace tjmap::junctions {

grid_topology::grid_topology(const section_grid& grid, float x0, float y0)
    : grid_(grid), x0_(static_cast<double>(x0)), y0_(static_cast<double>(y0)) {
  for (std::int32_t j = 1; j <= grid.n_rows; ++j) points_ += grid.row_length(j);
}

int grid_topology::vertex_cells(const vertex_ref& v, std::array<cell_ref, 4>& out) const {
  const std::int32_t j = v.j, k = v.k;
  if (!grid_.hex) {
    out = {{{j, k}, {j, k + 1}, {j + 1, k + 1}, {j + 1, k}}};
    return 4;
  }
  const std::int32_t e = hex_shift(j);
  const cell_ref ur{j + 1, k + e};
  if (v.type == 0) {
    out[0] = {j, k};
    out[1] = ur;
    out[2] = {j + 1, k - 1 + e};
  } else {
    out[0] = {j, k};
    out[1] = {j, k + 1};
    out[2] = ur;
  }
  return 3;
}

vertex_ref grid_topology::across(const vertex_ref& v, int i) const {
  const std::int32_t j = v.j, k = v.k;
  if (!grid_.hex) {
    switch (i) {
      case 0:
        return {j - 1, k, 0};
      case 1:
        return {j, k + 1, 0};
      case 2:
        return {j + 1, k, 0};
      default:
        return {j, k - 1, 0};
    }
  }
  const std::int32_t e = hex_shift(j);
  if (v.type == 0) {
    switch (i) {
      case 0:
        return {j, k, 1};  // C and its upper right: C's upper-right corner
      case 1:
        return {j + 1, k - 1 + e, 1};  // upper left and upper right
      default:
        return {j, k - 1, 1};  // upper left and C: the left cell's corner
    }
  }
  switch (i) {
    case 0:
      return {j - 1, k + e, 0};  // C and its right: the top of the lower right
    case 1:
      return {j, k + 1, 0};  // right and upper right: the right cell's top
    default:
      return {j, k, 0};  // upper right and C: C's top
  }
}

point_xy grid_topology::position(const vertex_ref& v) const {
  if (!grid_.hex) {
    const point_xy c = centre(v.j, v.k);
    return {c.x + 0.5 * static_cast<double>(grid_.x_step),
            c.y + 0.5 * static_cast<double>(grid_.y_step)};
  }
  std::array<cell_ref, 4> cells;
  vertex_cells(v, cells);
  point_xy sum;
  for (int i = 0; i < 3; ++i) {
    const point_xy c =
        centre(cells[static_cast<std::size_t>(i)].j, cells[static_cast<std::size_t>(i)].k);
    sum.x += c.x;
    sum.y += c.y;
  }
  return {sum.x / 3, sum.y / 3};
}

}  // namespace tjmap::junctions
