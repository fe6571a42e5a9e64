#include "junctions/section_reader.hpp"

#include <cmath>

#include <charconv>
#include <optional>

#include "angheader/ang_header.hpp"
#include "angheader/not_indexed.hpp"
#include "mapin/map_points.hpp"
#include "textin/file_counts.hpp"
#include "textin/io_error.hpp"
#include "textin/line_reader.hpp"

namespace tjmap::junctions {

namespace {

std::string float_text(float v) {
  char buffer[32];
  const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, v);
  return ec == std::errc() ? std::string(buffer, end) : std::string("?");
}

}  // namespace

section_grid section_grid_of(const run_params& params) {
  if (const char* message = failed_check_message(params)) throw io_error("input.txt", 0, message);
  section_grid grid;
  grid.hex = params.grid_type == 0;
  grid.n_rows = params.n_rows;
  grid.n_cols_even = params.n_cols_even;
  grid.n_cols_odd = grid.hex ? params.n_cols_even + 1 : params.n_cols_even;
  grid.x_step = params.x_step;
  grid.y_step = params.y_step;
  if (grid.n_rows < 1 || grid.n_cols_even < 1) {
    throw io_error("input.txt", 0,
                   "n_rows " + std::to_string(grid.n_rows) + " x n_cols_even " +
                       std::to_string(grid.n_cols_even) +
                       ": tjmap-junctions needs at least one row and one column");
  }
  if (grid.n_cols_even > max_cols || grid.n_cols_odd > max_cols) {
    throw io_error("input.txt", 0,
                   "n_cols_even " + std::to_string(grid.n_cols_even) + " exceeds the " +
                       std::to_string(max_cols) + " columns a map may hold");
  }
  if (!(grid.x_step > 0) || !std::isfinite(grid.x_step) || !(grid.y_step > 0) ||
      !std::isfinite(grid.y_step)) {
    throw io_error("input.txt", 0,
                   "tjmap-junctions needs positive x_step and y_step (lines 7 and 8): the "
                   "grid's spacing in map units");
  }
  return grid;
}

void read_section(const std::string& ang_name, const run_params& params,
                  const junction_options& options, section& out, section_points& points) {
  out.map_name = ang_name;
  out.grid = section_grid_of(params);
  const section_grid& grid = out.grid;
  const bool radians = params.in_radians != 0;

  std::int64_t total = 0;
  for (std::int32_t j = 1; j <= grid.n_rows; ++j) total += grid.row_length(j);
  const auto n = static_cast<std::size_t>(total);
  out.x.resize(n);
  out.y.resize(n);
  out.point_causes.assign(n, point_cause::indexed);
  points.orientations.assign(n, orient::quaternion{1, 0, 0, 0});
  points.phases.clear();
  points.header.clear();

  const ang_header header = read_ang_header(ang_name);
  points.symmetry = phase_symmetry(header);
  const not_indexed_rule rule = make_not_indexed_rule(
      header, radians, static_cast<float>(options.min_ci),
      options.min_iq ? std::optional<float>(static_cast<float>(*options.min_iq)) : std::nullopt);
  {
    line_reader lines(ang_name, line_reader::open_mode::existing);
    std::string_view line;
    for (std::int64_t i = 0; i < header.header_lines && lines.next_line(line); ++i) {
      points.header.emplace_back(line);
    }
  }
  const bool has_phase = header.phase_column >= 0;
  if (has_phase) points.phases.assign(n, 0);
  // The reader's own grid: n_cols_even points a row and one more after each odd
  // HEX row, which is the file's layout of every point.
  const map_grid reading = map_grid_of(params);
  map_point_reader in(ang_name, line_reader::open_mode::existing, reading);
  in.skip_header(header.header_lines);
  in.set_extra_columns({header.iq_column, header.ci_column, header.phase_column});
  map_record r{};
  for (std::size_t i = 0; i < n; ++i) {
    in.read(r);
    out.x[i] = r.point.x;
    out.y[i] = r.point.y;
    const point_quality quality{
        {r.written.phi1, r.written.PHI, r.written.phi2}, r.iq, r.ci, r.phase};
    const not_indexed_cause cause = rule.classify(quality);
    std::int32_t phase = 0;
    if (has_phase && cause != not_indexed_cause::negative_phase) {
      if (!(r.phase >= 0 && r.phase < 2147483520.0f && r.phase == std::floor(r.phase))) {
        throw io_error(ang_name, in.line_number(),
                       "the phase index of map point " + std::to_string(i + 1) + " is " +
                           float_text(r.phase) + ", not a whole number");
      }
      phase = static_cast<std::int32_t>(r.phase);
      if (!points.symmetry.knows(phase)) {
        throw io_error(ang_name, in.line_number(),
                       "map point " + std::to_string(i + 1) + " has phase index " +
                           std::to_string(phase) + ", which names no phase of the header (" +
                           (points.symmetry.has_phases() ? "phases " + points.symmetry.phase_list()
                                                         : std::string("none")) +
                           ")");
      }
      points.phases[i] = phase;
    }
    if (cause != not_indexed_cause::none) {
      out.point_causes[i] = static_cast<point_cause>(static_cast<int>(cause));
    } else {
      points.orientations[i] = points.symmetry.orientation(phase, r.point.angles);
    }
  }
  points.x0 = out.x.empty() ? 0 : out.x[0];
  points.y0 = out.y.empty() ? 0 : out.y[0];
}

}  // namespace tjmap::junctions
