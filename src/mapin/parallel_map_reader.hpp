// Reading one orientation map on several threads, with the results of
// read_orientation_map for every input.
//
// The data lines are cut into chunks at line starts and parsed side by side into
// points; the points are then taken in file order, numbered in the grain table
// and stored. Chunks parse only plain data lines (five or more plain decimals
// separated by blanks or tabs, and blank lines); at anything else, and at a read
// failure, the grain limit or an early end of the file, the whole map is read
// again by read_orientation_map, which gives its results, messages and errors.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "mapin/grain_table.hpp"
#include "mapin/map_table.hpp"
#include "mapin/orientation_map.hpp"
#include "params/run_params.hpp"

namespace tjmap {

struct parallel_map_options {
  int threads = 2;                       // parsing threads
  std::size_t chunk_bytes = 512 * 1024;  // bytes of data lines per chunk
  // Called before the map is read again from its start: after it returns, nothing
  // reads the rows reported so far any more (the second reading stores them again,
  // with the same values, and does not report them again).
  std::function<void()> before_reread;
};

// The same contract as read_orientation_map, with rows_done after every completed
// row (a row is reported once).
map_status read_orientation_map_parallel(const std::string& ang_name, std::int64_t ang_header_lines,
                                         const map_grid& grid, map_table& map, grain_table& grains,
                                         const map_rows_done& rows_done,
                                         const parallel_map_options& options);

}  // namespace tjmap
