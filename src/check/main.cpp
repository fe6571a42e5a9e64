// tjmap-check: finds the mistakes of a tjmap run before tjmap touches a file,
// and writes an input.txt from a map's header and data.
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "check/convert_map.hpp"
#include "check/findings.hpp"
#include "check/init_input.hpp"
#include "check/run_check.hpp"
#include "params/data_names.hpp"
#include "params/run_params.hpp"
#include "postscript/ps_map.hpp"
#include "program/program.hpp"
#include "textin/io_error.hpp"

namespace {

// Turns the command line into one of five jobs: checking a run, writing an input.txt, converting a
// map, printing the parameters or listing the pages. run() gathers the options first and tests how
// they combine afterwards, so the order of the options hardly matters. Listing and printing both
// pass through read_checked, and use the parameters only when it returns true. A check and a page
// listing open input.txt by its relative name, so enter() must have changed the directory before
// them.
const tjmap::program_description program{"tjmap-check", TJMAP_VERSION, {}};

// Kept apart from the 0, 1 and 2 of a check, so that a script can tell a mistyped command from a
// finding about the run.
constexpr int usage_status = 3;

// Printed after each usage error and also ahead of help_text for --help, so an option added to
// run() belongs in both texts.
constexpr const char* usage_text =
    "usage: tjmap-check [--json] [DIR]\n"
    "       tjmap-check --init MAP.ang [--link] [--matched|--plain] [--fit a4|letter|none]\n"
    "                   [--force]\n"
    "       tjmap-check --convert MAP [--output FILE.ang] [--force]\n"
    "       tjmap-check --print-params [FILE]\n"
    "       tjmap-check --list-pages [DIR]\n";

constexpr const char* help_text =
    "Checks a tjmap run without creating or writing any file: reads input.txt in DIR\n"
    "(default: the working directory) as tjmap does, and every map and segment file\n"
    "of its file numbers, and reports each mistake on one line, FILE[:LINE]: LEVEL: WHAT,\n"
    "naming the input.txt field to change, then a summary of what tjmap would do.\n"
    "\n"
    "  --json            the same findings and summary as one JSON object\n"
    "  --init MAP.ang    write input.txt for the series of MAP.ang (STEM_NNN.ang) from its\n"
    "                    header, its data and the files beside it, a remark on every line\n"
    "                    (a .ctf, .h5oina or .h5 map: the series STEM_NNN.ctf, ...)\n"
    "    --matched       tj_mode 1: matched groups of six with legends (the default\n"
    "                    for a series)\n"
    "    --plain         tj_mode 0: every segment green (the default for a single map)\n"
    "    --fit SHEET     a4 (the default) or letter: a map larger than the sheet is scaled\n"
    "                    down to fit with margins; none: always 1 / step\n"
    "    --force         replace an existing input.txt\n"
    "    --link          for a map not named STEM_NNN.ang: make the link STEM_001.ang\n"
    "                    to it here (STEM: its name without the suffix) and use that\n"
    "  --convert MAP     write the .ang that tjmap reads from MAP, a channel text (.ctf)\n"
    "                    or HDF5 (.h5oina, EDAX .h5) map: MAP's name with .ang for its\n"
    "                    suffix; an HDF5 file of several maps gives STEM_001.ang, ...\n"
    "    --output FILE   the .ang to write (its stem for several maps)\n"
    "    --force         replace an existing .ang\n"
    "  --print-params [FILE]\n"
    "                    the sixteen values of FILE (default input.txt) as JSON; a value\n"
    "                    tjmap cannot read or a failed check is an error\n"
    "  --list-pages [DIR]\n"
    "                    the pages the run in DIR would write, one per line\n"
    "  --help, --version\n"
    "\n"
    "Exit status: 0 when tjmap would go through with no finding but notes, 1 when it\n"
    "would stop or fail (or --init, --print-params, --list-pages fail), 2 for warnings\n"
    "only, 3 for a usage error.\n";

// Returns the status instead of exiting, so that run() can report and leave in a single return
// statement.
int usage_error(const std::string& what) {
  std::fprintf(stderr, "tjmap-check: %s\n%s", what.c_str(), usage_text);
  return usage_status;
}

// An empty name means staying in the working directory. The change holds for the whole process:
// relative names opened later resolve against the new directory.
bool enter(const std::string& dir) {
  if (dir.empty() || ::chdir(dir.c_str()) == 0) return true;
  std::fprintf(stderr, "tjmap-check: error: %s: cannot enter: %s\n", dir.c_str(),
               std::strerror(errno));
  return false;
}

// A value as input.txt text that reads back as the same value.
std::string field_text(const tjmap::run_params& p, const tjmap::input_field& field) {
  // The kind decides which member pointer of the field is followed; the other two are not touched.
  switch (field.kind) {
    case tjmap::field_kind::name:
      return tjmap::quoted_name(p.*field.name_value);
    case tjmap::field_kind::integer:
      return std::to_string(p.*field.integer_value);
    case tjmap::field_kind::real: {
      const float v = p.*field.real_value;
      // Infinity is written as a number beyond the largest float, about 3.4e38, because input.txt
      // text needs a numeral here.
      if (v == std::numeric_limits<float>::infinity()) return "1e39";
      if (v == -std::numeric_limits<float>::infinity()) return "-1e39";
      return tjmap::real_text(v);
    }
  }
  return {};
}

// Reads and checks input.txt as tjmap does; reports a failure on standard error.
bool read_checked(const std::string& file, tjmap::run_params& p, tjmap::input_sources& sources) {
  // Only io_error is turned into a message here; any other exception passes on to the caller. When
  // the read throws, p is not assigned, so callers must test the result before using it.
  try {
    p = tjmap::read_run_params(file, sources);
  } catch (const tjmap::io_error& e) {
    std::fprintf(stderr, "tjmap-check: error: %s\n", e.what());
    return false;
  }
  // A null message means that every check passed. Otherwise the failed field's index also picks
  // its entry in sources, which gives the line to name in the error.
  const tjmap::check_failure failed = tjmap::first_failed_check(p);
  if (failed.message != nullptr) {
    std::fprintf(stderr, "tjmap-check: error: %s:%lld: %s\n", file.c_str(),
                 static_cast<long long>(sources[failed.field].line), failed.message);
    return false;
  }
  return true;
}

int print_params(const std::string& file) {
  tjmap::run_params p;
  tjmap::input_sources sources;
  if (!read_checked(file, p, sources)) return 1;
  // The object is built whole in memory and written once at the end, after the read has succeeded,
  // so a failed read leaves standard output empty.
  std::string out = "{\"file\":" + tjmap::json_string(file) + ",\"fields\":{";
  // sources runs parallel to input_fields: entry i holds the line on which field i was found.
  for (std::size_t i = 0; i < tjmap::input_fields.size(); ++i) {
    const tjmap::input_field& field = tjmap::input_fields[i];
    if (i > 0) out += ',';
    out += tjmap::json_string(field.name) + ":{\"line\":" + std::to_string(sources[i].line) +
           ",\"value\":";
    if (field.kind == tjmap::field_kind::name) {
      out += tjmap::json_string(p.*field.name_value);
    } else if (field.kind == tjmap::field_kind::integer) {
      out += std::to_string(p.*field.integer_value);
    } else {
      const float v = p.*field.real_value;
      // JSON has no numeral for infinity or NaN, so such a value becomes null; for an infinity the
      // "text" member still tells the sign, as 1e39 or -1e39.
      out += std::isfinite(v) ? tjmap::real_text(v) : "null";
    }
    out += ",\"text\":" + tjmap::json_string(field_text(p, field)) + "}";
  }
  out += "}}\n";
  std::fputs(out.c_str(), stdout);
  return 0;
}

// Takes no directory: run() has to call enter() first, as the file name here is fixed.
int list_pages() {
  tjmap::run_params p;
  tjmap::input_sources sources;
  if (!read_checked("input.txt", p, sources)) return 1;
  // Both ends are included: indices 3 to 5 give three pages, and a first index above the last
  // gives none.
  for (std::int32_t i = p.first_index; i <= p.last_index; ++i) {
    const std::string page = tjmap::make_ps_name(tjmap::make_data_name(p.ang_stem, i, ".ang"));
    std::fprintf(stdout, "%s\n", page.c_str());
  }
  return 0;
}

int run(int argc, char** argv) {
  // The views point into argv, which lasts as long as the program, so no argument is copied here.
  std::vector<std::string_view> args(argv + 1, argv + argc);
  enum class mode { check, init, convert, print_params, list_pages } m = mode::check;
  std::string convert_output;
  // Kept beside convert_output so that an --output with an empty name still counts as given.
  bool output_given = false;
  bool json = false;
  tjmap::init_options init;
  bool fit_given = false, style_given = false, force_given = false;
  std::vector<std::string> operands;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string_view a = args[i];
    // The value of an option that takes one: the next argument.
    const auto value = [&]() -> const std::string_view* {
      // Advancing i here makes the loop skip the value, which would otherwise be taken for an
      // operand or an option. The pointer stays valid because args is not changed after it is
      // built.
      return i + 1 < args.size() ? &args[++i] : nullptr;
    };
    if (a == "--help" || a == "-h") {
      return tjmap::print_help(std::string(usage_text) + "\n" + help_text);
    }
    if (a == "--version") return tjmap::print_version(program);
    if (a == "--json") {
      json = true;
    } else if (a == "--init") {
      // The map follows, or stands anywhere among the other arguments.
      m = mode::init;
      // The next argument is taken only if it does not look like an option. With "--init --plain
      // a.ang" the path stays empty here, a.ang lands among the operands, and the code after the
      // loop picks it up.
      if (i + 1 < args.size() && !args[i + 1].starts_with("-")) {
        init.map_path = std::string(*value());
      }
    } else if (a == "--matched" || a == "--plain") {
      // style_given is tested first because init.matched holds no value until one of the two
      // options was seen. Repeating the same option is accepted.
      if (style_given && *init.matched != (a == "--matched")) {
        return usage_error("--matched and --plain exclude each other");
      }
      style_given = true;
      // Stores true for --matched and false for --plain; with neither, the optional stays empty
      // and the choice is left to init_input.
      init.matched = a == "--matched";
    } else if (a == "--fit") {
      const std::string_view* v = value();
      if (v == nullptr) return usage_error("--fit needs a4, letter or none");
      fit_given = true;
      if (*v == "a4") {
        init.fit = tjmap::sheet_fit::a4;
      } else if (*v == "letter") {
        init.fit = tjmap::sheet_fit::letter;
      } else if (*v == "none") {
        init.fit = tjmap::sheet_fit::none;
      } else {
        return usage_error("--fit takes a4, letter or none, not \"" + std::string(*v) + "\"");
      }
    } else if (a == "--force") {
      force_given = true;
      init.force = true;
    } else if (a == "--link") {
      force_given = true;  // goes with --init, as --force does
      init.link = true;
    } else if (a == "--convert") {
      m = mode::convert;
    } else if (a == "--output") {
      const std::string_view* v = value();
      if (v == nullptr) return usage_error("--output needs a file name");
      output_given = true;
      convert_output = std::string(*v);
    } else if (a == "--print-params") {
      m = mode::print_params;
    } else if (a == "--list-pages") {
      m = mode::list_pages;
    } else if (!a.empty() && a[0] == '-' && a != "-") {
      return usage_error("unknown option " + std::string(a));
    } else {
      // An empty argument and a lone "-" arrive here too, as operands rather than unknown options.
      operands.emplace_back(a);
    }
  }
  // Handled ahead of the tests below because --output and --force are allowed with this mode,
  // while those tests would refuse them.
  if (m == mode::convert) {
    // Looks at init.link rather than force_given, which --force sets as well and which must not be
    // refused here.
    if (fit_given || style_given || init.link) {
      return usage_error("--matched, --plain, --fit and --link go with --init");
    }
    if (operands.size() != 1) return usage_error("--convert needs one map file");
    return tjmap::convert_map(operands.front(), convert_output, init.force, stdout, stderr);
  }
  if (output_given) return usage_error("--output goes with --convert");
  if (m != mode::init && (fit_given || style_given || force_given)) {
    return usage_error("--matched, --plain, --fit, --force and --link go with --init");
  }
  if (json && m != mode::check) return usage_error("--json goes with a check only");
  // Without a path directly after --init, the first operand becomes the map and is removed, so
  // that the count below sees only what is left over.
  if (m == mode::init && init.map_path.empty()) {
    if (operands.empty()) return usage_error("--init needs a map file");
    init.map_path = operands.front();
    operands.erase(operands.begin());
  }
  // "--init a.ang b.ang" leaves b.ang over and is refused, as the limit is then 0; the other modes
  // accept one operand, a directory or a file.
  if (operands.size() > (m == mode::init ? 0u : 1u)) return usage_error("too many arguments");
  const std::string operand = operands.empty() ? std::string() : operands.front();
  switch (m) {
    case mode::init:
      return tjmap::init_input(init, stdout, stderr);
    case mode::print_params:
      // The operand is a file here, not a directory, so enter() is not called.
      return print_params(operand.empty() ? "input.txt" : operand);
    case mode::list_pages:
      if (!enter(operand)) return 1;
      return list_pages();
    case mode::convert:  // handled above
    case mode::check:
      break;
  }
  // Must come before check_run, which gets only the bare file name.
  if (!enter(operand)) return 1;
  const tjmap::check_report report = tjmap::check_run("input.txt");
  const std::string text = json ? tjmap::json_report(report) : tjmap::text_report(report);
  std::fputs(text.c_str(), stdout);
  // The status comes from the report itself and is therefore the same with and without --json.
  return report.status();
}

}  // namespace

// Process set-up has to succeed before any argument is looked at; run() is handed over as a
// callable, so it starts only from within run_program.
int main(int argc, char** argv) {
  if (!tjmap::set_up_process(program)) return tjmap::exit_failure;
  return tjmap::run_program(program, [&] { return run(argc, argv); });
}
