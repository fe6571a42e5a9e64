/*
 * Turns the command line of tjmap-junctions into a junction_options, or into the text of the first
 * error met. Arguments are taken left to right: each is split into a name and perhaps an inline
 * value, then one long chain of name tests picks the branch that reads, checks and stores it.
 * Numbers, lengths and file ranges go through small parsers that return nothing on bad text, so
 * the wording of errors stays with the option loop. Input files are not touched here; checks that
 * need them, such as a range lying within the run, belong to the run's planning.
 */
#include "junctions/junction_options.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <string_view>

#include "textin/io_error.hpp"

namespace tjmap::junctions {

namespace {

// Accepts a number only when it fills the whole text, so spaces or a trailing unit are refused.
// Range limits are left to the caller, since some options take negative values.
std::optional<double> parse_number(std::string_view text) {
  double value = 0;
  if (text.empty() || text.front() == '+') return std::nullopt;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // Each test catches a different input: "1e999" sets ec, "4x" stops before the end, and "nan" or
  // "inf" parse without error but are not finite. Later comparisons such as *n < least rely on
  // this, as a NaN would pass them.
  if (ec != std::errc() || end != text.data() + text.size() || !std::isfinite(value)) {
    return std::nullopt;
  }
  return value;
}

// A value of the float the readers compare with: beyond the float range it
// means what the largest float means (every value read lies within).
double within_float(double v) {
  // For example 1e39 becomes about 3.4e38, and -1e39 the same with a minus sign. Without the
  // clamp, a later conversion to float would be out of range.
  const auto largest = static_cast<double>(std::numeric_limits<float>::max());
  return std::clamp(v, -largest, largest);
}

// Minimum sizes from here on mean what this one does: more points than any map holds.
constexpr double largest_min_size = 9007199254740992.0;  // 2^53, exactly a double and an int64

}  // namespace

// Both ends are inclusive: "3-7" gives (3, 7) and a lone "5" gives (5, 5). "7-3", "3-" and "-3"
// give nothing, the last two because one side of the dash is empty.
std::optional<std::pair<std::int32_t, std::int32_t>> parse_file_range(const std::string& text) {
  const auto number = [](std::string_view t) -> std::optional<std::int32_t> {
    std::int32_t v = 0;
    // Three characters hold the numbers down to 999, and leading zeros are allowed, so "007" is 7.
    // The limit also means the conversion cannot overflow.
    if (t.empty() || t.size() > 3) return std::nullopt;
    const auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), v);
    if (ec != std::errc() || end != t.data() + t.size()) return std::nullopt;
    return v;
  };
  const std::string_view t = text;
  const std::size_t dash = t.find('-');
  // Without a dash, find returns npos and substr(0, npos) is the whole text, so the same call
  // serves the single-number form.
  const std::optional<std::int32_t> first = number(t.substr(0, dash));
  const std::optional<std::int32_t> last =
      dash == std::string_view::npos ? first : number(t.substr(dash + 1));
  if (!first || !last || *last < *first) return std::nullopt;
  return std::make_pair(*first, *last);
}

// The suffix is cut off first and the rest must be a plain number: "4steps" gives {4, true}, "2.5"
// gives {2.5, false}. "4 steps" is refused, because the space left behind is not part of a number.
std::optional<length_value> parse_length_value(const std::string& text) {
  std::string_view t = text;
  bool steps = false;
  for (const std::string_view suffix : {std::string_view("steps"), std::string_view("step")}) {
    // The strict > leaves a bare "steps" uncut, so it fails as a number instead of leaving an
    // empty text.
    if (t.size() > suffix.size() && t.substr(t.size() - suffix.size()) == suffix) {
      t.remove_suffix(suffix.size());
      steps = true;
      break;
    }
  }
  const std::optional<double> v = parse_number(t);
  // Zero passes here; an option that needs a positive length, as --arm does, checks that itself.
  if (!v || *v < 0) return std::nullopt;
  return length_value{*v, steps};
}

// Values are written into options as they are read, so after an error it holds whatever came
// before and should not be used. A repeated option overwrites its earlier value. --help does not
// stop the loop: a bad argument after it is still reported.
std::optional<std::string> parse_junction_options(int argc, const char* const* argv,
                                                  junction_options& options) {
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    std::string name = a, inline_value;
    bool has_inline = false;
    // Only names starting with two dashes are split, at the first '=', so "--out=a=b" gives the
    // value "a=b" while "-h=1" stays whole and ends as an unknown option.
    if (a.rfind("--", 0) == 0) {
      const std::size_t eq = a.find('=');
      if (eq != std::string::npos) {
        name = a.substr(0, eq);
        inline_value = a.substr(eq + 1);
        has_inline = true;
      }
    }
    // Taking the next argument advances the loop's own i, so a branch must call this at most once.
    // The next argument is taken even when it looks like an option; an inline value may be empty.
    const auto value = [&]() -> std::optional<std::string> {
      if (has_inline) return inline_value;
      if (i + 1 < argc) return std::string(argv[++i]);
      return std::nullopt;
    };
    // A flag never consumes the following argument, and refuses an inline value even when it is
    // empty, as in "--force=".
    const auto flag = [&](bool& target) -> std::optional<std::string> {
      if (has_inline) return name + " takes no value";
      target = true;
      return std::nullopt;
    };
    // target is written only on success. The bound least is inclusive, so options that need more
    // than 0 pass 0 here and test again afterwards.
    const auto number = [&](double& target, double least,
                            const char* what) -> std::optional<std::string> {
      const std::optional<std::string> v = value();
      if (!v) return name + " needs " + what;
      const std::optional<double> n = parse_number(*v);
      if (!n || *n < least) return name + " needs " + what + ", not " + quote_found(*v);
      target = *n;
      return std::nullopt;
    };
    const auto length = [&](length_value& target) -> std::optional<std::string> {
      const std::optional<std::string> v = value();
      if (!v) return name + " needs a length (map units, or N steps as \"4steps\")";
      const std::optional<length_value> l = parse_length_value(*v);
      if (!l) {
        return name + " needs a length (map units, or N steps as \"4steps\"), not " +
               quote_found(*v);
      }
      target = *l;
      return std::nullopt;
    };
    std::optional<std::string> error;
    if (name == "--help" || name == "-h") {
      error = flag(options.help);
    } else if (name == "--version") {
      error = flag(options.version);
    } else if (name == "--force") {
      error = flag(options.force);
    } else if (name == "--point-grains") {
      error = flag(options.point_grains);
    } else if (name == "--merge-twins") {
      error = flag(options.merge_twins);
    } else if (name == "--kam") {
      error = flag(options.kam);
    } else if (name == "--out") {
      const std::optional<std::string> v = value();
      if (!v || v->empty()) return std::string("--out needs a folder");
      options.out_dir = *v;
    } else if (name == "--threshold") {
      // The bound lets 0 through; the test below refuses it. That test runs only without an error,
      // so the message from number is kept.
      error = number(options.threshold, 0, "an angle in degrees above 0");
      // No disorientation exceeds 180 degrees: a larger threshold has no meaning.
      if (!error && (options.threshold <= 0 || options.threshold > 180)) {
        error = "--threshold needs an angle above 0 and at most 180 degrees";
      }
    } else if (name == "--min-ci") {
      // The bound -1e300 is there only because number needs one: negative values are accepted.
      error = number(options.min_ci, -1e300, "a confidence index");
      options.min_ci = within_float(options.min_ci);
    } else if (name == "--min-iq") {
      // Read into a local first, so that min_iq stays empty unless a valid value was given: empty
      // means no limit, which differs from a limit of 0.
      double iq = 0;
      error = number(iq, -1e300, "an image quality");
      if (!error) options.min_iq = within_float(iq);
    } else if (name == "--min-size") {
      double n = 0;
      error = number(n, 1, "a whole number of points, at least 1");
      if (!error && n != std::floor(n)) error = "--min-size needs a whole number of points";
      // The cap comes before the cast, because converting a double beyond the int64 range is
      // undefined: 1e300 becomes 2^53, which fits.
      if (!error) options.min_size = static_cast<std::int64_t>(std::min(n, largest_min_size));
    } else if (name == "--fill") {
      double n = 0;
      error = number(n, 0, "a number of passes, 0 to 100");
      // Whole numbers and the upper limit are checked while n is still a double, so the cast to
      // int below is exact.
      if (!error && (n != std::floor(n) || n > 100)) {
        error = "--fill needs a whole number of passes, 0 to 100";
      }
      if (!error) options.fill = static_cast<int>(n);
    } else if (name == "--arm") {
      error = length(options.arm);
      if (!error && options.arm.value <= 0) error = "--arm needs a length above 0";
    } else if (name == "--max-shift") {
      // Unlike --arm, a length of 0 is accepted here.
      error = length(options.max_shift);
    } else if (name == "--spacing") {
      double dz = 0;
      error = number(dz, 0, "the distance between sections in map units, above 0");
      if (!error && dz <= 0) error = "--spacing needs a distance above 0";
      if (!error) options.spacing = dz;
    } else if (name == "--low-angle") {
      error = number(options.low_angle, 0, "an angle in degrees, 0 or more");
    } else if (name == "--sigma-criterion") {
      const std::optional<std::string> v = value();
      if (v && *v == "brandon") {
        // The exponent divides 15 degrees by a power of Sigma: for Sigma 9, 0.5 gives 15 / 3 = 5
        // degrees, while 5/6 gives about 2.4.
        options.sigma_exponent = 0.5;
      } else if (v && *v == "palumbo") {
        options.sigma_exponent = 5.0 / 6.0;
      } else {
        return "--sigma-criterion needs brandon or palumbo" +
               (v ? ", not " + quote_found(*v) : std::string());
      }
    } else if (name == "--twin-tolerance") {
      error = number(options.twin_tolerance, 0, "an angle in degrees, 0 or more");
    } else if (name == "--range") {
      const std::optional<std::string> v = value();
      const std::optional<std::pair<std::int32_t, std::int32_t>> r =
          v ? parse_file_range(*v) : std::nullopt;
      // r is empty both when the value is absent and when it does not parse; v tells the two apart
      // for the message.
      if (!r) {
        return "--range needs file numbers FIRST-LAST (or one number), 0 to 999" +
               (v ? ", not " + quote_found(*v) : std::string());
      }
      options.range = r;
    } else if (name == "--threads") {
      double n = 0;
      // 0, the default that stands for every CPU, cannot be typed: it is had by leaving the option
      // out.
      error = number(n, 1, "a number of threads, at least 1");
      if (!error && (n != std::floor(n) || n > 1024)) error = "--threads needs 1 to 1024";
      if (!error) options.threads = static_cast<int>(n);
    } else {
      // Arguments that are not options end here too, since no positional arguments are taken.
      return "unknown option " + printable_name(a) + " (tjmap-junctions --help lists them)";
    }
    if (error) return error;
  }
  return std::nullopt;
}

std::string junction_help() {
  // The defaults in this text are typed by hand: 5 for --threshold or 4steps for --arm repeat the
  // initial values in junction_options, so a change there must be made here as well.
  return "usage: tjmap-junctions [OPTION]...\n"
         "\n"
         "Reconstructs the grains and triple junctions of every raw map of the tjmap run\n"
         "in the working directory (input.txt) and writes, into the output folder, for\n"
         "each file number NNN: grains_NNN.ang (every point at its grain's mean\n"
         "orientation), grains_NNN.txt (the junctions' arms as a segment file),\n"
         "junctions_NNN.csv, grains_NNN.csv, boundaries_NNN.csv, and the folder's\n"
         "input.txt, summary.csv, boundary_summary.csv and misorientation.csv, so that\n"
         "`cd junctions && tjmap` draws the result.\n"
         "\n"
         "  --out DIR          output folder (default: junctions), created if missing\n"
         "  --force            replace outputs that exist already\n"
         "  --threshold DEG    grain boundary disorientation in degrees (default 5)\n"
         "  --min-ci CI        points of lower confidence index are not indexed (default 0)\n"
         "  --min-iq IQ        points of lower image quality are not indexed (default: none)\n"
         "  --min-size N       grains of fewer points join a neighbour (default 5)\n"
         "  --fill N           up to N passes in which each point not indexed (or below\n"
         "                     --min-ci, --min-iq) takes the grain a clear majority of its\n"
         "                     neighbours hold (default 0: none)\n"
         "  --arm LENGTH       arm length: map units, or \"Nsteps\" (default 4steps)\n"
         "  --max-shift LENGTH largest shift of a junction between sections (default 3steps)\n"
         "  --spacing DZ       distance between sections: junction lines in 3-D\n"
         "  --point-grains     also write points_NNN.txt: each point's grain, 0 not indexed\n"
         "  --low-angle DEG    boundaries below this disorientation are low angle (default 15)\n"
         "  --sigma-criterion brandon|palumbo\n"
         "                     a cubic CSL boundary of Sigma S lies within 15/S^(1/2)\n"
         "                     (brandon, the default) or 15/S^(5/6) degrees of it\n"
         "  --twin-tolerance DEG  hexagonal twins within DEG degrees (default 5)\n"
         "  --merge-twins      grains_NNN.csv also names each grain's parent (grains\n"
         "                     joined across twin boundaries) and the parent's size\n"
         "  --kam              also write kam_NNN.txt: each point's kernel average\n"
         "                     misorientation, and the grains' mean KAM\n"
         "  --threads N        threads to use (default: every CPU it may run on)\n"
         "  --range A-B        only file numbers A to B of the run (a cluster task's share;\n"
         "                     matched mode also reads B+1 to match B): the folder's\n"
         "                     input.txt only from the range that starts the run, the\n"
         "                     summary as summary_AAA-BBB.csv\n"
         "  --help, --version\n"
         "\n"
         "Exit status: 0 when every file number went through, 1 on an error (reported as\n"
         "tjmap-junctions: error: FILE[:LINE]: WHAT; no file of that number is left).\n";
}

}  // namespace tjmap::junctions
