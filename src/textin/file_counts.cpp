#include "textin/file_counts.hpp"

#include <string_view>

#include "textin/io_error.hpp"
#include "textin/parallel_line_count.hpp"

namespace tjmap {

namespace {

// Files of at least this many bytes are counted on several threads.
constexpr std::int64_t parallel_count_bytes = std::int64_t{16} << 20;

// Reads the header lines and the first line after them; returns their number.
std::int64_t read_header(line_reader& file) {
  std::int64_t header_lines = 0;
  std::string_view line;
  bool in_header = true;
  while (in_header && file.next_line(line)) {
    in_header = line.substr(0, header_probe_length).find('#') != std::string_view::npos;
    if (in_header) ++header_lines;
  }
  return header_lines;
}

}  // namespace

file_counts count_file(const std::string& name, line_reader::open_mode mode, int threads) {
  line_reader file(name, mode);
  file_counts counts;
  counts.created = file.created();
  counts.header_lines = read_header(file);
  if (threads >= 3) {
    if (const auto lines = count_lines_in_parallel(name, threads, parallel_count_bytes)) {
      counts.lines = *lines;
      return counts;
    }
  }
  file.count_remaining_lines();  // adds the rest to the lines delivered
  counts.lines = file.line_number();
  // A small file is not read again: the next reading of it takes these bytes.
  file.keep_whole_file();
  return counts;
}

std::int64_t count_header_lines(const std::string& name, line_reader::open_mode mode) {
  line_reader file(name, mode);
  return read_header(file);
}

void skip_header(free_format_reader& values, const std::string& name, std::int64_t header_lines) {
  if (!values.skip_lines(header_lines)) {
    throw io_error(name, 0,
                   "end of file after line " + std::to_string(values.line_number()) +
                       " while skipping the header");
  }
}

}  // namespace tjmap
