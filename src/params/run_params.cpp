#include "params/run_params.hpp"

#include <string>

#include "textio/free_format.hpp"
#include "textio/io_error.hpp"
#include "textio/line_reader.hpp"

namespace tjmap {

namespace {

std::string describe_failure(const read_result& result, const char* field, const char* kind) {
  const std::string name(field);
  switch (result.status) {
    case read_status::no_value:
      return "no value for " + name + ", found " + quote_found(result.found);
    case read_status::not_a_number:
      return std::string("expected ") + kind + " for " + name + ", found " +
             quote_found(result.found);
    case read_status::out_of_range:
      return "integer too large for 32 bits for " + name + ", found " + quote_found(result.found);
    case read_status::open_quote:
      return "quote not closed on its line for " + name + ", found " + quote_found(result.found);
    case read_status::nul_in_name:
      return "NUL byte in the name for " + name + ", found " + quote_found(result.found);
    case read_status::end_of_file:
    case read_status::ok:
      break;
  }
  return "end of file after line " + std::to_string(result.line) + " while reading " + name;
}

class params_reader {
 public:
  explicit params_reader(const std::string& path)
      : path_(path),
        lines_(path, line_reader::open_mode::existing),
        values_(lines_, dialect::params) {}

  void integer(const char* field, std::int32_t& value) {
    check(values_.read_integer(value), field, "an integer");
  }
  void real(const char* field, float& value) { check(values_.read_real(value), field, "a real"); }
  void name(const char* field, std::string& value) {
    check(values_.read_name(value), field, "a name");
  }

 private:
  void check(const read_result& result, const char* field, const char* kind) {
    if (result.ok()) return;
    const std::int64_t line = result.status == read_status::end_of_file ? 0 : result.line;
    throw io_error(path_, line, describe_failure(result, field, kind));
  }

  const std::string& path_;
  line_reader lines_;
  free_format_reader values_;
};

}  // namespace

run_params read_run_params(const std::string& path) {
  params_reader in(path);
  run_params p;
  in.name("ang_stem", p.ang_stem);
  in.integer("tj_mode", p.tj_mode);
  in.name("txt_stem", p.txt_stem);
  in.integer("first_index", p.first_index);
  in.integer("last_index", p.last_index);
  in.integer("grid_type", p.grid_type);
  in.real("x_step", p.x_step);
  in.real("y_step", p.y_step);
  in.integer("n_rows", p.n_rows);
  in.integer("n_cols_odd", p.n_cols_odd);
  in.integer("n_cols_even", p.n_cols_even);
  in.integer("x_offset", p.x_offset);
  in.integer("y_offset", p.y_offset);
  in.real("x_scale", p.x_scale);
  in.real("y_scale", p.y_scale);
  in.integer("in_radians", p.in_radians);
  return p;
}

const char* failed_check_message(const run_params& p) {
  static const std::string rows_message = "Number of rows exceeds size limit of " +
                                          std::to_string(max_rows) +
                                          ": redimension map, edit this check,  and recompile";
  static const std::string cols_message = "Number of columns exceeds size limit of " +
                                          std::to_string(max_cols) +
                                          ": redimension map, edit this check, and recompile";
  if (p.first_index < 0 || p.first_index > 999) {
    return "line 4 of input is out of bounds, must be integer between 000 and 999";
  }
  if (p.last_index < 0 || p.last_index > 999) {
    return "line 5 of input is out of bounds, must be integer between 000 and 999";
  }
  if (p.grid_type != 0 && p.grid_type != 1) {
    return "line 6 of input is not a valid grid: use only 0 = HEX, 1 = SQR";
  }
  if (p.n_rows > max_rows) return rows_message.c_str();
  // The map stores n_cols_even columns, so that count is bounded like n_cols_odd.
  if (p.n_cols_odd > max_cols || p.n_cols_even > max_cols) return cols_message.c_str();
  return nullptr;
}

bool check_run_params(const run_params& params, std::FILE* out) {
  const char* message = failed_check_message(params);
  if (message == nullptr) return true;
  std::fputs(message, out);
  std::fputc('\n', out);
  return false;
}

}  // namespace tjmap
