#include "mapin/orientation_map.hpp"

#include <new>

#include "mapin/map_fill.hpp"
#include "mapin/map_points.hpp"
#include "mapin/parallel_map_reader.hpp"

namespace tjmap {

map_status read_orientation_map(const std::string& ang_name, std::int64_t ang_header_lines,
                                const map_grid& grid, map_table& map, grain_table& grains,
                                const map_rows_done& rows_done, line_reader::open_mode mode) {
  map_point_reader in(ang_name, mode, grid);
  in.skip_header(ang_header_lines);
  return detail::fill_map(in, grid, map, grains, rows_done);
}

map_status read_orientation_map(const std::string& ang_name, std::int64_t ang_header_lines,
                                const map_grid& grid, map_table& map, grain_table& grains,
                                const map_rows_done& rows_done, const map_read_options& options) {
  const std::int64_t points = static_cast<std::int64_t>(grid.n_rows) * grid.n_cols;
  if (options.lines != nullptr) *options.lines = -1;
  if (options.threads < 2 || points < options.min_points) {
    return read_orientation_map(ang_name, ang_header_lines, grid, map, grains, rows_done,
                                options.mode);
  }
  std::int32_t rows_reported = 0;
  try {
    if (const auto status = detail::read_map_on_threads(
            ang_name, ang_header_lines, grid, map, grains, rows_done, options.threads,
            options.chunk_bytes, rows_reported, options.lines)) {
      return *status;
    }
  } catch (const std::bad_alloc&) {
    // No memory for the threads' chunks: their memory is free again, and the map
    // is read in order, as on one CPU, which reports a failure of its own.
  }
  // Read again in order: the rows reported are not reported again.
  if (options.before_reread) options.before_reread();
  const map_rows_done later_rows = [&](std::int32_t rows, std::int32_t n_grains) {
    if (rows > rows_reported && rows_done) rows_done(rows, n_grains);
  };
  return read_orientation_map(ang_name, ang_header_lines, grid, map, grains, later_rows,
                              options.mode);
}

}  // namespace tjmap
