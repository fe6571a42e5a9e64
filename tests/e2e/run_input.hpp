// input.txt for end-to-end runs: the sixteen lines, each settable as text, with
// defaults for a one-file SQR run of scan_001.ang and seg_001.txt.
#pragma once

#include <array>
#include <string>

#include "params/run_params.hpp"
#include "support/temp_dir.hpp"
#include "support/tool_run.hpp"

namespace tjmap::testing {

enum input_line {
  ang_stem,
  tj_mode,
  txt_stem,
  first_index,
  last_index,
  grid_type,
  x_step,
  y_step,
  n_rows,
  n_cols_odd,
  n_cols_even,
  x_offset,
  y_offset,
  x_scale,
  y_scale,
  in_radians,
};

// The lines above are the product's field table, in its order.
constexpr bool lines_follow_the_field_table() {
  constexpr std::string_view names[] = {"ang_stem",   "tj_mode",    "txt_stem",    "first_index",
                                        "last_index", "grid_type",  "x_step",      "y_step",
                                        "n_rows",     "n_cols_odd", "n_cols_even", "x_offset",
                                        "y_offset",   "x_scale",    "y_scale",     "in_radians"};
  for (std::size_t i = 0; i < input_fields.size(); ++i) {
    if (input_field_index(names[i]) != i) return false;
  }
  return input_fields.size() == std::size(names);
}
static_assert(lines_follow_the_field_table());

struct run_input {
  std::array<std::string, 16> values = {"scan", "0", "seg", "1", "1", "1",   "1.0", "1.0",
                                        "1",    "1", "1",   "0", "0", "1.0", "1.0", "1"};

  run_input& set(input_line line, std::string value) {
    values[line] = std::move(value);
    return *this;
  }
  // A grid of n_rows x n_cols (n_cols_odd = n_cols_even = n_cols).
  run_input& grid(int rows, int cols) {
    values[n_rows] = std::to_string(rows);
    values[n_cols_odd] = std::to_string(cols);
    values[n_cols_even] = std::to_string(cols);
    return *this;
  }
  run_input& files(int first, int last) {
    values[first_index] = std::to_string(first);
    values[last_index] = std::to_string(last);
    return *this;
  }
  std::string text() const {
    std::string out;
    for (const auto& value : values) out += value + "\n";
    return out;
  }
  void write_to(const temp_dir& dir) const { dir.write("input.txt", text()); }
};

// "File NAME has N lines." as the console shows it.
inline std::string file_line(const std::string& name, long long lines) {
  char count[16];
  std::snprintf(count, sizeof count, "%10lld", lines);
  return "File " + name + " has " + count + " lines.\n";
}

}  // namespace tjmap::testing
