#include "mapin/orientation_map.hpp"

#include <string>

#include "textio/free_format.hpp"
#include "textio/io_error.hpp"
#include "textio/line_reader.hpp"

namespace tjmap {

namespace {

constexpr int point_values = 5;  // phi1, PHI, phi2, x, y

struct map_point {
  orient::euler_triple angles;
  float x;
  float y;
};

class point_reader {
 public:
  point_reader(const std::string& name, bool in_degrees)
      : name_(name),
        file_(name, line_reader::open_mode::create_missing),
        values_(file_, dialect::data),
        in_degrees_(in_degrees) {}

  void skip_header(std::int64_t header_lines) {
    header_lines_ = header_lines;
    if (!values_.skip_lines(header_lines)) {
      throw io_error(name_, 0,
                     "end of file after line " + std::to_string(file_.line_number()) +
                         " while skipping the header");
    }
  }

  // Reads the next point; the first call may find no point at all.
  void read(map_point& point) {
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

 private:
  [[noreturn]] void fail(const read_result& result) const {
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

  const std::string& name_;
  line_reader file_;
  free_format_reader values_;
  bool in_degrees_;
  std::int64_t header_lines_ = 0;
  std::int64_t points_read_ = 0;
};

}  // namespace

map_status read_orientation_map(const std::string& ang_name, std::int64_t ang_header_lines,
                                const run_params& params, map_table& map, grain_table& grains,
                                std::FILE* console, const map_rows_done& rows_done) {
  std::fputs("finding grains ...\n", console);
  point_reader in(ang_name, params.in_radians == 0);
  in.skip_header(ang_header_lines);

  // The first point seeds grain 1 and cell (1,1). The main pass reads the file
  // again from its first point, so it meets this point once more: it is kept
  // here and handed to the main pass instead of being read a second time.
  map_point seed{};
  in.read(seed);
  grains.start_grain_table(seed.angles);
  map.at(1, 1) = {1.0f, seed.x, seed.y};
  bool seed_pending = true;
  const auto next_point = [&](map_point& point) {
    if (seed_pending) {
      point = seed;
      seed_pending = false;
    } else {
      in.read(point);
    }
  };

  const bool hex = params.grid_type == 0;
  map_point point{};
  for (std::int32_t j = 1; j <= params.n_rows; ++j) {
    map_cell* cells = &map.at(j, 1);
    for (std::int32_t k = 1; k <= params.n_cols_even; ++k) {
      next_point(point);
      const std::int32_t g = grains.find_or_add_grain(point.angles);
      if (g == 0) {
        std::fprintf(console,
                     "there are too many grains (limit is %d): redimension grain matrix, edit "
                     "this check,  and recompile\n",
                     static_cast<int>(max_grains));
        return map_status::too_many_grains;
      }
      cells[k - 1] = {static_cast<float>(g), point.x, point.y};
    }
    if (rows_done) rows_done(j, grains.n_grains());
    // On a HEX grid every odd row holds one more point, which is dropped.
    if (hex && j % 2 == 1) next_point(point);
  }
  return map_status::done;
}

}  // namespace tjmap
