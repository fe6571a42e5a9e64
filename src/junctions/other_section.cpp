/*
 * Fills a section and its point tables from a map opened through mapformat, for a square grid
 * whose size and steps the caller has already put in out.grid. One thread reads the points in file
 * order, checks each against its grid cell and classifies it, parking its raw angles in the
 * quaternion slots. A second pass, threaded for larger maps, replaces those angles with
 * orientations, so it relies on the causes and phases of the first. A grid or position mismatch
 * throws io_error and leaves the tables partly filled.
 */
#include "junctions/other_section.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <memory>
#include <optional>

#include "angheader/not_indexed.hpp"
#include "junctions/large_vectors.hpp"
#include "junctions/parallel_rows.hpp"
#include "mapformat/ang_writer.hpp"
#include "mapformat/map_reader.hpp"
#include "textin/io_error.hpp"

namespace tjmap::junctions {

namespace {

// Without a precision, to_chars gives the shortest text that reads back as the same float, so a
// step of 0.1f prints as 0.1 and not 0.100000001.
std::string float_text(float v) {
  char buffer[32];
  const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, v);
  return ec == std::errc() ? std::string(buffer, end) : std::string("?");
}

// A point this far from its cell's centre (in steps, either way) is off the grid.
constexpr double largest_offset = 0.25;

}  // namespace

void read_other_section(const std::string& name, const junction_options& options, int threads,
                        section& out, section_points& points) {
  const section_grid& grid = out.grid;
  const std::unique_ptr<mapformat::map_reader> in = mapformat::open_map(name);
  const mapformat::map_header& h = in->header();
  // Both counts must match exactly, because the loop below derives a point's row and column from
  // its index alone.
  if (grid.hex || h.n_cols != grid.n_cols_even || h.n_rows != grid.n_rows) {
    throw io_error(name, 0,
                   "the map is a SQR grid of " + std::to_string(h.n_rows) + " rows x " +
                       std::to_string(h.n_cols) + " columns; input.txt says " +
                       (grid.hex ? "HEX" : "SQR") + " with n_rows " + std::to_string(grid.n_rows) +
                       " x n_cols_even " + std::to_string(grid.n_cols_even) +
                       " (set grid_type 1 and these)");
  }
  const ang_header header = mapformat::as_ang_header(h, name);
  points.header = mapformat::ang_header_lines(h, name);
  // The readers give radians whatever input.txt's in_radians says (it sets the
  // unit of the grain maps written): nothing for the check of in_radians
  // against the angles to look at.
  points.angles = {};
  const not_indexed_rule rule = take_header(header, true, options, out, points);
  const auto n = static_cast<std::size_t>(h.points());
  out.x.resize(n);
  out.y.resize(n);
  out.point_causes.assign(n, point_cause::indexed);
  points.orientations.assign(n, orient::quaternion{1, 0, 0, 0});
  points.phases.assign(n, 0);
  // IQ and CI are sized only when the map has them; the writes in the loop repeat these
  // conditions.
  if (h.has_iq) points.iq.assign(n, 0);
  if (h.has_ci) points.ci.assign(n, 0);

  mapformat::map_block b;
  // i counts across the whole map, while k restarts with each block read.
  std::size_t i = 0;
  double x0 = 0, y0 = 0;
  while (const std::size_t count = in->read(b, std::size_t{1} << 16)) {
    for (std::size_t k = 0; k < count; ++k, ++i) {
      if (i == 0) {
        x0 = static_cast<double>(b.x[0]);
        y0 = static_cast<double>(b.y[0]);
      }
      // Row by row from the first point: each point within a quarter step of
      // its cell.
      const std::size_t row_index = i / static_cast<std::size_t>(h.n_cols);
      const auto row = static_cast<double>(row_index);
      const auto col = static_cast<double>(i - row_index * static_cast<std::size_t>(h.n_cols));
      // Offset from the cell in steps: with x0 10 and x_step 0.5, x 11.6 in column 3 gives 3.2 - 3
      // = 0.2 and passes; 11.65 gives 0.3 and is refused.
      const double u = (static_cast<double>(b.x[k]) - x0) / static_cast<double>(grid.x_step) - col;
      const double v = (static_cast<double>(b.y[k]) - y0) / static_cast<double>(grid.y_step) - row;
      // Negating the whole test also refuses NaN coordinates, which fail every comparison.
      if (!(std::fabs(u) <= largest_offset && std::fabs(v) <= largest_offset)) {
        throw io_error(name, 0,
                       "map point " + std::to_string(i + 1) + " at x " + float_text(b.x[k]) +
                           ", y " + float_text(b.y[k]) + " is not at row " +
                           std::to_string(static_cast<std::int64_t>(row) + 1) + ", column " +
                           std::to_string(static_cast<std::int64_t>(col) + 1) +
                           " of input.txt's grid (x_step " + float_text(grid.x_step) + ", y_step " +
                           float_text(grid.y_step) +
                           " from the first point): "
                           "the points of these maps come row by row");
      }
      out.x[i] = b.x[k];
      out.y[i] = b.y[k];
      const point_quality quality{
          {b.phi1[k], b.PHI[k], b.phi2[k]}, b.iq[k], b.ci[k], static_cast<float>(b.phase[k])};
      // The rule sees the phase as read, before a negative one is stored as 0 below.
      const not_indexed_cause c = rule.classify(quality);
      // The cast needs both enums to number their causes alike.
      out.point_causes[i] = static_cast<point_cause>(static_cast<int>(c));
      points.phases[i] = b.phase[k] < 0 ? 0 : b.phase[k];
      if (h.has_iq) points.iq[i] = b.iq[k];
      if (h.has_ci) points.ci[i] = b.ci[k];
      // The angles wait in the orientation's place for the threads below.
      points.orientations[i] = orient::quaternion{b.phi1[k], b.PHI[k], b.phi2[k], 0};
    }
  }
  // The orientations, in blocks on the threads (neighbours often share their
  // angles: each block keeps its last).
  constexpr std::size_t block_points = std::size_t{1} << 16;
  // Rounded up so that a short last block counts: 300000 points make 5 blocks, the last of 37856.
  const auto blocks = static_cast<std::int64_t>((n + block_points - 1) / block_points);
  // Each block writes only its own slots and keeps its own last angles, so the blocks need no
  // lock.
  for_each_block(n >= 4 * block_points ? threads : 1, blocks, [&](std::int64_t block) {
    const std::size_t begin = static_cast<std::size_t>(block) * block_points;
    const std::size_t end = std::min(n, begin + block_points);
    // Until a first conversion, valid keeps angles of 0 in phase 0 from matching the initial
    // values.
    bool valid = false;
    std::int32_t last_phase = 0;
    orient::quaternion last_angles{0, 0, 0, 0};
    orient::quaternion last_q{1, 0, 0, 0};
    for (std::size_t p = begin; p < end; ++p) {
      const orient::quaternion a = points.orientations[p];
      if (out.point_causes[p] != point_cause::indexed) {
        points.orientations[p] = orient::quaternion{1, 0, 0, 0};
        continue;
      }
      // The phase is compared too, since the conversion depends on it as well as on the angles.
      if (!(valid && last_phase == points.phases[p] && a.w == last_angles.w &&
            a.x == last_angles.x && a.y == last_angles.y)) {
        last_q = points.symmetry.orientation(points.phases[p], orient::euler_triple{a.w, a.x, a.y});
        last_angles = a;
        last_phase = points.phases[p];
        valid = true;
      }
      points.orientations[p] = last_q;
    }
  });
  points.x0 = n > 0 ? out.x[0] : 0;
  points.y0 = n > 0 ? out.y[0] : 0;
}

}  // namespace tjmap::junctions
