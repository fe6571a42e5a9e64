// The layout and drawing of a figure with cairo, in points with y downwards:
// the title, the map image, the segments, the scale bar, and beside the map
// the colour key and, in matched mode, the two legends.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <cairo.h>

#include "colour/laue_colour.hpp"
#include "figure/colour_key.hpp"
#include "figure/map_raster.hpp"
#include "figure/page_colour.hpp"
#include "orient/laue.hpp"

namespace tjmap {

enum class segment_kind { plain, bottom, top };

// A junction segment in map units, in drawing order.
struct figure_segment {
  float x1;
  float y1;
  float x2;
  float y2;
  segment_kind kind;
};

// A grain boundary: a straight run of edges between pixels of the map image, in
// the image's pixel units (x right, y down from its top left corner).
struct boundary_line {
  float x1;
  float y1;
  float x2;
  float y2;
  bool operator==(const boundary_line&) const = default;
};

// The edges between neighbouring pixels of different grains of an image of grain
// numbers (0: no grain, which borders nothing), joined into the longest runs:
// first the vertical runs column by column, then the horizontal ones row by row.
std::vector<boundary_line> grain_boundaries(const std::vector<std::uint32_t>& grains, int width,
                                            int height);

struct figure_style {
  double map_width = 283.46;  // points
  double font_size = 8;
  bool halo = false;
  bool key = true;
  std::optional<double> scale_bar;  // map units; 0: none; none: chosen from the width
  std::string units = "\xC2\xB5m";
  std::string title;  // empty: none
};

// `text` with every byte that is not part of valid UTF-8 shown as \xHH (cairo
// draws UTF-8 only): for titles and units taken from file names and options.
std::string utf8_shown(std::string_view text);

using surface_ptr = std::unique_ptr<cairo_surface_t, decltype(&cairo_surface_destroy)>;

// The map's pixels as a cairo image, read in place. Kept alive until every file
// of the figure is written, it spares cairo a copy of the image for each file.
surface_ptr map_surface(const map_raster& map);
surface_ptr folded_surface(const folded_raster& folded);

// One colour key of a figure with several (or another class than m-3m), and
// its label.
struct key_entry {
  orient::laue_class cls = orient::laue_class::cubic_high;
  std::int32_t code = 43;  // the symmetry code: the setting the labels name
  std::string label;       // "2 Titanium: 6/mmm hexagonal"
};

// One phase of a phase map's legend.
struct swatch_entry {
  rgb8 colour;
  std::string label;
};

struct figure_content {
  const map_raster* map = nullptr;
  cairo_surface_t* map_image = nullptr;  // from map_surface(*map)
  // A HEX map for the vector formats: one pixel per point, half the data.
  const folded_raster* folded = nullptr;
  cairo_surface_t* folded_image = nullptr;  // from folded_surface(*folded)
  std::vector<figure_segment> segments;
  std::vector<boundary_line> boundaries;  // drawn over the map, under the segments
  bool matched = false;                   // the two legends are drawn
  // Empty: the page's m-3m key with key_caption. Otherwise one key per entry
  // under `keys_caption`.
  std::vector<key_entry> keys;
  std::string keys_caption;
  key_style key_colours = key_style::page;  // the formula of the keys' colours
  std::vector<swatch_entry> swatches;       // a phase map: its legend instead of keys
  // The map as a plain box of its size: the same extent, for measuring, without
  // handing the image to cairo.
  bool map_as_box = false;
};

// 1, 2 or 5 times a power of ten, the nearest (by ratio) to `length`.
double nice_length(double length);

// "2 µm", "0.5 mm": the length as %g, a blank, the unit.
std::string scale_label(double length, const std::string& units);

// The caption of the key.
inline constexpr const char* key_caption = "IPF colours of the map normal, cubic";

// A box in figure points, y downwards.
struct key_box {
  double x0, y0, x1, y1;
};

// Where a class's sector key and its corner labels go (draw_figure draws it so).
struct sector_key_layout {
  orient::laue_class cls = orient::laue_class::cubic_high;
  key_box projection{};            // the sector's extent in the projection plane
  double scale = 1;                // points per unit of the projection
  key_point origin{};              // the figure point of the projection's origin
  std::vector<key_point> outline;  // the coloured area, in figure points
  std::vector<key_box> labels;     // one box per label, from the top of a bar to the brackets' foot
  std::vector<std::string> texts;  // the labels ("[10-10]": a minus for a bar)
  std::vector<std::optional<key_point>> leaders;  // a corner inside the area: a line to it
  double height = 0;
  key_point to_figure(const key_point& p) const {
    return {origin.x + p.x * scale, origin.y - p.y * scale};
  }
};

// The layout of the key of a symmetry code's class with its top left at (x, y),
// `width` wide, measured with cr's fonts; an unknown code gets the cubic one.
sector_key_layout layout_sector_key(cairo_t* cr, std::int32_t code, double x, double y,
                                    double width, double font_size);

// Whether the box meets the outline's edges or lies inside it.
bool box_meets_outline(const key_box& box, const std::vector<key_point>& outline);

// The width of the key column beside a map `map_width` points wide.
double key_width_for(double map_width, double font_size);

// Text as every figure draws it: the sans-serif face at `size` points with
// unhinted metrics (the same on every surface), its advance, and a line of it
// placed by its baseline.
void set_font(cairo_t* cr, double size);
double text_width(cairo_t* cr, const std::string& text);
enum class align { left, centre, right };
void show_text(cairo_t* cr, double x, double baseline, const std::string& text, align how);

// Draws the whole figure; the origin is the map's top left corner.
void draw_figure(cairo_t* cr, const figure_content& content, const figure_style& style);

// Draws the colour key alone, labelled, with its caption.
void draw_key(cairo_t* cr, const figure_style& style);

// Draws the key of a symmetry code's class alone (its sector, labelled in the
// code's setting, in the given colours), with `caption` under it.
void draw_code_key(cairo_t* cr, const figure_style& style, std::int32_t code, key_style colours,
                   const std::string& caption);

// Up to this many keys stand in columns beside the map, as tall as the map;
// more flow in rows that end by key_row_limit points right of the map's left
// edge (an A4 sheet's width less its margins: 210 mm less 2 x 5 mm).
inline constexpr std::size_t max_keys_in_columns = 3;
inline constexpr double key_row_limit = 200 * 72 / 25.4;

}  // namespace tjmap
