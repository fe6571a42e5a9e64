// The dots of a page scanned in bands of rows on threads against one scan of all
// rows in order: the same box, top, count and first dot that would not print.
#include "check/page_scan.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <string>

namespace tjmap::testing {
namespace {

std::string scan_text(const dot_scan& s) {
  const auto bits = [](float v) { return std::to_string(std::bit_cast<std::uint32_t>(v)); };
  return "extent " + std::to_string(s.extent.any) + " " + bits(s.extent.x0) + " " +
         bits(s.extent.y0) + " " + bits(s.extent.x1) + " " + bits(s.extent.y1) + " top " +
         bits(s.top) + " any " + std::to_string(s.any_dot) + " bad " + std::to_string(s.bad_dots) +
         " first " + std::to_string(s.bad_row) + "," + std::to_string(s.bad_col);
}

TEST(page_scan, in_bands_on_threads_is_the_scan_in_order) {
  // 41 rows of 23 cells with HEX-like rows, shifted by half a step on even rows;
  // grain 2 draws no dot, grain 3 has a NaN angle, and a few places overflow the
  // dot field from row 17 on.
  const std::int32_t rows = 41, cols = 23;
  map_table map(rows, cols);
  grain_table grains;
  grains.start_grain_table({10.0f, 20.0f, 30.0f});
  ASSERT_EQ(grains.find_or_add_grain({0.0f, 0.0f, 5.0f}), 2);
  ASSERT_EQ(grains.find_or_add_grain({std::nanf(""), 1.0f, 2.0f}), 3);
  ASSERT_EQ(grains.find_or_add_grain({40.0f, 50.0f, 60.0f}), 4);
  for (std::int32_t j = 1; j <= rows; ++j) {
    for (std::int32_t k = 1; k <= cols; ++k) {
      map_cell& cell = map.at(j, k);
      cell.grain = static_cast<float>((j * 7 + k) % 9 == 0 ? 2 : (j + k) % 5 == 0 ? 4 : 1);
      cell.x = static_cast<float>(k - 1) + (j % 2 == 0 ? 0.5f : 0.0f);
      cell.y = static_cast<float>(j - 1) * 0.866f;
    }
  }
  map.at(17, 5).x = 2e6f;   // the first dot that would not print
  map.at(23, 1).grain = 3;  // NaN angles
  map.at(30, 9).y = -3e5f;  // below the field
  map.at(33, 2).grain = 2;  // no dot, whatever its place
  map.at(33, 2).x = 9e9f;
  page_layout layout;
  layout.n_rows = rows;
  layout.n_cols = cols;
  layout.x_scale = 3.0f;
  layout.y_scale = 3.0f;
  layout.x_offset = 50;
  layout.y_offset = 80;
  const dot_scan in_order = scan_dots(map, grains, layout, 1, rows);
  EXPECT_EQ(in_order.bad_dots, 3);
  EXPECT_EQ(in_order.bad_row, 17);
  EXPECT_EQ(in_order.bad_col, 5);
  EXPECT_EQ(in_order.extent.x0, 49.5f);
  EXPECT_EQ(in_order.extent.y1, 80.0f + 40.0f * 0.866f * 3.0f + 0.5f);
  for (const std::int32_t band : {1, 2, 5, 16, 40, 41, 64}) {
    for (const int threads : {1, 2, 4}) {
      SCOPED_TRACE("bands of " + std::to_string(band) + " rows, " + std::to_string(threads) +
                   " threads");
      EXPECT_EQ(scan_text(scan_page_dots(map, grains, layout, threads, band)), scan_text(in_order));
    }
  }
  // A page of fewer rows than the map: only those rows are looked at.
  layout.n_rows = 16;
  const dot_scan top_rows = scan_dots(map, grains, layout, 1, 16);
  EXPECT_EQ(top_rows.bad_dots, 0);
  EXPECT_EQ(scan_text(scan_page_dots(map, grains, layout, 3, 4)), scan_text(top_rows));
}

}  // namespace
}  // namespace tjmap::testing
