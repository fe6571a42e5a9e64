// read_segment_file on arbitrary segment file bytes, counted as the driver
// counts them. The read ends in rows of ten numbers, at the segment limit, or in
// one io_error whose report is one line naming the file; the CR LF twin of the
// file must give the same rows or the same report.
#include <bit>
#include <string>

#include "harness.hpp"
#include "segments/segment_file.hpp"
#include "textin/file_counts.hpp"
#include "textin/io_error.hpp"
#include "textin/line_reader.hpp"

namespace tjmap::fuzz {
namespace {

const std::string file_name = "seg_001.txt";

// The rows as text, or the report of the failed read.
std::string outcome() {
  static segment_table segments;  // large; made once
  try {
    const file_counts counts = count_file(file_name, line_reader::open_mode::create_missing);
    const std::int64_t lines = counts.lines;
    const std::int64_t headers = counts.header_lines;
    segments.set_n_segments(-1);
    const segment_status status = read_segment_file(file_name, counts, segments);
    if (status == segment_status::too_many_segments) {
      check(lines - headers > max_segments, "the segment limit below 10000 rows");
      return "too many";
    }
    const std::int32_t n_segments = segments.n_segments();
    check(n_segments == lines - headers, "n_segments is not the data lines");
    std::string out = std::to_string(n_segments) + "\n";
    for (std::int32_t i = 1; i <= n_segments; ++i) {
      for (const float v : segments.row(i).column) {
        out += std::to_string(std::bit_cast<std::uint32_t>(v)) + " ";
      }
      out += "\n";
    }
    return out;
  } catch (const io_error& error) {
    return report_outcome(error, file_name);
  }
}

}  // namespace
}  // namespace tjmap::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace tjmap::fuzz;
  const std::string_view file(reinterpret_cast<const char*>(data), size);
  read_alike_with_crlf(file_name, file, outcome, "a CR LF segment file reads differently");
  return 0;
}
