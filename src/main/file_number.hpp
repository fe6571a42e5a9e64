// One file number of the run: the one sequence of its steps, for the driver and
// the series scheduler alike.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>

#include "main/run_settings.hpp"
#include "mapin/grain_table.hpp"
#include "mapin/map_table.hpp"
#include "params/run_params.hpp"
#include "postscript/ps_map.hpp"
#include "segments/segment_file.hpp"

namespace tjmap {

// The tables of one file number, sized once from the run's grid.
struct run_tables {
  explicit run_tables(const map_grid& grid) : map(grid.n_rows, grid.n_cols) {}
  map_table map;
  grain_table grains;
  segment_table segments;
};

struct file_number_options {
  // The CPUs for this file number (settings.cpus) and the thresholds.
  run_settings settings;
  // Ahead of its turn: the map and segment files must exist (nothing is created),
  // and the finished page is left in its temporary file, in *unpublished_page, to
  // be committed later.
  std::unique_ptr<ps_map_writer>* unpublished_page = nullptr;
};

// All the work of one file number, its console lines on `console`: the two
// "File" lines, "finding grains ...", the map read while its page is written,
// the segments, the page finished. False when the run is to stop at a limit
// (its message written); throws io_error on an input or output error, the
// map's and segments' errors before the page's.
bool process_file_index(std::int32_t file_index, const run_params& params,
                        const input_sources& sources, const map_grid& grid,
                        const page_layout& layout, run_tables& tables, std::FILE* console,
                        const file_number_options& options);

}  // namespace tjmap
