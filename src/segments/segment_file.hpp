// The triple-junction segment table and its reader: one row of ten numbers per
// data line of the segment file; columns 7 to 10 are the end points x1 y1 x2 y2.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "textin/file_counts.hpp"

namespace tjmap {

// Most rows of one segment file (build option TJMAP_MAX_SEGMENTS).
inline constexpr std::int32_t max_segments = TJMAP_MAX_SEGMENTS;
inline constexpr int segment_columns = 10;

// The console line of a segment file with more rows than the table holds.
std::string segment_limit_message();

struct segment_row {
  float column[segment_columns];  // column c of the file at column[c - 1]

  // The segment's end points, columns 7 to 10: from (x1, y1) to (x2, y2).
  float x1() const { return column[6]; }
  float y1() const { return column[7]; }
  float x2() const { return column[8]; }
  float y2() const { return column[9]; }
};

// Rows grown as files need them (never beyond max_segments); rows above a
// file's n_segments keep what an earlier file left there.
class segment_table {
 public:
  // Makes rows 1..n exist (new rows hold 0); n <= max_segments.
  void hold(std::int32_t n) {
    if (static_cast<std::size_t>(n) > rows_.size()) rows_.resize(static_cast<std::size_t>(n));
  }
  segment_row& row(std::int32_t i) { return rows_[static_cast<std::size_t>(i - 1)]; }
  const segment_row& row(std::int32_t i) const { return rows_[static_cast<std::size_t>(i - 1)]; }

  // Rows 1..n_segments() hold the segments of the file read last.
  std::int32_t n_segments() const { return n_segments_; }
  void set_n_segments(std::int32_t n) { n_segments_ = n; }

 private:
  std::vector<segment_row> rows_;
  std::int32_t n_segments_ = 0;
};

enum class segment_status { done, too_many_segments };

// Skips the header lines and reads lines - header_lines rows of ten numbers into
// rows 1.. of the table (with create_missing a missing file is created empty).
// A count above the table's size returns too_many_segments before any row is
// read. Throws io_error on a row that is short or not a number.
segment_status read_segment_file(
    const std::string& txt_name, const file_counts& counts, segment_table& segments,
    line_reader::open_mode mode = line_reader::open_mode::create_missing);

}  // namespace tjmap
