#include "mapin/map_points.hpp"

#include "textin/file_counts.hpp"
#include "textin/io_error.hpp"

namespace tjmap {

namespace {

constexpr int point_values = 5;  // phi1, PHI, phi2, x, y

}  // namespace

map_point_reader::map_point_reader(const std::string& name, line_reader::open_mode mode,
                                   angle_unit unit)
    : name_(name),
      file_(name, mode),
      values_(file_, dialect::data),
      in_degrees_(unit == angle_unit::degrees) {}

void map_point_reader::skip_header(std::int64_t header_lines) {
  header_lines_ = header_lines;
  tjmap::skip_header(values_, name_, header_lines);
}

void map_point_reader::read(map_point& point) {
  float v[point_values];
  const read_result result = values_.read_reals(v, point_values);
  if (!result.ok()) fail(result);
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

void map_point_reader::fail(const read_result& result) const {
  if (result.status == read_status::end_of_file) {
    if (points_read_ == 0 && result.values_read == 0) {
      const std::int64_t lines = file_.line_number();
      std::string what = lines == 0 ? "no map point: the file is empty"
                         : lines == header_lines_
                             ? "no map point after its " + std::to_string(lines) + " header lines"
                             : "no map point in its " + std::to_string(lines) + " lines";
      throw io_error(name_, 0, std::move(what));
    }
    throw io_error(name_, 0,
                   "end of file after line " + std::to_string(result.line) +
                       " while reading a map point (5 numbers)");
  }
  throw io_error(
      name_, result.line,
      "expected a number in a map point (5 numbers), found " + quote_found(result.found));
}

}  // namespace tjmap
