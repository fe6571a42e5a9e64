// The sixteen run parameters of input.txt, their reader and their checks, and
// the narrow views of them that the map reader and the page writer take.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace tjmap {

// Size limits of the map (build options TJMAP_MAX_ROWS and TJMAP_MAX_COLS). A run
// that needs more is refused with a message.
inline constexpr std::int32_t max_rows = TJMAP_MAX_ROWS;
inline constexpr std::int32_t max_cols = TJMAP_MAX_COLS;

struct run_params {
  std::string ang_stem;  // at most 80 bytes, no trailing blanks
  std::int32_t tj_mode = 0;
  std::string txt_stem;
  std::int32_t first_index = 0;
  std::int32_t last_index = 0;
  std::int32_t grid_type = 0;  // 0 = HEX, 1 = SQR
  float x_step = 0;
  float y_step = 0;
  std::int32_t n_rows = 0;
  std::int32_t n_cols_odd = 0;
  std::int32_t n_cols_even = 0;
  std::int32_t x_offset = 0;
  std::int32_t y_offset = 0;
  float x_scale = 0;
  float y_scale = 0;
  std::int32_t in_radians = 0;
};

// The fields of input.txt in file order, one value each: the one list that the
// reader, the tests and the fuzzers go through.
enum class field_kind { name, integer, real };

struct input_field {
  std::string_view name;
  field_kind kind;
  std::string run_params::*name_value = nullptr;
  std::int32_t run_params::*integer_value = nullptr;
  float run_params::*real_value = nullptr;
};

inline constexpr std::array<input_field, 16> input_fields = {{
    {"ang_stem", field_kind::name, &run_params::ang_stem},
    {"tj_mode", field_kind::integer, nullptr, &run_params::tj_mode},
    {"txt_stem", field_kind::name, &run_params::txt_stem},
    {"first_index", field_kind::integer, nullptr, &run_params::first_index},
    {"last_index", field_kind::integer, nullptr, &run_params::last_index},
    {"grid_type", field_kind::integer, nullptr, &run_params::grid_type},
    {"x_step", field_kind::real, nullptr, nullptr, &run_params::x_step},
    {"y_step", field_kind::real, nullptr, nullptr, &run_params::y_step},
    {"n_rows", field_kind::integer, nullptr, &run_params::n_rows},
    {"n_cols_odd", field_kind::integer, nullptr, &run_params::n_cols_odd},
    {"n_cols_even", field_kind::integer, nullptr, &run_params::n_cols_even},
    {"x_offset", field_kind::integer, nullptr, &run_params::x_offset},
    {"y_offset", field_kind::integer, nullptr, &run_params::y_offset},
    {"x_scale", field_kind::real, nullptr, nullptr, &run_params::x_scale},
    {"y_scale", field_kind::real, nullptr, nullptr, &run_params::y_scale},
    {"in_radians", field_kind::integer, nullptr, &run_params::in_radians},
}};

// The position (0-based) of the field called `name`, or input_fields.size().
constexpr std::size_t input_field_index(std::string_view name) {
  std::size_t i = 0;
  while (i < input_fields.size() && input_fields[i].name != name) ++i;
  return i;
}

// Reads the sixteen values, one free-format read each; throws io_error naming
// the file and line on a missing file, an early end or a value of the wrong kind.
run_params read_run_params(const std::string& path = "input.txt");

// Where each value of input.txt stands and how a name was taken, for reports
// that point at the line to change.
struct input_source {
  std::int64_t line = 0;  // the line that holds the value
  bool quoted = false;    // a name written in quotes
  char ended_by = 0;      // an unquoted name: the byte that ended it, 0 at the line's end
  bool cut = false;       // a name longer than its field: only its first bytes kept
  std::string written;    // the line from where the value begins
};
using input_sources = std::array<input_source, input_fields.size()>;

// read_run_params, also telling where each value was found.
run_params read_run_params(const std::string& path, input_sources& sources);

// A name as input.txt holds it, whatever it contains: in single quotes, a quote
// inside doubled, so that it reads back as the same name.
std::string quoted_name(std::string_view name);

// The first failing check: its message and the field it tests (an index into
// input_fields); message is nullptr when every check passes.
struct check_failure {
  const char* message = nullptr;
  std::size_t field = input_fields.size();
};
check_failure first_failed_check(const run_params& params);

// The message of the first failing check, or nullptr when every check passes.
const char* failed_check_message(const run_params& params);

// What the map reader needs of a run.
enum class grid_kind { hex, sqr };
enum class angle_unit { degrees, radians };

struct map_grid {
  std::int32_t n_rows = 0;  // rows read and stored
  std::int32_t n_cols = 0;  // points stored per row (n_cols_even)
  grid_kind grid = grid_kind::hex;
  angle_unit unit = angle_unit::degrees;

  // On a HEX grid every odd row holds one more point, which is read and dropped.
  bool drops_point_after_row(std::int32_t j) const { return grid == grid_kind::hex && j % 2 == 1; }
};

map_grid map_grid_of(const run_params& params);

// What the page writer needs of a run.
enum class junction_style { plain, matched };

struct page_layout {
  std::int32_t n_rows = 0;  // rows drawn
  std::int32_t n_cols = 0;  // cells drawn per row
  float x_scale = 0;
  float y_scale = 0;
  std::int32_t x_offset = 0;
  std::int32_t y_offset = 0;
  junction_style style = junction_style::plain;
  // Where the legends start in matched mode: 10 units right of x_offset, and the
  // top of the map (n_rows x y_step) on the page.
  float legend_x = 0;
  float legend_y = 0;
};

page_layout page_layout_of(const run_params& params);

}  // namespace tjmap
