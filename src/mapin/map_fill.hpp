// The one walk that fills the map from its points, whichever way they are read.
#pragma once

#include <cstdint>

#include "mapin/grain_table.hpp"
#include "mapin/map_points.hpp"
#include "mapin/map_table.hpp"
#include "mapin/orientation_map.hpp"
#include "params/run_params.hpp"

namespace tjmap::detail {

// The first point seeds grain 1 and cell (1,1); then rows 1..n_rows, columns
// 1..n_cols are filled in file order, every completed row reported.
template <class Source>
map_status fill_map(Source& in, const map_grid& grid, map_table& map, grain_table& grains,
                    const map_rows_done& rows_done) {
  basic_point_sequence<map_point, Source> points(in);
  const map_point& seed = points.first();
  grains.start_grain_table(seed.angles);
  map.at(1, 1) = {1.0f, seed.x, seed.y};

  map_point point{};
  for (std::int32_t j = 1; j <= grid.n_rows; ++j) {
    map_cell* cells = &map.at(j, 1);
    for (std::int32_t k = 1; k <= grid.n_cols; ++k) {
      points.next(point);
      const std::int32_t g = grains.find_or_add_grain(point.angles);
      if (g == 0) return map_status::too_many_grains;
      cells[k - 1] = {static_cast<float>(g), point.x, point.y};
    }
    if (rows_done) rows_done(j, grains.n_grains());
    points.end_row(j, grid);
  }
  return map_status::done;
}

}  // namespace tjmap::detail
