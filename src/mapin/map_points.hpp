// Reading the points of an orientation map file one at a time: the first five
// numbers of each record (phi1, PHI, phi2, x, y), the angles in radians, and on
// request the wider record with image quality, confidence index and phase index.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "orient/orient.hpp"
#include "params/run_params.hpp"
#include "textin/free_format.hpp"
#include "textin/line_reader.hpp"

namespace tjmap {

struct map_point {
  orient::euler_triple angles;  // radians
  float x;
  float y;
};

// The columns beyond x and y that the wider record takes (0-based, as the map's
// header names them; -1 where the map has none).
struct extra_columns {
  int iq = -1;
  int ci = -1;
  int phase = -1;
};

// A point with the columns of extra_columns; a column the map lacks reads 0.
struct map_record {
  map_point point;               // angles in radians
  orient::euler_triple written;  // the angles as the file writes them
  float iq;
  float ci;
  float phase;
};

// The values a wider read takes (every number of the record up to the last of
// the columns, at least five) and the columns it uses: a column beyond
// max_record_values, or before the sixth, is not read.
struct record_layout {
  static constexpr int max_record_values = 64;
  extra_columns columns;
  int values = 5;
};
record_layout layout_of(const extra_columns& columns);

// The record of one point from its layout.values numbers as the file writes them.
void make_record(const float* values, const record_layout& layout, bool in_degrees,
                 map_record& record);

class map_point_reader {
 public:
  // Opens the map file (a missing file is created empty with create_missing);
  // angles in degrees are converted as they are read. The grid tells the row and
  // column of every point, for the report of a map that ends early.
  map_point_reader(const std::string& name, line_reader::open_mode mode, const map_grid& grid);

  // Passes over the header lines; throws io_error when the file holds fewer lines.
  void skip_header(std::int64_t header_lines);

  // Reads the next point. Throws io_error naming the file (and the line) when the
  // file ends before the point is complete or holds no number where one is due.
  void read(map_point& point);

  // The columns the wider read takes; a column beyond max_record_values is not read.
  void set_extra_columns(const extra_columns& columns);
  // Reads the next point with the columns set: every number of the record up to
  // the last of them. Throws io_error as read(map_point&) does.
  void read(map_record& record);

  static constexpr int max_record_values = record_layout::max_record_values;

  std::int64_t points_read() const { return points_read_; }
  std::int64_t line_number() const { return values_.line_number(); }

 private:
  [[noreturn]] void fail(const read_result& result, int values) const;

  std::string name_;
  line_reader file_;
  free_format_reader values_;
  map_grid grid_;
  bool in_degrees_;
  std::int64_t header_lines_ = 0;
  std::int64_t points_read_ = 0;
  record_layout layout_;
  std::vector<float> record_values_ = std::vector<float>(5);
};

// The points of a map in the order of its cells, as tjmap reads them: the first
// point is read once on its own (it seeds the grain table) and is then handed
// over again as cell (1,1); after every odd row of a HEX grid one more point is
// read and dropped. `Point` is map_point, or map_record for the wider record;
// `Source` gives the points of the file in order through read(Point&):
// map_point_reader, or the points of a map parsed on several threads.
template <class Point, class Source = map_point_reader>
class basic_point_sequence {
 public:
  // Reads the first point; throws what Source::read throws.
  explicit basic_point_sequence(Source& in) : in_(in) { in_.read(first_); }

  const Point& first() const { return first_; }

  // The point of the next cell.
  void next(Point& point) {
    if (first_pending_) {
      point = first_;
      first_pending_ = false;
    } else {
      in_.read(point);
    }
  }

  // After the last cell of row j: reads the point the grid drops there, if any.
  void end_row(std::int32_t j, const map_grid& grid) {
    if (!grid.drops_point_after_row(j)) return;
    Point dropped{};
    next(dropped);
  }

 private:
  Source& in_;
  Point first_{};
  bool first_pending_ = true;
};

using map_point_sequence = basic_point_sequence<map_point>;
using map_record_sequence = basic_point_sequence<map_record>;

}  // namespace tjmap
