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

namespace {

const std::string every_line_is_a_row =
    "every line after the header is one segment row of 10 numbers";

std::string numbers(int n) {
  return std::to_string(n) + (n == 1 ? " number" : " numbers");
}

// The first line that breaks the rule of one row per line: a blank line, or a
// row whose line holds fewer than ten numbers. Once one has passed, the rows
// after it are out of step, and the read fails later; the report names it.
struct row_fault {
  std::int64_t line = 0;  // 0: none yet
  std::string what;
};

}  // namespace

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
  row_fault fault;
  const auto note_fault = [&](std::int64_t line, std::string what) {
    if (fault.line == 0) fault = {line, std::move(what)};
  };
  for (std::int32_t i = 1; i <= n_segments; ++i) {
    const std::int64_t row_line = values.line_number() + 1;  // a row starts on a new line
    const read_result result = values.read_reals(segments.row(i).column, segment_columns);
    const bool at_end = result.status == read_status::end_of_file;
    if (result.first_line > row_line || (result.first_line == 0 && at_end)) {
      note_fault(row_line, "blank line where segment row " + std::to_string(i) +
                               " belongs: " + every_line_is_a_row);
    } else if (result.first_line_values < segment_columns &&
               (at_end || result.line > result.first_line)) {
      note_fault(result.first_line, "segment row " + std::to_string(i) + " has " +
                                        numbers(result.first_line_values) +
                                        " on its line: " + every_line_is_a_row);
    }
    if (result.ok()) continue;
    if (fault.line != 0) throw io_error(txt_name, fault.line, fault.what);
    throw io_error(txt_name, result.line,
                   "expected a number in segment row " + std::to_string(i) +
                       " (10 numbers), found " + quote_found(result.found));
  }
  segments.set_n_segments(n_segments);
  return segment_status::done;
}

}  // namespace tjmap
