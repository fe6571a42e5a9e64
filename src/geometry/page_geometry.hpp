// The page's geometry, in one place: which cells draw no dot, where a map or
// segment coordinate lands on the page, the fixed-width fields every number is
// written in, which segment rows are drawn in which layer and order (groups of
// six in matched mode), and where the legends stand. tjmap's page writer,
// tjmap-check and tjmap-figure all ask here, so that a check or a figure can
// never disagree with a page.
#pragma once

#include <cstdint>

#include "orient/orient.hpp"
#include "params/run_params.hpp"

namespace tjmap {

// A cell whose grain has phi1 = PHI = 0 draws no dot.
inline bool draws_no_dot(const orient::euler_triple& angles) {
  return angles.PHI == 0.0f && angles.phi1 == 0.0f;
}

// A map or segment coordinate on the page: the product first, then the offset.
inline float page_coordinate(float value, float scale, std::int32_t offset) {
  const float scaled = value * scale;
  return scaled + static_cast<float>(offset);
}
inline float page_x(const page_layout& layout, float x) {
  return page_coordinate(x, layout.x_scale, layout.x_offset);
}
inline float page_y(const page_layout& layout, float y) {
  return page_coordinate(y, layout.y_scale, layout.y_offset);
}

// A fixed-width field: `width` bytes with `decimals` digits after the point.
struct field_format {
  int width;
  int decimals;
};
inline constexpr field_format colour_field{7, 3};  // each value of a setrgbcolor line
inline constexpr field_format dot_field{9, 3};     // a dot's x and y
inline constexpr field_format point_field{8, 2};   // segment end points, legend places

// The value is written in its field without asterisks, NaN or Infinity: the text
// put_fixed writes, asked for (fits_field asks only near the edges of the field).
bool fits_field_text(float value, field_format field);

// A value well inside the field fits without its text written: with k digits before
// the point (k - 1 after a minus), any value within 10^k - 1 (10^(k-1) - 1) still has
// k digits once rounded to the field's decimals. Up to seven digits, where these
// bounds are exact floats, and in widths put_fixed writes (at most nine).
inline bool fits_field(float value, field_format field) {
  constexpr float below[] = {0.0f, 9.0f, 99.0f, 999.0f, 9999.0f, 99999.0f, 999999.0f, 9999999.0f};
  const int digits = field.width - (field.decimals > 0 ? field.decimals + 1 : 0);
  if (field.width <= 9 && field.decimals >= 0 && digits >= 2 && digits <= 7 &&
      value < below[digits] && value > -below[digits - 1]) {
    return true;
  }
  return fits_field_text(value, field);
}

// Matched mode draws the segment rows in groups of six: rows 4 to 6 of each group
// in the bottom layer (red), then rows 1 to 3 of each group in the top layer
// (black); rows after the last whole group are not drawn. Plain mode draws every
// row in one green layer.
inline constexpr std::int32_t group_rows = 6;
enum class segment_layer { plain, bottom, top };

// How many of n segment rows are drawn.
inline std::int32_t drawn_segments(junction_style style, std::int32_t n) {
  return style == junction_style::matched ? n / group_rows * group_rows : n;
}

// Calls draw(row) for the drawn rows (1-based) of one layer, in the page's order.
template <class Draw>
void for_each_segment_of_layer(junction_style style, std::int32_t n, segment_layer layer,
                               Draw&& draw) {
  if (style == junction_style::plain) {
    if (layer != segment_layer::plain) return;
    for (std::int32_t i = 1; i <= n; ++i) draw(i);
    return;
  }
  if (layer == segment_layer::plain) return;
  const std::int32_t first = layer == segment_layer::bottom ? 4 : 1;
  const std::int32_t groups = n / group_rows;
  for (std::int32_t g = 0; g < groups; ++g) {
    for (std::int32_t p = first; p < first + 3; ++p) draw(group_rows * g + p);
  }
}

// Calls draw(row, layer) for every drawn row in the page's order: the plain
// layer, or the bottom layer and then the top layer.
template <class Draw>
void for_each_drawn_segment(junction_style style, std::int32_t n, Draw&& draw) {
  for (const segment_layer layer :
       {segment_layer::plain, segment_layer::bottom, segment_layer::top}) {
    for_each_segment_of_layer(style, n, layer, [&](std::int32_t row) { draw(row, layer); });
  }
}

// The two legends of matched mode, 12-unit Helvetica, at the layout's legend
// place: "bottom layer TJs" 32 units above it, "top layer TJs  " 17 above.
inline constexpr float bottom_legend_rise = 32.0f;
inline constexpr float top_legend_rise = 17.0f;
inline float bottom_legend_y(const page_layout& layout) {
  return layout.legend_y + bottom_legend_rise;
}
inline float top_legend_y(const page_layout& layout) {
  return layout.legend_y + top_legend_rise;
}
// The room the legends take: the wider label is 88.7 units long; letters rise 8.7
// above the baseline and fall 2.6 below.
inline constexpr float legend_width = 89;
inline constexpr float legend_ascent = 9;
inline constexpr float legend_descent = -3;

}  // namespace tjmap
