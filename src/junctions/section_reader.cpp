#include "junctions/section_reader.hpp"
#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>
#include <optional>

#include "angheader/ang_header.hpp"
#include "angheader/not_indexed.hpp"
#include "junctions/grid_topology.hpp"
#include "junctions/large_vectors.hpp"
#include "junctions/other_section.hpp"
#include "junctions/parallel_rows.hpp"
#include "mapin/chunked_points.hpp"
#include "mapin/map_points.hpp"
#include "mapkind/map_kind.hpp"
#include "parallel/ordered_work.hpp"
#include "textin/file_counts.hpp"
#include "textin/free_format.hpp"
#include "textin/io_error.hpp"
#include "textin/line_reader.hpp"
#include "textin/offset_file.hpp"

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
  if (grid.n_cols_even > max_cols) {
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

namespace {

// What every point's reading needs of the map.
struct point_rules {
  const not_indexed_rule& rule;
  const phase_symmetry& symmetry;
  bool has_phase;
  bool in_degrees;
};

// The last orientation made: neighbouring points often share their angles.
struct orientation_cache {
  bool valid = false;
  std::int32_t phase = 0;
  float angles[3] = {0, 0, 0};
  orient::quaternion q{1, 0, 0, 0};
};

// One point from its values as written (angles in the map's unit): its cause,
// orientation and phase; false for a phase index that is no whole number or
// names no phase of the header.
bool take_point(const point_rules& r, const float* written, const float* radians, float iq,
                float ci, float phase_value, orientation_cache& last, point_cause& cause,
                orient::quaternion& q, std::int32_t& phase) {
  const point_quality quality{{written[0], written[1], written[2]}, iq, ci, phase_value};
  const not_indexed_cause c = r.rule.classify(quality);
  phase = 0;
  // A negative phase index is a point not indexed, whatever else marks it.
  if (r.has_phase && !(phase_value < 0)) {
    if (!(phase_value >= 0 && phase_value < 2147483520.0f &&
          phase_value == std::floor(phase_value))) {
      return false;
    }
    phase = static_cast<std::int32_t>(phase_value);
    if (!r.symmetry.knows(phase)) return false;
  }
  cause = static_cast<point_cause>(static_cast<int>(c));
  if (c == not_indexed_cause::none) {
    if (!(last.valid && last.phase == phase && last.angles[0] == radians[0] &&
          last.angles[1] == radians[1] && last.angles[2] == radians[2])) {
      last.q =
          r.symmetry.orientation(phase, orient::euler_triple{radians[0], radians[1], radians[2]});
      last.valid = true;
      last.phase = phase;
      std::copy_n(radians, 3, last.angles);
    }
    q = last.q;
  } else {
    q = orient::quaternion{1, 0, 0, 0};
  }
  return true;
}

struct point_chunk {
  std::vector<char> text;
  std::vector<float> x, y;
  std::vector<orient::quaternion> q;
  std::vector<point_cause> cause;
  std::vector<std::int32_t> phase;
  std::vector<float> iq, ci;
  angle_unit_survey angles;
  bool irregular = false;  // stopped early: its points up to the stop are good
};

constexpr std::size_t chunk_bytes = std::size_t{1} << 22;

// The points of the lines that start in chunk c of the data, with the columns
// the reading in order takes.
void parse_chunk(const detail::chunked_data& data, std::int64_t c, const record_layout& layout,
                 const point_rules& rules, point_chunk& out) {
  out.x.clear();
  out.y.clear();
  out.q.clear();
  out.cause.clear();
  out.phase.clear();
  out.iq.clear();
  out.ci.clear();
  out.angles = {};
  orientation_cache last;
  const extra_columns& columns = layout.columns;
  const std::int64_t lines = detail::parse_chunk_lines(
      data, c, layout.values, out.text, [&](const float* v, std::int64_t) {
        out.angles.add(v);
        float radians[3] = {v[0], v[1], v[2]};
        if (rules.in_degrees) {
          orient::euler_triple r{};
          orient::dtorad3(orient::euler_triple{v[0], v[1], v[2]}, r);
          radians[0] = r.phi1;
          radians[1] = r.PHI;
          radians[2] = r.phi2;
        }
        point_cause cause{};
        orient::quaternion q{};
        std::int32_t phase = 0;
        if (!take_point(rules, v, radians, columns.iq >= 0 ? v[columns.iq] : 0,
                        columns.ci >= 0 ? v[columns.ci] : 0,
                        columns.phase >= 0 ? v[columns.phase] : 0, last, cause, q, phase)) {
          return false;
        }
        out.x.push_back(v[3]);
        out.y.push_back(v[4]);
        out.q.push_back(q);
        out.cause.push_back(cause);
        out.phase.push_back(phase);
        if (columns.iq >= 0) out.iq.push_back(v[columns.iq]);
        if (columns.ci >= 0) out.ci.push_back(v[columns.ci]);
        return true;
      });
  out.irregular = lines < 0;
}

// The section's points parsed on several threads; false when the map is to be
// read in order instead (no regular file, a line that is not plain, a phase to
// report, fewer points than the grid needs), which then gives the result or
// the error.
bool read_on_threads(const std::string& ang_name, std::int64_t header_lines,
                     const extra_columns& columns, const point_rules& rules, int threads,
                     section& out, section_points& points) {
  const detail::offset_file file(ang_name);
  const detail::chunked_data data(file, header_lines, chunk_bytes);
  if (!data.valid()) return false;
  const std::int64_t n_chunks = data.chunks();
  const record_layout layout = layout_of(columns);
  const std::size_t n = out.x.size();
  bool complete = false;
  {
    ordered_work<point_chunk> work(
        threads, static_cast<std::size_t>(2 * threads),
        [&](std::int64_t c, point_chunk& chunk) { parse_chunk(data, c, layout, rules, chunk); });
    work.allow(n_chunks);
    std::size_t filled = 0;
    for (std::int64_t c = 0; c < n_chunks && filled < n; ++c) {
      point_chunk* chunk = work.next();
      if (chunk == nullptr) break;
      const std::size_t take = std::min(chunk->x.size(), n - filled);
      std::copy_n(chunk->x.begin(), take, out.x.begin() + static_cast<std::ptrdiff_t>(filled));
      std::copy_n(chunk->y.begin(), take, out.y.begin() + static_cast<std::ptrdiff_t>(filled));
      std::copy_n(chunk->q.begin(), take,
                  points.orientations.begin() + static_cast<std::ptrdiff_t>(filled));
      std::copy_n(chunk->cause.begin(), take,
                  out.point_causes.begin() + static_cast<std::ptrdiff_t>(filled));
      if (!points.phases.empty()) {
        std::copy_n(chunk->phase.begin(), take,
                    points.phases.begin() + static_cast<std::ptrdiff_t>(filled));
      }
      if (!points.iq.empty()) {
        std::copy_n(chunk->iq.begin(), take,
                    points.iq.begin() + static_cast<std::ptrdiff_t>(filled));
      }
      if (!points.ci.empty()) {
        std::copy_n(chunk->ci.begin(), take,
                    points.ci.begin() + static_cast<std::ptrdiff_t>(filled));
      }
      filled += take;
      points.angles.add(chunk->angles);
      // A chunk that stopped early holds good points up to its stop only: the
      // rest is read in order.
      if (chunk->irregular && filled < n) break;
      work.release();
    }
    complete = filled == n;
    work.abandon();
  }
  return complete;
}

// Where a point's x and y put it on the grid: row and column from the origin
// (0-based, as numbers, so that a point far off stays representable) and how
// far from that cell's centre it lies, in steps.
struct grid_place {
  double row = 0, col = 0;
  double off_row = 0, off_col = 0;
};

grid_place place_of(const section_grid& g, double x0, double y0, float x, float y) {
  grid_place p;
  const double v = (static_cast<double>(y) - y0) / static_cast<double>(g.y_step);
  p.row = std::floor(v + 0.5);
  p.off_row = std::fabs(v - p.row);
  // HEX: the even rows (1-based) sit half a step to the right of the odd ones.
  const bool shifted = g.hex && std::isfinite(p.row) && std::fmod(std::fabs(p.row), 2.0) == 1.0;
  const double u =
      (static_cast<double>(x) - x0) / static_cast<double>(g.x_step) - (shifted ? 0.5 : 0.0);
  p.col = std::floor(u + 0.5);
  p.off_col = std::fabs(u - p.col);
  return p;
}

// A point this far from its cell's centre (in steps, either way) is off the grid.
constexpr double largest_offset = 0.25;

// The line of map point `index` (0-based, file order): the map read again in
// order up to it, for a report.
std::int64_t line_of_point(const std::string& ang_name, const run_params& params,
                           std::int64_t header_lines, std::size_t index) {
  map_point_reader in(ang_name, line_reader::open_mode::existing, map_grid_of(params));
  in.skip_header(header_lines);
  map_point point{};
  for (std::size_t i = 0; i <= index; ++i) in.read(point);
  return in.line_number();
}

// The mean gap between the sorted distinct finite values of v; 0 for fewer than two.
float mean_gap(std::vector<float> v) {
  v.erase(std::remove_if(v.begin(), v.end(), [](float a) { return !std::isfinite(a); }), v.end());
  std::sort(v.begin(), v.end());
  v.erase(std::unique(v.begin(), v.end()), v.end());
  if (v.size() < 2) return 0;
  return static_cast<float>((static_cast<double>(v.back()) - static_cast<double>(v.front())) /
                            static_cast<double>(v.size() - 1));
}

// A step as a report suggests it: five significant digits.
std::string step_text(float v) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%.5g", static_cast<double>(v));
  return buffer;
}

// For the report of a point off the grid: the steps the points' own spacing
// gives (the mean gap along the first point's row, and between rows), where
// they differ from the grid's; empty where they agree.
std::string fitting_steps(const section_grid& g, const std::vector<float>& x,
                          const std::vector<float>& y) {
  std::vector<float> row;
  for (std::size_t i = 0; i < x.size(); ++i) {
    if (y[i] == y[0]) row.push_back(x[i]);
  }
  const float x_gap = mean_gap(std::move(row));
  const float y_gap = mean_gap(y);
  const auto differs = [](float gap, float step) {
    return gap > 0 && std::fabs(gap - step) > 1e-3f * gap;
  };
  std::string fit;
  if (differs(x_gap, g.x_step)) fit = "x_step " + step_text(x_gap) + " (line 7)";
  if (differs(y_gap, g.y_step)) {
    fit += (fit.empty() ? "" : " and ") + std::string("y_step ") + step_text(y_gap) + " (line 8)";
  }
  if (fit.empty()) return fit;
  return "; the points lie " + step_text(x_gap) + " apart along a row and " + step_text(y_gap) +
         " between rows: " + fit + " in input.txt would fit them";
}

template <class T>
void permute(std::vector<T>& v, const std::vector<std::int64_t>& from) {
  if (v.empty()) return;
  std::vector<T> placed(v.size());
  for (std::size_t c = 0; c < from.size(); ++c) {
    placed[c] = v[static_cast<std::size_t>(from[c])];
  }
  v.swap(placed);
}

// Puts every point read (in file order) at the cell its x and y give: the row
// from y, the column from x (on HEX the even rows half a step to the right),
// counted from the smallest y and the smallest x of the odd rows. A map in
// order is left as it is. A point more than a quarter step from a cell, or
// outside the grid, and two points on one cell (which leaves another without
// one) are errors naming the point's line.
void place_points(const std::string& ang_name, const run_params& params, std::int64_t header_lines,
                  int threads, section& out, section_points& points) {
  const section_grid& g = out.grid;
  const std::size_t n = out.x.size();
  if (n == 0) return;
  // The origin and the check that every point is at its own cell, in blocks on
  // the threads (a minimum, and the first point out of place, whichever thread
  // finds them).
  constexpr std::size_t block_points = std::size_t{1} << 18;
  const auto blocks = static_cast<std::int64_t>((n + block_points - 1) / block_points);
  const int block_threads = n >= 4 * block_points ? threads : 1;
  const auto block_range = [&](std::int64_t b) {
    const std::size_t begin = static_cast<std::size_t>(b) * block_points;
    return std::make_pair(begin, std::min(n, begin + block_points));
  };
  const double inf = std::numeric_limits<double>::infinity();
  std::vector<double> block_min(static_cast<std::size_t>(blocks), inf);
  for_each_block(block_threads, blocks, [&](std::int64_t b) {
    const auto [begin, end] = block_range(b);
    float m = std::numeric_limits<float>::infinity();
    for (std::size_t i = begin; i < end; ++i) m = std::min(m, out.y[i]);
    block_min[static_cast<std::size_t>(b)] = static_cast<double>(m);
  });
  const double y0 = *std::min_element(block_min.begin(), block_min.end());
  std::fill(block_min.begin(), block_min.end(), inf);
  for_each_block(block_threads, blocks, [&](std::int64_t b) {
    const auto [begin, end] = block_range(b);
    double m = inf;
    for (std::size_t i = begin; i < end; ++i) {
      if (g.hex) {
        const double r =
            std::floor((static_cast<double>(out.y[i]) - y0) / static_cast<double>(g.y_step) + 0.5);
        if (!(std::fmod(r, 2.0) == 0.0)) continue;
      }
      m = std::min(m, static_cast<double>(out.x[i]));
    }
    block_min[static_cast<std::size_t>(b)] = m;
  });
  const double x0 = *std::min_element(block_min.begin(), block_min.end());
  const grid_topology t(g, 0, 0);
  const auto cell_of = [&](std::size_t i) -> std::int64_t {
    const grid_place p = place_of(g, x0, y0, out.x[i], out.y[i]);
    if (!(p.off_row <= largest_offset && p.off_col <= largest_offset)) return -1;
    if (!(p.row >= 0 && p.row < g.n_rows && p.col >= 0 && p.col < g.n_cols_odd)) return -1;
    return t.index(static_cast<std::int32_t>(p.row) + 1, static_cast<std::int32_t>(p.col) + 1);
  };
  std::vector<std::size_t> block_first(static_cast<std::size_t>(blocks), n);
  for_each_block(block_threads, blocks, [&](std::int64_t b) {
    const auto [begin, end] = block_range(b);
    for (std::size_t i = begin; i < end; ++i) {
      if (cell_of(i) != static_cast<std::int64_t>(i)) {
        block_first[static_cast<std::size_t>(b)] = i;
        return;
      }
    }
  });
  const std::size_t first_out_of_place = *std::min_element(block_first.begin(), block_first.end());
  if (first_out_of_place == n) return;

  const auto where = [&](std::size_t i) {
    return "map point " + std::to_string(i + 1) + " at x " + float_text(out.x[i]) + ", y " +
           float_text(out.y[i]);
  };
  const auto cell_text = [&](std::int64_t c) {
    std::int32_t j = 1;
    while (j < g.n_rows && t.row_start(j + 1) <= c) ++j;
    return "row " + std::to_string(j) + ", column " + std::to_string(c - t.row_start(j) + 1);
  };
  std::vector<std::int64_t> from(n, -1);
  for (std::size_t i = first_out_of_place; i-- > 0;) from[i] = static_cast<std::int64_t>(i);
  for (std::size_t i = first_out_of_place; i < n; ++i) {
    const std::int64_t c = cell_of(i);
    if (c < 0) {
      const grid_place p = place_of(g, x0, y0, out.x[i], out.y[i]);
      const std::string grid_text =
          "input.txt's grid (x_step " + float_text(g.x_step) + ", y_step " + float_text(g.y_step) +
          ", n_rows " + std::to_string(g.n_rows) + " x n_cols_even " +
          std::to_string(g.n_cols_even) + ", from x " + float_text(static_cast<float>(x0)) +
          ", y " + float_text(static_cast<float>(y0)) + ")";
      const bool between = !(p.off_row <= largest_offset && p.off_col <= largest_offset);
      throw io_error(ang_name, line_of_point(ang_name, params, header_lines, i),
                     where(i) + (between ? " lies between the cells of " : " lies outside ") +
                         grid_text +
                         ": tjmap-junctions puts each point at the cell its x and y give" +
                         fitting_steps(g, out.x, out.y));
    }
    const auto cell = static_cast<std::size_t>(c);
    if (from[cell] >= 0) {
      // The first cell no point of the map falls on.
      std::vector<bool> taken(n, false);
      for (std::size_t k = 0; k < n; ++k) {
        const std::int64_t ck = cell_of(k);
        if (ck >= 0) taken[static_cast<std::size_t>(ck)] = true;
      }
      const auto empty =
          static_cast<std::int64_t>(std::find(taken.begin(), taken.end(), false) - taken.begin());
      const auto other = static_cast<std::size_t>(from[cell]);
      std::string what =
          where(i) + " falls on " + cell_text(c) + ", as " + where(other) + " (line " +
          std::to_string(line_of_point(ang_name, params, header_lines, other)) + ") does";
      if (empty < static_cast<std::int64_t>(n)) what += ": no point falls on " + cell_text(empty);
      throw io_error(ang_name, line_of_point(ang_name, params, header_lines, i), what);
    }
    from[cell] = static_cast<std::int64_t>(i);
  }
  permute(out.x, from);
  permute(out.y, from);
  permute(out.point_causes, from);
  permute(points.orientations, from);
  permute(points.phases, from);
  permute(points.iq, from);
  permute(points.ci, from);
}
}  // namespace

not_indexed_rule take_header(const ang_header& header, bool radians,
                             const junction_options& options, section& out,
                             section_points& points) {
  points.symmetry = phase_symmetry(header);
  points.map_header = header;
  out.phase_names.clear();
  for (const ang_phase& p : header.phases) out.phase_names.emplace_back(p.number, p.material_name);
  if (header.phases.size() == 1 && header.phases[0].number != 0) {
    out.phase_names.emplace_back(0, header.phases[0].material_name);
  }
  return make_not_indexed_rule(
      header, radians, static_cast<float>(options.min_ci),
      options.min_iq ? std::optional<float>(static_cast<float>(*options.min_iq)) : std::nullopt);
}

void read_section(const std::string& ang_name, const run_params& params,
                  const junction_options& options, int threads, section& out,
                  section_points& points) {
  out.map_name = ang_name;
  out.grid = section_grid_of(params);
  const section_grid& grid = out.grid;
  const bool radians = params.in_radians != 0;

  std::int64_t total = 0;
  for (std::int32_t j = 1; j <= grid.n_rows; ++j) total += grid.row_length(j);
  const auto n = static_cast<std::size_t>(total);
  points.phases.clear();
  points.iq.clear();
  points.ci.clear();
  points.header.clear();

  if (mapformat::is_other_map_format(ang_name)) {
    read_other_section(ang_name, options, threads, out, points);
    return;
  }
  const ang_header header = read_ang_header(ang_name);
  const not_indexed_rule rule = take_header(header, radians, options, out, points);
  {
    line_reader lines(ang_name, line_reader::open_mode::existing);
    std::string_view line;
    for (std::int64_t i = 0; i < header.header_lines && lines.next_line(line); ++i) {
      points.header.emplace_back(line);
    }
  }
  const bool has_phase = header.phase_column >= 0;
  make_present(threads, {reserve_large(out.x, n), reserve_large(out.y, n),
                         reserve_large(out.point_causes, n), reserve_large(points.orientations, n),
                         has_phase ? reserve_large(points.phases, n) : memory_range{},
                         header.iq_column >= 0 ? reserve_large(points.iq, n) : memory_range{},
                         header.ci_column >= 0 ? reserve_large(points.ci, n) : memory_range{}});
  out.x.resize(n);
  out.y.resize(n);
  out.point_causes.assign(n, point_cause::indexed);
  points.orientations.assign(n, orient::quaternion{1, 0, 0, 0});
  if (has_phase) points.phases.assign(n, 0);
  if (header.iq_column >= 0) points.iq.assign(n, 0);
  if (header.ci_column >= 0) points.ci.assign(n, 0);
  const point_rules rules{rule, points.symmetry, has_phase, !radians};
  const extra_columns columns{header.iq_column, header.ci_column, header.phase_column};
  points.x0 = 0;
  points.y0 = 0;
  points.angles = {};
  if (threads > 1 && total >= 65536 &&
      read_on_threads(ang_name, header.header_lines, columns, rules, threads, out, points)) {
    place_points(ang_name, params, header.header_lines, threads, out, points);
    points.x0 = out.x[0];
    points.y0 = out.y[0];
    return;
  }

  // In order, through tjmap's point reader: every form the file may take, and the
  // report of what is wrong with it. The reader's grid is n_cols_even points a row
  // and one more after each odd HEX row: the file's layout of every point.
  const map_grid reading = map_grid_of(params);
  map_point_reader in(ang_name, line_reader::open_mode::existing, reading);
  in.skip_header(header.header_lines);
  in.set_extra_columns(columns);
  map_record r{};
  orientation_cache last;
  points.angles = {};
  for (std::size_t i = 0; i < n; ++i) {
    in.read(r);
    out.x[i] = r.point.x;
    out.y[i] = r.point.y;
    const float written[3] = {r.written.phi1, r.written.PHI, r.written.phi2};
    points.angles.add(written);
    const float angles[3] = {r.point.angles.phi1, r.point.angles.PHI, r.point.angles.phi2};
    std::int32_t phase = 0;
    if (!take_point(rules, written, angles, r.iq, r.ci, r.phase, last, out.point_causes[i],
                    points.orientations[i], phase)) {
      if (!(r.phase >= 0 && r.phase == std::floor(r.phase) && r.phase < 2147483520.0f)) {
        throw io_error(ang_name, in.line_number(),
                       "the phase index of map point " + std::to_string(i + 1) + " is " +
                           float_text(r.phase) + ", not a whole number");
      }
      throw io_error(ang_name, in.line_number(),
                     "map point " + std::to_string(i + 1) + " has phase index " +
                         float_text(r.phase) + ", which names no phase of the header (" +
                         (points.symmetry.has_phases() ? "phases " + points.symmetry.phase_list()
                                                       : std::string("none")) +
                         ")");
    }
    if (has_phase) points.phases[i] = phase;
    if (!points.iq.empty()) points.iq[i] = r.iq;
    if (!points.ci.empty()) points.ci[i] = r.ci;
  }
  place_points(ang_name, params, header.header_lines, threads, out, points);
  points.x0 = out.x[0];
  points.y0 = out.y[0];
}

}  // namespace tjmap::junctions
