#include "mapin/parallel_map_reader.hpp"

#include <sys/stat.h>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <string_view>
#include <system_error>
#include <vector>

#include "mapin/map_fill.hpp"
#include "mapin/map_points.hpp"
#include "parallel/ordered_work.hpp"
#include "textin/free_format.hpp"
#include "textin/offset_file.hpp"

namespace tjmap::detail {

namespace {

constexpr int point_values = 5;  // phi1, PHI, phi2, x, y
// Bytes a chunk reads past its end for the line that runs over it, at most.
constexpr std::size_t max_line_overhang = std::size_t{64} << 10;

// The points of the data lines starting in one chunk, in file order.
struct chunk {
  std::vector<char> text;
  std::vector<float> values;  // point_values per point
  bool irregular = false;     // parsing stopped at a line read_line_reals leaves, or a failed read
};

// Reads the five values of a data line [p, end) into v, exactly as the free-format
// reader reads a point that starts at this line: plain decimals, commas, exponents, NaN
// and Inf alike. Returns 0 for a blank line, 1 for a point, -1 for a line the reader
// would go on from (a point over two lines) or fail on.
int parse_point_line(const char* p, const char* end, float* v) {
  switch (read_line_reals(p, end, v, point_values)) {
    case line_values::blank:
      return 0;
    case line_values::read:
      return 1;
    case line_values::other:
      break;
  }
  return -1;
}

class chunk_parser {
 public:
  chunk_parser(const offset_file& file, std::int64_t data_start, std::int64_t size,
               std::size_t chunk_bytes, bool in_degrees)
      : file_(file),
        data_start_(data_start),
        size_(size),
        chunk_bytes_(static_cast<std::int64_t>(chunk_bytes)),
        in_degrees_(in_degrees) {}

  std::int64_t chunks() const { return (size_ - data_start_ + chunk_bytes_ - 1) / chunk_bytes_; }

  // The points of the lines that start in chunk c.
  void parse(std::int64_t c, chunk& out) const {
    out.values.clear();
    out.irregular = false;
    const std::int64_t begin = data_start_ + c * chunk_bytes_;
    const std::int64_t end = begin + chunk_bytes_ < size_ ? begin + chunk_bytes_ : size_;
    // From one byte before the chunk, to see whether a line starts at its first byte.
    const std::int64_t from = c == 0 ? begin : begin - 1;
    std::size_t want = static_cast<std::size_t>(end - from) + 4096;
    std::size_t got = 0;
    for (;;) {
      if (out.text.size() < want) out.text.resize(want);
      if (!file_.read_at(out.text.data(), want, from, got)) {
        out.irregular = true;
        return;
      }
      // Complete when the last line starting before `end` ends in the bytes read.
      const bool at_eof = from + static_cast<std::int64_t>(got) >= size_;
      const std::size_t owned = static_cast<std::size_t>(end - from);
      if (at_eof || std::memchr(out.text.data() + owned - 1, '\n', got - (owned - 1)) != nullptr) {
        break;
      }
      if (want - owned >= max_line_overhang) {
        // A line far longer than a data line: not plain, and not held whole.
        out.irregular = true;
        return;
      }
      want = std::min(want * 2, owned + max_line_overhang);
    }
    const char* const base = out.text.data();
    const char* const stop = base + (end - from);  // lines starting here belong to the next chunk
    const char* const limit = base + got;          // end of the bytes read
    const bool reaches_eof = from + static_cast<std::int64_t>(got) >= size_;
    const char* p = base;
    if (c > 0) {
      const void* feed = std::memchr(p, '\n', static_cast<std::size_t>(limit - p));
      if (feed == nullptr) return;  // no line starts in this chunk
      p = static_cast<const char*>(feed) + 1;
    }
    float v[point_values];
    while (p < stop) {
      const void* feed = std::memchr(p, '\n', static_cast<std::size_t>(limit - p));
      const char* line_end;
      const char* next;
      if (feed != nullptr) {
        line_end = static_cast<const char*>(feed);
        next = line_end + 1;
        if (line_end > p && line_end[-1] == '\r') --line_end;
      } else {
        if (!reaches_eof) {
          out.irregular = true;  // cannot happen: the read went on to the line's end
          return;
        }
        line_end = limit;
        next = limit;
        if (line_end > p && line_end[-1] == '\r') --line_end;
      }
      const int kind = parse_point_line(p, line_end, v);
      if (kind < 0) {
        out.irregular = true;
        return;
      }
      if (kind > 0) {
        if (in_degrees_) {
          orient::euler_triple radians;
          orient::dtorad3(orient::euler_triple{v[0], v[1], v[2]}, radians);
          v[0] = radians.phi1;
          v[1] = radians.PHI;
          v[2] = radians.phi2;
        }
        out.values.insert(out.values.end(), v, v + point_values);
      }
      p = next;
    }
  }

 private:
  const offset_file& file_;
  std::int64_t data_start_;
  std::int64_t size_;
  std::int64_t chunk_bytes_;
  bool in_degrees_;
};

// The points of the chunks in file order, for the fill: the walk stops (by
// chunks_exhausted) where the chunks end, hold a line that read_line_reals
// leaves, or a read failed.
struct chunks_exhausted {};

class chunk_points {
 public:
  chunk_points(ordered_work<chunk>& work, std::int64_t n_chunks)
      : work_(work), n_chunks_(n_chunks) {}

  void read(map_point& point) {
    while (v_ == end_) next_chunk();
    point.angles = {v_[0], v_[1], v_[2]};
    point.x = v_[3];
    point.y = v_[4];
    v_ += point_values;
  }

 private:
  void next_chunk() {
    if (piece_ != nullptr) {
      if (piece_->irregular) throw chunks_exhausted{};
      work_.release();
      piece_ = nullptr;
    }
    if (taken_ == n_chunks_) throw chunks_exhausted{};
    piece_ = work_.next();
    if (piece_ == nullptr) throw chunks_exhausted{};
    ++taken_;
    v_ = piece_->values.data();
    end_ = v_ + piece_->values.size();
  }

  ordered_work<chunk>& work_;
  std::int64_t n_chunks_;
  std::int64_t taken_ = 0;
  chunk* piece_ = nullptr;
  const float* v_ = nullptr;
  const float* end_ = nullptr;
};

bool is_regular_file(const std::string& name) {
  struct stat info {};
  return ::stat(name.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

}  // namespace

std::optional<map_status> read_map_on_threads(const std::string& ang_name,
                                              std::int64_t ang_header_lines, const map_grid& grid,
                                              map_table& map, grain_table& grains,
                                              const map_rows_done& rows_done, int threads,
                                              std::size_t chunk_bytes,
                                              std::int32_t& rows_reported) {
  rows_reported = 0;
  if (grid.n_rows < 1 || grid.n_cols < 1 || grid.n_cols > map.cols() || grid.n_rows > map.rows()) {
    return std::nullopt;
  }
  // Anything but a regular file (a FIFO above all) is opened once, by the reading in order.
  if (!is_regular_file(ang_name)) return std::nullopt;
  const offset_file file(ang_name);
  const std::int64_t size = file.size();
  if (size < 0) return std::nullopt;
  const std::int64_t data_start = offset_after_lines(file, ang_header_lines);
  if (data_start < 0 || data_start >= size) return std::nullopt;

  const chunk_parser parser(file, data_start, size, chunk_bytes < 1 ? 1 : chunk_bytes,
                            grid.unit == angle_unit::degrees);
  const std::int64_t n_chunks = parser.chunks();
  const int n = threads < 1 ? 1 : threads;
  const std::size_t window = static_cast<std::size_t>(n) + static_cast<std::size_t>(n) / 2 + 1;
  std::unique_ptr<ordered_work<chunk>> work;
  try {
    work = std::make_unique<ordered_work<chunk>>(
        n, window, [&parser](std::int64_t c, chunk& out) { parser.parse(c, out); });
  } catch (const std::system_error&) {
    return std::nullopt;  // no thread to be had
  }
  work->allow(n_chunks);
  const map_rows_done counted_rows = [&](std::int32_t rows, std::int32_t n_grains) {
    if (rows_done) rows_done(rows, n_grains);
    rows_reported = rows;
  };
  chunk_points points(*work, n_chunks);
  try {
    const map_status status = fill_map(points, grid, map, grains, counted_rows);
    work->stop();
    // At the grain limit the reading in order gives the result.
    if (status == map_status::done) return status;
  } catch (const chunks_exhausted&) {
    work->stop();
  }
  return std::nullopt;
}

}  // namespace tjmap::detail
