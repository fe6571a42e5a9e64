#include "check/init_input.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>
#include <vector>

#include "check/map_survey.hpp"
#include "check/page_sheet.hpp"
#include "check/run_check.hpp"
#include "params/data_names.hpp"
#include "params/run_params.hpp"
#include "textin/file_counts.hpp"
#include "textin/io_error.hpp"

namespace tjmap {

namespace {

bool file_exists(const std::string& name) {
  struct stat st {};
  return ::stat(name.c_str(), &st) == 0;
}

bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

// A name as input.txt must hold it: quoted when it holds a blank, tab, comma,
// slash or quote, or is empty.
std::string name_value(const std::string& name) {
  if (!name.empty() && name.find_first_of(" \t,/'\"") == std::string::npos) return name;
  std::string out = "'";
  for (const char c : name) {
    out += c;
    if (c == '\'') out += c;
  }
  return out + "'";
}

std::string scale_text(double value, int digits) {
  const double rounded = round_to_digits(value, digits, false);
  char text[32];
  std::snprintf(text, sizeof text, "%.*g", digits, rounded);
  std::string out = text;
  if (out.find_first_of(".e") == std::string::npos) out += ".0";
  return out;
}

std::string step_text(float value) {
  std::string out = real_text(value);
  if (out.find_first_of(".e") == std::string::npos) out += ".0";
  return out;
}

std::string three_digits(std::int32_t n) {
  char text[8];
  std::snprintf(text, sizeof text, "%03d", static_cast<int>(n));
  return text;
}

// The stems of the segment files "<stem>_NNN.txt" in `dir`.
std::vector<std::string> segment_stems(const std::string& dir, std::int32_t index) {
  std::vector<std::string> stems;
  DIR* d = ::opendir(dir.empty() ? "." : dir.c_str());
  if (d == nullptr) return stems;
  const std::string tail = "_" + three_digits(index) + ".txt";
  while (const dirent* e = ::readdir(d)) {
    const std::string name = e->d_name;
    if (name.size() > tail.size() &&
        name.compare(name.size() - tail.size(), tail.size(), tail) == 0) {
      stems.push_back(dir + name.substr(0, name.size() - tail.size()));
    }
  }
  ::closedir(d);
  std::sort(stems.begin(), stems.end());
  return stems;
}

// The most frequent row length (the longer one on a tie).
std::int64_t usual_row_length(const map_survey& s) {
  std::map<std::int64_t, std::int64_t> lengths;
  for (const row_run& run : s.runs) ++lengths[run.points];
  std::int64_t best = 0, best_count = 0;
  for (const auto& [length, count] : lengths) {
    if (count >= best_count) best = length, best_count = count;
  }
  return best;
}

struct line_out {
  std::string value;
  std::string remark;
};

}  // namespace

int init_input(const init_options& o, std::FILE* out, std::FILE* err) {
  const std::string& path = o.map_path;
  const auto fail = [&](const std::string& what) {
    std::fprintf(err, "tjmap-check: error: %s\n", what.c_str());
    return 1;
  };
  const std::size_t n = path.size();
  const std::size_t slash = path.rfind('/');
  const std::size_t own = slash == std::string::npos ? 0 : slash + 1;
  if (n < own + 8 || path.compare(n - 4, 4, ".ang") != 0 || path[n - 8] != '_' ||
      !is_digit(path[n - 7]) || !is_digit(path[n - 6]) || !is_digit(path[n - 5])) {
    return fail(path +
                ": tjmap reads maps named STEM_NNN.ang (NNN: the file number as three digits); "
                "rename the series to that form, e.g. scan_001.ang");
  }
  const std::string stem = path.substr(0, n - 8);
  const auto index = static_cast<std::int32_t>((path[n - 7] - '0') * 100 +
                                               (path[n - 6] - '0') * 10 + (path[n - 5] - '0'));
  if (make_data_name(stem, index, ".ang") != path) {
    return fail(path + ": the name is longer than tjmap's " + std::to_string(max_name_length) +
                " bytes; move the series to a shorter path");
  }
  if (!o.force && file_exists(o.output)) {
    return fail(o.output + " exists; --force replaces it");
  }

  map_header header;
  map_survey s;
  try {
    const file_counts counts = count_file(path, line_reader::open_mode::existing);
    header = read_map_header(path, counts.header_lines);
    s = survey_map(path, counts.header_lines);
  } catch (const io_error& e) {
    return fail(e.what());
  }
  if (s.points == 0 || !s.has_extent) return fail(path + ": no map point after the header");

  std::vector<std::string> notes;
  const data_grid dg = data_grid_of(s);
  const bool rows_tell = dg.known && dg.n_rows + (dg.partial_points > 0 ? 1 : 0) >= 2;
  grid_kind grid = rows_tell ? dg.grid : header.grid.value_or(dg.known ? dg.grid : grid_kind::sqr);
  std::int32_t cols_even = 0, cols_odd = 0, rows = 0;
  std::string grid_why, cols_why, rows_why;
  if (dg.known) {
    cols_even = dg.n_cols_even;
    cols_odd = dg.n_cols_odd;
    if (!rows_tell && grid == grid_kind::hex) cols_even = cols_odd - 1;
    rows = dg.n_rows;
    grid_why = rows_tell
                   ? (grid == grid_kind::hex ? "the rows alternate " + std::to_string(cols_odd) +
                                                   " and " + std::to_string(cols_even) + " points"
                                             : "every row holds as many points")
                   : "one row: from the header";
    cols_why = "points of the first row";
    rows_why = "rows in the data";
    if (dg.partial_points > 0) {
      rows_why += ", and " + std::to_string(dg.partial_points) + " points of an incomplete row";
      notes.push_back("the last row holds only " + std::to_string(dg.partial_points) +
                      " points; n_rows counts the complete rows");
    }
  } else {
    // No grid in the data: the header where it has the key, else the usual row.
    const auto usual = static_cast<std::int32_t>(usual_row_length(s));
    cols_even = header.n_cols_even.value_or(grid == grid_kind::hex ? usual - 1 : usual);
    cols_odd = header.n_cols_odd.value_or(grid == grid_kind::hex ? cols_even + 1 : cols_even);
    map_grid g{0, cols_even, grid, angle_unit::radians};
    while (g.n_rows < max_rows) {
      ++g.n_rows;
      if (points_read_by(g) > s.points) {
        --g.n_rows;
        break;
      }
    }
    rows = g.n_rows;
    grid_why = header.grid ? "from the header" : "no GRID in the header";
    cols_why = header.n_cols_even ? "from the header" : "the usual row of the data";
    rows_why = "as many rows as the points fill";
    notes.push_back("the points make no grid of rows (" + dg.irregular +
                    "): check the page; tjmap takes the points in file order");
  }
  const auto header_says = [&](const char* key, const std::string& header_value,
                               const std::string& data_value) {
    if (header_value != data_value) {
      notes.push_back(std::string("the header says ") + key + " " + header_value +
                      ", the data hold " + data_value + "; input.txt follows the data");
    }
  };
  if (rows_tell && header.grid && *header.grid != dg.grid) {
    header_says("GRID", header.grid_text, dg.grid == grid_kind::hex ? "HexGrid" : "SqrGrid");
  }
  if (dg.known) {
    if (header.n_cols_odd)
      header_says("NCOLS_ODD", std::to_string(*header.n_cols_odd), std::to_string(cols_odd));
    if (header.n_cols_even)
      header_says("NCOLS_EVEN", std::to_string(*header.n_cols_even), std::to_string(cols_even));
    if (header.n_rows) header_says("NROWS", std::to_string(*header.n_rows), std::to_string(rows));
  }

  float x_pitch = s.x_pitch > 0 ? s.x_pitch : header.x_step.value_or(0);
  float y_pitch = s.y_pitch > 0 ? s.y_pitch : header.y_step.value_or(0);
  if (x_pitch <= 0 && y_pitch > 0) x_pitch = y_pitch;
  if (y_pitch <= 0) y_pitch = grid == grid_kind::hex ? x_pitch * std::sqrt(3.0f) / 2 : x_pitch;
  if (x_pitch <= 0) return fail(path + ": cannot tell the step of the map: one point and no XSTEP");
  if (s.x_pitch > 0 && header.x_step && std::fabs(*header.x_step - s.x_pitch) > 1e-4f * s.x_pitch) {
    header_says("XSTEP", real_text(*header.x_step), real_text(s.x_pitch));
  }
  if (s.y_pitch > 0 && header.y_step && std::fabs(*header.y_step - s.y_pitch) > 1e-4f * s.y_pitch) {
    header_says("YSTEP", real_text(*header.y_step), real_text(s.y_pitch));
  }

  // The unit of the angles.
  std::int32_t in_radians = 1;
  std::string unit_why;
  if (s.degrees) {
    in_radians = 0;
    unit_why = "0 = degrees: angles reach " + real_text(s.largest_angle) + ", above 2 pi";
  } else if (s.angle_points > 0) {
    unit_why =
        "1 = radians: no angle is above 2 pi (the largest is " + real_text(s.largest_angle) + ")";
  } else {
    unit_why = "1 = radians, a guess: no point has an angle to tell by";
    notes.push_back(
        "no angle tells degrees from radians (every point is 0 or the not-indexed "
        "marker 4 pi); in_radians 1 is a guess");
  }

  // The series: the unbroken run of map files around this one.
  std::int32_t first = index, last = index;
  while (first > 0 && file_exists(make_data_name(stem, first - 1, ".ang"))) --first;
  while (last < 999 && file_exists(make_data_name(stem, last + 1, ".ang"))) ++last;
  std::string txt_stem = stem;
  std::string txt_why;
  if (file_exists(make_data_name(stem, index, ".txt"))) {
    txt_why = "segment files " + make_data_name(stem, first, ".txt") +
              (last > first ? " to " + make_data_name(stem, last, ".txt") : "");
  } else {
    const std::vector<std::string> others = segment_stems(path.substr(0, own), index);
    if (others.size() == 1) {
      txt_stem = others.front();
      txt_why = "segment files " + make_data_name(txt_stem, index, ".txt") + " ...";
    } else {
      txt_why = "no segment file " + make_data_name(stem, index, ".txt") +
                " found: tjmap would create it empty and draw no segments";
      notes.push_back(txt_why + "; name the segment files' stem here");
    }
  }

  // The scale: dots touch at 1 / step; fitted to the sheet when the map is larger.
  const bool matched = o.matched;
  const double w = static_cast<double>(s.x_max) - static_cast<double>(s.x_min);
  const double top_gap = matched ? static_cast<double>(y_pitch) : 0.0;
  const double h = static_cast<double>(s.y_max) - static_cast<double>(s.y_min) + top_gap;
  // From the step as written (0.4, not the float nearest it), so 1 / step is 2.5.
  const double touch = 1.0 / std::strtod(real_text(std::max(x_pitch, y_pitch)).c_str(), nullptr);
  double scale = touch;
  bool fitted = false;
  const sheet& paper = o.fit == sheet_fit::letter ? letter_sheet : a4_sheet;
  constexpr double margin = 36;
  const double legend_room = matched ? 32.0 + static_cast<double>(legend_ascent) : 0.5;
  const double paper_width = static_cast<double>(paper.width);
  const double paper_height = static_cast<double>(paper.height);
  if (o.fit != sheet_fit::none) {
    double fit = touch;
    if (w > 0) fit = std::min(fit, (paper_width - 2 * margin - 1) / w);
    if (h > 0) fit = std::min(fit, (paper_height - 2 * margin - 0.5 - legend_room) / h);
    if (fit < touch && fit > 0) {
      scale = fit;
      fitted = true;
    }
  }
  const std::string scale_value = fitted ? scale_text(scale, 4) : scale_text(scale, 6);
  const float x_scale = std::strtof(scale_value.c_str(), nullptr);

  // y_step places the legends above the map: the rows' height plus one row.
  float y_step = y_pitch;
  if (std::fabs(s.y_min) > y_pitch / 2 && rows > 0) {
    y_step = round_up((s.y_max + y_pitch) / static_cast<float>(rows), 6);
  }
  // The extent of the page with both offsets 0, then the offsets that place it.
  page_extent e;
  e.add_box(s.x_min * x_scale - 0.5f, s.y_min * x_scale - 0.5f, s.x_max * x_scale + 0.5f,
            s.y_max * x_scale + 0.5f);
  if (matched) {
    const float legend_y = static_cast<float>(rows) * y_step * x_scale;
    e.add_box(10, legend_y + 17 + legend_descent, 10 + legend_width, legend_y + 32 + legend_ascent);
  }
  const sheet& centre = o.fit == sheet_fit::none ? a4_sheet : paper;
  const double ex0 = static_cast<double>(e.x0), ey0 = static_cast<double>(e.y0);
  const double ew = static_cast<double>(e.x1) - ex0, eh = static_cast<double>(e.y1) - ey0;
  const double centre_width = static_cast<double>(centre.width);
  const double centre_height = static_cast<double>(centre.height);
  const bool fits = ew <= centre_width - 2 * margin && eh <= centre_height - 2 * margin;
  const auto x_offset =
      static_cast<std::int32_t>(std::lround(fits ? (centre_width - ew) / 2 - ex0 : margin - ex0));
  const auto y_offset =
      static_cast<std::int32_t>(std::lround(fits ? (centre_height - eh) / 2 - ey0 : margin - ey0));
  const std::string where = fits ? std::string("centres the page on ") + centre.name
                                 : std::string("puts the page ") +
                                       std::to_string(static_cast<int>(margin)) +
                                       " units from the sheet's corner";

  const std::string grid_value = grid == grid_kind::hex ? "0" : "1";
  std::vector<line_out> lines = {
      {name_value(stem), "ang_stem: maps " + make_data_name(stem, first, ".ang") +
                             (last > first ? " to " + make_data_name(stem, last, ".ang") : "")},
      {matched ? "1" : "0", matched ? "tj_mode: matched: rows 1-3 of every six black over rows "
                                      "4-6 red, with legends; 0 draws every segment green"
                                    : "tj_mode: plain: every segment green; 1 draws matched "
                                      "groups of six with legends"},
      {name_value(txt_stem), "txt_stem: " + txt_why},
      {std::to_string(first), "first_index: the first map of the unbroken series"},
      {std::to_string(last), "last_index: the last map of the unbroken series"},
      {grid_value, std::string("grid_type: ") + grid_value + " = " +
                       (grid == grid_kind::hex ? "HEX" : "SQR") + " (" + grid_why + ")"},
      {step_text(x_pitch), "x_step: the points of a row are this far apart (not used for drawing)"},
      {step_text(y_step), y_step == y_pitch
                              ? "y_step: the rows are this far apart; n_rows x y_step "
                                "places the legends above the map"
                              : "y_step: places the legends above the map, whose y "
                                "starts at " +
                                    real_text(s.y_min)},
      {std::to_string(rows), "n_rows: " + rows_why},
      {std::to_string(cols_odd),
       grid == grid_kind::hex ? "n_cols_odd: points of an odd row (one more than n_cols_even)"
                              : "n_cols_odd: as n_cols_even on a SQR grid"},
      {std::to_string(cols_even),
       "n_cols_even: " + cols_why + (grid == grid_kind::hex ? " minus the one dropped" : "")},
      {std::to_string(x_offset), "x_offset: " + where},
      {std::to_string(y_offset), "y_offset: " + where},
      {scale_value, fitted ? "x_scale: fits the map on " + std::string(paper.name) +
                                 " with margins; dots overlap (1 / step " + scale_text(touch, 6) +
                                 " makes them just touch)"
                           : "x_scale: 1 / step, so neighbouring dots (diameter 1) touch"},
      {scale_value, "y_scale: as x_scale, so the map keeps its shape"},
      {std::to_string(in_radians), "in_radians: " + unit_why},
  };
  std::string text;
  for (const line_out& line : lines) {
    std::string value = line.value;
    value.resize(std::max<std::size_t>(value.size() + 1, 15), ' ');
    text += value + line.remark + "\n";
  }

  // Written beside the target and moved into place, never over an existing file
  // unless asked.
  std::string temp = o.output + ".XXXXXX";
  const int fd = ::mkstemp(temp.data());
  if (fd < 0) return fail(o.output + ": cannot create: " + std::strerror(errno));
  const bool written = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  const int saved = errno;
  ::close(fd);
  if (!written) {
    ::unlink(temp.c_str());
    return fail(o.output + ": cannot write: " + std::strerror(saved));
  }
  const mode_t mask = ::umask(0);
  ::umask(mask);
  ::chmod(temp.c_str(), 0666 & ~mask);
  if (o.force) {
    if (::rename(temp.c_str(), o.output.c_str()) != 0) {
      const int failure = errno;
      ::unlink(temp.c_str());
      return fail(o.output + ": cannot write: " + std::strerror(failure));
    }
  } else {
    const int linked = ::link(temp.c_str(), o.output.c_str());
    const int failure = errno;
    ::unlink(temp.c_str());
    if (linked != 0) {
      if (failure == EEXIST) return fail(o.output + " exists; --force replaces it");
      return fail(o.output + ": cannot write: " + std::strerror(failure));
    }
  }
  for (const std::string& note : notes)
    std::fprintf(out, "%s: note: %s\n", path.c_str(), note.c_str());
  std::fprintf(out, "wrote %s: %s, %s %d x %d, %s, scale %s; check the run with tjmap-check\n",
               o.output.c_str(),
               (make_data_name(stem, first, ".ang") +
                (last > first ? " to " + make_data_name(stem, last, ".ang") : ""))
                   .c_str(),
               grid == grid_kind::hex ? "HEX" : "SQR", static_cast<int>(rows),
               static_cast<int>(cols_even), in_radians == 0 ? "degrees" : "radians",
               scale_value.c_str());
  return 0;
}

}  // namespace tjmap
