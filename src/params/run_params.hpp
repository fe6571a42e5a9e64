// The sixteen run parameters of input.txt, their reader and their checks.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

namespace tjmap {

// Size limits of the fixed tables. A run that needs more is refused with a message.
inline constexpr std::int32_t max_rows = 3000;
inline constexpr std::int32_t max_cols = 3000;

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

// Reads the sixteen values, one free-format read each; throws io_error naming
// the file and line on a missing file, an early end or a value of the wrong kind.
run_params read_run_params(const std::string& path = "input.txt");

// The message of the first failing check, or nullptr when every check passes.
const char* failed_check_message(const run_params& params);

// Makes the checks in order; at the first failure writes its message as one line
// on `out` and returns false.
bool check_run_params(const run_params& params, std::FILE* out);

}  // namespace tjmap
