#include "textin/file_counts.hpp"

#include <string_view>

#include "textin/io_error.hpp"

namespace tjmap {

file_counts count_file(const std::string& name, line_reader::open_mode mode) {
  line_reader file(name, mode);
  file_counts counts;
  std::string_view line;
  bool in_header = true;
  while (in_header && file.next_line(line)) {
    in_header = line.substr(0, header_probe_length).find('#') != std::string_view::npos;
    if (in_header) ++counts.header_lines;
  }
  file.count_remaining_lines();  // adds the rest to the lines delivered
  counts.lines = file.line_number();
  return counts;
}

void skip_header(free_format_reader& values, const std::string& name, std::int64_t header_lines) {
  if (!values.skip_lines(header_lines)) {
    throw io_error(name, 0,
                   "end of file after line " + std::to_string(values.line_number()) +
                       " while skipping the header");
  }
}

}  // namespace tjmap
