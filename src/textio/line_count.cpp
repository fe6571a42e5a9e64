/*
 * Counts lines by consuming them, so the reader's position moves on with each count.
 */
#include "textio/line_count.hpp"

#include <string_view>

namespace tjmap {

std::int64_t count_lines(line_reader& file) {
  return file.count_remaining_lines();
}

std::int64_t count_header_lines(line_reader& file, std::int64_t n) {
  std::int64_t headers = 0;
  std::string_view line;
  // The limit is tested first, so nothing past line n is consumed; a line without "#" that ends
  // the count is.
  while (headers < n && file.next_line(line)) {
    if (line.substr(0, header_probe_length).find('#') == std::string_view::npos) break;
    ++headers;
  }
  return headers;
}

}  // namespace tjmap
