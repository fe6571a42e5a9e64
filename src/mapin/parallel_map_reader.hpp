// The kernel of read_orientation_map that parses a map on several threads.
//
// The data lines are cut into chunks at line starts and parsed side by side into
// points; the points are then taken in file order by the one walk that fills the
// map (detail::fill_map). Chunks parse the data lines that hold a whole point
// (read_line_reals) and blank lines.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "mapin/grain_table.hpp"
#include "mapin/map_table.hpp"
#include "mapin/orientation_map.hpp"
#include "params/run_params.hpp"

namespace tjmap::detail {

// The map read on `threads` threads, with read_orientation_map's results; nothing
// when it is to be read again in order: the file is no regular file (it is then
// not opened), or a chunk holds a line that read_line_reals leaves, a read fails,
// the grain limit is met or the file ends early. `rows_reported` tells how many rows were
// reported by then. `lines`, when given, receives the file's lines (the header's
// included) when the map was read and every chunk of it parsed, else -1.
std::optional<map_status> read_map_on_threads(const std::string& ang_name,
                                              std::int64_t ang_header_lines, const map_grid& grid,
                                              map_table& map, grain_table& grains,
                                              const map_rows_done& rows_done, int threads,
                                              std::size_t chunk_bytes, std::int32_t& rows_reported,
                                              std::int64_t* lines = nullptr);

}  // namespace tjmap::detail
