/*
 * Checks the order in which segment rows are handed out for drawing, where a map point lands on
 * the page, and which numbers fit a fixed-width text field. The order tests record the callback's
 * calls and compare whole sequences. The field tests first pin known limits, then hold fits_field
 * against fits_field_text over a sweep of widths and decimals. Comparisons are exact, so a change
 * in rounding can fail a test.
 */
#include "geometry/page_geometry.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <utility>
#include <vector>

namespace tjmap {
namespace {

using drawn_row = std::pair<std::int32_t, segment_layer>;

// Keeps the callback's pairs in call order, so comparing the vectors checks sequence and layer
// together.
std::vector<drawn_row> drawing_order(junction_style style, std::int32_t n) {
  std::vector<drawn_row> rows;
  for_each_drawn_segment(
      style, n, [&](std::int32_t row, segment_layer layer) { rows.emplace_back(row, layer); });
  return rows;
}

constexpr auto plain = segment_layer::plain;
constexpr auto bottom = segment_layer::bottom;
constexpr auto top = segment_layer::top;

TEST(segment_order, plain_mode_draws_every_row_in_file_order) {
  EXPECT_EQ(drawing_order(junction_style::plain, 0), std::vector<drawn_row>{});
  EXPECT_EQ(drawing_order(junction_style::plain, 3),
            (std::vector<drawn_row>{{1, plain}, {2, plain}, {3, plain}}));
  EXPECT_EQ(drawn_segments(junction_style::plain, 13), 13);
}

TEST(segment_order, matched_mode_draws_bottom_rows_of_every_group_then_top_rows) {
  // A group is six rows: the bottom rows of 1 to 6 are 4, 5 and 6, those of 7 to 12 are 10, 11 and
  // 12. Both groups' bottom rows come before row 1, so no bottom segment is drawn over a top one.
  const std::vector<drawn_row> twelve = {{4, bottom},  {5, bottom},  {6, bottom}, {10, bottom},
                                         {11, bottom}, {12, bottom}, {1, top},    {2, top},
                                         {3, top},     {7, top},     {8, top},    {9, top}};
  EXPECT_EQ(drawing_order(junction_style::matched, 12), twelve);
  // Rows after the last whole group are not drawn.
  EXPECT_EQ(drawing_order(junction_style::matched, 17), twelve);
  EXPECT_EQ(drawing_order(junction_style::matched, 5), std::vector<drawn_row>{});
  // 17 rows hold two whole groups, 2 x 6 = 12 segments; 5 rows hold none.
  EXPECT_EQ(drawn_segments(junction_style::matched, 17), 12);
  EXPECT_EQ(drawn_segments(junction_style::matched, 5), 0);
}

TEST(segment_order, one_layer_at_a_time) {
  std::vector<std::int32_t> rows;
  for_each_segment_of_layer(junction_style::matched, 12, top,
                            [&](std::int32_t row) { rows.push_back(row); });
  EXPECT_EQ(rows, (std::vector<std::int32_t>{1, 2, 3, 7, 8, 9}));
  rows.clear();
  // A layer the mode does not draw has no rows.
  for_each_segment_of_layer(junction_style::plain, 12, bottom,
                            [&](std::int32_t row) { rows.push_back(row); });
  for_each_segment_of_layer(junction_style::matched, 12, plain,
                            [&](std::int32_t row) { rows.push_back(row); });
  EXPECT_TRUE(rows.empty());
}

TEST(page_place, coordinates_scale_then_offset_in_float) {
  page_layout layout;
  layout.x_scale = 0.1f;
  layout.y_scale = 3.0f;
  layout.x_offset = 7;
  layout.y_offset = -2;
  const float x = 0.3f;
  const float scaled = x * 0.1f;  // rounded to float before the offset is added
  // Exact equality: a fused multiply-add would round once instead of twice and could differ in the
  // last bit.
  EXPECT_EQ(page_x(layout, x), scaled + 7.0f);
  EXPECT_EQ(page_y(layout, 2.0f), 4.0f);
  layout.legend_y = 100.5f;
  EXPECT_EQ(bottom_legend_y(layout), 132.5f);
  EXPECT_EQ(top_legend_y(layout), 117.5f);
}

TEST(page_place, fields_fit_up_to_their_width) {
  const float inf = std::numeric_limits<float>::infinity();
  // A minus sign takes a byte, so the negative limit comes a power of ten sooner. NaN and the
  // infinities do not fit, however short their text.
  const struct {
    float value;
    field_format field;
    bool fits;
  } cases[] = {
      {99999.996f, dot_field, true},   // "99999.992" after float rounding: nine bytes
      {100000.0f, dot_field, false},   // "100000.000" is ten
      {-9999.99f, dot_field, true},    // "-9999.990"
      {-10000.0f, dot_field, false},   // "-10000.000"
      {99999.99f, point_field, true},  // "99999.99"
      {100000.0f, point_field, false},   {1.0f, colour_field, true},
      {std::nanf(""), dot_field, false}, {inf, dot_field, false},
      {-inf, point_field, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(fits_field(c.value, c.field), c.fits)
        << c.value << " in " << c.field.width << "." << c.field.decimals;
  }
}

// The quick answer for values well inside a field against the field's text, for every
// field width the quick answer takes and beyond: at and around each power of ten and
// its negative, a few hundred floats either side.
TEST(page_place, fields_fit_as_their_text_says) {
  for (int width = 1; width <= 11; ++width) {
    for (int decimals = -1; decimals <= 4; ++decimals) {
      const field_format field{width, decimals};
      // Powers of ten up to 1e10 are exact in a float, so the repeated multiplication reaches 1e9
      // without drift.
      for (float power = 1.0f; power <= 1e9f; power *= 10.0f) {
        // Text length changes near these edges, and rounding can move the change below the power:
        // 9.9996 at three decimals prints as 10.000.
        for (const float edge : {power, -power, power - 1.0f, -(power - 1.0f)}) {
          float below = edge, above = edge;
          for (int step = 0; step < 300; ++step) {
            for (const float v : {below, above}) {
              ASSERT_EQ(fits_field(v, field), fits_field_text(v, field))
                  << v << " in " << width << "." << decimals;
            }
            below = std::nextafter(below, -std::numeric_limits<float>::infinity());
            above = std::nextafter(above, std::numeric_limits<float>::infinity());
          }
        }
      }
      // Small values where the sign or a rounding carry decides the length; negative zero can
      // print a minus.
      for (const float v : {0.0f, -0.0f, 0.4999f, -0.5f, 0.5f, -0.9995f, 9.9995f}) {
        ASSERT_EQ(fits_field(v, field), fits_field_text(v, field))
            << v << " in " << width << "." << decimals;
      }
    }
  }
}

TEST(page_place, cells_of_a_grain_with_phi1_and_PHI_zero_draw_no_dot) {
  // The first two values decide and the third has no say. The test for zero is exact: -0.0 counts
  // as zero, 1e-7 and NaN do not.
  EXPECT_TRUE(draws_no_dot({0.0f, 0.0f, 1.0f}));
  EXPECT_TRUE(draws_no_dot({-0.0f, 0.0f, 0.0f}));
  EXPECT_FALSE(draws_no_dot({0.0f, 1e-7f, 0.0f}));
  EXPECT_FALSE(draws_no_dot({1e-7f, 0.0f, 0.0f}));
  EXPECT_FALSE(draws_no_dot({std::nanf(""), 0.0f, 0.0f}));
}

}  // namespace
}  // namespace tjmap
