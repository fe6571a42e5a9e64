/*
 * Drafts an input.txt for a series of maps from one map of it. init_input settles the map's name,
 * reads its header and surveys its points, then derives the grid, the pitches, the angle unit, the
 * series and the placement on the page, in that order because the placement needs the pitches, the
 * row count and the mode. The helpers return a choice together with the words that explain it,
 * which become the remark behind the value, and add doubts to one shared list of notes. The notes
 * are printed only once the new file is in place.
 */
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
#include <optional>
#include <set>
#include <vector>

#include "check/map_survey.hpp"
#include "check/page_sheet.hpp"
#include "check/run_check.hpp"
#include "mapformat/ang_writer.hpp"
#include "mapformat/map_reader.hpp"
#include "mapkind/map_kind.hpp"
#include "params/data_names.hpp"
#include "params/run_params.hpp"
#include "textin/file_counts.hpp"
#include "textin/input_copy.hpp"
#include "textin/io_error.hpp"

namespace tjmap {

namespace {

// stat follows symbolic links, so a link counts as existing only when its target does.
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
  return quoted_name(name);
}

// Rounds to `digits` significant digits and adds ".0" to a result of bare digits, so that it reads
// as a real number: 2 gives "2.0", while 2.5 stays "2.5".
std::string scale_text(double value, int digits) {
  const double rounded = round_to_digits(value, digits, false);
  char text[32];
  std::snprintf(text, sizeof text, "%.*g", digits, rounded);
  std::string out = text;
  if (out.find_first_of(".e") == std::string::npos) out += ".0";
  return out;
}

// Takes its digits from real_text, unlike scale_text, but adds ".0" by the same test.
std::string step_text(float value) {
  std::string out = real_text(value);
  if (out.find_first_of(".e") == std::string::npos) out += ".0";
  return out;
}

// The stems of the segment files "<stem>_NNN.txt" in `dir`.
std::vector<std::string> segment_stems(const std::string& dir, std::int32_t index) {
  std::vector<std::string> stems;
  // `dir` is empty for the current directory and otherwise ends in "/", so it can be put straight
  // before a file name. A directory that cannot be opened gives no stems, the same as one without
  // segment files.
  DIR* d = ::opendir(dir.empty() ? "." : dir.c_str());
  if (d == nullptr) return stems;
  const std::string tail = make_data_name("", index, ".txt");  // "_NNN.txt"
  while (const dirent* e = ::readdir(d)) {
    const std::string name = e->d_name;
    // The strict comparison leaves out a file named just "_NNN.txt", whose stem would be empty.
    if (name.size() > tail.size() &&
        name.compare(name.size() - tail.size(), tail.size(), tail) == 0) {
      stems.push_back(dir + name.substr(0, name.size() - tail.size()));
    }
  }
  ::closedir(d);
  // readdir promises no order, so sorting makes the result repeatable.
  std::sort(stems.begin(), stems.end());
  return stems;
}

// The most frequent row length (the longer one on a tie).
std::int64_t usual_row_length(const map_survey& s) {
  std::map<std::int64_t, std::int64_t> lengths;
  for (const row_run& run : s.runs) ++lengths[run.points];
  std::int64_t best = 0, best_count = 0;
  for (const auto& [length, count] : lengths) {
    // The map runs from short to long lengths, so >= lets the longer one win a tie: rows of 10, 9,
    // 10, 9 points count two of each and give 10. Without runs the result is 0.
    if (count >= best_count) best = length, best_count = count;
  }
  return best;
}

// One line of input.txt: the value, then the remark that explains it. init_input pads the value so
// that the remarks line up.
struct line_out {
  std::string value;
  std::string remark;
};

// A map file named as tjmap names them: STEM_NNN.ang (a map of another format
// with its own suffix: STEM_NNN.ctf, .h5oina, .h5).
struct map_name {
  // Keeps the directory part, so stem, index and suffix together rebuild the whole path through
  // make_data_name.
  std::string stem;
  std::int32_t index = 0;
  std::string dir;  // the directory part of the name, through its last "/"
  std::string suffix = ".ang";
};

// The suffixes of a series' maps, by format.
constexpr const char* map_suffixes[] = {".ang", ".ctf", ".h5oina", ".h5"};

std::optional<map_name> parse_map_name(const std::string& path) {
  std::string suffix;
  // None of the suffixes is the ending of another, so at most one matches and their order does not
  // matter.
  for (const std::string_view s : map_suffixes) {
    if (path.size() > s.size() && path.compare(path.size() - s.size(), s.size(), s) == 0) {
      suffix = std::string(s);
    }
  }
  if (suffix.empty()) return std::nullopt;
  // Counting as if the suffix had four characters puts "_NNN" at fixed places before n. For
  // "maps/s_007.ctf" n is 14, the "_" is at 6 and the digits are at 7 to 9; for "s_007.h5oina" n
  // is 12 - 7 + 4 = 9 and the "_" is at 1.
  const std::size_t n = path.size() - suffix.size() + 4;  // as if it ended in ".ang"
  const std::size_t slash = path.rfind('/');
  const std::size_t own = slash == std::string::npos ? 0 : slash + 1;
  // The length test must come first: it keeps n - 8 from wrapping below zero and "_NNN" from
  // reaching into the directory part. A name with nothing before the "_" passes, with an empty
  // stem of its own.
  if (n < own + 8 || path[n - 8] != '_' || !is_digit(path[n - 7]) || !is_digit(path[n - 6]) ||
      !is_digit(path[n - 5])) {
    return std::nullopt;
  }
  map_name name;
  name.stem = path.substr(0, n - 8);
  name.index = (path[n - 7] - '0') * 100 + (path[n - 6] - '0') * 10 + (path[n - 5] - '0');
  name.dir = path.substr(0, own);
  name.suffix = suffix;
  return name;
}

// The grid of the series: the data's where their rows make one, the header's
// keys where they do not.
struct grid_choice {
  grid_kind grid = grid_kind::sqr;
  std::int32_t n_cols_odd = 0, n_cols_even = 0, n_rows = 0;
  std::string grid_why, cols_why, rows_why;
};

grid_choice choose_grid(const map_header& header, const map_survey& s, const data_grid& dg,
                        std::vector<std::string>& notes) {
  grid_choice c;
  // A single row looks the same on both kinds of grid, so the data settle the kind only from two
  // rows on. An incomplete row counts as the second here, although n_rows leaves it out.
  const bool rows_tell = dg.known && dg.n_rows + (dg.partial_points > 0 ? 1 : 0) >= 2;
  // When the rows cannot tell, the header's GRID decides, then the kind the data suggest, then
  // SQR.
  c.grid = rows_tell ? dg.grid : header.grid.value_or(dg.known ? dg.grid : grid_kind::sqr);
  if (dg.known) {
    c.n_cols_even = dg.n_cols_even;
    c.n_cols_odd = dg.n_cols_odd;
    // The single row is an odd one, and an even row of a HEX grid holds one point fewer: 10 gives
    // 9.
    if (!rows_tell && c.grid == grid_kind::hex) c.n_cols_even = c.n_cols_odd - 1;
    c.n_rows = dg.n_rows;
    c.grid_why = !rows_tell ? "one row: from the header"
                 : c.grid == grid_kind::hex
                     ? "the rows alternate " + std::to_string(c.n_cols_odd) + " and " +
                           std::to_string(c.n_cols_even) + " points"
                     : "every row holds as many points";
    c.cols_why = "points of the first row";
    c.rows_why = "rows in the data";
    if (dg.partial_points > 0) {
      c.rows_why += ", and " + std::to_string(dg.partial_points) + " points of an incomplete row";
      notes.push_back("the last row holds only " + std::to_string(dg.partial_points) +
                      " points; n_rows counts the complete rows");
    }
    return c;
  }
  // No grid in the data: the header where it has the key, else the usual row.
  const auto usual = static_cast<std::int32_t>(usual_row_length(s));
  // Each missing key is filled from what is known: on a HEX grid the usual row is taken as the odd
  // one, so a usual row of 10 gives 9 even and 10 odd, while on a SQR grid both are 10.
  c.n_cols_even = header.n_cols_even.value_or(c.grid == grid_kind::hex ? usual - 1 : usual);
  c.n_cols_odd =
      header.n_cols_odd.value_or(c.grid == grid_kind::hex ? c.n_cols_even + 1 : c.n_cols_even);
  map_grid g{0, c.n_cols_even, c.grid, angle_unit::radians};
  // Adds rows until the grid would read more points than the map holds, then takes the last one
  // back. max_rows bounds the loop even if a row adds no points.
  while (g.n_rows < max_rows) {
    ++g.n_rows;
    if (points_read_by(g) > s.points) {
      --g.n_rows;
      break;
    }
  }
  c.n_rows = g.n_rows;
  c.grid_why = header.grid ? "from the header" : "no GRID in the header";
  c.cols_why = header.n_cols_even ? "from the header" : "the usual row of the data";
  c.rows_why = "as many rows as the points fill";
  notes.push_back("the points make no grid of rows (" + dg.irregular +
                  "): check the page; tjmap takes the points in file order");
  return c;
}

// The header's keys that disagree with the data, one note each.
void note_header(const map_header& header, const map_survey& s, const data_grid& dg,
                 const grid_choice& c, std::vector<std::string>& notes) {
  // Compares the two values as text, so both must be formatted the same way, by to_string or by
  // real_text, or equal numbers would give a note.
  const auto header_says = [&](const char* key, const std::string& header_value,
                               const std::string& data_value) {
    if (header_value != data_value) {
      notes.push_back(std::string("the header says ") + key + " " + header_value +
                      ", the data hold " + data_value + "; input.txt follows the data");
    }
  };
  const bool rows_tell = dg.known && dg.n_rows + (dg.partial_points > 0 ? 1 : 0) >= 2;
  if (rows_tell && header.grid && *header.grid != dg.grid) {
    header_says("GRID", header.grid_text, dg.grid == grid_kind::hex ? "HexGrid" : "SqrGrid");
  }
  // Without a grid in the data, choose_grid took the column counts from the header itself, so
  // there is nothing to hold them against.
  if (dg.known) {
    if (header.n_cols_odd) {
      header_says("NCOLS_ODD", std::to_string(*header.n_cols_odd), std::to_string(c.n_cols_odd));
    }
    if (header.n_cols_even) {
      header_says("NCOLS_EVEN", std::to_string(*header.n_cols_even), std::to_string(c.n_cols_even));
    }
    // c.n_rows counts complete rows only, so a map that breaks off within its last row gives a
    // note when its header counts that row too.
    if (header.n_rows) {
      header_says("NROWS", std::to_string(*header.n_rows), std::to_string(c.n_rows));
    }
  }
  // The tolerance is relative, one part in ten thousand: a pitch of 0.5 lets XSTEP differ by
  // 0.00005 before it is reported. A pitch of 0 means the data gave none, and the header's step is
  // then used unchallenged.
  if (s.x_pitch > 0 && header.x_step && std::fabs(*header.x_step - s.x_pitch) > 1e-4f * s.x_pitch) {
    header_says("XSTEP", real_text(*header.x_step), real_text(s.x_pitch));
  }
  if (s.y_pitch > 0 && header.y_step && std::fabs(*header.y_step - s.y_pitch) > 1e-4f * s.y_pitch) {
    header_says("YSTEP", real_text(*header.y_step), real_text(s.y_pitch));
  }
}

struct unit_choice {
  std::int32_t in_radians = 1;
  std::string why;
};

// Degrees when an angle is above 2 pi (the not-indexed marker aside).
unit_choice choose_unit(const map_survey& s, std::vector<std::string>& notes) {
  if (s.degrees) {
    return {0, "0 = degrees: angles reach " + real_text(s.largest_angle) + ", above 2 pi"};
  }
  if (s.angle_points > 0) {
    return {1, "1 = radians: no angle is above 2 pi (the largest is " + real_text(s.largest_angle) +
                   ")"};
  }
  // The guess is told twice, in the notes and in the remark on the value, since a wrong unit would
  // turn every orientation.
  notes.emplace_back(
      "no angle tells degrees from radians (every point is 0 or the not-indexed marker 4 pi); "
      "in_radians 1 is a guess");
  return {1, "1 = radians, a guess: no point has an angle to tell by"};
}

// The series: the unbroken run of map files around this one, and its segment files.
struct series_choice {
  std::int32_t first = 0, last = 0;
  std::string txt_stem;
  std::string txt_why;
};

series_choice find_series(const map_name& name, std::vector<std::string>& notes) {
  series_choice c;
  // Starts at the given map and grows both ways until a number is missing: with files 3, 4 and 6,
  // starting at 4 gives 3 to 4. The limits 0 and 999 are what three digits can hold.
  c.first = c.last = name.index;
  const std::string& suffix = name.suffix;
  while (c.first > 0 && file_exists(make_data_name(name.stem, c.first - 1, suffix))) --c.first;
  while (c.last < 999 && file_exists(make_data_name(name.stem, c.last + 1, suffix))) ++c.last;
  c.txt_stem = name.stem;
  // Only the segment file with this map's own number is looked for; the range in the remark is
  // taken from the maps.
  if (file_exists(make_data_name(name.stem, name.index, ".txt"))) {
    c.txt_why = "segment files " + make_data_name(name.stem, c.first, ".txt") +
                (c.last > c.first ? " to " + make_data_name(name.stem, c.last, ".txt") : "");
    return c;
  }
  const std::vector<std::string> others = segment_stems(name.dir, name.index);
  // Another stem is taken only when it is the sole candidate in the map's directory. With none or
  // several, the map's stem stays in place and a note asks for the right name.
  if (others.size() == 1) {
    c.txt_stem = others.front();
    c.txt_why = "segment files " + make_data_name(c.txt_stem, name.index, ".txt") + " ...";
    return c;
  }
  c.txt_why = "no segment file " + make_data_name(name.stem, name.index, ".txt") +
              " found: tjmap would create it empty and draw no segments";
  notes.push_back(c.txt_why + "; name the segment files' stem here");
  return c;
}

// Where the map goes on the page: the scale, the offsets and y_step.
struct placement {
  double touch = 0;  // 1 / step: neighbouring dots touch
  // Set when the scale had to go below touch to fit the sheet.
  bool fitted = false;
  std::string scale_value;
  float y_step = 0;
  std::int32_t x_offset = 0, y_offset = 0;
  std::string where;
};

placement place_on_sheet(const map_survey& s, float x_pitch, float y_pitch, std::int32_t n_rows,
                         bool matched, sheet_fit fit) {
  placement p;
  constexpr double margin = 36;
  const double w = static_cast<double>(s.x_max) - static_cast<double>(s.x_min);
  // In matched mode the legends stand one row above the map, so that row belongs to the height to
  // be fitted.
  const double top_gap = matched ? static_cast<double>(y_pitch) : 0.0;
  const double h = static_cast<double>(s.y_max) - static_cast<double>(s.y_min) + top_gap;
  // From the step as written (0.4, not the float nearest it), so 1 / step is 2.5.
  p.touch = 1.0 / std::strtod(real_text(std::max(x_pitch, y_pitch)).c_str(), nullptr);
  double scale = p.touch;
  const sheet& paper = fit == sheet_fit::letter ? letter_sheet : a4_sheet;
  // Space above the map in page units, which does not shrink with the scale: the legends when
  // matched, otherwise half a dot.
  const double legend_room =
      matched ? static_cast<double>(bottom_legend_rise + legend_ascent) : 0.5;
  if (fit != sheet_fit::none) {
    double fitting = p.touch;
    if (w > 0) {
      // The dots have diameter 1 at any scale, so half a dot on each side takes 1 from the width.
      // On a sheet 600 wide, 600 - 72 - 1 leaves 527, and a map 100 wide gets at most 5.27.
      fitting = std::min(fitting, (static_cast<double>(paper.width) - 2 * margin - 1) / w);
    }
    if (h > 0) {
      // Half a dot below the map is taken off here; what lies above it is in legend_room.
      fitting = std::min(fitting,
                         (static_cast<double>(paper.height) - 2 * margin - 0.5 - legend_room) / h);
    }
    // The scale is only ever lowered: a small map stays at the scale where its dots touch and is
    // not blown up to fill the sheet.
    if (fitting < p.touch && fitting > 0) {
      scale = fitting;
      p.fitted = true;
    }
  }
  p.scale_value = p.fitted ? scale_text(scale, 4) : scale_text(scale, 6);
  // Read back from the rounded text, so the offsets below suit the scale that input.txt will hold
  // and not the unrounded one.
  const float page_scale = std::strtof(p.scale_value.c_str(), nullptr);

  // y_step places the legends above the map: the rows' height plus one row.
  p.y_step = y_pitch;
  // The legends stand at n_rows x y_step, which matches the top of the map only if its y starts
  // near 0. Otherwise the step is stretched: y from 10 to 19 in 10 rows of pitch 1 gives (19 + 1)
  // / 10 = 2, and 10 x 2 is one row above 19. Rounding up keeps the legends from sinking into the
  // map.
  if (std::fabs(s.y_min) > y_pitch / 2 && n_rows > 0) {
    p.y_step = round_up((s.y_max + y_pitch) / static_cast<float>(n_rows), 6);
  }
  // The extent of the page with both offsets 0, then the offsets that place it.
  page_extent e;
  // The corner points are widened by half a dot, which is not scaled.
  e.add_box(s.x_min * page_scale - 0.5f, s.y_min * page_scale - 0.5f, s.x_max * page_scale + 0.5f,
            s.y_max * page_scale + 0.5f);
  if (matched) {
    const float legend_y = static_cast<float>(n_rows) * p.y_step * page_scale;
    e.add_box(10, legend_y + top_legend_rise + legend_descent, 10 + legend_width,
              legend_y + bottom_legend_rise + legend_ascent);
  }
  // Without a sheet to fit, the page still needs one to be centred on, and A4 serves.
  const sheet& centre = fit == sheet_fit::none ? a4_sheet : paper;
  const double ex0 = static_cast<double>(e.x0), ey0 = static_cast<double>(e.y0);
  const double ew = static_cast<double>(e.x1) - ex0, eh = static_cast<double>(e.y1) - ey0;
  const double centre_width = static_cast<double>(centre.width);
  const double centre_height = static_cast<double>(centre.height);
  const bool fits = ew <= centre_width - 2 * margin && eh <= centre_height - 2 * margin;
  // Subtracting the extent's own start moves it to the wanted place: from -0.5 and 201 wide on a
  // sheet 600 wide, (600 - 201) / 2 + 0.5 gives 200. If either direction is too large, both start
  // at the margin, where 36 + 0.5 rounds to 37.
  p.x_offset =
      static_cast<std::int32_t>(std::lround(fits ? (centre_width - ew) / 2 - ex0 : margin - ex0));
  p.y_offset =
      static_cast<std::int32_t>(std::lround(fits ? (centre_height - eh) / 2 - ey0 : margin - ey0));
  p.where = fits ? std::string("centres the page on ") + centre.name
                 : std::string("puts the page ") + std::to_string(static_cast<int>(margin)) +
                       " units from the sheet's corner";
  return p;
}

// Writes `text` to `output` through a temporary file beside it, never over an
// existing file unless `replace`; the file gets the mode of a new file.
// Returns the error message, empty on success.
std::string write_new_file(const std::string& output, const std::string& text, bool replace) {
  // The temporary file must be in the directory of `output`, as rename and link work only within
  // one file system.
  std::string temp = output + ".XXXXXX";
  const int fd = ::mkstemp(temp.data());
  if (fd < 0) return output + ": cannot create: " + std::strerror(errno);
  // A write that takes only part of the text counts as failed, so a cut-off input.txt never gets
  // the final name.
  const bool written = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  // Kept at once, because close and unlink may change errno.
  const int saved = errno;
  ::close(fd);
  if (!written) {
    ::unlink(temp.c_str());
    return output + ": cannot write: " + std::strerror(saved);
  }
  // mkstemp makes the file readable by its owner alone. The mask can be read only by setting it,
  // so it is put back straight away; a mask of 022 then gives mode 0644.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  ::chmod(temp.c_str(), 0666 & ~mask);
  if (replace) {
    // rename swaps the file in one step, so a reader finds either the old input.txt or the whole
    // new one.
    if (::rename(temp.c_str(), output.c_str()) == 0) return {};
    const int failure = errno;
    ::unlink(temp.c_str());
    return output + ": cannot write: " + std::strerror(failure);
  }
  // link() fails when the name exists: no window in which another file is replaced.
  const int linked = ::link(temp.c_str(), output.c_str());
  // Once linked, the file has two names, and removing the temporary one leaves the other. After a
  // failure the same unlink clears it away, so errno is kept first.
  const int failure = errno;
  ::unlink(temp.c_str());
  if (linked == 0) return {};
  if (failure == EEXIST) return output + " exists; --force replaces it";
  return output + ": cannot write: " + std::strerror(failure);
}

// Names one file for a single map, otherwise the first and last: "s_003.ang to s_007.ang".
std::string series_text(const std::string& stem, std::int32_t first, std::int32_t last,
                        const std::string& suffix = ".ang") {
  return make_data_name(stem, first, suffix) +
         (last > first ? " to " + make_data_name(stem, last, suffix) : "");
}

// The suffix of a map's series: .ang, or for another format its own suffix
// where it is one of map_suffixes, else .ctf or .h5 by its content.
std::string series_suffix(const std::string& path) {
  if (!mapformat::is_other_map_format(path)) return ".ang";
  for (const std::string_view s : map_suffixes) {
    // A map of another format cannot keep ".ang", even when its name ends that way, so that suffix
    // is skipped and the format decides below.
    if (s != ".ang" && path.size() > s.size() &&
        path.compare(path.size() - s.size(), s.size(), s) == 0) {
      return std::string(s);
    }
  }
  return mapformat::detect_map_format(path) == mapformat::map_format::ctf ? ".ctf" : ".h5";
}

// The name --link gives a map: its own name up to its last ".", then _001 and
// the series' suffix.
std::string link_name(const std::string& path) {
  // The directory is dropped, so the link is made in the current directory: "/data/scan.ang" gives
  // "scan_001.ang". A dot at the very start of the name is not taken as a suffix.
  const std::size_t slash = path.rfind('/');
  std::string own = slash == std::string::npos ? path : path.substr(slash + 1);
  const std::size_t dot = own.rfind('.');
  if (dot != std::string::npos && dot > 0) own.resize(dot);
  return make_data_name(own, 1, series_suffix(path));
}

// Makes the symbolic link `link` to `target`, or finds it made; an error text or "".
std::string make_link(const std::string& link, const std::string& target) {
  // Tries to make the link first and looks at what is there only after EEXIST, so running --link
  // again on the same map succeeds.
  if (::symlink(target.c_str(), link.c_str()) == 0) return {};
  const int err = errno;
  if (err == EEXIST) {
    std::string existing(4096, '\0');
    // readlink adds no closing zero and returns the length, so the length is compared before the
    // text. It fails on anything that is not a link, which then gets the message below.
    const ssize_t n = ::readlink(link.c_str(), existing.data(), existing.size());
    if (n >= 0 && static_cast<std::size_t>(n) == target.size() &&
        existing.compare(0, target.size(), target) == 0) {
      return {};  // the link of an earlier --link
    }
    return link + " exists and is not a link to " + target + "; remove it or rename the map";
  }
  return link + ": cannot make the link: " + std::strerror(err);
}

}  // namespace

// Returns 0 once the output is written, and 1 with a message on `err` after a failure, which
// leaves an output already there as it was. A link made for --link stays even when a later step
// fails.
int init_input(const init_options& o, std::FILE* out, std::FILE* err) {
  std::string path = o.map_path;
  const auto fail = [&](const std::string& what) {
    std::fprintf(err, "tjmap-check: error: %s\n", what.c_str());
    return 1;
  };
  std::optional<map_name> name = parse_map_name(path);
  // The suffix must agree with the content, because it decides below which reader is used. Content
  // can be compared only when the file is there.
  if (name && file_exists(path) && name->suffix != series_suffix(path)) {
    // A name with the suffix of one format on a map of another.
    if (const std::string other = mapformat::other_format_advice(path); !other.empty()) {
      return fail(path + ": a " + other);
    }
    return fail(path + ": an .ang map by its content; name it STEM_NNN.ang");
  }
  if (!name) {
    // Worked out before --link is looked at, since the advice to a user without it names the link
    // too.
    const std::string link = link_name(path);
    if (!o.link) {
      return fail(path + ": tjmap reads maps named STEM_NNN" + series_suffix(path) +
                  " (NNN: the file number as three digits); "
                  "rename the series to that form, or add --link to make " +
                  link + " pointing at this map here");
    }
    // symlink succeeds even when its target does not exist, so a mistyped map must be caught here.
    if (!file_exists(path)) return fail(path + ": no such map file");
    if (const std::string failed = make_link(link, path); !failed.empty()) return fail(failed);
    std::fprintf(out, "%s: note: linked %s to it, as tjmap names its maps\n", path.c_str(),
                 link.c_str());
    // From here on the link stands for the map, so the stem, the series and the messages all use
    // its name.
    path = link;
    name = parse_map_name(path);
    if (!name) return fail(path + ": not a name tjmap can read");
  }
  // A path that make_data_name does not give back unchanged is too long. The series is found and
  // input.txt is written from the stem, so both would miss the files.
  if (make_data_name(name->stem, name->index, name->suffix) != path) {
    return fail(path + ": the name is longer than tjmap's " + std::to_string(max_name_length) +
                " bytes; move the series to a shorter path");
  }
  // Refuses before the map is read, which spares the work; write_new_file still guards against a
  // file that appears in the meantime.
  if (!o.force && file_exists(o.output)) return fail(o.output + " exists; --force replaces it");

  map_header header;
  map_survey s;
  const bool other = name->suffix != ".ang";
  try {
    if (other) {
      // Through the map's reader: its header gives the grid, its points the rest.
      if (mapformat::map_slices(path) > 1) {
        return fail(path + ": holds several maps; tjmap-check --convert " + path +
                    " writes them as a series of .ang maps");
      }
      const std::unique_ptr<mapformat::map_reader> in = mapformat::open_map(path);
      const mapformat::map_header& h = in->header();
      // Gives the header the same form as one read from an .ang, a SQR grid with equal odd and
      // even rows, so that the steps below need not know the format.
      header.grid = grid_kind::sqr;
      header.grid_text = "SqrGrid";
      header.x_step = h.x_step;
      header.y_step = h.y_step;
      header.n_cols_odd = h.n_cols;
      header.n_cols_even = h.n_cols;
      header.n_rows = h.n_rows;
      s = survey_other_map(*in, mapformat::as_ang_header(h, path));
    } else {
      // A FIFO or other non-regular map is read once, and every pass reads that.
      const input_copies copies;
      const file_counts counts = count_file(path, line_reader::open_mode::existing);
      header = read_map_header(path, counts.header_lines);
      s = survey_map(path, counts.header_lines);
    }
  } catch (const io_error& e) {
    return fail(e.what());
  }
  // The grid, the pitches and the placement are all worked out from the points and their extent.
  if (s.points == 0 || !s.has_extent) return fail(path + ": no map point after the header");

  std::vector<std::string> notes;
  const data_grid dg = data_grid_of(s);
  const grid_choice g = choose_grid(header, s, dg, notes);
  note_header(header, s, dg, g, notes);
  // Only a note: the file is still written, and its values can be changed by hand.
  if (g.n_rows > max_rows || g.n_cols_odd > max_cols || g.n_cols_even > max_cols) {
    notes.push_back("the map is larger than tjmap's limits of " + std::to_string(max_rows) +
                    " rows and " + std::to_string(max_cols) +
                    " columns: tjmap will refuse this input.txt");
  }
  // The pitch measured in the data comes first, then the header's step, then one direction fills
  // in for the other. Rows of a HEX grid lie closer than its points, by sqrt(3) / 2: an x pitch of
  // 1 gives 0.866.
  float x_pitch = s.x_pitch > 0 ? s.x_pitch : header.x_step.value_or(0);
  float y_pitch = s.y_pitch > 0 ? s.y_pitch : header.y_step.value_or(0);
  if (x_pitch <= 0 && y_pitch > 0) x_pitch = y_pitch;
  if (y_pitch <= 0) y_pitch = g.grid == grid_kind::hex ? x_pitch * std::sqrt(3.0f) / 2 : x_pitch;
  // Testing x_pitch is enough, because the two lines above leave both pitches positive or neither.
  if (x_pitch <= 0) return fail(path + ": cannot tell the step of the map: one point and no XSTEP");
  const unit_choice unit =
      other ? unit_choice{1, "1 = radians: the map's reader gives radians"} : choose_unit(s, notes);
  if (other) {
    notes.emplace_back(
        "tjmap-junctions and tjmap-figure read these maps as they are; tjmap's page "
        "reads .ang maps: tjmap-check --convert writes one from each");
  }
  const series_choice series = find_series(*name, notes);
  const bool single = series.first == series.last;
  // An explicit choice wins; without one, a series of two or more maps is matched and a single map
  // is plain.
  const bool matched = o.matched.value_or(!single);
  if (!o.matched && single) {
    notes.emplace_back(
        "a single map: tj_mode 0 (plain), as matched mode draws a junction only with its match "
        "in the next section; --matched asks for tj_mode 1");
  }
  const placement place = place_on_sheet(s, x_pitch, y_pitch, g.n_rows, matched, o.fit);
  const sheet& paper = o.fit == sheet_fit::letter ? letter_sheet : a4_sheet;

  const bool hex = g.grid == grid_kind::hex;
  const std::string grid_value = hex ? "0" : "1";
  // The names stand only in the remarks, so each value is known by its place and this order must
  // not change.
  const std::vector<line_out> lines = {
      {name_value(name->stem),
       "ang_stem: maps " + series_text(name->stem, series.first, series.last, name->suffix)},
      {matched ? "1" : "0", matched ? "tj_mode: matched: rows 1-3 of every six black over rows "
                                      "4-6 red, with legends; 0 draws every segment green"
                                    : "tj_mode: plain: every segment green; 1 draws matched "
                                      "groups of six with legends"},
      {name_value(series.txt_stem), "txt_stem: " + series.txt_why},
      {std::to_string(series.first), "first_index: the first map of the unbroken series"},
      {std::to_string(series.last), "last_index: the last map of the unbroken series"},
      {grid_value,
       "grid_type: " + grid_value + " = " + (hex ? "HEX" : "SQR") + " (" + g.grid_why + ")"},
      {step_text(x_pitch), "x_step: the points of a row are this far apart (not used for drawing)"},
      {step_text(place.y_step), place.y_step == y_pitch
                                    ? "y_step: the rows are this far apart; n_rows x y_step "
                                      "places the legends above the map"
                                    : "y_step: places the legends above the map, whose y "
                                      "starts at " +
                                          real_text(s.y_min)},
      {std::to_string(g.n_rows), "n_rows: " + g.rows_why},
      {std::to_string(g.n_cols_odd), hex ? "n_cols_odd: points of an odd row (one more than "
                                           "n_cols_even)"
                                         : "n_cols_odd: as n_cols_even on a SQR grid"},
      {std::to_string(g.n_cols_even),
       "n_cols_even: " + g.cols_why + (hex ? " minus the one dropped" : "")},
      {std::to_string(place.x_offset), "x_offset: " + place.where},
      {std::to_string(place.y_offset), "y_offset: " + place.where},
      {place.scale_value, place.fitted ? "x_scale: fits the map on " + std::string(paper.name) +
                                             " with margins; dots overlap (1 / step " +
                                             scale_text(place.touch, 6) + " makes them just touch)"
                                       : "x_scale: 1 / step, so neighbouring dots (diameter 1) "
                                         "touch"},
      {place.scale_value, "y_scale: as x_scale, so the map keeps its shape"},
      {std::to_string(unit.in_radians), "in_radians: " + unit.why},
  };
  std::string text;
  for (const line_out& line : lines) {
    std::string value = line.value;
    // Pads to 15 columns but leaves at least one blank, which parts the value from its remark:
    // "2.5" is filled to 15, a stem of 20 characters to 21.
    value.resize(std::max<std::size_t>(value.size() + 1, 15), ' ');
    text += value + line.remark + "\n";
  }
  if (const std::string failed = write_new_file(o.output, text, o.force); !failed.empty()) {
    return fail(failed);
  }
  // Printed after the write, so a run that fails there reports its error alone.
  for (const std::string& note : notes) {
    std::fprintf(out, "%s: note: %s\n", path.c_str(), note.c_str());
  }
  std::fprintf(out, "wrote %s: %s, %s %d x %d, %s, scale %s; check the run with tjmap-check\n",
               o.output.c_str(),
               series_text(name->stem, series.first, series.last, name->suffix).c_str(),
               hex ? "HEX" : "SQR", static_cast<int>(g.n_rows), static_cast<int>(g.n_cols_even),
               unit.in_radians == 0 ? "degrees" : "radians", place.scale_value.c_str());
  return 0;
}

}  // namespace tjmap
