/*
 * Turns the command line into a figure_options and supplies the help text. Small parsers turn one
 * piece of text into a number, length, colour or list, and report text they cannot use by nullopt
 * or false, without a message. parse_figure_options walks argv once, picks the parser for an
 * option, checks the range and words the error. Values go into the caller's options as they are
 * read, so defaults are what the caller passed in, and after an error the options read earlier
 * stay changed.
 */
#include "figure/figure_options.hpp"

#include <charconv>
#include <cmath>
#include <cstdlib>

#include "orient/laue.hpp"

namespace tjmap {

namespace {

// The ranges of the sizes: beyond them a figure would be degenerate (a map of
// a few pixels, labels larger than any sheet, a bar of infinite length).
constexpr double min_map_width = 1;
// In points, the unit parse_length returns, so the millimetres are converted here. The limits are
// also spelled out in the error messages and in figure_help, and must be changed there too.
constexpr double max_map_width = 1000 * points_per_mm;
constexpr double min_font_size = 1;
constexpr double max_font_size = 72;
constexpr double min_dpi = 10;
constexpr double max_dpi = 4800;
// In map units. The lower limit is 0 and is tested where --scale-bar is read, because 0 is a valid
// request for no bar.
constexpr double max_scale_bar = 1e9;

// The copy is needed because strtod reads up to a terminating null, which a view lacks: in "85mm"
// cut to "85" it would run on into the unit. Empty text is refused first, since strtod would
// consume nothing, end would equal the end of the copy, and the result would pass as 0.
std::optional<double> parse_number(std::string_view text) {
  if (text.empty()) return std::nullopt;
  const std::string copy(text);
  char* end = nullptr;
  const double value = std::strtod(copy.c_str(), &end);
  // The end test refuses trailing text such as "12x" or "85 ". The finite test refuses "inf",
  // "nan" and numbers too large for a double, such as 1e999, which strtod returns as infinity.
  if (end != copy.c_str() + copy.size() || !std::isfinite(value)) return std::nullopt;
  return value;
}

// from_chars takes no leading blank or plus sign and reports empty text and overflow through ec,
// so no separate tests are needed. "007" gives 7, while "7a" fails because end stops before the
// "a".
std::optional<std::int32_t> parse_file_number(std::string_view text) {
  std::int32_t value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size() || value < 0 || value > 999) {
    return std::nullopt;
  }
  return value;
}

// Compares with format_suffix, so the names accepted are exactly the file suffixes, in lower case.
// A new format needs an entry in this list as well as a case there.
std::optional<figure_format> parse_format(std::string_view text) {
  for (const figure_format f :
       {figure_format::pdf, figure_format::png, figure_format::svg, figure_format::eps}) {
    if (text == format_suffix(f)) return f;
  }
  return std::nullopt;
}

// Replaces the list instead of extending it, so the last --format wins. Repeats are dropped and
// the first order is kept: "png,pdf,png" gives png, pdf. An empty item, as in "pdf,", fails in
// parse_format. On false the list holds the items read before the bad one.
bool add_formats(std::string_view list, std::vector<figure_format>& formats) {
  formats.clear();
  while (true) {
    const std::size_t comma = list.find(',');
    // Without a comma the count is npos and substr takes the whole rest, which makes this the last
    // item.
    const std::optional<figure_format> f = parse_format(list.substr(0, comma));
    if (!f) return false;
    bool seen = false;
    for (const figure_format g : formats) seen = seen || g == *f;
    if (!seen) formats.push_back(*f);
    if (comma == std::string_view::npos) return true;
    list.remove_prefix(comma + 1);
  }
}

// "N" or "A-B", each 0..999.
bool add_file_numbers(std::string_view text, std::vector<std::int32_t>& numbers) {
  // The first dash divides the text, so "-5" has an empty first half and is refused, not read as a
  // negative number.
  const std::size_t dash = text.find('-');
  const auto first = parse_file_number(text.substr(0, dash));
  if (!first) return false;
  if (dash == std::string_view::npos) {
    numbers.push_back(*first);
    return true;
  }
  const auto last = parse_file_number(text.substr(dash + 1));
  // Both halves are checked before anything is appended, so a refused range leaves numbers as it
  // was. "5-3" is refused, and "4-4" gives the single number 4.
  if (!last || *last < *first) return false;
  // Both ends are included: "3-5" appends 3, 4, 5. Numbers already in the list are not looked for,
  // so overlapping ranges leave repeats.
  for (std::int32_t i = *first; i <= *last; ++i) numbers.push_back(i);
  return true;
}

}  // namespace

std::string_view format_suffix(figure_format format) {
  switch (format) {
    case figure_format::pdf:
      return "pdf";
    case figure_format::png:
      return "png";
    case figure_format::svg:
      return "svg";
    case figure_format::eps:
      return "eps";
  }
  // Reached only by a value that none of the cases names.
  return "pdf";
}

// The result is in points: "1in" gives 72, "240pt" gives 240, and a bare number counts as
// millimetres. Zero and negative lengths are refused here, so callers get a positive value or
// none.
std::optional<double> parse_length(std::string_view text) {
  struct unit {
    std::string_view name;
    double points;
  };
  static constexpr unit units[] = {
      {"mm", points_per_mm}, {"cm", 10 * points_per_mm}, {"in", 72.0}, {"pt", 1.0}};
  double factor = points_per_mm;
  for (const unit& u : units) {
    // The text must be longer than the unit, so a lone "mm" keeps its letters and then fails as a
    // number. No unit's name ends with another's, so the order of the table does not matter.
    if (text.size() > u.name.size() && text.ends_with(u.name)) {
      factor = u.points;
      text.remove_suffix(u.name.size());
      break;
    }
  }
  const std::optional<double> value = parse_number(text);
  if (!value || *value <= 0) return std::nullopt;
  return *value * factor;
}

// Apart from the names, exactly "#" and six hex digits of either case are accepted. The pairs
// start at offsets 1, 3 and 5: "#ff8000" gives 255, 128, 0.
std::optional<rgb8> parse_colour(std::string_view text) {
  if (text == "white") return rgb8{255, 255, 255};
  if (text == "black") return rgb8{0, 0, 0};
  if (text == "grey" || text == "gray") return rgb8{128, 128, 128};
  if (text.size() != 7 || text[0] != '#') return std::nullopt;
  std::uint8_t c[3];
  for (int i = 0; i < 3; ++i) {
    const char* begin = text.data() + 1 + 2 * i;
    const auto [end, ec] = std::from_chars(begin, begin + 2, c[i], 16);
    // With a pair such as "1g" from_chars succeeds after one digit, and only the end test refuses
    // it.
    if (ec != std::errc() || end != begin + 2) return std::nullopt;
  }
  return rgb8{c[0], c[1], c[2]};
}

// Returns nullopt on success and otherwise the first error met, leaving later arguments unread.
// argv[0], the program's name, is skipped. File numbers may stand between options and are appended
// in the order given.
std::optional<option_error> parse_figure_options(int argc, const char* const* argv,
                                                 figure_options& options) {
  bool only_numbers = false;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    // The empty test must come before arg[0] is read. An empty argument is thus taken as a file
    // number and refused there.
    if (only_numbers || arg.empty() || arg[0] != '-') {
      if (!add_file_numbers(arg, options.file_numbers)) {
        return option_error{"'" + std::string(arg) +
                            "' is no file number or range (N or A-B, 0 to 999)"};
      }
      continue;
    }
    if (arg == "--") {
      only_numbers = true;
      continue;
    }
    // --name value or --name=value
    std::string_view name = arg;
    std::optional<std::string_view> inline_value;
    // Splits at the first "=", so a value may contain more of them: "--title=a=b" gives "a=b".
    // "--title=" gives an empty value, which differs from having no inline value.
    if (const std::size_t eq = arg.find('='); eq != std::string_view::npos) {
      name = arg.substr(0, eq);
      inline_value = arg.substr(eq + 1);
    }
    // Refuses an inline value, as in "--halo=1", and then leaves the target unchanged.
    const auto flag = [&](bool& target, bool value) -> std::optional<option_error> {
      if (inline_value) return option_error{std::string(name) + " takes no value"};
      target = value;
      return std::nullopt;
    };
    std::string_view value;
    const auto take_value = [&]() -> bool {
      if (inline_value) {
        value = *inline_value;
        return true;
      }
      if (i + 1 >= argc) return false;
      // Advancing i keeps the loop from reading the value again as an argument. The next argument
      // is taken whatever it looks like, even if it begins with "-".
      value = argv[++i];
      return true;
    };
    // Quotes value as it stands at the call, so it may be used only after take_value has
    // succeeded.
    const auto bad = [&](const char* expected) {
      return option_error{std::string(name) + " '" + std::string(value) + "': " + expected};
    };

    std::optional<option_error> error;
    if (name == "--help" || name == "-h") {
      // This only sets the flag and parsing goes on, so a bad argument after --help is still
      // reported as an error.
      error = flag(options.help, true);
    } else if (name == "--version") {
      error = flag(options.version, true);
    } else if (name == "--not-indexed") {
      // Points not indexed are left out unless --all-points: kept for old scripts.
      error = flag(options.all_points, false);
    } else if (name == "--all-points") {
      // Shares its target with --not-indexed, so the later of the two on the command line wins.
      error = flag(options.all_points, true);
    } else if (name == "--phase-map") {
      error = flag(options.phase_map, true);
    } else if (name == "--halo") {
      error = flag(options.halo, true);
    } else if (name == "--boundaries") {
      error = flag(options.boundaries, true);
    } else if (name == "--no-key") {
      error = flag(options.key, false);
    } else if (name == "--no-segments") {
      error = flag(options.segments, false);
    } else if (name == "--force") {
      error = flag(options.force, true);
    } else if (name == "--y-up") {
      error = flag(options.y_up, true);
    } else if (name == "--gbpd") {
      error = flag(options.gbpd, true);
    } else if (name == "--energies") {
      error = flag(options.energies, true);
    } else if (name == "--format" || name == "--width" || name == "--dpi" ||
               name == "--font-size" || name == "--background" || name == "--key-only" ||
               name == "--scale-bar" || name == "--units" || name == "--title" ||
               name == "--min-ci" || name == "--min-iq" || name == "--direction" ||
               name == "--out" || name == "--key" || name == "--key-class") {
      if (!take_value()) return option_error{std::string(name) + " needs a value"};
      if (name == "--format") {
        if (!add_formats(value, options.formats)) {
          error = bad("expected a comma-separated list of pdf, png, svg, eps");
        }
      } else if (name == "--width") {
        const auto length = parse_length(value);
        if (!length || *length < min_map_width || *length > max_map_width) {
          error = bad("expected a length from 1pt to 1000mm, such as 85mm or 240pt");
        } else {
          options.map_width = *length;
        }
      } else if (name == "--font-size") {
        const auto length = parse_number(value);
        if (!length || *length < min_font_size || *length > max_font_size) {
          error = bad("expected a size from 1 to 72 points");
        } else {
          options.font_size = *length;
        }
      } else if (name == "--dpi") {
        const auto dpi = parse_number(value);
        if (!dpi || *dpi < min_dpi || *dpi > max_dpi) {
          error = bad("expected a resolution from 10 to 4800");
        } else {
          options.dpi = *dpi;
        }
      } else if (name == "--background") {
        // Stored before it is tested, so a refused colour leaves the option empty.
        options.background = parse_colour(value);
        if (!options.background) error = bad("expected #rrggbb, white, black or grey");
      } else if (name == "--out") {
        if (value.empty()) error = bad("expected a folder");
        options.out_dir = value;
      } else if (name == "--key-only") {
        if (value.empty()) error = bad("expected a file name");
        options.key_only = value;
      } else if (name == "--scale-bar") {
        const auto length = parse_number(value);
        if (!length || *length < 0 || *length > max_scale_bar) {
          error = bad("expected a length in map units up to 1e9 (0: no bar)");
        } else {
          options.scale_bar = *length;
        }
      } else if (name == "--units") {
        options.units = value;
      } else if (name == "--min-ci" || name == "--min-iq") {
        const auto minimum = parse_number(value);
        if (!minimum || !std::isfinite(*minimum)) {
          error = bad("expected a number");
        } else if (name == "--min-ci") {
          options.min_ci = static_cast<float>(*minimum);
        } else {
          options.min_iq = static_cast<float>(*minimum);
        }
      } else if (name == "--key-class") {
        // A symmetry code (62) or the symbol of its setting (6/mmm, -3m1, 12/m1).
        const orient::laue_setting* found = nullptr;
        std::int32_t code = 0;
        const auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), code);
        // The end test keeps "6/mmm", of which from_chars reads the 6, from being taken for code
        // 6. The symbol "-3" does read fully as a number and is looked up as a code first.
        if (ec == std::errc() && end == value.data() + value.size()) {
          found = orient::laue_setting_of_code(code);
        }
        // Symbols are tried only if no code matched, and the search stops at the first match.
        for (std::int32_t k = 0; k < orient::laue_setting_count && found == nullptr; ++k) {
          const orient::laue_setting& setting = orient::laue_settings()[k];
          if (value == setting.symbol) found = &setting;
        }
        if (found == nullptr) {
          error =
              bad("expected a symmetry code (1, 2, 20, 21, 22, 4, 42, 3, 32, 6, 62, 23, 43) "
                  "or its symbol (-1, 112/m, 12/m1, 2/m11, mmm, 4/m, 4/mmm, -3, -3m1, 6/m, "
                  "6/mmm, m-3, m-3m)");
        } else {
          // Only the code is kept, so it makes no difference whether the class was given by code
          // or by symbol.
          options.key_class = found->code;
        }
      } else if (name == "--key") {
        if (value == "page") {
          options.key_colours = key_style::page;
        } else if (value == "balanced") {
          options.key_colours = key_style::balanced;
        } else {
          error = bad("expected page or balanced");
        }
      } else if (name == "--direction") {
        if (value == "x") {
          options.direction = sample_axis::x;
        } else if (value == "y") {
          options.direction = sample_axis::y;
        } else if (value == "z") {
          options.direction = sample_axis::z;
        } else {
          error = bad("expected x, y or z");
        }
      } else {
        // Only --title gets here, because the names in the outer condition have branches above. A
        // name added there without its own branch would set the title. An empty title is accepted.
        options.title = std::string(value);
      }
    } else {
      return option_error{"unknown option " + std::string(arg) + " (see --help)"};
    }
    // The branches above only record their error, and this one test ends the parsing for them.
    if (error) return error;
  }
  return std::nullopt;
}

// The text starts right after the opening parenthesis, so no blank line is printed first. Defaults
// and limits are plain words here and do not follow the constants above. The text may hold quotes
// and parentheses, but a closing parenthesis directly before a quote would end it.
std::string figure_help() {
  return R"(usage: tjmap-figure [OPTION]... [FILE_NUMBER | FIRST-LAST]...

Draws a figure of each map of the run that input.txt in the working directory
describes, as tjmap reads it: the map with one cell per point in its page
colour, the junction segments, a colour key and a scale bar. The figure of
the map file <stem>_NNN.ang is fig_<stem>_NNN.pdf beside tjmap's page
(map_<stem>_NNN.ps). File numbers given on the command line replace the run's
first_index to last_index. A figure that exists already stops the run unless
--force is given: a second run with other options goes into a folder of its
own with --out.

Output:
  --out DIR           write the figures into the folder DIR (made if missing)
                      instead of beside each map
  --force             replace figures that exist already
  --format LIST       any of pdf,png,svg,eps, comma-separated (default pdf)
  --width LENGTH      width of the map: mm, cm, in or pt, a bare number is mm
                      (default 100mm; 1pt to 1000mm)
  --dpi N             resolution of PNG files (default 300; 10 to 4800)
  --font-size PT      size of the labels in points (default 8; 1 to 72)
  --key-only FILE     write only the colour key to FILE (pdf, png, svg or eps
                      by its suffix) and read no run
  --key-class CLASS   the class of --key-only's key: a symmetry code (62) or
                      its symbol (6/mmm, -3m1, 12/m1; default m-3m, 43)
  --gbpd              in the output folder of tjmap-junctions --spacing (matched
                      mode): the boundary plane distribution of each phase from
                      gbpd.csv, fig_gbpd_PHASE, instead of the maps
  --energies          there too: the relative boundary energies against the
                      misorientation angle from energies.csv, fig_energies

The map:
  --y-up              row 1 at the bottom, as on the page (default: row 1 at
                      the top, as acquisition software shows maps)
  --all-points        draw the points that were not indexed too, as the page
                      does (by default they are left out and counted: an angle
                      beyond a full turn such as the 4 pi marker, a CI below
                      --min-ci where the map has CI, a phase index below 0)
  --min-ci VALUE      points with a lower confidence index are not indexed
                      (default 0)
  --min-iq VALUE      points with a lower image quality are not indexed
                      (default: no IQ test)
  --phase-map         colour each point by its phase, with a legend, instead of
                      its orientation
  --direction x|y|z   the sample direction the IPF colours show (default z, the
                      map normal); each phase is coloured with its own Laue
                      class's key
  --background COLOUR colour of the cells left out: #rrggbb, white, black or
                      grey (default: transparent)
  --no-segments       draw no junction segments
  --halo              draw a thin white halo under every segment
  --boundaries        draw thin black lines between cells of different grains
                      (different orientations)
  --no-key            no colour key
  --key page|balanced the IPF colours' formula: page (default), the page's
                      colours for cubic maps, strong corner colours; balanced,
                      their square roots, fading to white at each key's centre
  --scale-bar LENGTH  length of the scale bar in map units (default: 1, 2 or 5
                      times a power of ten near a fifth of the map's width;
                      0: no scale bar; at most 1e9)
  --units TEXT        unit of the map's x and y, for the scale bar (default µm)
  --title TEXT        title above the map (default: the map file's name; an
                      empty TEXT: no title)

  -h, --help          show this help and exit
  --version           show the version and exit

Cells whose grain has phi1 = PHI = 0 are left out as on the page. x_step and
y_step of input.txt give the grid's spacing; lines 12 to 15 (the page's
offsets and scales) are not used. Errors are reported as
"tjmap-figure: error: FILE[:LINE]: WHAT" with exit status 1.
)";
}

}  // namespace tjmap
