// The map of a figure as an image: one pixel per point on a SQR grid, two per
// point on a HEX grid (whose rows keep their half-step offset), each point at
// the cell its own x and y give, so points out of order still land in place.
// A later point in the same cell paints over an earlier one, as on the page.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tjmap {

struct cell_grid {
  bool hex;       // HEX: rows offset by half a step, two pixels per point
  double x_step;  // spacing of the points along a row, map units
  double y_step;  // spacing of the rows, map units
};

// Limits of the image, in pixels.
inline constexpr int max_raster_side = 12002;
inline constexpr std::int64_t max_raster_pixels = 36'000'000;

struct map_raster {
  int width = 0;
  int height = 0;
  // ARGB32 with premultiplied alpha, row after row from the top; cairo's layout.
  std::vector<std::uint32_t> pixels;
  bool opaque = true;  // no pixel is transparent
  // Map coordinates of the image's outer edges and the size of one pixel.
  double left = 0;  // x of the left edge
  double top = 0;   // y of the top edge (the smallest y, or the largest when y_up)
  double pixel_width = 0;
  double pixel_height = 0;
  bool y_up = false;             // y grows upwards in the image
  std::uint32_t background = 0;  // the pixel of cells no point painted
  // HEX grids: for each row, 0 when its points cover the pixel pairs from an even
  // column, 1 from an odd one; empty when some row mixes the two (or on SQR).
  std::vector<std::uint8_t> row_shift;
  double map_width() const { return width * pixel_width; }
  double map_height() const { return height * pixel_height; }
};

// A HEX map with one pixel per point: row r of the image is drawn half a pixel
// to the right when shift[r] is 1. Half the pixels of the map_raster, for the
// vector formats, which keep the image as it is.
struct folded_raster {
  int width = 0;  // pixels per row
  int height = 0;
  std::vector<std::uint32_t> pixels;  // every one opaque
  std::vector<std::uint8_t> shift;
};

// The folded image of a HEX map whose rows each keep one offset and whose cells
// are all opaque (drawn, or in a background colour); none otherwise.
std::optional<folded_raster> fold_hex_rows(const map_raster& map);

// Opaque 32-bit pixel of an 8-bit colour.
constexpr std::uint32_t opaque_pixel(std::uint8_t red, std::uint8_t green, std::uint8_t blue) {
  return 0xFF000000u | (std::uint32_t{red} << 16) | (std::uint32_t{green} << 8) | blue;
}

// Where the points of a map land: each point's cell relative to the first
// point's, the column in pixels.
struct cell_origin {
  double x0 = 0;
  double y0 = 0;
  double column_factor = 1;  // 1 / pixel width
  double row_factor = 1;     // 1 / y_step (negated when y_up, so that rows grow downwards)
};

// Cells further than this from the first point are refused.
inline constexpr std::int64_t max_cell_offset = 4 * std::int64_t{max_raster_side};

// The cell of a point with finite x and y; false when it lies further than
// max_cell_offset from the origin.
inline bool cell_of(const cell_origin& o, float x, float y, std::int64_t& column,
                    std::int64_t& row) {
  const double c = std::nearbyint((static_cast<double>(x) - o.x0) * o.column_factor);
  const double r = std::nearbyint((static_cast<double>(y) - o.y0) * o.row_factor);
  constexpr auto far = static_cast<double>(max_cell_offset);
  if (std::fabs(c) > far || std::fabs(r) > far) return false;
  column = static_cast<std::int64_t>(c);
  row = static_cast<std::int64_t>(r);
  return true;
}

class map_raster_builder {
 public:
  // Throws std::invalid_argument when a step is not a positive finite number.
  map_raster_builder(const cell_grid& grid, bool y_up);

  // Room for a map of `rows` rows of `columns` points laid out as the grid
  // says, starting at the first point; other maps grow the image as needed.
  void expect(std::int32_t rows, std::int32_t columns);

  // A point drawn in `pixel` (opaque). Points whose x or y is not finite are
  // passed over. Throws std::length_error when the map grows beyond the limits.
  void paint(float x, float y, std::uint32_t pixel) { add(x, y, pixel, true); }
  // A point that is part of the map but not drawn (it still counts for the
  // map's extent).
  void leave_empty(float x, float y) { add(x, y, 0, false); }

  bool empty() const { return !any_; }

  // The origin a first point at x, y (both finite) gives.
  cell_origin origin_at(float x, float y) const {
    return {static_cast<double>(x), static_cast<double>(y), column_factor_, row_factor_};
  }
  // A point whose cell cell_of gave for origin_at() of the first point added,
  // once that point is added (not empty()): as paint() and leave_empty().
  void paint_cell(std::int64_t column, std::int64_t row, std::uint32_t pixel) {
    if (!inside_sqr_image(column, row)) {
      add_cell(column, row, pixel, true);
      return;
    }
    note_cell(column, row);
    pixels_[static_cast<std::size_t>((row - image_row_) * image_width_ +
                                     (column - image_column_))] = pixel;
  }
  void leave_cell_empty(std::int64_t column, std::int64_t row) {
    if (!inside_sqr_image(column, row)) {
      add_cell(column, row, 0, false);
      return;
    }
    note_cell(column, row);
  }

  // The image; cells no point painted hold `background` (0: transparent).
  map_raster finish(std::uint32_t background);

 private:
  void add(float x, float y, std::uint32_t pixel, bool drawn);
  void add_cell(std::int64_t c, std::int64_t r, std::uint32_t pixel, bool drawn);
  // A cell of a SQR grid inside the image allocated: nothing grows, no row parity.
  bool inside_sqr_image(std::int64_t c, std::int64_t r) const {
    return !grid_.hex && c >= image_column_ && c < image_column_ + image_width_ &&
           r >= image_row_ && r < image_row_ + image_height_;
  }
  void note_cell(std::int64_t c, std::int64_t r) {
    min_column_ = std::min(min_column_, c);
    max_column_ = std::max(max_column_, c);
    min_row_ = std::min(min_row_, r);
    max_row_ = std::max(max_row_, r);
  }
  // Makes the image hold the cells of columns c..c+pixels_per_point-1 of row r.
  void grow_to(std::int64_t c, std::int64_t r);
  static bool fits(std::int64_t width, std::int64_t height);
  void allocate(std::int64_t first_column, std::int64_t last_column, std::int64_t first_row,
                std::int64_t last_row);

  cell_grid grid_;
  bool y_up_;
  double pixel_width_;
  double column_factor_;  // 1 / pixel_width_
  double row_factor_;     // 1 / y_step (negated when y_up, so that rows grow downwards)
  int pixels_per_point_;
  bool any_ = false;
  cell_origin origin_;  // the first point's
  // Cells used so far, relative to the first point (columns in pixels).
  std::int64_t min_column_ = 0;
  std::int64_t max_column_ = 0;
  std::int64_t min_row_ = 0;
  std::int64_t max_row_ = 0;
  // The image allocated: its first column and row and its size.
  std::int64_t image_column_ = 0;
  std::int64_t image_row_ = 0;
  std::int64_t image_width_ = 0;
  std::int64_t image_height_ = 0;
  std::vector<std::uint32_t> pixels_;
  // HEX: per row (index r + row_parity_origin), -1 before its first point, else
  // the parity of its points' columns, or 2 when they have both.
  std::vector<std::int8_t> row_parity_;
  std::int32_t expected_rows_ = 0;
  std::int32_t expected_columns_ = 0;
};

}  // namespace tjmap
