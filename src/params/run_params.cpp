/*
 * Turns the parameter file into a run_params and derives from it what the other stages need. Both
 * read_run_params overloads go through read_fields, which walks input_fields in order and stops
 * with an io_error at the first value that cannot be read. Reading checks only the form of a
 * value; its range is left to first_failed_check, which has to be called separately. map_grid_of
 * and page_layout_of then copy and convert values without checking them again.
 */
#include "params/run_params.hpp"

#include <string>

#include "textin/free_format.hpp"
#include "textin/io_error.hpp"
#include "textin/line_reader.hpp"

namespace tjmap {

namespace {

// `kind` is used only when the value has the wrong form. The end-of-file message names the last
// line itself, since no line holds the missing value.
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

const char* kind_text(field_kind kind) {
  switch (kind) {
    case field_kind::name:
      return "a name";
    case field_kind::integer:
      return "an integer";
    case field_kind::real:
      return "a real";
  }
  return "a value";
}

// Stores the value straight into `p` through the member pointer that matches the field's kind; the
// other two pointers are null. Only a name fills `how`, so for numbers it keeps its defaults.
read_result read_field(free_format_reader& values, const input_field& field, run_params& p,
                       name_reading* how) {
  switch (field.kind) {
    case field_kind::name:
      return values.read_name(p.*field.name_value, how);
    case field_kind::integer:
      return values.read_integer(p.*field.integer_value);
    case field_kind::real:
      return values.read_real(p.*field.real_value);
  }
  return {};
}

run_params read_fields(const std::string& path, input_sources* sources) {
  line_reader lines(path, line_reader::open_mode::existing);
  free_format_reader values(lines, dialect::params);
  run_params p;
  for (std::size_t i = 0; i < input_fields.size(); ++i) {
    const input_field& field = input_fields[i];
    name_reading how;
    const read_result result = read_field(values, field, p, &how);
    if (result.ok()) {
      if (sources != nullptr) {
        input_source& source = (*sources)[i];
        source.line = result.line;
        source.quoted = how.quoted;
        source.ended_by = how.ended_by;
        source.cut = how.cut;
        source.written = std::string(how.text);
      }
      continue;
    }
    if (result.status == read_status::end_of_file && result.line == 0) {
      throw io_error(path, 0,
                     path + " is empty: it must hold the sixteen run parameters, one per line");
    }
    // At an early end the line goes to io_error as 0, because describe_failure already puts it in
    // the text.
    const std::int64_t line = result.status == read_status::end_of_file ? 0 : result.line;
    const std::string name(field.name);
    throw io_error(path, line, describe_failure(result, name.c_str(), kind_text(field.kind)));
  }
  return p;
}

}  // namespace

run_params read_run_params(const std::string& path) {
  return read_fields(path, nullptr);
}

run_params read_run_params(const std::string& path, input_sources& sources) {
  // Cleared first, so that after a throw the fields not reached hold defaults and not the places
  // of an earlier read.
  sources = {};
  return read_fields(path, &sources);
}

// For example, it's becomes 'it''s'.
std::string quoted_name(std::string_view name) {
  std::string out = "'";
  for (const char c : name) {
    out += c;
    if (c == '\'') out += c;
  }
  return out + "'";
}

// The checks run in field order and the first to fail decides. The two size messages are static
// because check_failure holds a bare pointer, which must stay valid after the return.
check_failure first_failed_check(const run_params& p) {
  static const std::string rows_message = "Number of rows exceeds size limit of " +
                                          std::to_string(max_rows) +
                                          ": redimension map, edit this check,  and recompile";
  static const std::string cols_message = "Number of columns exceeds size limit of " +
                                          std::to_string(max_cols) +
                                          ": redimension map, edit this check, and recompile";
  const auto failure = [](const char* message, std::string_view field) {
    return check_failure{message, input_field_index(field)};
  };
  // Both ends of the file number range must fit the three digits that make_data_name writes.
  if (p.first_index < 0 || p.first_index > 999) {
    return failure("line 4 of input is out of bounds, must be integer between 000 and 999",
                   "first_index");
  }
  if (p.last_index < 0 || p.last_index > 999) {
    return failure("line 5 of input is out of bounds, must be integer between 000 and 999",
                   "last_index");
  }
  if (p.grid_type != 0 && p.grid_type != 1) {
    return failure("line 6 of input is not a valid grid: use only 0 = HEX, 1 = SQR", "grid_type");
  }
  if (p.n_rows > max_rows) return failure(rows_message.c_str(), "n_rows");
  // The map stores n_cols_even columns, so that count is bounded like n_cols_odd.
  if (p.n_cols_odd > max_cols) return failure(cols_message.c_str(), "n_cols_odd");
  if (p.n_cols_even > max_cols) return failure(cols_message.c_str(), "n_cols_even");
  return {};
}

const char* failed_check_message(const run_params& p) {
  return first_failed_check(p).message;
}

// Any in_radians other than 0 means radians, and any grid_type other than 0 means SQR;
// first_failed_check has to rule out grid types beyond 1 beforehand.
map_grid map_grid_of(const run_params& p) {
  map_grid grid;
  grid.n_rows = p.n_rows;
  grid.n_cols = p.n_cols_even;
  grid.grid = p.grid_type == 0 ? grid_kind::hex : grid_kind::sqr;
  grid.unit = p.in_radians == 0 ? angle_unit::degrees : angle_unit::radians;
  return grid;
}

// Any tj_mode other than 0 selects the matched style.
page_layout page_layout_of(const run_params& p) {
  page_layout layout;
  layout.n_rows = p.n_rows;
  layout.n_cols = p.n_cols_even;
  layout.x_scale = p.x_scale;
  layout.y_scale = p.y_scale;
  layout.x_offset = p.x_offset;
  layout.y_offset = p.y_offset;
  layout.style = p.tj_mode == 0 ? junction_style::plain : junction_style::matched;
  layout.legend_x = static_cast<float>(p.x_offset) + 10.0f;
  // The height is in map units, so it is scaled before the page offset is added: 100 rows with
  // y_step 0.5, y_scale 2 and y_offset 50 give a height of 50 and legend_y 150.
  const float height = static_cast<float>(p.n_rows) * p.y_step;
  layout.legend_y = height * p.y_scale + static_cast<float>(p.y_offset);
  return layout;
}

}  // namespace tjmap
