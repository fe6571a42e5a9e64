// The size limits this build was configured with (TJMAP_MAX_ROWS, ..._COLS,
// ..._GRAINS, ..._SEGMENTS), and the console lines that name them, so that the
// limit tests run at whatever values the build uses.
#pragma once

#include <string>

namespace tjmap::testing {

inline constexpr int limit_rows = TJMAP_MAX_ROWS;
inline constexpr int limit_cols = TJMAP_MAX_COLS;
inline constexpr int limit_grains = TJMAP_MAX_GRAINS;
inline constexpr int limit_segments = TJMAP_MAX_SEGMENTS;

inline std::string rows_limit_line() {
  return "Number of rows exceeds size limit of " + std::to_string(limit_rows) +
         ": redimension map, edit this check,  and recompile\n";
}
inline std::string cols_limit_line() {
  return "Number of columns exceeds size limit of " + std::to_string(limit_cols) +
         ": redimension map, edit this check, and recompile\n";
}
inline std::string grain_limit_line() {
  return "there are too many grains (limit is " + std::to_string(limit_grains) +
         "): redimension grain matrix, edit this check,  and recompile\n";
}
// What tjmap adds on standard error when it stops at the grain limit.
inline std::string grain_limit_note() {
  return "tjmap: note: a build with -DTJMAP_MAX_GRAINS=N raises the grain limit of " +
         std::to_string(limit_grains) + "; tjmap-junctions finds the grains of raw maps\n";
}
inline std::string segment_limit_line() {
  return "there are too many TJ segments (limit is " + std::to_string(limit_segments) +
         "): redimension segment matrix, edit this check, and recompile\n";
}

}  // namespace tjmap::testing
