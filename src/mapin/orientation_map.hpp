// Reading one orientation map file into the map table, numbering its distinct
// orientations in the grain table.
#pragma once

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

// Skips the header lines, seeds the grain table with the first point, then fills
// rows 1..n_rows, columns 1..n_cols of the grid (dropping the extra point after
// every odd row on a HEX grid); with create_missing a missing file is created
// empty. Returns too_many_grains at the first point that would need a grain
// beyond the table.
// Throws io_error on a read that fails, ends early or finds no number.
// `rows_done`, when given, hears of every completed row.
map_status read_orientation_map(
    const std::string& ang_name, std::int64_t ang_header_lines, const map_grid& grid,
    map_table& map, grain_table& grains, const map_rows_done& rows_done = {},
    line_reader::open_mode mode = line_reader::open_mode::create_missing);

}  // namespace tjmap
