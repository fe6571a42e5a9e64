#include "figure/figure_run.hpp"

#include <sys/stat.h>

#include <cmath>
#include <limits>
#include <memory>
#include <stdexcept>

#include "figure/figure_files.hpp"
#include "figure/page_colour.hpp"
#include "figure/point_pipeline.hpp"
#include "geometry/page_geometry.hpp"
#include "mapin/map_points.hpp"
#include "params/data_names.hpp"
#include "segments/segment_file.hpp"
#include "textin/file_counts.hpp"
#include "textin/io_error.hpp"
#include "textin/line_reader.hpp"

namespace tjmap {

namespace {

bool file_exists(const std::string& name) {
  struct stat info {};
  return ::stat(name.c_str(), &info) == 0;
}

// Acquisition systems mark unindexed points with all three angles at 4 pi.
bool unindexed(const orient::euler_triple& e) {
  constexpr float four_pi = 12.566371f;
  constexpr float tolerance = 1e-4f;
  return std::fabs(e.phi1 - four_pi) < tolerance && std::fabs(e.PHI - four_pi) < tolerance &&
         std::fabs(e.phi2 - four_pi) < tolerance;
}

// The page colour of the points read one after the other; neighbours mostly
// share their angles, so the last colour is kept.
class point_colours {
 public:
  explicit point_colours(bool not_indexed) : not_indexed_(not_indexed) {}

  // False when the point is left out.
  bool colour(const orient::euler_triple& e, std::uint32_t& pixel) {
    if (!(e.phi1 == last_.phi1 && e.PHI == last_.PHI && e.phi2 == last_.phi2) || !valid_) {
      last_ = e;
      valid_ = true;
      rgb8 c{};
      drawn_ = !draws_no_dot(e) && !(not_indexed_ && unindexed(e)) && page_colour(e, c);
      pixel_ = opaque_pixel(c.red, c.green, c.blue);
    }
    pixel = pixel_;
    return drawn_;
  }

 private:
  bool not_indexed_;
  bool valid_ = false;
  orient::euler_triple last_{};
  bool drawn_ = false;
  std::uint32_t pixel_ = 0;
};

std::uint32_t background_pixel(const figure_options& options) {
  if (!options.background) return 0;
  return opaque_pixel(options.background->red, options.background->green, options.background->blue);
}

// `draw_image` for PNG, `draw_vector` for the other formats.
void write_all_formats(const std::string& base_name, const figure_options& options,
                       const drawing& draw_image, const drawing& draw_vector,
                       const drawing& outline, const std::string& title, std::FILE* console,
                       const std::vector<figure_format>& formats) {
  const drawing_bounds bounds = measure_drawing(outline);
  for (const figure_format format : formats) {
    const std::string target = make_figure_name(base_name, format_suffix(format));
    write_drawing(target, format, format == figure_format::png ? draw_image : draw_vector, bounds,
                  options.dpi, title);
    std::fprintf(console, "wrote %s\n", target.c_str());
  }
}

}  // namespace

map_raster read_figure_map(const std::string& ang_name, const run_params& params,
                           const figure_options& options) {
  // What the pipeline's thread changes for every point lives on cache lines of
  // its own, apart from the reading thread's data.
  struct alignas(64) placing {
    placing(const cell_grid& grid, const figure_options& options)
        : cells(grid, options.y_up), colours(options.not_indexed) {}
    map_raster_builder cells;
    point_colours colours;
  };
  const map_grid grid = map_grid_of(params);
  std::unique_ptr<placing> state;
  try {
    state = std::make_unique<placing>(
        cell_grid{params.grid_type == 0, static_cast<double>(params.x_step),
                  static_cast<double>(params.y_step)},
        options);
  } catch (const std::invalid_argument& error) {
    throw io_error("input.txt", 0, error.what());
  }
  map_raster_builder& cells = state->cells;
  if (grid.n_rows > 0 && grid.n_cols > 0) cells.expect(grid.n_rows, grid.n_cols);

  const std::int64_t header_lines = count_header_lines(ang_name, line_reader::open_mode::existing);
  map_point_reader in(ang_name, line_reader::open_mode::existing, grid);
  in.skip_header(header_lines);
  // The points in tjmap's order: the same points, the same errors.
  map_point_sequence points(in);

  // This thread parses the points; the pipeline's thread colours and places them.
  point_pipeline pipeline([&place = *state](const std::vector<map_point>& batch) {
    for (const map_point& p : batch) {
      std::uint32_t pixel = 0;
      if (place.colours.colour(p.angles, pixel)) {
        place.cells.paint(p.x, p.y, pixel);
      } else {
        place.cells.leave_empty(p.x, p.y);
      }
    }
  });
  map_point point{};
  try {
    for (std::int32_t j = 1; j <= grid.n_rows && !pipeline.failed(); ++j) {
      for (std::int32_t k = 1; k <= grid.n_cols; ++k) {
        points.next(point);
        pipeline.push(point);
      }
      points.end_row(j, grid);
    }
    pipeline.finish();
    if (cells.empty()) throw io_error(ang_name, 0, "no map point with a finite x and y to draw");
    return cells.finish(background_pixel(options));
  } catch (const std::length_error& error) {
    throw io_error(ang_name, 0, error.what());
  }
}

std::vector<figure_segment> read_figure_segments(const std::string& txt_name,
                                                 const run_params& params) {
  std::vector<figure_segment> out;
  if (!file_exists(txt_name)) return out;
  const file_counts counts = count_file(txt_name, line_reader::open_mode::existing);
  const auto table = std::make_unique<segment_table>();
  if (read_segment_file(txt_name, counts, *table) == segment_status::too_many_segments) {
    throw io_error(txt_name, 0,
                   std::to_string(counts.lines - counts.header_lines) +
                       " segment rows, more than the " + std::to_string(max_segments) +
                       " a run can hold");
  }
  for_each_drawn_segment(
      page_layout_of(params).style, table->n_segments(), [&](std::int32_t i, segment_layer layer) {
        const segment_row& row = table->row(i);
        const segment_kind kind = layer == segment_layer::plain    ? segment_kind::plain
                                  : layer == segment_layer::bottom ? segment_kind::bottom
                                                                   : segment_kind::top;
        out.push_back({row.x1(), row.y1(), row.x2(), row.y2(), kind});
      });
  return out;
}

figure_style style_for(const figure_options& options, const std::string& ang_name) {
  figure_style style;
  style.map_width = options.map_width;
  style.font_size = options.font_size;
  style.halo = options.halo;
  style.key = options.key;
  style.scale_bar = options.scale_bar;
  style.units = options.units;
  if (options.title) {
    style.title = *options.title;
  } else {
    const std::size_t slash = ang_name.rfind('/');
    style.title = slash == std::string::npos ? ang_name : ang_name.substr(slash + 1);
  }
  return style;
}

void write_key_only(const figure_options& options, std::FILE* console) {
  const std::string& target = options.key_only;
  const std::size_t dot = target.rfind('.');
  std::optional<figure_format> format;
  if (dot != std::string::npos) {
    const std::string suffix = target.substr(dot + 1);
    for (const figure_format f :
         {figure_format::pdf, figure_format::png, figure_format::svg, figure_format::eps}) {
      if (suffix == format_suffix(f)) format = f;
    }
  }
  if (!format) {
    throw io_error(target, 0, "the key's file name must end in .pdf, .png, .svg or .eps");
  }
  const figure_style style = style_for(options, "");
  const drawing draw = [&style](cairo_t* cr) { draw_key(cr, style); };
  write_drawing(target, *format, draw, measure_drawing(draw), options.dpi, key_caption);
  std::fprintf(console, "wrote %s\n", target.c_str());
}

void run_figures(const figure_options& options, std::FILE* console) {
  const run_params params = read_run_params("input.txt");
  if (const char* message = failed_check_message(params)) throw io_error("input.txt", 0, message);
  std::vector<std::int32_t> numbers = options.file_numbers;
  if (numbers.empty()) {
    for (std::int32_t i = params.first_index; i <= params.last_index; ++i) numbers.push_back(i);
  }
  for (const std::int32_t file_index : numbers) {
    const std::string ang_name = make_data_name(params.ang_stem, file_index, ".ang");
    const std::string txt_name = make_data_name(params.txt_stem, file_index, ".txt");
    figure_content content;
    const map_raster map = read_figure_map(ang_name, params, options);
    content.map = &map;
    const surface_ptr map_image = map_surface(map);
    content.map_image = map_image.get();
    if (options.segments) content.segments = read_figure_segments(txt_name, params);
    // The legends name the segments' layers: none without segments.
    content.matched = options.segments && params.tj_mode != 0 && !content.segments.empty();
    const figure_style style = style_for(options, ang_name);
    figure_content box = content;
    box.map_as_box = true;
    // The vector formats take a HEX map as one pixel per point; PNG is drawn from
    // the image as it is, which cairo samples directly.
    bool vector = false;
    for (const figure_format f : options.formats) vector = vector || f != figure_format::png;
    const std::optional<folded_raster> folded =
        vector ? fold_hex_rows(map) : std::optional<folded_raster>();
    const surface_ptr folded_image =
        folded ? folded_surface(*folded) : surface_ptr(nullptr, &cairo_surface_destroy);
    figure_content vector_content = content;
    if (folded) {
      vector_content.folded = &*folded;
      vector_content.folded_image = folded_image.get();
    }
    const drawing draw = [&](cairo_t* cr) { draw_figure(cr, content, style); };
    const drawing draw_vector = [&](cairo_t* cr) { draw_figure(cr, vector_content, style); };
    const drawing outline = [&](cairo_t* cr) { draw_figure(cr, box, style); };
    write_all_formats(ang_name, options, draw, draw_vector, outline, style.title, console,
                      options.formats);
  }
}

}  // namespace tjmap
