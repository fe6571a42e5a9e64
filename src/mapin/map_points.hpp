// Reading the points of an orientation map file one at a time: the first five
// numbers of each record (phi1, PHI, phi2, x, y), the angles in radians.
#pragma once

#include <cstdint>
#include <string>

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

  std::int64_t points_read() const { return points_read_; }
  std::int64_t line_number() const { return values_.line_number(); }

 private:
  [[noreturn]] void fail(const read_result& result) const;

  std::string name_;
  line_reader file_;
  free_format_reader values_;
  map_grid grid_;
  bool in_degrees_;
  std::int64_t header_lines_ = 0;
  std::int64_t points_read_ = 0;
};

// The points of a map in the order of its cells, as tjmap reads them: the first
// point is read once on its own (it seeds the grain table) and is then handed
// over again as cell (1,1); after every odd row of a HEX grid one more point is
// read and dropped.
class map_point_sequence {
 public:
  // Reads the first point; throws io_error as map_point_reader::read does.
  explicit map_point_sequence(map_point_reader& in) : in_(in) { in_.read(first_); }

  const map_point& first() const { return first_; }

  // The point of the next cell.
  void next(map_point& point) {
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
    map_point dropped{};
    next(dropped);
  }

 private:
  map_point_reader& in_;
  map_point first_{};
  bool first_pending_ = true;
};

}  // namespace tjmap
