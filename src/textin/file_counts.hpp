// Lines and leading header lines of a map or segment file: counting them, and
// skipping the header before the data are read.
#pragma once

#include <cstdint>
#include <string>

#include "textin/free_format.hpp"
#include "textin/line_reader.hpp"

namespace tjmap {

// Header lines hold "#" somewhere in their first this many bytes.
inline constexpr std::size_t header_probe_length = 100;

struct file_counts {
  std::int64_t lines = 0;         // every line, a last one without a line feed included
  std::int64_t header_lines = 0;  // leading lines with "#" in their first 100 bytes
  bool created = false;           // the file did not exist and was created empty
};

// Counts the lines of the file `name` and its leading header lines (the first
// line without "#" in its first 100 bytes ends the header). With create_missing
// a missing file is created empty. Throws io_error when it cannot be read. From
// 3 `threads` on, a large file's lines are counted on that many threads. In an
// input_copies scope, the bytes of a file that fits in one line reader's buffer
// are kept there for the next reading of it (line_reader::keep_whole_file).
file_counts count_file(const std::string& name, line_reader::open_mode mode, int threads = 1);

// The leading header lines of the file `name` alone, read up to the first line
// that is not one (count_file's header_lines, without reading the rest).
std::int64_t count_header_lines(const std::string& name, line_reader::open_mode mode);

// Passes over the `header_lines` header lines of a file about to be read; throws
// io_error naming `name` when the file holds fewer lines.
void skip_header(free_format_reader& values, const std::string& name, std::int64_t header_lines);

}  // namespace tjmap
