// The data lines of a map file cut into chunks at line starts, each chunk
// parsed into points on its own (on any thread), and the points of the chunks
// handed over in file order. A chunk parses the data lines that hold a whole
// point (read_line_reals) and blank lines; at anything else, or a failed read,
// it stops and is marked irregular, and the caller reads the map again in order.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "parallel/ordered_work.hpp"
#include "textin/fixed_lines.hpp"
#include "textin/free_format.hpp"
#include "textin/offset_file.hpp"

namespace tjmap::detail {

// Whether `name` is a regular file (anything else, a FIFO above all, is read in
// order, and opened only once).
bool is_regular_file(const std::string& name);

// The text of a chunk: the lines that start in it run from `first` to `stop`,
// the last of them possibly on to `limit`.
struct chunk_text {
  const char* first = nullptr;
  const char* stop = nullptr;
  const char* limit = nullptr;
  bool reaches_eof = false;  // `limit` is the end of the file
};

// The data of a map file after its header lines, in chunks of chunk_bytes.
class chunked_data {
 public:
  // The data of an open regular file; valid() is false when the file holds no
  // data after its header lines, or is no regular file.
  chunked_data(const offset_file& file, std::int64_t header_lines, std::size_t chunk_bytes);

  bool valid() const { return data_start_ >= 0 && data_start_ < size_; }
  // The file holds its header lines and nothing after them.
  bool empty() const { return data_start_ >= 0 && data_start_ == size_; }
  std::int64_t chunks() const { return (size_ - data_start_ + chunk_bytes_ - 1) / chunk_bytes_; }

  // Reads chunk c into `buffer` (grown as needed); false when a read fails or a
  // line is far longer than a data line.
  bool read(std::int64_t c, std::vector<char>& buffer, chunk_text& text) const;

  // The first n values of the first point, which the first chunk holding a data
  // line gives first; false when the first line that is not blank is one that
  // read_line_reals leaves, or lies beyond the first 64 KiB of the data.
  bool first_point(int n, float* values) const;

 private:
  const offset_file& file_;
  std::int64_t size_ = -1;
  std::int64_t data_start_ = -1;
  std::int64_t chunk_bytes_ = 1;
};

// Values a data line gives a point, at most.
constexpr int max_chunk_values = 64;

// Parses the lines that start in chunk c, read into `text`: every data line
// that holds the first n (at most max_chunk_values) values of a point goes to
// take(values, line), its line counted from 1 at the chunk's first line, and
// take returns whether the point is good. Returns the number of lines that
// start in the chunk, or -1 where it stopped: at a line read_line_reals leaves,
// a point take refused, or a failed read (the points before it were taken).
template <class Take>
std::int64_t parse_chunk_lines(const chunked_data& data, std::int64_t c, int n,
                               std::vector<char>& text, Take&& take) {
  chunk_text in;
  if (n > max_chunk_values || !data.read(c, text, in)) return -1;
  float v[max_chunk_values];
  fixed_line_reals fixed(n);
  std::int64_t lines = 0;
  const char* p = in.first;
  while (p < in.stop) {
    const void* feed = std::memchr(p, '\n', static_cast<std::size_t>(in.limit - p));
    const char* line_end;
    const char* next;
    if (feed != nullptr) {
      line_end = static_cast<const char*>(feed);
      next = line_end + 1;
    } else {
      if (!in.reaches_eof) return -1;  // cannot happen: the read went on to the line's end
      line_end = in.limit;
      next = in.limit;
    }
    if (line_end > p && line_end[-1] == '\r') --line_end;
    ++lines;
    switch (fixed.read(p, line_end, v)) {
      case line_values::blank:
        break;
      case line_values::read:
        if (!take(static_cast<const float*>(v), lines)) return -1;
        break;
      case line_values::other:
        return -1;
    }
    p = next;
  }
  return lines;
}

// The points of one chunk, in file order.
template <class Point>
struct point_chunk {
  std::vector<char> text;
  std::vector<Point> points;
  bool irregular = false;  // stopped at a line read_line_reals leaves, or a failed read
  std::int64_t lines = 0;  // that start in the chunk (when regular)
};

// Parses chunk c: for every data line that holds the first n (at most
// max_chunk_values) values of a point, make(values, point) fills the next point.
template <class Point, class Make>
void parse_chunk(const chunked_data& data, std::int64_t c, int n, point_chunk<Point>& out,
                 Make&& make) {
  out.points.clear();
  out.lines = parse_chunk_lines(data, c, n, out.text, [&](const float* v, std::int64_t) {
    make(v, out.points.emplace_back());
    return true;
  });
  out.irregular = out.lines < 0;
}

// Thrown by chunk_points::read where the chunks end, at an irregular chunk's
// last point, or when the work was abandoned.
struct chunks_exhausted {};

// The points of the chunks in file order, as a source of points (read(Point&))
// for the walks that take the points of a map one after the other.
template <class Point>
class chunk_points {
 public:
  chunk_points(ordered_work<point_chunk<Point>>& work, std::int64_t n_chunks)
      : work_(work), n_chunks_(n_chunks) {}

  void read(Point& point) {
    while (at_ == end_) next_chunk();
    point = *at_++;
  }

  // Once the points needed are read: the lines of every chunk, those after the
  // last point read included, once they are parsed; nothing when a chunk stopped
  // at a line read_line_reals leaves or the work was abandoned.
  std::optional<std::int64_t> all_lines() {
    for (;;) {
      if (piece_ != nullptr) {
        if (piece_->irregular) return std::nullopt;
        lines_ += piece_->lines;
        work_.release();
        piece_ = nullptr;
      }
      if (taken_ == n_chunks_) return lines_;
      piece_ = work_.next();
      if (piece_ == nullptr) return std::nullopt;
      ++taken_;
    }
  }

 private:
  void next_chunk() {
    if (piece_ != nullptr) {
      if (piece_->irregular) throw chunks_exhausted{};
      lines_ += piece_->lines;
      work_.release();
      piece_ = nullptr;
    }
    if (taken_ == n_chunks_) throw chunks_exhausted{};
    piece_ = work_.next();
    if (piece_ == nullptr) throw chunks_exhausted{};
    ++taken_;
    at_ = piece_->points.data();
    end_ = at_ + piece_->points.size();
  }

  ordered_work<point_chunk<Point>>& work_;
  std::int64_t n_chunks_;
  std::int64_t taken_ = 0;
  std::int64_t lines_ = 0;  // of the chunks released
  point_chunk<Point>* piece_ = nullptr;
  const Point* at_ = nullptr;
  const Point* end_ = nullptr;
};

}  // namespace tjmap::detail
