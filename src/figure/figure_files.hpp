// Writing a drawing as PDF, PNG, SVG or EPS, bounded tightly to what it draws.
// Each file goes to a temporary name beside its target and is renamed over the
// target only when complete.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include <cairo.h>

#include "figure/figure_options.hpp"

namespace tjmap {

using drawing = std::function<void(cairo_t*)>;

struct drawing_bounds {
  double x = 0;
  double y = 0;
  double width = 0;
  double height = 0;
};

// The extent of everything `draw` paints, in its own units (points).
drawing_bounds measure_drawing(const drawing& draw);

// Writes `draw` as `format` to `target`: a page of the bounds' size (the media
// box of a PDF, the bounding box of an EPS), or for PNG an image of the bounds
// at `dpi` on white. `title` goes into the file's metadata where it has any.
// Throws io_error naming the target when it cannot be written.
void write_drawing(const std::string& target, figure_format format, const drawing& draw,
                   const drawing_bounds& bounds, double dpi, const std::string& title);

// The figure's file name for a map file: the directory part of the name
// (through its last "/"), "fig_", the own name up to its last ".", then "." and
// the suffix. scan_001.ang gives fig_scan_001.pdf beside map_scan_001.ps.
std::string make_figure_name(std::string_view ang_name, std::string_view suffix);

}  // namespace tjmap
