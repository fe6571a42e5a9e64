/*
 * Draws plots from CSV tables in the working directory with cairo. For each requested kind,
 * write_series_figures reads a table, checks its columns and numbers, and gathers the rows into
 * points or bins. It then wraps a draw function in a callable, which write_formats measures once
 * and writes in each chosen format. The draw functions share a layout: the origin is the plot's
 * upper left corner, y grows downwards, and labels may lie outside the plot at negative
 * coordinates or beyond its width.
 */
#include "figure/series_figures.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <fstream>
#include <map>
#include <numbers>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "figure/figure_drawing.hpp"
#include "figure/figure_files.hpp"
#include "figure/figure_run.hpp"
#include "textin/io_error.hpp"

namespace tjmap {

namespace {

// A table with a header row, its cells by column name.
struct table {
  std::vector<std::string> columns;
  // read_table rejects a row whose cell count differs from the header's, so an index from find or
  // column is valid in every row it returns.
  std::vector<std::vector<std::string>> rows;

  // The index of a column that may be missing.
  std::optional<std::size_t> find(const std::string& name) const {
    const auto at = std::find(columns.begin(), columns.end(), name);
    if (at == columns.end()) return std::nullopt;
    return static_cast<std::size_t>(at - columns.begin());
  }

  std::size_t column(const std::string& file, const std::string& name) const {
    const auto at = std::find(columns.begin(), columns.end(), name);
    if (at == columns.end()) throw io_error(file, 1, "no column \"" + name + "\"");
    return static_cast<std::size_t>(at - columns.begin());
  }
};

// Splits at every comma, with no quoting, so a cell cannot itself hold a comma.
std::vector<std::string> cells_of(const std::string& line) {
  std::vector<std::string> cells;
  std::stringstream in(line);
  std::string cell;
  while (std::getline(in, cell, ',')) cells.push_back(cell);
  // getline reports no empty cell after a final comma, so it is added here: "a,b," gives three
  // cells, the last one empty.
  if (!line.empty() && line.back() == ',') cells.emplace_back();
  return cells;
}

table read_table(const std::string& file,
                 const char* made_by = "tjmap-junctions --spacing in matched mode") {
  std::ifstream in(file);
  if (!in) {
    throw io_error(file, 0,
                   std::string("cannot open: it is written by ") + made_by +
                       "; run this in its output folder");
  }
  table t;
  std::string line;
  if (!std::getline(in, line)) throw io_error(file, 1, "no header row");
  t.columns = cells_of(line);
  // Starts at 1 for the header and also counts the blank lines skipped below, so the error names
  // the line as an editor shows it.
  std::int64_t number = 1;
  while (std::getline(in, line)) {
    ++number;
    if (line.empty()) continue;
    t.rows.push_back(cells_of(line));
    if (t.rows.back().size() != t.columns.size()) {
      throw io_error(file, number, "the row does not hold one value per column");
    }
  }
  return t;
}

// Converts a whole cell or throws. stod stops quietly at the first character it cannot use, so the
// count of used characters is compared with the length: "0.5x" uses 3 of 4 and is rejected, as is
// an empty cell.
double number_in(const std::string& file, std::int64_t row, const std::string& text) {
  std::size_t used = 0;
  double v = 0;
  try {
    v = std::stod(text, &used);
  } catch (const std::exception&) {
    used = 0;
  }
  if (used == 0 || used != text.size()) {
    throw io_error(file, row + 2, "a number is due, found " + quote_found(text));
  }
  return v;
}

// A colour ramp from dark blue through teal and green to yellow, easy to read
// in print and in grey.
std::array<double, 3> ramp(double t) {
  static constexpr std::array<std::array<double, 3>, 5> stops = {{{0.27, 0.00, 0.33},
                                                                  {0.23, 0.32, 0.55},
                                                                  {0.13, 0.57, 0.55},
                                                                  {0.37, 0.79, 0.38},
                                                                  {0.99, 0.91, 0.14}}};
  // Stretches t over the four intervals between the five stops: 0.6 becomes 2.4, which is 0.4 of
  // the way from stop 2 to stop 3.
  t = std::clamp(t, 0.0, 1.0) * (stops.size() - 1);
  // Held to 3 so that stop i + 1 exists; t = 1 then gives i = 3 and f = 1, exactly the last stop.
  const auto i = std::min(static_cast<std::size_t>(t), stops.size() - 2);
  const double f = t - static_cast<double>(i);
  std::array<double, 3> c{};
  for (std::size_t k = 0; k < 3; ++k) c[k] = stops[i][k] * (1 - f) + stops[i + 1][k] * f;
  return c;
}

struct gbpd_point {
  double x, y;  // stereographic, unit circle
  double mrd;
};

// One phase's distribution: each bin a disc at its centre's stereographic
// projection (a centre below the equator by its opposite, the same plane),
// coloured by MRD, the sector scaled to the figure's width, with a scale; for
// m-3m the standard triangle's corners named.
void draw_gbpd(cairo_t* cr, const std::vector<gbpd_point>& points, bool cubic, double width,
               double font_size, const std::string& caption) {
  // The limits start inside out, so the first point replaces them all.
  double x0 = 1e9, x1 = -1e9, y0 = 1e9, y1 = -1e9;
  for (const gbpd_point& p : points) {
    x0 = std::min(x0, p.x);
    x1 = std::max(x1, p.x);
    y0 = std::min(y0, p.y);
    y1 = std::max(y1, p.y);
  }
  // The discs' size: most of the distance to the nearest other bin.
  std::vector<double> nearest(points.size(), 1e9);
  // Compares every pair of points, so the time grows with the square of the number of bins.
  for (std::size_t i = 0; i < points.size(); ++i) {
    for (std::size_t j = 0; j < points.size(); ++j) {
      if (i != j) {
        nearest[i] =
            std::min(nearest[i], std::hypot(points[i].x - points[j].x, points[i].y - points[j].y));
      }
    }
  }
  std::sort(nearest.begin(), nearest.end());
  // The median, so that a few bins lying unusually close or far apart do not set the size of all
  // discs.
  double spacing = nearest.empty() ? 0.05 : nearest[nearest.size() / 2];
  // A single point has no neighbour and keeps 1e9, and coinciding points give 0; both fall back to
  // 0.05, which keeps the scale finite.
  if (!(spacing > 0 && spacing < 2)) spacing = 0.05;
  // One spacing on each side is more than the disc radius of 0.62 spacings, so the outermost discs
  // stay inside the plot.
  const double margin = spacing;
  const double span = std::max({x1 - x0, y1 - y0, 1e-6}) + 2 * margin;
  const double scale = width / span;
  const auto at_x = [&](double x) { return (x - x0 + margin) * scale; };
  // Turned over, because y grows upwards in the projection and downwards in cairo.
  const auto at_y = [&](double y) { return (y1 - y + margin) * scale; };
  // Starting at 1 keeps the division by top defined even when every bin is 0, and the scale then
  // still reaches 1.
  double top = 1;
  for (const gbpd_point& p : points) top = std::max(top, p.mrd);
  for (const gbpd_point& p : points) {
    const auto c = ramp(p.mrd / top);
    cairo_set_source_rgb(cr, c[0], c[1], c[2]);
    // The radius is more than half the spacing, so discs one spacing apart overlap and leave no
    // gap between their centres.
    cairo_arc(cr, at_x(p.x), at_y(p.y), 0.62 * spacing * scale, 0, 2 * std::numbers::pi);
    cairo_fill(cr);
  }
  cairo_set_source_rgb(cr, 0, 0, 0);
  set_font(cr, font_size);
  if (cubic) {
    // [001], [101] and [111] of the standard triangle, in its projection.
    const double r3 = 1 / std::sqrt(3.0), r2 = 1 / std::sqrt(2.0);
    const std::array<std::array<double, 3>, 3> corners = {{{0, 0, 1}, {r2, 0, r2}, {r3, r3, r3}}};
    const char* names[] = {"[001]", "[101]", "[111]"};
    for (std::size_t k = 0; k < 3; ++k) {
      // The same projection as the points': [101] lands at x = 0.707 / 1.707 = 0.414 and [111] at
      // x = y = 0.577 / 1.577 = 0.366.
      const double x = corners[k][0] / (1 + corners[k][2]), y = corners[k][1] / (1 + corners[k][2]);
      // [111] is named above its corner, the other two below theirs.
      show_text(cr, at_x(x), at_y(y) + (k == 2 ? -font_size * 0.6 : font_size * 1.3), names[k],
                k == 0 ? align::right : align::centre);
    }
  }
  // The scale: a bar of the ramp from 0 to the largest MRD.
  const double plot_height = (y1 - y0 + 2 * margin) * scale;
  const double bar_x = width + font_size * 2;
  // At least six font sizes high, so that the three labels stay apart beside a very flat plot;
  // bar_top may then be negative.
  const double bar_height = std::max(plot_height * 0.8, font_size * 6);
  const double bar_top = (plot_height - bar_height) / 2;
  constexpr int steps = 64;
  for (int i = 0; i < steps; ++i) {
    // Divided by steps - 1, so the first strip has the ramp's first colour and the last strip its
    // last.
    const auto c = ramp(static_cast<double>(i) / (steps - 1));
    cairo_set_source_rgb(cr, c[0], c[1], c[2]);
    // Strips are stacked from the bottom up: strip 0 starts at 63/64 of the bar's height, strip 63
    // at its top.
    const double y = bar_top + bar_height * (1 - static_cast<double>(i + 1) / steps);
    // The extra 0.2 makes neighbouring strips overlap, which hides hairline seams between them.
    cairo_rectangle(cr, bar_x, y, font_size, bar_height / steps + 0.2);
    cairo_fill(cr);
  }
  cairo_set_source_rgb(cr, 0, 0, 0);
  for (const double v : {0.0, top / 2, top}) {
    char text[32];
    std::snprintf(text, sizeof text, "%.2g", v);
    show_text(cr, bar_x + font_size * 1.4, bar_top + bar_height * (1 - v / top) + font_size * 0.35,
              text, align::left);
  }
  show_text(cr, bar_x, bar_top - font_size * 0.8, "MRD", align::left);
  show_text(cr, width / 2, plot_height + font_size * 2.2, caption, align::centre);
}

// The axes of a plot against the misorientation angle: the left and bottom
// lines, in black, with a tick and its label every 10 degrees up to max_angle.
void draw_angle_axes(cairo_t* cr, double width, double height, double max_angle, double font_size) {
  cairo_set_source_rgb(cr, 0, 0, 0);
  cairo_set_line_width(cr, 0.6);
  // Runs down the left side and then along the bottom; the zero line of a plot lies at y = height.
  cairo_move_to(cr, 0, 0);
  cairo_line_to(cr, 0, height);
  cairo_line_to(cr, width, height);
  cairo_stroke(cr);
  set_font(cr, font_size);
  for (double a = 0; a <= max_angle + 1e-9; a += 10) {
    const double x = a / max_angle * width;
    cairo_move_to(cr, x, height);
    cairo_line_to(cr, x, height + font_size * 0.3);
    cairo_stroke(cr);
    char text[16];
    std::snprintf(text, sizeof text, "%g", a);
    show_text(cr, x, height + font_size * 1.4, text, align::centre);
  }
}

struct energy_point {
  double angle, energy, uncertainty;
  std::string label;  // a CSL class ("Sigma 3"), drawn apart; empty for an angle's bin
};

// Energy against the misorientation angle, each class at its bin's middle with
// its uncertainty as a bar.
void draw_energies(cairo_t* cr, const std::vector<energy_point>& points, double width,
                   double font_size) {
  const double height = width * 0.62;
  // The angle axis reaches at least 10 degrees, so px never divides by zero.
  double max_angle = 10, max_energy = 0;
  for (const energy_point& p : points) {
    max_angle = std::max(max_angle, p.angle);
    max_energy = std::max(max_energy, p.energy + p.uncertainty);
  }
  // Rounded up to a whole ten, so that the axis ends on a tick: 62.8 becomes 70.
  max_angle = std::ceil(max_angle / 10) * 10;
  // Rounded up to a multiple of 0.2, the tick step, and at least 1.2: 1.33 becomes 6.65 fifths,
  // then 7 fifths, so 1.4.
  max_energy = std::max(1.2, std::ceil(max_energy * 5) / 5);
  const auto px = [&](double a) { return a / max_angle * width; };
  const auto py = [&](double e) { return height - e / max_energy * height; };
  draw_angle_axes(cr, width, height, max_angle, font_size);
  // Repeated adding of 0.2 drifts (three steps already give slightly more than 0.6), so the small
  // allowance keeps the last tick.
  for (double e = 0; e <= max_energy + 1e-9; e += 0.2) {
    cairo_move_to(cr, 0, py(e));
    cairo_line_to(cr, -font_size * 0.3, py(e));
    cairo_stroke(cr);
    char text[16];
    std::snprintf(text, sizeof text, "%.1f", e);
    show_text(cr, -font_size * 0.5, py(e) + font_size * 0.35, text, align::right);
  }
  show_text(cr, width / 2, height + font_size * 2.8, "misorientation angle (degrees)",
            align::centre);
  show_text(cr, 0, -font_size * 0.8, "relative boundary energy", align::left);
  for (const energy_point& p : points) {
    // The CSL classes in red, a square and their name.
    if (p.label.empty()) {
      cairo_set_source_rgb(cr, 0, 0, 0);
    } else {
      cairo_set_source_rgb(cr, 0.8, 0.1, 0.1);
    }
    // The uncertainty bar reaches one uncertainty to either side of the energy, and the marker is
    // drawn over it.
    cairo_move_to(cr, px(p.angle), py(p.energy - p.uncertainty));
    cairo_line_to(cr, px(p.angle), py(p.energy + p.uncertainty));
    cairo_stroke(cr);
    if (p.label.empty()) {
      cairo_arc(cr, px(p.angle), py(p.energy), font_size * 0.25, 0, 2 * std::numbers::pi);
      cairo_fill(cr);
    } else {
      const double half = font_size * 0.25;
      cairo_rectangle(cr, px(p.angle) - half, py(p.energy) - half, 2 * half, 2 * half);
      cairo_fill(cr);
      show_text(cr, px(p.angle) + font_size * 0.5, py(p.energy) - font_size * 0.4, p.label,
                align::left);
    }
  }
  cairo_set_source_rgb(cr, 0, 0, 0);
}

// The misorientation angle distribution of one class: the boundaries' length
// fraction per 1-degree bin as grey bars, the random distribution as a red line.
struct angle_bin {
  // Angles in degrees; both fractions belong to the same bin, so the two distributions can be
  // compared directly.
  double from, to, length_fraction, random_fraction;
};

void draw_angle_distribution(cairo_t* cr, const std::vector<angle_bin>& bins, double width,
                             double font_size, const std::string& caption) {
  const double height = width * 0.62;
  double max_angle = 10, top = 0;
  for (const angle_bin& b : bins) {
    max_angle = std::max(max_angle, b.to);
    top = std::max({top, b.length_fraction, b.random_fraction});
  }
  max_angle = std::ceil(max_angle / 10) * 10;
  // The fraction axis in steps of 1, 2 or 5 hundredths (or tenths).
  double step = 0.01;
  // Takes the first step that needs at most six intervals: for a top of 0.13, 0.01 and 0.02 give
  // 13 and 6.5, so 0.05 is chosen. If none fits, the last step, 0.2, stays.
  for (const double s : {0.01, 0.02, 0.05, 0.1, 0.2}) {
    step = s;
    if (top / s <= 6) break;
  }
  // Rounds the axis up to a whole step, 0.13 to 0.15. The lower limit of one step keeps py from
  // dividing by zero when all fractions are 0.
  top = std::max(step, std::ceil(top / step) * step);
  const auto px = [&](double a) { return a / max_angle * width; };
  const auto py = [&](double v) { return height - v / top * height; };
  cairo_set_source_rgb(cr, 0.6, 0.6, 0.6);
  for (const angle_bin& b : bins) {
    if (b.length_fraction <= 0) continue;
    cairo_rectangle(cr, px(b.from), py(b.length_fraction), px(b.to) - px(b.from),
                    height - py(b.length_fraction));
  }
  // The bars were gathered into one path and are filled together, before the line so that it stays
  // visible on top.
  cairo_fill(cr);
  cairo_set_source_rgb(cr, 0.85, 0.1, 0.1);
  cairo_set_line_width(cr, 1.0);
  bool first = true;
  for (const angle_bin& b : bins) {
    // The line is a staircase: the first bin starts it, each later bin joins on with a vertical
    // step at its lower edge, and each then adds its level stretch.
    if (first) {
      cairo_move_to(cr, px(b.from), py(b.random_fraction));
      first = false;
    } else {
      cairo_line_to(cr, px(b.from), py(b.random_fraction));
    }
    cairo_line_to(cr, px(b.to), py(b.random_fraction));
  }
  cairo_stroke(cr);
  // Called after the data so that the axes lie on top. It also sets the black, the line width and
  // the font that the ticks and labels below rely on.
  draw_angle_axes(cr, width, height, max_angle, font_size);
  for (double v = 0; v <= top + 1e-9; v += step) {
    cairo_move_to(cr, 0, py(v));
    cairo_line_to(cr, -font_size * 0.3, py(v));
    cairo_stroke(cr);
    char text[16];
    std::snprintf(text, sizeof text, "%g", v);
    show_text(cr, -font_size * 0.5, py(v) + font_size * 0.35, text, align::right);
  }
  show_text(cr, width / 2, height + font_size * 2.8, "misorientation angle (degrees)",
            align::centre);
  // The caption goes one line above the axis title, which is itself above the plot.
  show_text(cr, 0, -font_size * 2.0, caption, align::left);
  show_text(cr, 0, -font_size * 0.8, "length fraction per degree", align::left);
  // The legend, at the upper left.
  const double lx = font_size, ly = font_size * 1.2;
  cairo_set_source_rgb(cr, 0.6, 0.6, 0.6);
  cairo_rectangle(cr, lx, ly - 0.7 * font_size, 1.6 * font_size, 0.7 * font_size);
  cairo_fill(cr);
  cairo_set_source_rgb(cr, 0, 0, 0);
  show_text(cr, lx + 2.2 * font_size, ly, "boundaries", align::left);
  cairo_set_source_rgb(cr, 0.85, 0.1, 0.1);
  cairo_set_line_width(cr, 1.0);
  cairo_move_to(cr, lx, ly + 1.0 * font_size);
  cairo_line_to(cr, lx + 1.6 * font_size, ly + 1.0 * font_size);
  cairo_stroke(cr);
  cairo_set_source_rgb(cr, 0, 0, 0);
  show_text(cr, lx + 2.2 * font_size, ly + 1.35 * font_size, "random", align::left);
}

// Every format of a figure named "fig_NAME", as the map figures are: in --out's
// folder if given, never over an existing figure without --force.
void write_formats(const figure_options& options, const std::string& name, const drawing& draw,
                   const std::string& title, std::FILE* console) {
  // Measured once, so that all formats share the same bounds. The callable is used again for each
  // format and must draw the same thing each time.
  const drawing_bounds bounds = measure_drawing(draw);
  for (const figure_format format : options.formats) {
    const std::string target = figure_target(name, format_suffix(format), options);
    write_drawing(target, format, draw, bounds, options.dpi, title);
    std::fprintf(console, "wrote %s\n", target.c_str());
  }
}

}  // namespace

// The three parts are independent, each reading its own table if its option is set. They run in a
// fixed order, and an io_error in one leaves the function before the later ones, while figures
// already written stay.
void write_series_figures(const figure_options& options, std::FILE* console) {
  if (options.gbpd) {
    const std::string file = "gbpd.csv";
    const table t = read_table(file);
    const std::size_t phase = t.column(file, "phase"), x = t.column(file, "x"),
                      y = t.column(file, "y"), z = t.column(file, "z"), mrd = t.column(file, "mrd"),
                      cls = t.column(file, "class");
    // The boundaries a row counts ("all", "sigma3"): all of them in a table without
    // the column.
    const std::optional<std::size_t> selection = t.find("boundaries");
    // One figure per pair of phase and boundary selection, in the sorted order of these strings
    // rather than the table's order.
    std::map<std::pair<std::string, std::string>, std::vector<gbpd_point>> by_phase;
    std::map<std::string, bool> cubic;
    for (std::size_t r = 0; r < t.rows.size(); ++r) {
      const auto& row = t.rows[r];
      const auto at = static_cast<std::int64_t>(r);
      double v[3] = {number_in(file, at, row[x]), number_in(file, at, row[y]),
                     number_in(file, at, row[z])};
      // A normal and its opposite describe the same plane. Turning all three components makes z at
      // least 0, so 1 + z below is at least 1: (0.6, 0, -0.8) becomes (-0.6, 0, 0.8) and lands at
      // x = -0.333.
      if (v[2] < 0) {
        for (double& c : v) c = -c;
      }
      // Kept per phase, not per selection; if rows of one phase differ in class, the last one
      // counts.
      cubic[row[phase]] = row[cls] == "m-3m";
      by_phase[{row[phase], selection ? row[*selection] : std::string("all")}].push_back(
          {v[0] / (1 + v[2]), v[1] / (1 + v[2]), number_in(file, at, row[mrd])});
    }
    if (by_phase.empty()) throw io_error(file, 0, "no boundary planes to draw");
    for (const auto& entry : by_phase) {
      const std::string& name = entry.first.first;
      const std::string& which = entry.first.second;
      const std::vector<gbpd_point>& points = entry.second;
      const bool is_cubic = cubic[name];
      const std::string kind = which == "all" ? "" : which == "sigma3" ? "Sigma 3 " : which + " ";
      std::string caption = kind;
      caption.append("boundary planes of phase ").append(name).append(", crystal frame");
      // Captures by reference, which holds because write_formats finishes with the callable before
      // this pass of the loop ends.
      const drawing draw = [&](cairo_t* cr) {
        draw_gbpd(cr, points, is_cubic, options.map_width, options.font_size, caption);
      };
      // Phase 2 gives "gbpd_2" for all boundaries and "gbpd_2_sigma3" for that selection, so the
      // names do not collide.
      write_formats(options, "gbpd_" + name + (which == "all" ? "" : "_" + which), draw, caption,
                    console);
    }
  }
  if (options.energies) {
    const std::string file = "energies.csv";
    const table t = read_table(file);
    const std::size_t from = t.column(file, "angle_from"), to = t.column(file, "angle_to"),
                      solved = t.column(file, "solved"), energy = t.column(file, "energy"),
                      uncertainty = t.column(file, "uncertainty");
    const std::optional<std::size_t> kind = t.find("kind");  // "angle", "sigma3", ...
    std::vector<energy_point> points;
    for (std::size_t r = 0; r < t.rows.size(); ++r) {
      const auto& row = t.rows[r];
      // Skipped before any cell is converted, so an unsolved row may leave its energy cells empty.
      if (row[solved] != "1") continue;
      const auto at = static_cast<std::int64_t>(r);
      std::string label;
      // Cuts off the five letters of "sigma", so "sigma3" becomes "Sigma 3". Without a kind column
      // the label stays empty and the point is drawn as an ordinary angle bin.
      if (kind && row[*kind].starts_with("sigma")) label = "Sigma " + row[*kind].substr(5);
      // A bin from 10 to 15 degrees is placed at 12.5.
      points.push_back({(number_in(file, at, row[from]) + number_in(file, at, row[to])) / 2,
                        number_in(file, at, row[energy]), number_in(file, at, row[uncertainty]),
                        label});
    }
    if (points.empty()) {
      throw io_error(file, 0,
                     "no class has enough boundaries for an energy: a longer series, or a "
                     "coarser class, gives more");
    }
    const drawing draw = [&](cairo_t* cr) {
      draw_energies(cr, points, options.map_width, options.font_size);
    };
    write_formats(options, "energies", draw, "relative boundary energies", console);
  }
  if (options.misorientation) {
    const std::string file = "misorientation.csv";
    const table t = read_table(file, "tjmap-junctions");
    const std::size_t cls = t.column(file, "class"), from = t.column(file, "bin_start"),
                      to = t.column(file, "bin_end"), length = t.column(file, "length_fraction"),
                      random = t.column(file, "random_fraction");
    std::vector<std::pair<std::string, std::vector<angle_bin>>> classes;
    for (std::size_t r = 0; r < t.rows.size(); ++r) {
      const auto& row = t.rows[r];
      const auto at = static_cast<std::int64_t>(r);
      // A new group starts whenever the class differs from the row before, which keeps the table's
      // order. The rows of one class must therefore stand together: a class that returns later
      // starts a second group and a second figure.
      if (classes.empty() || classes.back().first != row[cls]) classes.push_back({row[cls], {}});
      classes.back().second.push_back({number_in(file, at, row[from]), number_in(file, at, row[to]),
                                       number_in(file, at, row[length]),
                                       number_in(file, at, row[random])});
    }
    if (classes.empty()) throw io_error(file, 0, "no boundaries between grains of one class");
    for (std::size_t k = 0; k < classes.size(); ++k) {
      const std::string caption = "misorientation angles, " + classes[k].first;
      const std::vector<angle_bin>& bins = classes[k].second;
      const drawing draw = [&](cairo_t* cr) {
        draw_angle_distribution(cr, bins, options.map_width, options.font_size, caption);
      };
      // One class: fig_misorientation; several: numbered in the table's order.
      const std::string stem = classes.size() == 1 ? std::string("misorientation")
                                                   : "misorientation_" + std::to_string(k + 1);
      write_formats(options, stem, draw, caption, console);
    }
  }
}

}  // namespace tjmap
