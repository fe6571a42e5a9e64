/*
 * Builds a figure's image from map points that may arrive in any order. The first point with
 * finite coordinates becomes cell (0, 0), and later points get cells relative to it, so cell
 * numbers can be negative. The builder keeps two rectangles: the image allocated, which grows when
 * a point falls outside it, and the cells used, to which finish() cuts the image. A pixel of 0
 * means not painted until finish() puts the background there. fold_hex_rows() then works on the
 * finished raster and needs the row shifts recorded while points were added.
 */
#include "figure/map_raster.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <stdexcept>

namespace tjmap {

namespace {

// Six significant digits at most, so the longest result, such as -1.23457e+308, fits the buffer
// with room to spare.
std::string describe(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%g", value);
  return text;
}

}  // namespace

// On a HEX grid a pixel is half a step wide: with x_step 0.5 the column factor is 4, so neighbours
// in a row lie two columns apart and a row offset by 0.25 lands on the odd columns.
map_raster_builder::map_raster_builder(const cell_grid& grid, bool y_up)
    : grid_(grid),
      y_up_(y_up),
      pixel_width_(grid.hex ? grid.x_step / 2.0 : grid.x_step),
      column_factor_(1.0 / pixel_width_),
      row_factor_((y_up ? -1.0 : 1.0) / grid.y_step),
      pixels_per_point_(grid.hex ? 2 : 1) {
  if (!(std::isfinite(grid.x_step) && grid.x_step > 0)) {
    throw std::invalid_argument("x_step is " + describe(grid.x_step) +
                                ": a figure needs the positive step along a row");
  }
  if (!(std::isfinite(grid.y_step) && grid.y_step > 0)) {
    throw std::invalid_argument("y_step is " + describe(grid.y_step) +
                                ": a figure needs the positive step between rows");
  }
}

// Only a hint, read when the first point is added; a call after that changes nothing. Counts of 0
// or less end up as 1 there.
void map_raster_builder::expect(std::int32_t rows, std::int32_t columns) {
  expected_rows_ = std::clamp(rows, 0, max_raster_side);
  expected_columns_ = std::clamp(columns, 0, max_raster_side);
}

// The sides are tested before the product, so the multiplication cannot overflow. At the full
// width of 12002 pixels, 2999 rows fit and 3000 do not.
bool map_raster_builder::fits(std::int64_t width, std::int64_t height) {
  return width <= max_raster_side && height <= max_raster_side &&
         width * height <= max_raster_pixels;
}

// Bounds are inclusive. The size check and the new buffer come before any member changes, so a
// throw leaves the image as it was.
void map_raster_builder::allocate(std::int64_t first_column, std::int64_t last_column,
                                  std::int64_t first_row, std::int64_t last_row) {
  const std::int64_t width = last_column - first_column + 1;
  const std::int64_t height = last_row - first_row + 1;
  if (!fits(width, height)) {
    throw std::length_error(
        "the points span " + std::to_string(width) + " x " + std::to_string(height) +
        " cells of the grid's steps (x_step " + describe(grid_.x_step) + ", y_step " +
        describe(grid_.y_step) + "); a figure holds at most " + std::to_string(max_raster_side) +
        " in either direction and " + std::to_string(max_raster_pixels) + " in all");
  }
  std::vector<std::uint32_t> pixels(static_cast<std::size_t>(width * height), 0);
  // Keep what the old image and the new one have in common.
  const std::int64_t c0 = std::max(first_column, image_column_);
  // On the first call the old width is 0, which puts c1 at -1 and c0 at 0 or more: nothing is
  // copied.
  const std::int64_t c1 = std::min(last_column, image_column_ + image_width_ - 1);
  const std::int64_t r0 = std::max(first_row, image_row_);
  const std::int64_t r1 = std::min(last_row, image_row_ + image_height_ - 1);
  for (std::int64_t r = r0; r <= r1 && c0 <= c1; ++r) {
    const auto from = pixels_.begin() + (r - image_row_) * image_width_ + (c0 - image_column_);
    std::copy(from, from + (c1 - c0 + 1),
              pixels.begin() + (r - first_row) * width + (c0 - first_column));
  }
  pixels_.swap(pixels);
  image_column_ = first_column;
  image_row_ = first_row;
  image_width_ = width;
  image_height_ = height;
}

// Must run before note_cell() counts the new cell, since the last resort below joins the cells
// used so far with this one.
void map_raster_builder::grow_to(std::int64_t c, std::int64_t r) {
  const std::int64_t last_c = c + pixels_per_point_ - 1;
  // Growing by half again keeps the copies few. Near the limits the slack is
  // halved until the image fits, so that each copy still takes at least half
  // the room left (growing by just the new cell would copy the image for every
  // row of a map that ends near the limits).
  const std::int64_t old_first_column = image_column_;
  const std::int64_t old_last_column = image_column_ + image_width_ - 1;
  const std::int64_t old_first_row = image_row_;
  const std::int64_t old_last_row = image_row_ + image_height_ - 1;
  // Slack goes only to the side the point crossed. For a SQR image of columns 0 to 99, a point at
  // column 100 gives a last column of 100 + 50 = 150; if that does not fit, 100 + 25 is tried,
  // then 100 + 12.
  for (std::int64_t share = 2; share <= (std::int64_t{1} << 40); share *= 2) {
    const auto slack = [share](std::int64_t size) {
      return share == 2 ? std::max<std::int64_t>(size / 2, 16) : size / share;
    };
    std::int64_t first_column = old_first_column;
    std::int64_t last_column = old_last_column;
    std::int64_t first_row = old_first_row;
    std::int64_t last_row = old_last_row;
    if (c < first_column) first_column = c - slack(image_width_);
    if (last_c > last_column) last_column = last_c + slack(image_width_);
    if (r < first_row) first_row = r - slack(image_height_);
    if (r > last_row) last_row = r + slack(image_height_);
    if (fits(last_column - first_column + 1, last_row - first_row + 1)) {
      allocate(first_column, last_column, first_row, last_row);
      return;
    }
    // Once both slacks are 0, further halving would give the same bounds again.
    if (slack(image_width_) == 0 && slack(image_height_) == 0) break;
  }
  // No room for slack: just the cells used and this one (allocate refuses a map
  // that is itself too large).
  allocate(std::min(min_column_, c), std::max(max_column_ + pixels_per_point_ - 1, last_c),
           std::min(min_row_, r), std::max(max_row_, r));
}

// A point that is not finite returns before any_ is set, so it can never become the origin.
void map_raster_builder::add(float x, float y, std::uint32_t pixel, bool drawn) {
  if (!std::isfinite(x) || !std::isfinite(y)) return;
  if (!any_) {
    any_ = true;
    origin_ = origin_at(x, y);
    // The expected map: rows below (or, with y up, above) the first point,
    // columns to its right.
    const std::int64_t columns =
        std::max<std::int64_t>(expected_columns_, 1) * pixels_per_point_ + (grid_.hex ? 1 : 0);
    const std::int64_t rows = std::max<std::int64_t>(expected_rows_, 1);
    // An expected size beyond the limits is not an error: the image starts at one point and grows,
    // and only the points really added decide whether the map is too large.
    if (fits(columns, rows)) {
      allocate(0, columns - 1, y_up_ ? -(rows - 1) : 0, y_up_ ? 0 : rows - 1);
    } else {
      allocate(0, pixels_per_point_ - 1, 0, 0);
    }
  }
  // On a HEX grid a point covers its own half-step cell and the next one.
  std::int64_t c = 0;
  std::int64_t r = 0;
  // The bound on the offset also keeps the row a valid index into row_parity_.
  if (!cell_of(origin_, x, y, c, r)) {
    throw std::length_error("the point at x = " + describe(static_cast<double>(x)) +
                            ", y = " + describe(static_cast<double>(y)) +
                            " lies too far from the first point for the grid's steps (x_step " +
                            describe(grid_.x_step) + ", y_step " + describe(grid_.y_step) + ")");
  }
  add_cell(c, r, pixel, drawn);
}

// Callers pass cells from cell_of(), so r stays within max_cell_offset either way. A point not
// drawn still counts for the extent and the row parity, but leaves the pixel of an earlier point
// in its cell alone.
void map_raster_builder::add_cell(std::int64_t c, std::int64_t r, std::uint32_t pixel, bool drawn) {
  if (c < image_column_ || c + pixels_per_point_ > image_column_ + image_width_ || r < image_row_ ||
      r >= image_row_ + image_height_) {
    grow_to(c, r);
  }
  note_cell(c, r);
  if (grid_.hex) {
    // One entry for every row cell_of() can give, so the table never has to move when the image
    // grows upwards.
    if (row_parity_.empty()) {
      row_parity_.assign(static_cast<std::size_t>(2 * max_cell_offset + 1), -1);
    }
    std::int8_t& parity = row_parity_[static_cast<std::size_t>(r + max_cell_offset)];
    const auto own = static_cast<std::int8_t>(c & 1);  // two's complement: -1 & 1 == 1
    if (parity < 0) {
      parity = own;
    } else if (parity != own) {
      parity = 2;
    }
  }
  if (drawn) {
    // Taken after grow_to(), which replaces the buffer and shifts the image's first column and
    // row.
    std::uint32_t* p =
        &pixels_[static_cast<std::size_t>((r - image_row_) * image_width_ + (c - image_column_))];
    p[0] = pixel;
    if (pixels_per_point_ == 2) p[1] = pixel;
  }
}

// Call it once, after the last point: the pixels and the parity table leave the builder here.
// Without any point the raster is empty, with width and height 0.
map_raster map_raster_builder::finish(std::uint32_t background) {
  map_raster raster;
  if (!any_) return raster;
  const std::int64_t last_column = max_column_ + pixels_per_point_ - 1;
  // Removes growth slack and expected room that no point reached, so the edges computed below
  // belong to real points.
  if (min_column_ != image_column_ || last_column != image_column_ + image_width_ - 1 ||
      min_row_ != image_row_ || max_row_ != image_row_ + image_height_ - 1) {
    // Cut the image to the cells used.
    const std::int64_t width = last_column - min_column_ + 1;
    const std::int64_t height = max_row_ - min_row_ + 1;
    std::vector<std::uint32_t> pixels(static_cast<std::size_t>(width * height));
    for (std::int64_t r = 0; r < height; ++r) {
      const auto from = pixels_.begin() + (min_row_ - image_row_ + r) * image_width_ +
                        (min_column_ - image_column_);
      std::copy(from, from + width, pixels.begin() + r * width);
    }
    pixels_.swap(pixels);
    image_column_ = min_column_;
    image_row_ = min_row_;
    image_width_ = width;
    image_height_ = height;
  }
  bool opaque = true;
  // Painted pixels are opaque and so never 0, which is what lets 0 mark the unpainted ones. The
  // image stops being opaque only if such a cell exists and the background is not fully opaque.
  for (std::uint32_t& p : pixels_) {
    if (p == 0) {
      p = background;
      opaque = opaque && (background >> 24) == 0xFF;
    }
  }
  raster.width = static_cast<int>(image_width_);
  raster.height = static_cast<int>(image_height_);
  raster.pixels = std::move(pixels_);
  raster.opaque = opaque;
  raster.pixel_width = pixel_width_;
  raster.pixel_height = grid_.y_step;
  // Points lie at the centre of their cells, so the edge is half a step further out: with x0 = 0,
  // x_step 1 and first column 0 it is -0.5 on both grids, as half a point is 0.5 pixels of width 1
  // or 1 pixel of width 0.5.
  raster.left =
      origin_.x0 + (static_cast<double>(min_column_) - pixels_per_point_ / 2.0) * pixel_width_;
  // Row r of the cells lies at y0 + r * y_step (y0 - r * y_step with y up).
  raster.top = y_up_ ? origin_.y0 + (-static_cast<double>(min_row_) + 0.5) * grid_.y_step
                     : origin_.y0 + (static_cast<double>(min_row_) - 0.5) * grid_.y_step;
  raster.y_up = y_up_;
  raster.background = background;
  if (grid_.hex) {
    raster.row_shift.assign(static_cast<std::size_t>(image_height_), 0);
    for (std::int64_t r = 0; r < image_height_; ++r) {
      const std::int8_t parity =
          row_parity_[static_cast<std::size_t>(image_row_ + r + max_cell_offset)];
      // A single mixed row empties the whole list, which keeps fold_hex_rows() from folding the
      // map.
      if (parity == 2) {
        raster.row_shift.clear();
        break;
      }
      // Parity was counted from the first point's column but the shift counts from the image's
      // left edge. If the first column is -1, a row on even columns gets shift 1 and a row on odd
      // ones 0. Rows without points keep 0.
      if (parity >= 0) {
        raster.row_shift[static_cast<std::size_t>(r)] =
            static_cast<std::uint8_t>((parity ^ (min_column_ & 1)) & 1);
      }
    }
  }
  std::vector<std::int8_t>().swap(row_parity_);
  return raster;
}

std::optional<folded_raster> fold_hex_rows(const map_raster& map) {
  if (map.row_shift.empty() || map.width < 2) return std::nullopt;
  folded_raster folded;
  folded.width = map.width / 2;
  folded.height = map.height;
  folded.shift = map.row_shift;
  folded.pixels.resize(static_cast<std::size_t>(folded.width) *
                       static_cast<std::size_t>(folded.height));
  for (int r = 0; r < map.height; ++r) {
    // Starting at the row's shift makes every second pixel the left half of a point. The last read
    // is at most shift + 2 * (width / 2 - 1), which stays inside the row: 5 for a width of 6 or 7.
    const std::uint32_t* row =
        &map.pixels[static_cast<std::size_t>(r) * static_cast<std::size_t>(map.width)] +
        map.row_shift[static_cast<std::size_t>(r)];
    std::uint32_t* out =
        &folded.pixels[static_cast<std::size_t>(r) * static_cast<std::size_t>(folded.width)];
    for (int f = 0; f < folded.width; ++f) out[f] = row[2 * f];
  }
  // Drawn in two layers, a transparent cell of a shifted row would show the
  // layer under it: such maps keep their image as it is.
  if (!std::all_of(folded.pixels.begin(), folded.pixels.end(),
                   [](std::uint32_t p) { return (p >> 24) == 0xFF; })) {
    return std::nullopt;
  }
  return folded;
}

}  // namespace tjmap
