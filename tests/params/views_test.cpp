// The views of the run that the map reader and the page writer take.
#include <gtest/gtest.h>

#include "params/run_params.hpp"

namespace tjmap {
namespace {

// Checks how run_params is turned into the two smaller views, map_grid and page_layout. The grid
// cases run through one parameterized test that sets the raw integers and compares the enums that
// come out. Two plain tests cover the hex grid's dropped points and the page's style, size and
// legend place.
struct grid_case {
  const char* behaviour;
  std::int32_t grid_type;
  std::int32_t in_radians;
  grid_kind grid;
  angle_unit unit;
};

// GoogleTest finds this overload by the parameter's type and prints the behaviour text instead of
// the struct's bytes.
void PrintTo(const grid_case& c, std::ostream* out) {
  *out << c.behaviour;
}

class map_grids : public ::testing::TestWithParam<grid_case> {};

TEST_P(map_grids, follow_grid_type_and_in_radians) {
  const grid_case& c = GetParam();
  run_params p;
  p.grid_type = c.grid_type;
  p.in_radians = c.in_radians;
  // Three different counts, so that taking the wrong one shows in the checks below.
  p.n_rows = 7;
  p.n_cols_odd = 6;
  p.n_cols_even = 5;
  const map_grid grid = map_grid_of(p);
  EXPECT_EQ(grid.grid, c.grid) << c.behaviour;
  EXPECT_EQ(grid.unit, c.unit) << c.behaviour;
  EXPECT_EQ(grid.n_rows, 7);
  EXPECT_EQ(grid.n_cols, 5) << "the stored columns are n_cols_even";
}

INSTANTIATE_TEST_SUITE_P(
    cases, map_grids,
    ::testing::Values(
        grid_case{"0 is HEX, 0 is degrees", 0, 0, grid_kind::hex, angle_unit::degrees},
        grid_case{"1 is SQR", 1, 0, grid_kind::sqr, angle_unit::degrees},
        grid_case{"1 is radians", 0, 1, grid_kind::hex, angle_unit::radians},
        grid_case{"any non-zero value is radians", 1, -3, grid_kind::sqr, angle_unit::radians}));

TEST(map_grid, drops_a_point_after_odd_rows_of_a_hex_grid_only) {
  map_grid hex;
  hex.grid = grid_kind::hex;
  map_grid sqr;
  sqr.grid = grid_kind::sqr;
  // Rows count from 1: a hex grid drops a point after rows 1 and 3, not after 2 and 4.
  for (std::int32_t j = 1; j <= 4; ++j) {
    EXPECT_EQ(hex.drops_point_after_row(j), j % 2 == 1) << j;
    EXPECT_FALSE(sqr.drops_point_after_row(j)) << j;
  }
}

TEST(page_layout, takes_scales_offsets_and_the_legend_place) {
  run_params p;
  p.tj_mode = 2;
  p.n_rows = 100;
  p.n_cols_even = 140;
  p.y_step = 0.5f;
  p.x_scale = 3.0f;
  p.y_scale = 3.0f;
  p.x_offset = 60;
  p.y_offset = 200;
  const page_layout layout = page_layout_of(p);
  EXPECT_EQ(layout.style, junction_style::matched);
  EXPECT_EQ(layout.n_rows, 100);
  EXPECT_EQ(layout.n_cols, 140);
  // 10 to the right of x_offset, 60.
  EXPECT_EQ(layout.legend_x, 70.0f);
  EXPECT_EQ(layout.legend_y, 350.0f);  // 100 x 0.5 x 3 + 200
  // Only the mode changes, so the new style can come from nothing else.
  p.tj_mode = 0;
  EXPECT_EQ(page_layout_of(p).style, junction_style::plain);
}

}  // namespace
}  // namespace tjmap
