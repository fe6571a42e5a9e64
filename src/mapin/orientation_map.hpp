// Reading one orientation map file into the map table, numbering its distinct
// orientations in the grain table.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "mapin/grain_table.hpp"
#include "mapin/map_table.hpp"
#include "params/run_params.hpp"
#include "textin/line_reader.hpp"

namespace tjmap {

enum class map_status { done, too_many_grains };

// Told, after each row j, that rows 1..j of the map and the grains numbered so far
// are complete: none of them changes any more while the map is read.
using map_rows_done = std::function<void(std::int32_t rows, std::int32_t n_grains)>;

// Maps of at least this many points are parsed on several threads when the
// reader is given them.
inline constexpr std::int64_t parallel_map_points = 250000;

// How a map is read. With one thread, or a map of fewer than min_points points,
// or a file that is no regular file, the points are read in order on the calling
// thread. Otherwise the data lines are cut into chunks of chunk_bytes at line
// starts and parsed on `threads` threads, and the points are numbered in file
// order on the calling thread; chunks parse the data lines that hold a whole point
// (read_line_reals: five values separated by blanks, tabs or commas, in any number
// form the reader takes) and blank lines, and at anything else (a point over two
// lines, text where a number is due), and at a read failure, the grain limit or an
// early end of the file, the map is read again from its start in order, which then
// gives the result, the message and the line. Either way the results are the same.
struct map_read_options {
  line_reader::open_mode mode = line_reader::open_mode::create_missing;
  int threads = 1;
  std::int64_t min_points = parallel_map_points;  // tests lower it to reach the threads
  // Chunks in flight, about 1.5 per thread, hold their text and points: 256 KiB keeps
  // them near 10 MB on 16 threads, and parses as fast as larger chunks.
  std::size_t chunk_bytes = std::size_t{256} * 1024;
  // Called before the map is read again from its start: after it returns, nothing
  // may read the rows reported so far (the second reading stores them again, with
  // the same values, and does not report them again).
  std::function<void()> before_reread;
  // When given: the file's lines (count_file's count), when the map was read on
  // threads and every chunk of the file parsed; else -1.
  std::int64_t* lines = nullptr;
};

// Skips the header lines, seeds the grain table with the first point, then fills
// rows 1..n_rows, columns 1..n_cols of the grid (dropping the extra point after
// every odd row on a HEX grid); with create_missing a missing file is created
// empty. Returns too_many_grains at the first point that would need a grain
// beyond the table.
// Throws io_error on a read that fails, ends early or finds no number.
// `rows_done`, when given, hears of every completed row, once.
map_status read_orientation_map(const std::string& ang_name, std::int64_t ang_header_lines,
                                const map_grid& grid, map_table& map, grain_table& grains,
                                const map_rows_done& rows_done, const map_read_options& options);

// The same, read in order on the calling thread.
map_status read_orientation_map(
    const std::string& ang_name, std::int64_t ang_header_lines, const map_grid& grid,
    map_table& map, grain_table& grains, const map_rows_done& rows_done = {},
    line_reader::open_mode mode = line_reader::open_mode::create_missing);

}  // namespace tjmap
