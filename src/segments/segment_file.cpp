#include "segments/segment_file.hpp"

#include <string>

#include "textio/free_format.hpp"
#include "textio/io_error.hpp"
#include "textio/line_reader.hpp"

namespace tjmap {

segment_status read_segment_file(const std::string& txt_name, std::int64_t txt_lines,
                                 std::int64_t txt_header_lines, segment_table& segments,
                                 std::int32_t& n_segments, std::FILE* console) {
  line_reader file(txt_name, line_reader::open_mode::create_missing);
  free_format_reader values(file, dialect::data);
  if (!values.skip_lines(txt_header_lines)) {
    throw io_error(txt_name, 0,
                   "end of file after line " + std::to_string(file.line_number()) +
                       " while skipping the header");
  }
  const std::int64_t rows = txt_lines - txt_header_lines;
  if (rows > max_segments) {
    std::fprintf(console,
                 "there are too many TJ segments (limit is %d): redimension segment matrix, edit "
                 "this check, and recompile\n",
                 static_cast<int>(max_segments));
    return segment_status::too_many_segments;
  }
  n_segments = static_cast<std::int32_t>(rows);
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
  return segment_status::done;
}

}  // namespace tjmap
