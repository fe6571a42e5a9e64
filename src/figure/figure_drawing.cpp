#include "figure/figure_drawing.hpp"

#include <algorithm>
#include <cmath>
#include <memory>
#include <string_view>
#include <vector>

#include "colour/laue_colour.hpp"
#include "figure/colour_key.hpp"

namespace tjmap {

namespace {

surface_ptr image_surface(const std::uint32_t* pixels, int width, int height, bool opaque) {
  // Cairo reads the pixels in place; the surface never writes them.
  auto* data = reinterpret_cast<unsigned char*>(const_cast<std::uint32_t*>(pixels));
  const cairo_format_t format = opaque ? CAIRO_FORMAT_RGB24 : CAIRO_FORMAT_ARGB32;
  return {cairo_image_surface_create_for_data(data, format, width, height, 4 * width),
          &cairo_surface_destroy};
}

}  // namespace

void set_font(cairo_t* cr, double size) {
  cairo_select_font_face(cr, "sans-serif", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
  cairo_set_font_size(cr, size);
  // Unhinted metrics: text measures the same on every surface.
  cairo_font_options_t* options = cairo_font_options_create();
  cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
  cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_NONE);
  cairo_set_font_options(cr, options);
  cairo_font_options_destroy(options);
}

double text_width(cairo_t* cr, const std::string& text) {
  cairo_text_extents_t extents;
  cairo_text_extents(cr, text.c_str(), &extents);
  return extents.x_advance;
}

void show_text(cairo_t* cr, double x, double baseline, const std::string& text, align how) {
  double start = x;
  if (how != align::left) {
    const double width = text_width(cr, text);
    start -= how == align::centre ? width / 2 : width;
  }
  cairo_move_to(cr, start, baseline);
  cairo_show_text(cr, text.c_str());
  cairo_new_path(cr);
}

namespace {

// Words of `text` in lines no wider than `width` (a longer word stands alone).
std::vector<std::string> wrap(cairo_t* cr, std::string_view text, double width) {
  std::vector<std::string> lines;
  std::string line;
  while (!text.empty()) {
    const std::size_t blank = text.find(' ');
    const std::string word(text.substr(0, blank));
    text = blank == std::string_view::npos ? std::string_view() : text.substr(blank + 1);
    std::string longer = line;
    if (!longer.empty()) longer += ' ';
    longer += word;
    if (!line.empty() && text_width(cr, longer) > width) {
      lines.push_back(line);
      line = word;
    } else {
      line = longer;
    }
  }
  if (!line.empty()) lines.push_back(line);
  return lines;
}

struct segment_look {
  double red, green, blue, width;
};

segment_look look_of(segment_kind kind) {
  switch (kind) {
    case segment_kind::bottom:
      return {1, 0, 0, 1.0};
    case segment_kind::top:
      return {0, 0, 0, 1.2};
    case segment_kind::plain:
      break;
  }
  return {0, 1, 0, 1.0};
}

constexpr double halo_extra = 1.0;  // points of halo around a segment, both sides together

// Paints a key's colours, `image` (image_width x image_height pixels over the
// box from `low` to `high` in key units), clipped to its outline, and strokes the
// outline; `to_figure` takes key units to the figure at `scale` points a unit.
template <class ToFigure>
void paint_key(cairo_t* cr, const std::vector<key_point>& outline, const ToFigure& to_figure,
               cairo_surface_t* image, int image_width, int image_height, key_point low,
               key_point high, double scale) {
  const auto outline_path = [&] {
    cairo_new_path(cr);
    for (const key_point& p : outline) {
      const key_point q = to_figure(p);
      cairo_line_to(cr, q.x, q.y);
    }
    cairo_close_path(cr);
  };
  cairo_save(cr);
  outline_path();
  cairo_clip(cr);
  const key_point image_corner = to_figure({low.x, high.y});
  cairo_translate(cr, image_corner.x, image_corner.y);
  cairo_scale(cr, (high.x - low.x) * scale / image_width, (high.y - low.y) * scale / image_height);
  cairo_set_source_surface(cr, image, 0, 0);
  cairo_paint(cr);
  cairo_restore(cr);
  outline_path();
  cairo_set_source_rgb(cr, 0, 0, 0);
  cairo_set_line_width(cr, 0.5);
  cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
  cairo_stroke(cr);
}

// The key triangle with its corner labels, top left at (x, y), `width` wide;
// returns the height used.
double draw_key_triangle(cairo_t* cr, double x, double y, double width, double font_size) {
  const double scale = width / key_011().x;
  const double label_height = font_size * 1.2;
  const double apex_y = y + label_height;  // the [111] label stands above the apex
  const auto to_figure = [&](const key_point& p) {
    return key_point{x + p.x * scale, apex_y + (key_111().y - p.y) * scale};
  };

  // The image reaches a pixel beyond the triangle on every side, so that its
  // smoothing never fades the colours at the outline. Outside the triangle
  // ipf_colour gives the colours of the mirror image, which continue smoothly.
  const int image_width = 240;
  const int image_height = static_cast<int>(std::ceil(image_width * key_111().y / key_011().x));
  const double margin_x = key_011().x / (image_width - 2);
  const double margin_y = key_111().y / (image_height - 2);
  const key_point low{-margin_x, -margin_y};
  const key_point high{key_011().x + margin_x, key_111().y + margin_y};
  const std::vector<std::uint32_t> pixels = key_image(image_width, image_height, low, high);
  const surface_ptr image = image_surface(pixels.data(), image_width, image_height, true);

  const std::vector<key_point> outline = key_outline();
  paint_key(cr, outline, to_figure, image.get(), image_width, image_height, low, high, scale);

  const key_point p001 = to_figure(key_001);
  const key_point p011 = to_figure(key_011());
  const key_point p111 = to_figure(key_111());
  set_font(cr, font_size);
  show_text(cr, p111.x, p111.y - font_size * 0.35, "[111]", align::centre);
  const double below = p001.y + font_size * 1.1;
  show_text(cr, p001.x, below, "[001]", align::left);
  show_text(cr, p011.x, below, "[011]", align::right);
  return below - y;
}

// The key of a Laue class: its sector of the stereographic projection from
// [001] (x along a to the right), filled point by point with the class's
// colours, its corners labelled; top left at (x, y), at most `width` wide and
// tall. Returns the height used.
double draw_sector_key(cairo_t* cr, orient::laue_class cls, double x, double y, double width,
                       double font_size) {
  laue_key_sector sector{};
  laue_key_sector_of(cls, sector);
  // The outline in the projection plane: [001] at the origin, out along the
  // blue corner's azimuth, along the far edge to the green corner, back.
  std::vector<key_point> outline{{0.0, 0.0}};
  constexpr int steps = 96;
  for (int i = 0; i <= steps; ++i) {
    const float phi = sector.azimuth_begin +
                      (sector.azimuth_end - sector.azimuth_begin) * static_cast<float>(i) / steps;
    const double r = std::tan(0.5 * static_cast<double>(laue_sector_polar_limit(cls, phi)));
    outline.push_back(
        {r * std::cos(static_cast<double>(phi)), r * std::sin(static_cast<double>(phi))});
  }
  double x0 = 0, x1 = 0, y0 = 0, y1 = 0;
  for (const key_point& p : outline) {
    x0 = std::min(x0, p.x);
    x1 = std::max(x1, p.x);
    y0 = std::min(y0, p.y);
    y1 = std::max(y1, p.y);
  }
  const double label_height = font_size * 1.2;
  const double side = width - 2 * font_size;  // room for the labels at the sides
  const double scale = side / std::max(x1 - x0, y1 - y0);
  const double left = x + font_size + (side - (x1 - x0) * scale) / 2;
  const double top = y + label_height;
  const auto to_figure = [&](const key_point& p) {
    return key_point{left + (p.x - x0) * scale, top + (y1 - p.y) * scale};
  };

  // The image reaches a pixel beyond the outline, so that smoothing never
  // fades the colours at its edge.
  const int image_width = 240;
  const int image_height =
      std::max(2, static_cast<int>(std::ceil(image_width * (y1 - y0) / (x1 - x0))));
  const double margin_x = (x1 - x0) / (image_width - 2);
  const double margin_y = (y1 - y0) / (image_height - 2);
  const key_point low{x0 - margin_x, y0 - margin_y};
  const key_point high{x1 + margin_x, y1 + margin_y};
  std::vector<std::uint32_t> pixels(static_cast<std::size_t>(image_width) *
                                    static_cast<std::size_t>(image_height));
  for (int row = 0; row < image_height; ++row) {
    const double py = high.y - (row + 0.5) * (high.y - low.y) / image_height;
    for (int column = 0; column < image_width; ++column) {
      const double px = low.x + (column + 0.5) * (high.x - low.x) / image_width;
      rgb_colour c{};
      laue_key_point(cls, static_cast<float>(px), static_cast<float>(py), c);
      const auto byte = [](float v) {
        return static_cast<std::uint8_t>(std::lround(std::clamp(v, 0.0f, 1.0f) * 255.0f));
      };
      pixels[static_cast<std::size_t>(row) * static_cast<std::size_t>(image_width) +
             static_cast<std::size_t>(column)] =
          opaque_pixel(byte(c.red), byte(c.green), byte(c.blue));
    }
  }
  const surface_ptr image = image_surface(pixels.data(), image_width, image_height, true);
  paint_key(cr, outline, to_figure, image.get(), image_width, image_height, low, high, scale);

  // Corner labels outside the sector, away from its middle.
  set_font(cr, font_size);
  const key_point middle{(x0 + x1) / 2, (y0 + y1) / 2};
  const auto corner_at = [&](float polar, float azimuth) {
    const double r = std::tan(0.5 * static_cast<double>(polar));
    return key_point{r * std::cos(static_cast<double>(azimuth)),
                     r * std::sin(static_cast<double>(azimuth))};
  };
  double bottom = top + (y1 - y0) * scale;
  const laue_key_corner* corners[] = {&sector.red, &sector.green, &sector.blue};
  std::vector<key_point> labelled;
  for (const laue_key_corner* corner : corners) {
    const key_point p = corner_at(corner->polar, corner->azimuth);
    bool taken = false;
    for (const key_point& l : labelled) taken = taken || std::hypot(l.x - p.x, l.y - p.y) < 1e-3;
    if (taken) continue;  // -1: green and blue are both [100]
    labelled.push_back(p);
    const key_point q = to_figure(p);
    const double dx = p.x - middle.x, dy = p.y - middle.y;
    const bool below = dy <= 0;
    const align side_align = dx < -1e-6 ? align::right : dx > 1e-6 ? align::left : align::centre;
    const double ty = below ? q.y + font_size * 1.1 : q.y - font_size * 0.35;
    // Kept within the key's column: a long label ([0001], [2-1-10]) at a corner
    // by the column's side would otherwise reach over the map or off the figure.
    const double label_width = text_width(cr, corner->label);
    double start = side_align == align::left     ? q.x
                   : side_align == align::centre ? q.x - label_width / 2
                                                 : q.x - label_width;
    start = std::max(x, std::min(start, x + width - label_width));
    show_text(cr, start, ty, corner->label, align::left);
    if (below) bottom = std::max(bottom, ty);
  }
  return bottom - y;
}

// The caption in lines of at most `width`, first baseline after `y`; returns the height used.
double draw_caption(cairo_t* cr, double x, double y, double width, double font_size,
                    std::string_view text = key_caption) {
  set_font(cr, font_size);
  double baseline = y;
  for (const std::string& line : wrap(cr, text, width)) {
    baseline += font_size * 1.2;
    show_text(cr, x, baseline, line, align::left);
  }
  return baseline - y;
}

// Rectangles of image rows [first, last) from x0 to x1, one per run of rows of
// the same kind.
void add_row_bands(cairo_t* cr, const std::vector<std::uint8_t>& shift, std::uint8_t kind,
                   double x0, double x1) {
  const auto rows = static_cast<int>(shift.size());
  for (int r = 0; r < rows;) {
    if (shift[static_cast<std::size_t>(r)] != kind) {
      ++r;
      continue;
    }
    int end = r;
    while (end < rows && shift[static_cast<std::size_t>(end)] == kind) ++end;
    cairo_rectangle(cr, x0, r, x1 - x0, end - r);
    r = end;
  }
}

// A HEX map from its folded image, in the map_raster's pixel units (half a step
// across, a row down): the image as it is under every row (the rows drawn half a
// pixel to the right only from their first half-step on), then the same image
// half a pixel to the right over the shifted rows. The second layer lies on the
// first, so their common edges leave no gap.
void draw_folded(cairo_t* cr, const map_raster& map, const folded_raster& folded,
                 cairo_surface_t* image) {
  const double right = 2.0 * folded.width;
  if ((map.background >> 24) != 0) {
    const double alpha = (map.background >> 24) / 255.0;
    cairo_set_source_rgba(cr, ((map.background >> 16) & 0xFF) / 255.0 / alpha,
                          ((map.background >> 8) & 0xFF) / 255.0 / alpha,
                          (map.background & 0xFF) / 255.0 / alpha, alpha);
    cairo_rectangle(cr, 0, 0, map.width, map.height);
    cairo_fill(cr);
  }
  for (const std::uint8_t layer : {std::uint8_t{0}, std::uint8_t{1}}) {
    cairo_save(cr);
    cairo_new_path(cr);
    if (layer == 0) {
      add_row_bands(cr, folded.shift, 0, 0, right);
      add_row_bands(cr, folded.shift, 1, 1, right);
    } else {
      add_row_bands(cr, folded.shift, 1, 1, right + 1);
    }
    cairo_clip(cr);
    cairo_translate(cr, layer, 0);
    cairo_scale(cr, 2, 1);
    cairo_set_source_surface(cr, image, 0, 0);
    cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_NEAREST);
    cairo_paint(cr);
    cairo_restore(cr);
  }
}

double key_width_for(double map_width, double font_size) {
  return std::clamp(0.25 * map_width, 8 * font_size, 20 * font_size);
}

}  // namespace

surface_ptr map_surface(const map_raster& map) {
  return image_surface(map.pixels.data(), map.width, map.height, map.opaque);
}

surface_ptr folded_surface(const folded_raster& folded) {
  return image_surface(folded.pixels.data(), folded.width, folded.height, true);
}

std::vector<boundary_line> grain_boundaries(const std::vector<std::uint32_t>& grains, int width,
                                            int height) {
  std::vector<boundary_line> lines;
  if (width <= 0 || height <= 0 ||
      grains.size() != static_cast<std::size_t>(width) * static_cast<std::size_t>(height)) {
    return lines;
  }
  const auto at = [&](int x, int y) {
    return grains[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
                  static_cast<std::size_t>(x)];
  };
  const auto differ = [](std::uint32_t a, std::uint32_t b) { return a != 0 && b != 0 && a != b; };
  // Vertical runs: the edge left of column x, between pixels x - 1 and x.
  for (int x = 1; x < width; ++x) {
    int start = -1;
    for (int y = 0; y <= height; ++y) {
      const bool edge = y < height && differ(at(x - 1, y), at(x, y));
      if (edge && start < 0) start = y;
      if (!edge && start >= 0) {
        lines.push_back({static_cast<float>(x), static_cast<float>(start), static_cast<float>(x),
                         static_cast<float>(y)});
        start = -1;
      }
    }
  }
  // Horizontal runs: the edge above row y, between rows y - 1 and y.
  for (int y = 1; y < height; ++y) {
    int start = -1;
    for (int x = 0; x <= width; ++x) {
      const bool edge = x < width && differ(at(x, y - 1), at(x, y));
      if (edge && start < 0) start = x;
      if (!edge && start >= 0) {
        lines.push_back({static_cast<float>(start), static_cast<float>(y), static_cast<float>(x),
                         static_cast<float>(y)});
        start = -1;
      }
    }
  }
  return lines;
}

double nice_length(double length) {
  if (!(length > 0) || !std::isfinite(length)) return 0;
  const double decade = std::pow(10.0, std::floor(std::log10(length)));
  double best = decade;
  for (const double step : {1.0, 2.0, 5.0, 10.0}) {
    const double candidate = step * decade;
    if (std::fabs(std::log(candidate / length)) < std::fabs(std::log(best / length))) {
      best = candidate;
    }
  }
  return best;
}

std::string utf8_shown(std::string_view text) {
  std::string out;
  std::size_t i = 0;
  while (i < text.size()) {
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
    const unsigned char lead = byte(i);
    // The length of a well-formed sequence starting at i, 0 when there is none.
    std::size_t length = 0;
    if (lead < 0x80) {
      length = 1;
    } else if (lead >= 0xC2 && lead <= 0xF4) {
      const std::size_t need = lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
      // The second byte's range excludes overlong forms, surrogates and code
      // points above U+10FFFF.
      const unsigned char low = lead == 0xE0 ? 0xA0 : lead == 0xF0 ? 0x90 : 0x80;
      const unsigned char high = lead == 0xED ? 0x9F : lead == 0xF4 ? 0x8F : 0xBF;
      bool ok = i + need <= text.size() && byte(i + 1) >= low && byte(i + 1) <= high;
      for (std::size_t k = 2; ok && k < need; ++k) ok = (byte(i + k) & 0xC0) == 0x80;
      if (ok) length = need;
    }
    if (length == 0) {
      static constexpr char hex[] = "0123456789ABCDEF";
      out += "\\x";
      out += hex[lead >> 4];
      out += hex[lead & 0xF];
      ++i;
    } else {
      out.append(text.substr(i, length));
      i += length;
    }
  }
  return out;
}

std::string scale_label(double length, const std::string& units) {
  char number[32];
  std::snprintf(number, sizeof number, "%g", length);
  std::string label = number;
  if (!units.empty()) label += " " + units;
  return label;
}

void draw_figure(cairo_t* cr, const figure_content& content, const figure_style& style) {
  const map_raster& map = *content.map;
  const double f = style.font_size;
  const double scale = style.map_width / map.map_width();  // points per map unit
  const double map_height = map.map_height() * scale;

  cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
  if (!style.title.empty()) {
    set_font(cr, 1.25 * f);
    cairo_set_source_rgb(cr, 0, 0, 0);
    show_text(cr, 0, -0.6 * f, style.title, align::left);
  }

  // The map: one image pixel per cell, scaled without smoothing.
  if (content.map_as_box) {
    cairo_set_source_rgb(cr, 0.5, 0.5, 0.5);
    cairo_rectangle(cr, 0, 0, style.map_width, map_height);
    cairo_fill(cr);
  } else if (content.folded != nullptr) {
    cairo_save(cr);
    cairo_scale(cr, style.map_width / map.width, map_height / map.height);
    draw_folded(cr, map, *content.folded, content.folded_image);
    cairo_restore(cr);
  } else {
    cairo_save(cr);
    cairo_scale(cr, style.map_width / map.width, map_height / map.height);
    cairo_set_source_surface(cr, content.map_image, 0, 0);
    cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_NEAREST);
    cairo_rectangle(cr, 0, 0, map.width, map.height);
    cairo_fill(cr);
    cairo_restore(cr);
  }

  // Grain boundaries: thin, and thinner than a cell on a fine map.
  if (!content.boundaries.empty() && !content.map_as_box) {
    const double sx = style.map_width / map.width, sy = map_height / map.height;
    cairo_save(cr);
    cairo_set_source_rgb(cr, 0, 0, 0);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_SQUARE);
    cairo_set_line_width(cr, std::min(0.3, 0.5 * std::min(sx, sy)));
    for (const boundary_line& b : content.boundaries) {
      cairo_move_to(cr, static_cast<double>(b.x1) * sx, static_cast<double>(b.y1) * sy);
      cairo_line_to(cr, static_cast<double>(b.x2) * sx, static_cast<double>(b.y2) * sy);
    }
    cairo_stroke(cr);
    cairo_restore(cr);
  }

  // Segments: map units to points exactly as the cells are placed.
  const auto fx = [&](float x) { return (static_cast<double>(x) - map.left) * scale; };
  const auto fy = [&](float y) {
    const double v = static_cast<double>(y);
    return (map.y_up ? map.top - v : v - map.top) * scale;
  };
  const auto segment_path = [&](const figure_segment& s) {
    cairo_move_to(cr, fx(s.x1), fy(s.y1));
    cairo_line_to(cr, fx(s.x2), fy(s.y2));
  };
  if (style.halo) {
    cairo_set_source_rgb(cr, 1, 1, 1);
    for (const figure_segment& s : content.segments) {
      segment_path(s);
      cairo_set_line_width(cr, look_of(s.kind).width + halo_extra);
      cairo_stroke(cr);
    }
  }
  for (const figure_segment& s : content.segments) {
    const segment_look look = look_of(s.kind);
    segment_path(s);
    cairo_set_source_rgb(cr, look.red, look.green, look.blue);
    cairo_set_line_width(cr, look.width);
    cairo_stroke(cr);
  }

  // Scale bar under the map, at its left.
  const double bar = style.scale_bar ? *style.scale_bar : nice_length(map.map_width() / 5);
  if (bar > 0) {
    const double bar_top = map_height + 0.6 * f;
    const double bar_thickness = std::max(1.0, 0.25 * f);
    cairo_set_source_rgb(cr, 0, 0, 0);
    cairo_rectangle(cr, 0, bar_top, bar * scale, bar_thickness);
    cairo_fill(cr);
    set_font(cr, f);
    show_text(cr, bar * scale / 2, bar_top + bar_thickness + 1.1 * f, scale_label(bar, style.units),
              align::centre);
  }

  // Beside the map: the key, its caption and the legends.
  const double column_x = style.map_width + 1.5 * f;
  const double key_width = key_width_for(style.map_width, f);
  double y = 0;
  if (style.key && !content.swatches.empty()) {
    // A phase map: a square of each phase's colour and its label.
    set_font(cr, f);
    for (const swatch_entry& swatch : content.swatches) {
      y += 1.3 * f;
      cairo_set_source_rgb(cr, swatch.colour.red / 255.0, swatch.colour.green / 255.0,
                           swatch.colour.blue / 255.0);
      cairo_rectangle(cr, column_x, y - 0.85 * f, 0.9 * f, 0.9 * f);
      cairo_fill(cr);
      cairo_set_source_rgb(cr, 0, 0, 0);
      show_text(cr, column_x + 1.5 * f, y, swatch.label, align::left);
    }
    y += 0.4 * f;
  } else if (style.key && content.keys.empty()) {
    y += draw_key_triangle(cr, column_x, y, key_width, f);
    cairo_set_source_rgb(cr, 0, 0, 0);
    y += draw_caption(cr, column_x, y + 0.2 * f, key_width, 0.9 * f) + 0.2 * f;
  } else if (style.key) {
    // One key per phase, its label above it, in columns as tall as the map
    // (or one key), then the caption under them.
    const auto draw_entry = [&](const key_entry& key, double x, double top) {
      cairo_set_source_rgb(cr, 0, 0, 0);
      double h = draw_caption(cr, x, top, key_width, 0.9 * f, key.label) + 0.3 * f;
      h += key.cls == orient::laue_class::cubic_high
               ? draw_key_triangle(cr, x, top + h, key_width, f)
               : draw_sector_key(cr, key.cls, x, top + h, key_width, f);
      return h + 0.8 * f;
    };
    double x = column_x;
    double column_y = 0;
    double lowest = 0;
    for (const key_entry& key : content.keys) {
      cairo_push_group(cr);
      const double h = draw_entry(key, 0, 0);
      cairo_pattern_destroy(cairo_pop_group(cr));
      if (column_y > 0 && column_y + h > std::max(map_height, h)) {
        x += key_width + 3.5 * f;
        column_y = 0;
      }
      draw_entry(key, x, column_y);
      column_y += h;
      lowest = std::max(lowest, column_y);
    }
    y = lowest;
    cairo_set_source_rgb(cr, 0, 0, 0);
    y += draw_caption(cr, column_x, y, x + key_width - column_x, 0.9 * f, content.keys_caption) +
         0.2 * f;
  }
  if (content.matched) {
    set_font(cr, f);
    const struct {
      segment_kind kind;
      const char* label;
    } legends[] = {{segment_kind::bottom, "bottom layer TJs"},
                   {segment_kind::top, "top layer TJs"}};
    y += 0.8 * f;
    for (const auto& legend : legends) {
      y += 1.3 * f;
      const segment_look look = look_of(legend.kind);
      const double middle = y - 0.35 * f;
      cairo_set_source_rgb(cr, look.red, look.green, look.blue);
      cairo_set_line_width(cr, look.width);
      cairo_move_to(cr, column_x + 0.5 * look.width, middle);
      cairo_line_to(cr, column_x + 2 * f, middle);
      cairo_stroke(cr);
      cairo_set_source_rgb(cr, 0, 0, 0);
      show_text(cr, column_x + 2.6 * f, y, legend.label, align::left);
    }
  }
}

void draw_key(cairo_t* cr, const figure_style& style) {
  const double f = style.font_size;
  const double width = key_width_for(style.map_width, f);
  cairo_set_source_rgb(cr, 0, 0, 0);
  const double y = draw_key_triangle(cr, 0, 0, width, f);
  cairo_set_source_rgb(cr, 0, 0, 0);
  draw_caption(cr, 0, y + 0.2 * f, width, 0.9 * f);
}

}  // namespace tjmap
