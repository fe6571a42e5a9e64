// Free-format reading of values from a line_reader, for input.txt and the data
// files alike. Each read of n values starts at the beginning of the next unread
// line, continues over following lines when a line runs out, and skips the rest
// of the line that held the n-th value. Failures come back as values; the caller,
// which knows what it was reading, turns them into an io_error.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "textin/fixed_lines.hpp"
#include "textin/line_reader.hpp"

namespace tjmap {

// input.txt and the data files separate and accept values slightly differently.
enum class dialect {
  params,  // a slash also ends a value; NaN and Inf are not numbers
  data,    // a slash is not a number; NaN, Inf and Infinity are
};

enum class read_status {
  ok,
  no_value,      // a comma or slash where the value of a field should begin
  not_a_number,  // the text found is no value of the expected kind
  out_of_range,  // an integer that does not fit in 32 bits
  open_quote,    // a quoted name whose line ends before its closing quote
  nul_in_name,   // a NUL byte inside a name
  end_of_file,   // the file ended before all values were found
};

struct read_result {
  read_status status = read_status::ok;
  std::string_view found;  // the offending text (valid until the next read)
  std::int64_t line = 0;   // line of the offending text, or lines read at end of file
  int values_read = 0;     // values complete before the failure
  // For read_reals: the line of the read's first value (0 when none was found),
  // and how many of the read's values stood on that line.
  std::int64_t first_line = 0;
  int first_line_values = 0;
  bool ok() const { return status == read_status::ok; }
};

// Longest name kept; longer names keep their first bytes.
inline constexpr std::size_t max_name_length = 80;

// The one rule for names, stems and the file names made from them: the first
// max_name_length bytes, without trailing blanks.
void fit_name(std::string& name);

// The first n values of one data line [p, end) (without its line end), when they all
// stand on it: the values read_reals gives for a read that starts at this line, bit for
// bit. Blanks, tabs and single commas separate values; anything after the n-th value is
// ignored. `other` when read_reals would go on to the next line or fail there: the
// caller leaves such a line to the reader itself (some values may have been written).
line_values read_line_reals(const char* p, const char* end, float* values, int n);

// Token-level parsers behind the reader; not part of its interface, declared
// here for the tests, fuzzers and benchmarks that check them alone.
namespace detail {

read_status parse_integer(std::string_view token, std::int32_t& value);
read_status parse_real(std::string_view token, dialect kind, float& value);

// The fast path of parse_real: a plain decimal [-]digits[.digits] or [-].digits at the
// start of [p, end) with at most 19 digits, read to the float nearest its value, the
// value from_chars gives. Returns the end of the number, or nullptr (value unchanged)
// when the text is not such a number or the full parser is needed for its rounding.
const char* parse_plain_real(const char* p, const char* end, float& value);

}  // namespace detail

// How a name was taken from its line, for reports that explain it.
struct name_reading {
  bool quoted = false;    // written in quotes
  char ended_by = 0;      // unquoted: the byte that ended it (blank, tab, comma, slash), 0 at
                          // the end of the line
  bool cut = false;       // longer than max_name_length: only its first bytes are kept
  std::string_view text;  // its line from where the name begins (valid until the next read)
};

class free_format_reader {
 public:
  free_format_reader(line_reader& lines, dialect kind) : lines_(lines), kind_(kind) {}

  read_result read_integer(std::int32_t& value);
  read_result read_real(float& value);
  // A name, fitted by fit_name; `how`, when given, learns how it was taken.
  read_result read_name(std::string& value, name_reading* how = nullptr);
  // n reals in one read.
  read_result read_reals(float* values, int n);
  // Reads and discards n whole lines; false when the file has fewer.
  bool skip_lines(std::int64_t n);

  std::int64_t line_number() const { return lines_.line_number(); }

 private:
  // The next line of the file into `line`, past a byte-order mark at the start of
  // input.txt; false at the end of the file.
  bool fetch_line(std::string_view& line);
  // A read begins: the rest of the current line, pieces included, is passed over.
  void start_read() {
    rest_ = {};
    read_starting_ = true;
  }
  // Finds the next value of a read; on success `text` starts with it and runs to
  // the end of its line.
  read_result find_value(bool first_of_read, std::string_view& text, bool& comma_pending);
  // The first value of a read up to the byte that ends it; the rest of its line is
  // dropped.
  read_result read_token(std::string_view& token);

  // The plain decimal last read as value i of read_reals, with its text: the
  // same text in the same place (an orientation repeated over a grain's points,
  // a row's y) is not parsed again.
  struct recent_value {
    std::uint8_t size = 0;  // 0: none
    char text[16];          // its `size` bytes, zeros after them
    std::uint64_t mask[2];  // the bits of text that hold them
    float value;
    // Whether [p, end) starts with the text.
    bool starts(const char* p, const char* end) const;
    // Holds the `bytes` bytes at p (none when longer than text) as the text of v.
    void hold(const char* p, std::size_t bytes, float v);
  };

  line_reader& lines_;
  dialect kind_;
  fixed_line_reals fixed_{0};  // data lines in fixed columns, read by their layout
  std::array<recent_value, 8> recent_{};
  std::string_view rest_;  // unread part of the current line
  bool bom_checked_ = false;
  bool read_starting_ = true;  // the next line fetched begins a read
};

}  // namespace tjmap
