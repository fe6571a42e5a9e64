/*
 * Looks over the cells of a page and sums up the dots they would draw. scan_dots does the work for
 * a run of rows; scan_page_dots cuts the page into bands, scans them on threads and joins the
 * pieces with take, or makes a single scan on the calling thread. The pieces must be joined in row
 * order, because take keeps the first bad dot it was given.
 */
#include "check/page_scan.hpp"

#include <algorithm>
#include <cmath>
#include <optional>
#include <system_error>

#include "geometry/page_geometry.hpp"
#include "parallel/ordered_work.hpp"

namespace tjmap {

void dot_scan::take(const dot_scan& later) {
  // The rows already taken come first, so their bad dot keeps its place; the later one counts only
  // while there was none.
  if (later.bad_dots > 0 && bad_dots == 0) {
    bad_row = later.bad_row;
    bad_col = later.bad_col;
  }
  bad_dots += later.bad_dots;
  // Every edge is finite and none is -0 (x - 0.5 is +0 at x = 0.5), so the order
  // the boxes come in does not change the smallest and the largest.
  if (!later.extent.empty()) {
    extent.add_box(later.extent.x0, later.extent.y0, later.extent.x1, later.extent.y1);
  }
  if (later.any_dot) {
    top = any_dot ? std::max(top, later.top) : later.top;
    any_dot = true;
  }
}

dot_scan scan_dots(const map_table& map, const grain_table& grains, const page_layout& layout,
                   std::int32_t first_row, std::int32_t last_row) {
  dot_scan s;
  for (std::int32_t j = first_row; j <= last_row; ++j) {
    for (std::int32_t k = 1; k <= layout.n_cols; ++k) {
      const map_cell& cell = map.at(j, k);
      const auto g = static_cast<std::int32_t>(cell.grain);
      const orient::euler_triple& a = grains.angles(g);
      // Tested before the numbers are, so such a cell is not counted as a bad dot.
      if (draws_no_dot(a)) continue;
      const float x = page_x(layout, cell.x);
      const float y = page_y(layout, cell.y);
      const bool angles_ok = std::isfinite(a.phi1) && std::isfinite(a.PHI) && std::isfinite(a.phi2);
      if (!angles_ok || !fits_field(x, dot_field) || !fits_field(y, dot_field)) {
        if (s.bad_dots == 0) {
          s.bad_row = j;
          s.bad_col = k;
        }
        // A bad dot leaves extent and top alone, so both stay finite.
        ++s.bad_dots;
        continue;
      }
      s.extent.add_box(x - 0.5f, y - 0.5f, x + 0.5f, y + 0.5f);
      s.top = s.any_dot ? std::max(s.top, y + 0.5f) : y + 0.5f;
      s.any_dot = true;
    }
  }
  return s;
}

dot_scan scan_page_dots(const map_table& map, const grain_table& grains, const page_layout& layout,
                        int threads, std::int32_t band_rows) {
  const std::int32_t rows = layout.n_rows;
  const std::int32_t band = std::max<std::int32_t>(band_rows, 1);
  // Rounded up, so the last band may be short: 130 rows in bands of 64 give (130 + 63) / 64 = 3
  // bands, the last of rows 129 and 130.
  const std::int64_t bands = (static_cast<std::int64_t>(rows) + band - 1) / band;
  if (threads > 1 && bands > 1) {
    const auto first_of = [band](std::int64_t b) {
      return static_cast<std::int32_t>(b * band + 1);
    };
    std::optional<ordered_work<dot_scan>> work;
    try {
      const std::size_t window =
          static_cast<std::size_t>(threads) + static_cast<std::size_t>(threads) / 2 + 1;
      work.emplace(threads, window, [&](std::int64_t b, dot_scan& out) {
        out = scan_dots(map, grains, layout, first_of(b), std::min(first_of(b) + band - 1, rows));
      });
    } catch (const std::system_error&) {
      // No thread to be had: the rows are scanned in order below.
    }
    if (work) {
      work->allow(bands);
      dot_scan s;
      for (std::int64_t b = 0; b < bands; ++b) {
        const dot_scan* piece = work->next();
        if (piece == nullptr) break;
        s.take(*piece);
        work->release();
      }
      return s;
    }
  }
  return scan_dots(map, grains, layout, 1, rows);
}

}  // namespace tjmap
