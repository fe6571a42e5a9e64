/*
 * Turns the numbers of a map file into points and words the error when a read falls short. Both
 * read overloads draw on the same free-format reader and advance the same count of points, so they
 * share one position in the file, and fail uses that count to name the row and column where the
 * data ended. Until set_extra_columns is called, the wider read takes five numbers and gives 0 for
 * the extra columns.
 */
#include "mapin/map_points.hpp"

#include "textin/file_counts.hpp"
#include "textin/io_error.hpp"

namespace tjmap {

namespace {

constexpr int point_values = 5;  // phi1, PHI, phi2, x, y

std::string count_of(std::int64_t n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

// Points a row of the file holds: n_cols, and one more after every odd row on a
// HEX grid.
std::int64_t points_in_row(const map_grid& grid, std::int32_t j) {
  // A negative n_cols counts as 0, since the column loop of the fill then reads nothing; the point
  // dropped after a row is read even so.
  const std::int64_t stored = grid.n_cols > 0 ? grid.n_cols : 0;
  return stored + (grid.drops_point_after_row(j) ? 1 : 0);
}

// "map point P of T (row j, column k)" for the P-th point of the file (1-based),
// and what input.txt asks for.
std::string where_in_map(const map_grid& grid, std::int64_t p) {
  const bool hex = grid.grid == grid_kind::hex;
  std::int64_t total = 0;
  for (std::int32_t j = 1; j <= grid.n_rows; ++j) total += points_in_row(grid, j);
  std::string text = "map point " + std::to_string(p) + " of " + std::to_string(total);
  std::int64_t before = 0;
  for (std::int32_t j = 1; j <= grid.n_rows; ++j) {
    const std::int64_t in_row = points_in_row(grid, j);
    // With n_cols 3 on a HEX grid, row 1 holds 4 points and row 2 holds 3: point 4 is row 1,
    // column 4 (the extra one), and point 5 is row 2, column 1. A point beyond the total gets no
    // row or column.
    if (p <= before + in_row) {
      const std::int64_t k = p - before;
      text += " (row " + std::to_string(j) + ", column " + std::to_string(k);
      if (k > grid.n_cols) text += ", the extra point of an odd HEX row";
      text += ")";
      break;
    }
    before += in_row;
  }
  text += "; input.txt asks for " + count_of(total, "point", "points") + ": n_rows " +
          std::to_string(grid.n_rows) + " x n_cols_even " + std::to_string(grid.n_cols);
  if (hex) text += ", and one more in each odd row (n_cols_odd, HEX grid)";
  return text;
}

}  // namespace

// values_ reads through file_, so file_ must stay declared before it in the class: members are
// built in that order.
map_point_reader::map_point_reader(const std::string& name, line_reader::open_mode mode,
                                   const map_grid& grid)
    : name_(name),
      file_(name, mode),
      values_(file_, dialect::data),
      grid_(grid),
      in_degrees_(grid.unit == angle_unit::degrees) {}

void map_point_reader::skip_header(std::int64_t header_lines) {
  header_lines_ = header_lines;
  tjmap::skip_header(values_, name_, header_lines);
}

void map_point_reader::read(map_point& point) {
  float v[point_values];
  const read_result result = values_.read_reals(v, point_values);
  // fail always throws, so an incomplete point is neither counted nor stored in `point`.
  if (!result.ok()) fail(result, point_values);
  ++points_read_;
  const orient::euler_triple as_read{v[0], v[1], v[2]};
  if (in_degrees_) {
    orient::dtorad3(as_read, point.angles);
  } else {
    point.angles = as_read;
  }
  point.x = v[3];
  point.y = v[4];
}

// Columns 0 to 4 are the angles, x and y, so only 5 to 63 are usable. With iq 5, ci 6 and phase
// 70, phase becomes -1 and values is 7, the last column used plus one.
record_layout layout_of(const extra_columns& columns) {
  const auto usable = [](int column) {
    return column >= point_values && column < record_layout::max_record_values ? column : -1;
  };
  record_layout layout;
  layout.columns = {usable(columns.iq), usable(columns.ci), usable(columns.phase)};
  for (const int column : {layout.columns.iq, layout.columns.ci, layout.columns.phase}) {
    if (column + 1 > layout.values) layout.values = column + 1;
  }
  return layout;
}

// `v` must hold layout.values numbers and the layout must come from layout_of: the column indexes
// are not checked here.
void make_record(const float* v, const record_layout& layout, bool in_degrees, map_record& record) {
  record.written = orient::euler_triple{v[0], v[1], v[2]};
  if (in_degrees) {
    orient::dtorad3(record.written, record.point.angles);
  } else {
    record.point.angles = record.written;
  }
  record.point.x = v[3];
  record.point.y = v[4];
  const extra_columns& extra = layout.columns;
  record.iq = extra.iq >= 0 ? v[extra.iq] : 0.0f;
  record.ci = extra.ci >= 0 ? v[extra.ci] : 0.0f;
  record.phase = extra.phase >= 0 ? v[extra.phase] : 0.0f;
}

void map_point_reader::set_extra_columns(const extra_columns& columns) {
  layout_ = layout_of(columns);
  // The buffer's size is also the number of values each wider read asks for, so it must follow
  // layout_.
  record_values_.assign(static_cast<std::size_t>(layout_.values), 0.0f);
}

void map_point_reader::read(map_record& record) {
  float* const v = record_values_.data();
  const int n = static_cast<int>(record_values_.size());
  const read_result result = values_.read_reals(v, n);
  if (!result.ok()) fail(result, n);
  ++points_read_;
  make_record(v, layout_, in_degrees_, record);
}

void map_point_reader::fail(const read_result& result, int values) const {
  if (result.status == read_status::end_of_file) {
    if (points_read_ == 0 && result.values_read == 0) {
      const std::int64_t lines = file_.line_number();
      // An empty file is tested first, because without header lines header_lines_ is 0 as well and
      // would match the next case.
      std::string what =
          lines == 0 ? "no map point: the file is empty"
          : lines == header_lines_
              ? "no map point after its " + count_of(lines, "header line", "header lines")
              : "no map point in its " + count_of(lines, "line", "lines");
      throw io_error(name_, 0, std::move(what));
    }
    // The first read is the file's first point (the seed, which the fill takes
    // over), so the reads count the points of the file.
    std::string what = "the file ends after line " + std::to_string(result.line) + " in " +
                       where_in_map(grid_, points_read_ + 1);
    if (result.values_read > 0) {
      what += "; the point has " + std::to_string(result.values_read) + " of its " +
              std::to_string(values) + " numbers";
    }
    throw io_error(name_, 0, std::move(what));
  }
  throw io_error(name_, result.line,
                 "expected a number in a map point (" + std::to_string(values) +
                     " numbers), found " + quote_found(result.found));
}

}  // namespace tjmap
