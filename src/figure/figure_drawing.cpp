#include "figure/figure_drawing.hpp"

#include <algorithm>
#include <cmath>
#include <memory>
#include <numbers>
#include <optional>
#include <string_view>
#include <vector>

#include "colour/laue_colour.hpp"
#include "figure/boundary_types.hpp"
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

// A Miller label ("[2-1-10]": a minus for a bar over the next digit) as drawn:
// the digits without the minus signs, and which of them carry a bar.
struct miller_text {
  std::string shown;
  std::vector<bool> barred;  // per byte of `shown`
};

miller_text miller_of(std::string_view label) {
  miller_text t;
  bool bar = false;
  for (const char c : label) {
    if (c == '-') {
      bar = true;
      continue;
    }
    t.shown += c;
    t.barred.push_back(bar);
    bar = false;
  }
  return t;
}

// Draws a Miller label with its bars, starting at x on the baseline.
void show_miller(cairo_t* cr, double x, double baseline, std::string_view label, double font_size) {
  const miller_text t = miller_of(label);
  show_text(cr, x, baseline, t.shown, align::left);
  cairo_set_line_width(cr, 0.06 * font_size);
  double at = x;
  for (std::size_t i = 0; i < t.shown.size(); ++i) {
    const double advance = text_width(cr, t.shown.substr(i, 1));
    if (t.barred[i]) {
      const double y = baseline - 0.82 * font_size;
      cairo_move_to(cr, at + 0.08 * advance, y);
      cairo_line_to(cr, at + 0.92 * advance, y);
      cairo_stroke(cr);
    }
    at += advance;
  }
}

bool boxes_meet(const key_box& a, const key_box& b) {
  return a.x0 < b.x1 && b.x0 < a.x1 && a.y0 < b.y1 && b.y0 < a.y1;
}

// Whether segment p-q meets the box (its inside or its edges).
bool segment_meets_box(const key_point& p, const key_point& q, const key_box& b) {
  // Clipped against the box's four sides (Liang-Barsky).
  double t0 = 0, t1 = 1;
  const double dx = q.x - p.x, dy = q.y - p.y;
  const double checks[4][2] = {
      {-dx, p.x - b.x0}, {dx, b.x1 - p.x}, {-dy, p.y - b.y0}, {dy, b.y1 - p.y}};
  for (const auto& c : checks) {
    if (c[0] == 0) {
      if (c[1] < 0) return false;
      continue;
    }
    const double t = c[1] / c[0];
    if (c[0] < 0) {
      t0 = std::max(t0, t);
    } else {
      t1 = std::min(t1, t);
    }
    if (t0 > t1) return false;
  }
  return true;
}

bool inside_polygon(const std::vector<key_point>& polygon, const key_point& p) {
  bool inside = false;
  for (std::size_t i = 0, j = polygon.size() - 1; i < polygon.size(); j = i++) {
    const key_point& a = polygon[i];
    const key_point& b = polygon[j];
    if ((a.y > p.y) != (b.y > p.y) && p.x < (b.x - a.x) * (p.y - a.y) / (b.y - a.y) + a.x) {
      inside = !inside;
    }
  }
  return inside;
}

}  // namespace

bool box_meets_outline(const key_box& box, const std::vector<key_point>& outline) {
  for (std::size_t i = 0; i < outline.size(); ++i) {
    if (segment_meets_box(outline[i], outline[(i + 1) % outline.size()], box)) return true;
  }
  // The box wholly inside the outline.
  return inside_polygon(outline, {box.x0, box.y0});
}

sector_key_layout layout_sector_key(cairo_t* cr, std::int32_t code, double x, double y,
                                    double width, double font_size) {
  sector_key_layout layout;
  laue_key_sector sector{};
  if (!laue_key_sector_of_code(code, sector)) laue_key_sector_of_code(43, sector);
  orient::laue_class cls = orient::laue_class::cubic_high;
  orient::laue_class_of_code(code, cls);
  layout.cls = cls;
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
  const double label_height = font_size * 1.5;  // a label with its bars, and a gap
  const double side = width - 2 * font_size;    // room for the labels at the sides
  const double scale = side / std::max(x1 - x0, y1 - y0);
  const double left = x + font_size + (side - (x1 - x0) * scale) / 2;
  const double top = y + label_height;
  layout.projection = {x0, y0, x1, y1};
  layout.scale = scale;
  layout.origin = {left - x0 * scale, top + y1 * scale};
  for (const key_point& p : outline) layout.outline.push_back(layout.to_figure(p));

  // Corner labels outside the coloured area and clear of each other, each at
  // the first of the places about its corner that is free, those away from the
  // sector's middle first; a corner inside the area (-1's [001]) gets a mark
  // and a label above the key joined to it by a line.
  set_font(cr, font_size);
  const key_point middle = layout.to_figure({(x0 + x1) / 2, (y0 + y1) / 2});
  const auto corner_at = [&](float polar, float azimuth) {
    const double r = std::tan(0.5 * static_cast<double>(polar));
    return layout.to_figure(
        {r * std::cos(static_cast<double>(azimuth)), r * std::sin(static_cast<double>(azimuth))});
  };
  // m-3's [111] first: it has the least room, between two edges.
  const laue_key_corner* corners[] = {&sector.other, &sector.red, &sector.blue, &sector.green};
  std::vector<key_point> labelled;
  const double gap = 0.25 * font_size;
  const double ascent = 0.95 * font_size;  // the bars stand above the digits
  const double descent = 0.25 * font_size;
  double bottom = top + (y1 - y0) * scale;
  for (const laue_key_corner* corner : corners) {
    if (corner->label == nullptr) continue;
    const key_point q = corner_at(corner->polar, corner->azimuth);
    bool taken = false;
    for (const key_point& l : labelled) taken = taken || std::hypot(l.x - q.x, l.y - q.y) < 1e-3;
    if (taken) continue;  // -1: green and blue are both [100]
    labelled.push_back(q);
    const double w = text_width(cr, miller_of(corner->label).shown);
    const double h = ascent + descent;
    // Boxes about the corner: below and above it, from right of it to left of
    // it in steps, and beside it.
    std::vector<key_box> places;
    for (const double dy : {gap, -gap - h, 2 * gap, -2 * gap - h, -3 * gap - h}) {
      for (double dx = gap; dx >= -gap - w; dx -= 0.2 * font_size) {
        places.push_back({q.x + dx, q.y + dy, q.x + dx + w, q.y + dy + h});
      }
    }
    for (const double dx : {gap, -gap - w}) {
      places.push_back({q.x + dx, q.y - h / 2, q.x + dx + w, q.y + h / 2});
    }
    const double away_x = q.x - middle.x, away_y = q.y - middle.y;
    std::stable_sort(places.begin(), places.end(), [&](const key_box& a, const key_box& b) {
      const double da = ((a.x0 + a.x1) / 2 - q.x) * away_x + ((a.y0 + a.y1) / 2 - q.y) * away_y;
      const double db = ((b.x0 + b.x1) / 2 - q.x) * away_x + ((b.y0 + b.y1) / 2 - q.y) * away_y;
      return da > db;
    });
    const auto free = [&](key_box b) {
      if (b.x0 < x || b.x1 > x + width || b.y0 < y) return false;
      const key_box padded{b.x0 - 0.3, b.y0 - 0.3, b.x1 + 0.3, b.y1 + 0.3};
      if (box_meets_outline(padded, layout.outline)) return false;
      for (const key_box& other : layout.labels) {
        if (boxes_meet(padded, other)) return false;
      }
      return true;
    };
    std::optional<key_box> chosen;
    for (key_box b : places) {
      // Kept within the key's column where it would reach past a side.
      const double shift = b.x0 < x ? x - b.x0 : b.x1 > x + width ? x + width - b.x1 : 0.0;
      b.x0 += shift;
      b.x1 += shift;
      if (free(b)) {
        chosen = b;
        break;
      }
    }
    key_point leader_from = q;
    bool leader = false;
    if (!chosen) {
      // Above the key, from its left side on.
      for (double at = x; at + w <= x + width && !chosen; at += 0.5 * font_size) {
        const key_box b{at, y, at + w, y + h};
        if (free(b)) chosen = b;
      }
      leader = chosen.has_value();
    }
    if (!chosen) chosen = places.front();
    layout.labels.push_back(*chosen);
    layout.texts.emplace_back(corner->label);
    layout.leaders.push_back(leader ? std::optional<key_point>(leader_from) : std::nullopt);
    bottom = std::max(bottom, chosen->y1);
  }
  layout.height = bottom - y;
  return layout;
}

namespace {

// The key of a symmetry code's Laue class: its sector of the stereographic
// projection from [001] (x along a to the right), filled point by point with the
// class's colours, its corners labelled in the code's setting; top left at
// (x, y), at most `width` wide. Returns the height used.
double draw_sector_key(cairo_t* cr, std::int32_t code, double x, double y, double width,
                       double font_size, key_style style) {
  const sector_key_layout layout = layout_sector_key(cr, code, x, y, width, font_size);
  const orient::laue_class cls = layout.cls;
  const key_box& pr = layout.projection;
  std::vector<key_point> outline;
  for (const key_point& p : layout.outline) {
    outline.push_back(
        {(p.x - layout.origin.x) / layout.scale, (layout.origin.y - p.y) / layout.scale});
  }
  const auto to_figure = [&](const key_point& p) { return layout.to_figure(p); };

  // The image reaches a pixel beyond the outline, so that smoothing never
  // fades the colours at its edge.
  const int image_width = 240;
  const int image_height =
      std::max(2, static_cast<int>(std::ceil(image_width * (pr.y1 - pr.y0) / (pr.x1 - pr.x0))));
  const double margin_x = (pr.x1 - pr.x0) / (image_width - 2);
  const double margin_y = (pr.y1 - pr.y0) / (image_height - 2);
  const key_point low{pr.x0 - margin_x, pr.y0 - margin_y};
  const key_point high{pr.x1 + margin_x, pr.y1 + margin_y};
  std::vector<std::uint32_t> pixels(static_cast<std::size_t>(image_width) *
                                    static_cast<std::size_t>(image_height));
  for (int row = 0; row < image_height; ++row) {
    const double py = high.y - (row + 0.5) * (high.y - low.y) / image_height;
    for (int column = 0; column < image_width; ++column) {
      const double px = low.x + (column + 0.5) * (high.x - low.x) / image_width;
      rgb_colour c{};
      laue_key_point(cls, static_cast<float>(px), static_cast<float>(py), c, style);
      const auto byte = [](float v) {
        return static_cast<std::uint8_t>(std::lround(std::clamp(v, 0.0f, 1.0f) * 255.0f));
      };
      pixels[static_cast<std::size_t>(row) * static_cast<std::size_t>(image_width) +
             static_cast<std::size_t>(column)] =
          opaque_pixel(byte(c.red), byte(c.green), byte(c.blue));
    }
  }
  const surface_ptr image = image_surface(pixels.data(), image_width, image_height, true);
  paint_key(cr, outline, to_figure, image.get(), image_width, image_height, low, high,
            layout.scale);

  set_font(cr, font_size);
  cairo_set_source_rgb(cr, 0, 0, 0);
  for (std::size_t i = 0; i < layout.labels.size(); ++i) {
    const key_box& b = layout.labels[i];
    show_miller(cr, b.x0, b.y1 - 0.25 * font_size, layout.texts[i], font_size);
    if (const auto& from = layout.leaders[i]) {
      // A mark on the corner and a line from it to the label.
      cairo_set_line_width(cr, 0.5);
      cairo_new_path(cr);
      cairo_arc(cr, from->x, from->y, 0.15 * font_size, 0, 2 * std::numbers::pi);
      cairo_fill(cr);
      cairo_move_to(cr, from->x, from->y);
      cairo_line_to(cr, std::clamp(from->x, b.x0, b.x1), b.y1);
      cairo_stroke(cr);
    }
  }
  return layout.height;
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

}  // namespace

double key_width_for(double map_width, double font_size) {
  return std::clamp(0.25 * map_width, 8 * font_size, 20 * font_size);
}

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
    bool kinds = false;
    for (const boundary_line& b : content.boundaries) {
      if (b.kind != 0) {
        kinds = true;
        continue;
      }
      cairo_move_to(cr, static_cast<double>(b.x1) * sx, static_cast<double>(b.y1) * sy);
      cairo_line_to(cr, static_cast<double>(b.x2) * sx, static_cast<double>(b.y2) * sy);
    }
    cairo_stroke(cr);
    // Boundaries by kind: each kind in its colour, the special ones last (on top).
    for (int k = 1; kinds && k < boundary_kind_count; ++k) {
      const boundary_look& look = look_of(static_cast<boundary_kind>(k));
      bool any = false;
      for (const boundary_line& b : content.boundaries) {
        if (b.kind != k) continue;
        cairo_move_to(cr, static_cast<double>(b.x1) * sx, static_cast<double>(b.y1) * sy);
        cairo_line_to(cr, static_cast<double>(b.x2) * sx, static_cast<double>(b.y2) * sy);
        any = true;
      }
      if (!any) continue;
      cairo_set_source_rgb(cr, look.red, look.green, look.blue);
      cairo_set_line_width(
          cr, std::min(look.width, std::max(0.5, 1.2 * std::min(sx, sy)) * look.width / 0.7));
      cairo_stroke(cr);
    }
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
      h += key.cls == orient::laue_class::cubic_high && content.key_colours == key_style::page
               ? draw_key_triangle(cr, x, top + h, key_width, f)
               : draw_sector_key(cr, key.code, x, top + h, key_width, f, content.key_colours);
      return h + 0.8 * f;
    };
    double x = column_x;
    double column_y = 0;
    double lowest = 0;
    const auto height_of = [&](const key_entry& key) {
      cairo_push_group(cr);
      const double h = draw_entry(key, 0, 0);
      cairo_pattern_destroy(cairo_pop_group(cr));
      return h;
    };
    if (content.keys.size() > max_keys_in_columns) {
      // Many phases: rows of keys as wide as the page leaves beside the map (at
      // least one key), each row as tall as its tallest key.
      const double gap = 2 * f;
      const double room = key_row_limit - column_x;
      const auto per_row =
          static_cast<std::size_t>(std::max(1.0, std::floor((room + gap) / (key_width + gap))));
      double row_top = 0;
      for (std::size_t first = 0; first < content.keys.size(); first += per_row) {
        const std::size_t end = std::min(content.keys.size(), first + per_row);
        double row_height = 0;
        for (std::size_t k = first; k < end; ++k) {
          draw_entry(content.keys[k], column_x + static_cast<double>(k - first) * (key_width + gap),
                     row_top);
          row_height = std::max(row_height, height_of(content.keys[k]));
        }
        row_top += row_height;
        x = std::max(x, column_x + static_cast<double>(end - first - 1) * (key_width + gap));
      }
      lowest = row_top;
    } else {
      for (const key_entry& key : content.keys) {
        const double h = height_of(key);
        if (column_y > 0 && column_y + h > std::max(map_height, h)) {
          x += key_width + 3.5 * f;
          column_y = 0;
        }
        draw_entry(key, x, column_y);
        column_y += h;
        lowest = std::max(lowest, column_y);
      }
    }
    y = lowest;
    cairo_set_source_rgb(cr, 0, 0, 0);
    y += draw_caption(cr, column_x, y, x + key_width - column_x, 0.9 * f, content.keys_caption) +
         0.2 * f;
  }
  if (content.boundary_legend) {
    // The kinds of boundary the map holds, each a short line in its look.
    bool present[boundary_kind_count] = {};
    for (const boundary_line& b : content.boundaries) {
      if (b.kind < boundary_kind_count) present[b.kind] = true;
    }
    set_font(cr, f);
    y += 0.8 * f;
    for (int k = 1; k < boundary_kind_count; ++k) {
      if (!present[k]) continue;
      const boundary_look& look = look_of(static_cast<boundary_kind>(k));
      y += 1.3 * f;
      const double middle = y - 0.35 * f;
      cairo_set_source_rgb(cr, look.red, look.green, look.blue);
      cairo_set_line_width(cr, std::max(look.width, 0.3) * 1.5);
      cairo_move_to(cr, column_x, middle);
      cairo_line_to(cr, column_x + 2 * f, middle);
      cairo_stroke(cr);
      cairo_set_source_rgb(cr, 0, 0, 0);
      show_text(cr, column_x + 2.6 * f, y, look.label, align::left);
    }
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

void draw_code_key(cairo_t* cr, const figure_style& style, std::int32_t code, key_style colours,
                   const std::string& caption) {
  const double f = style.font_size;
  const double width = key_width_for(style.map_width, f);
  cairo_set_source_rgb(cr, 0, 0, 0);
  const double y = draw_sector_key(cr, code, 0, 0, width, f, colours);
  cairo_set_source_rgb(cr, 0, 0, 0);
  draw_caption(cr, 0, y + 0.2 * f, width, 0.9 * f, caption);
}

}  // namespace tjmap
