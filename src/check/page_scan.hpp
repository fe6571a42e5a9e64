// The dots of a page, looked over without writing it: the box they take on the
// page, the highest of them, and the dots whose numbers would not print.
#pragma once

#include <cstdint>

#include "check/page_sheet.hpp"
#include "mapin/grain_table.hpp"
#include "mapin/map_table.hpp"
#include "params/run_params.hpp"

namespace tjmap {

struct dot_scan {
  page_extent extent;         // the boxes of the dots that print
  float top = 0;              // the top edge of the highest dot that prints
  bool any_dot = false;       // some dot prints
  std::int64_t bad_dots = 0;  // dots whose angles or place would not print
  std::int32_t bad_row = 0;   // the first of them, row by row
  std::int32_t bad_col = 0;
  // Takes in the scan of the rows after these: the same as one scan of all of them.
  void take(const dot_scan& later);
};

// The cells of rows first_row..last_row (1-based) and columns 1..layout.n_cols.
dot_scan scan_dots(const map_table& map, const grain_table& grains, const page_layout& layout,
                   std::int32_t first_row, std::int32_t last_row);

// Every row of the page, in bands of rows on up to `threads` threads (in order on
// the calling thread when no thread is to be had): the same scan either way.
dot_scan scan_page_dots(const map_table& map, const grain_table& grains, const page_layout& layout,
                        int threads, std::int32_t band_rows = 64);

}  // namespace tjmap
