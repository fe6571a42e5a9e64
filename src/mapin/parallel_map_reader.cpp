#include "mapin/parallel_map_reader.hpp"

#include <memory>
#include <system_error>

#include "mapin/chunked_points.hpp"
#include "mapin/map_fill.hpp"
#include "mapin/map_points.hpp"
#include "parallel/ordered_work.hpp"

namespace tjmap::detail {

namespace {

constexpr int point_values = 5;  // phi1, PHI, phi2, x, y

}  // namespace

std::optional<map_status> read_map_on_threads(const std::string& ang_name,
                                              std::int64_t ang_header_lines, const map_grid& grid,
                                              map_table& map, grain_table& grains,
                                              const map_rows_done& rows_done, int threads,
                                              std::size_t chunk_bytes, std::int32_t& rows_reported,
                                              std::int64_t* lines) {
  rows_reported = 0;
  if (lines != nullptr) *lines = -1;
  if (grid.n_rows < 1 || grid.n_cols < 1 || grid.n_cols > map.cols() || grid.n_rows > map.rows()) {
    return std::nullopt;
  }
  // Anything but a regular file (a FIFO above all) is opened once, by the reading in order.
  if (!is_regular_file(ang_name)) return std::nullopt;
  const offset_file file(ang_name);
  const chunked_data data(file, ang_header_lines, chunk_bytes);
  if (!data.valid()) return std::nullopt;
  const bool in_degrees = grid.unit == angle_unit::degrees;
  const std::int64_t n_chunks = data.chunks();
  const int n = threads < 1 ? 1 : threads;
  const std::size_t window = static_cast<std::size_t>(n) + static_cast<std::size_t>(n) / 2 + 1;
  std::unique_ptr<ordered_work<point_chunk<map_point>>> work;
  try {
    work = std::make_unique<ordered_work<point_chunk<map_point>>>(
        n, window, [&data, in_degrees](std::int64_t c, point_chunk<map_point>& out) {
          parse_chunk(data, c, point_values, out, [in_degrees](const float* v, map_point& point) {
            const orient::euler_triple as_read{v[0], v[1], v[2]};
            if (in_degrees) {
              orient::dtorad3(as_read, point.angles);
            } else {
              point.angles = as_read;
            }
            point.x = v[3];
            point.y = v[4];
          });
        });
  } catch (const std::system_error&) {
    return std::nullopt;  // no thread to be had
  }
  work->allow(n_chunks);
  const map_rows_done counted_rows = [&](std::int32_t rows, std::int32_t n_grains) {
    if (rows_done) rows_done(rows, n_grains);
    rows_reported = rows;
  };
  chunk_points<map_point> points(*work, n_chunks);
  try {
    const map_status status = fill_map(points, grid, map, grains, counted_rows);
    if (status == map_status::done && lines != nullptr) {
      // The file's lines from its chunks, so that it is not read again to count them.
      try {
        if (const auto data_lines = points.all_lines()) *lines = ang_header_lines + *data_lines;
      } catch (...) {
        // A chunk that failed after the last point: counted as usual.
      }
    }
    work->stop();
    // At the grain limit the reading in order gives the result.
    if (status == map_status::done) return status;
  } catch (const chunks_exhausted&) {
    work->stop();
  }
  return std::nullopt;
}

}  // namespace tjmap::detail
