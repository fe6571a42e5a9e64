// The command line of tjmap-figure.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "figure/page_colour.hpp"
#include "figure/phase_colours.hpp"

namespace tjmap {

enum class figure_format { pdf, png, svg, eps };

// "pdf", "png", "svg", "eps".
std::string_view format_suffix(figure_format format);

inline constexpr double points_per_mm = 72.0 / 25.4;

struct figure_options {
  std::vector<figure_format> formats{figure_format::pdf};
  double map_width = 100 * points_per_mm;   // points
  double dpi = 300;                         // PNG resolution
  double font_size = 8;                     // points
  bool all_points = false;                  // draw the points not indexed too, as the page does
  float min_ci = 0.0f;                      // points with a lower CI are not indexed
  std::optional<float> min_iq;              // points with a lower IQ are not indexed
  bool phase_map = false;                   // colour by phase, with a legend
  sample_axis direction = sample_axis::z;   // the sample direction the IPF colours show
  std::optional<rgb8> background;           // colour of cells left out; none: transparent
  bool halo = false;                        // a white halo under every segment
  bool boundaries = false;                  // thin black lines between cells of different grains
  bool key = true;                          // the colour key beside the map
  key_style key_colours = key_style::page;  // the formula of the IPF colours
  bool segments = true;
  std::string key_only;                    // write only the key, to this file
  std::string out_dir;                     // the figures' folder; empty: beside each map
  bool force = false;                      // replace figures that exist already
  std::int32_t key_class = 43;             // --key-only's class: a symmetry code
  std::optional<double> scale_bar;         // map units; 0: no scale bar; none: chosen
  std::string units = "\xC2\xB5m";         // "µm"
  std::optional<std::string> title;        // none: the map file's name; empty: no title
  bool y_up = false;                       // row 1 at the bottom, as on the page
  std::vector<std::int32_t> file_numbers;  // empty: the run's own
  // A matched series' tables (tjmap-junctions --spacing) instead of maps: the
  // boundary plane distribution, and the boundary energies.
  bool gbpd = false;
  bool energies = false;
  bool help = false;
  bool version = false;
};

struct option_error {
  std::string what;  // the report after "tjmap-figure: error: "
};

// Parses argv[1..argc-1]; on a bad command line returns the error instead.
std::optional<option_error> parse_figure_options(int argc, const char* const* argv,
                                                 figure_options& options);

// A length such as "85mm", "240pt" or "3.5in" (a bare number is in mm), in points.
std::optional<double> parse_length(std::string_view text);

// "#rrggbb", "white", "black" or "grey".
std::optional<rgb8> parse_colour(std::string_view text);

// The text of --help.
std::string figure_help();

}  // namespace tjmap
