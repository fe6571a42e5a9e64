#include "segments/segment_file.hpp"

#include <string>

#include "textin/free_format.hpp"
#include "textin/io_error.hpp"
#include "textin/line_reader.hpp"

namespace tjmap {

std::string segment_limit_message() {
  return "there are too many TJ segments (limit is " + std::to_string(max_segments) +
         "): redimension segment matrix, edit this check, and recompile";
}

segment_status read_segment_file(const std::string& txt_name, const file_counts& counts,
                                 segment_table& segments, line_reader::open_mode mode) {
  line_reader file(txt_name, mode);
  free_format_reader values(file, dialect::data);
  skip_header(values, txt_name, counts.header_lines);
  const std::int64_t rows = counts.lines - counts.header_lines;
  if (rows > max_segments) return segment_status::too_many_segments;
  const auto n_segments = static_cast<std::int32_t>(rows);
  segments.set_n_segments(0);
  segments.hold(n_segments);
  for (std::int32_t i = 1; i <= n_segments; ++i) {
    const read_result result = values.read_reals(segments.row(i).column, segment_columns);
    if (result.ok()) continue;
    if (result.status == read_status::end_of_file) {
      throw io_error(txt_name, 0,
                     "end of file after line " + std::to_string(result.line) +
                         " while reading segment row " + std::to_string(i) + " (10 numbers)");
    }
    throw io_error(txt_name, result.line,
                   "expected a number in segment row " + std::to_string(i) +
                       " (10 numbers), found " + quote_found(result.found));
  }
  segments.set_n_segments(n_segments);
  return segment_status::done;
}

}  // namespace tjmap
