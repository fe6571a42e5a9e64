// How a run ends, end to end, as one table: each row makes one series in a
// fresh directory (good, bad, missing or over a limit; small, or large enough
// that much of its page is written before the map is read to its end), runs the
// tool there and checks the exit status, the warnings and report on standard
// error, where standard output ends, and that no file other than the page (and
// the empty files made for missing inputs) was created, changed or left behind.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <set>
#include <string>

#include "dir_snapshot.hpp"
#include "e2e/run_input.hpp"
#include "support/limits.hpp"
#include "support/temp_dir.hpp"
#include "support/tool_run.hpp"

namespace tjmap::testing {
namespace {

// The good series every row starts from: one SQR map of 2 x 3 points in
// degrees with two header lines, and a segment file of one group of six.
run_input good_input() {
  run_input in;
  in.grid(2, 3)
      .set(tj_mode, "1")
      .set(x_offset, "50")
      .set(y_offset, "100")
      .set(x_scale, "2.0")
      .set(y_scale, "2.0")
      .set(in_radians, "0");
  return in;
}

const std::string map_header = "# EBSD map, angles in degrees\n# GRID: SqrGrid\n";
const std::string map_points[] = {"30 45 10 0 0", "30 45 10 1 0", "90 45 0 2 0",
                                  "0.5 0 0 0 1",  "10 20 30 1 1", "30 45 10 2 1"};

// The good map with data line `i` (1-based; 0 for none) replaced by `line`.
std::string map_with(std::size_t i = 0, const std::string& line = {}) {
  std::string out = map_header;
  for (std::size_t k = 1; k <= std::size(map_points); ++k) {
    out += (k == i ? line : map_points[k - 1]) + "\n";
  }
  return out;
}

std::string segment_rows(int n) {
  std::string out;
  for (int i = 1; i <= n; ++i) {
    out += std::to_string(i) + " 2 3 62.5 2.75 1 " + std::to_string(i) + ".0 0.5 " +
           std::to_string(i) + ".5 1.5\n";
  }
  return out;
}
const std::string good_segments =
    "# grain_a grain_b grain_c angle length layer x1 y1 x2 y2\n" + segment_rows(6);

void write_good_series(const temp_dir& dir) {
  good_input().write_to(dir);
  dir.write("scan_001.ang", map_with());
  dir.write("seg_001.txt", good_segments);
}

std::string crlf(const std::string& text) {
  std::string out;
  for (const char c : text) {
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

std::string file_lines(int map_lines, int segment_lines, int index = 1) {
  char digits[8];
  std::snprintf(digits, sizeof digits, "%03d", index);
  return file_line(std::string("scan_") + digits + ".ang", map_lines) +
         file_line(std::string("seg_") + digits + ".txt", segment_lines);
}

// The console of a run of the good series up to the map reader.
const std::string good_console_start = banner() + file_lines(8, 7) + finding;

// The page of the good series, made once by a run of the tool.
const std::string& good_page() {
  static const std::string page = [] {
    temp_dir dir;
    write_good_series(dir);
    const tool_result r = run_tool(dir.path());
    if (r.exit_status != 0) throw std::runtime_error("the good series fails: " + r.err);
    return dir.read("map_scan_001.ps");
  }();
  return page;
}

// Runs as an unprivileged user where the tests run as root (who reads every
// file whatever its mode). The directory must then be open to that user, and
// the binary is copied into it so that its own path need not be.
struct unprivileged_run {
  run_options options;
  std::string program = TJMAP_BINARY;
};
unprivileged_run as_unprivileged(const temp_dir& dir) {
  unprivileged_run run;
  if (::geteuid() != 0) return run;
  std::filesystem::permissions(dir.path(), std::filesystem::perms::all);
  const auto copy = dir / ".tjmap-under-test";
  std::filesystem::copy_file(TJMAP_BINARY, copy);
  std::filesystem::permissions(
      copy, std::filesystem::perms::owner_all | std::filesystem::perms::group_exec |
                std::filesystem::perms::group_read | std::filesystem::perms::others_exec |
                std::filesystem::perms::others_read);
  run.options.prefix = {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"};
  run.program = copy.string();
  return run;
}

// Whether `text` matches `pattern`, in which "*" stands for any run of bytes.
bool matches(std::string_view text, std::string_view pattern) {
  const std::size_t star = pattern.find('*');
  if (star == std::string_view::npos) return text == pattern;
  if (text.substr(0, star) != pattern.substr(0, star)) return false;
  text.remove_prefix(star);
  pattern.remove_prefix(star + 1);
  for (std::size_t skip = 0; skip <= text.size(); ++skip) {
    if (matches(text.substr(skip), pattern)) return true;
  }
  return false;
}

// One row: how the series is spoilt and how the run must end. Written as
// row(id, sentence).given(...).fails(...).console_ends(...) and so on.
struct run_end_case {
  std::string id;
  std::string behaviour;  // the row read as a sentence
  std::function<void(const temp_dir&)> make;
  int exit_status = 0;
  // The report: its exact start "tjmap: error: NAME[:LINE]: " and a pattern for
  // the rest of its line ("*" for any text); both empty when standard error
  // must stay empty.
  std::string report_start;
  std::string report_rest;
  std::string warnings;  // whole lines on standard error before the report
  // Standard output ends with this (is all of it when `whole_console`).
  std::string console_end;
  bool whole_console = false;
  std::set<std::string> created;  // the files the run may and must create
  std::set<std::string> changed;  // the files it may and must replace
  long long size_limit = 0;
  bool as_unprivileged_user = false;
  std::function<void(const temp_dir&)> after;  // further checks of the directory

  run_end_case& given(std::function<void(const temp_dir&)> f) {
    make = std::move(f);
    return *this;
  }
  run_end_case& fails(std::string start, std::string rest) {
    exit_status = 1;
    report_start = std::move(start);
    report_rest = std::move(rest);
    return *this;
  }
  // The run ends by itself with one line on standard error.
  run_end_case& warns(std::string start, std::string rest) {
    exit_status = 0;
    report_start = std::move(start);
    report_rest = std::move(rest);
    return *this;
  }
  run_end_case& ends_by_itself() {
    exit_status = 0;
    return *this;
  }
  // The run ends by itself with exactly these warning lines on standard error.
  run_end_case& warns(std::string lines) {
    exit_status = 0;
    warnings = std::move(lines);
    return *this;
  }
  // Warning lines, then the report of a failure.
  run_end_case& warns_then_fails(std::string lines, std::string start, std::string rest) {
    fails(std::move(start), std::move(rest));
    warnings = std::move(lines);
    return *this;
  }
  run_end_case& console(std::string whole) {
    console_end = std::move(whole);
    whole_console = true;
    return *this;
  }
  run_end_case& console_ends(std::string end) {
    console_end = std::move(end);
    whole_console = false;
    return *this;
  }
  run_end_case& creates(std::set<std::string> names) {
    created = std::move(names);
    return *this;
  }
  run_end_case& replaces(std::set<std::string> names) {
    changed = std::move(names);
    return *this;
  }
  run_end_case& file_size_limit(long long bytes) {
    size_limit = bytes;
    return *this;
  }
  run_end_case& unprivileged() {
    as_unprivileged_user = true;
    return *this;
  }
  run_end_case& then(std::function<void(const temp_dir&)> f) {
    after = std::move(f);
    return *this;
  }
};

run_end_case row(std::string id, std::string behaviour) {
  run_end_case c;
  c.id = std::move(id);
  c.behaviour = std::move(behaviour);
  return c;
}

void PrintTo(const run_end_case& c, std::ostream* out) {
  *out << c.behaviour;
}

class run_ends : public ::testing::TestWithParam<run_end_case> {};

TEST_P(run_ends, as_they_must) {
  const run_end_case& c = GetParam();
  temp_dir dir;
  c.make(dir);
  run_options options;
  std::string program = TJMAP_BINARY;
  if (c.as_unprivileged_user) {
    const unprivileged_run run = as_unprivileged(dir);
    options = run.options;
    program = run.program;
  }
  options.file_size_limit = c.size_limit;

  const auto before = snapshot(dir.path());
  const tool_result r = run_tool(dir.path(), options, program);
  const dir_changes changes = compare(before, snapshot(dir.path()));

  EXPECT_EQ(r.exit_status, c.exit_status) << c.behaviour << "\nstderr: " << r.err;
  EXPECT_EQ(r.err.substr(0, c.warnings.size()), c.warnings) << c.behaviour;
  const std::string report = r.err.substr(std::min(c.warnings.size(), r.err.size()));
  if (c.report_start.empty()) {
    EXPECT_EQ(report, "") << c.behaviour;
  } else {
    ASSERT_FALSE(report.empty()) << c.behaviour;
    EXPECT_EQ(report.find('\n'), report.size() - 1) << "the report is one line: " << report;
    EXPECT_EQ(report.substr(0, c.report_start.size()), c.report_start) << c.behaviour;
    const std::string rest = report.substr(std::min(c.report_start.size(), report.size()));
    EXPECT_TRUE(matches(rest, c.report_rest + "\n"))
        << c.behaviour << "\nreport: " << r.err << "pattern for the rest: " << c.report_rest;
  }
  if (c.whole_console) {
    EXPECT_EQ(r.out, c.console_end) << c.behaviour;
  } else {
    EXPECT_TRUE(r.out.ends_with(c.console_end))
        << c.behaviour << "\nstdout ends: ..."
        << r.out.substr(r.out.size() > 300 ? r.out.size() - 300 : 0);
  }
  const bool ends_by_itself = c.exit_status == 0;
  EXPECT_EQ(r.out.find(complete) != std::string::npos, ends_by_itself)
      << c.behaviour << ": \"Program complete\" belongs to the runs that end by themselves";
  EXPECT_EQ(changes.created, c.created) << c.behaviour;
  EXPECT_EQ(changes.changed, c.changed) << c.behaviour;
  EXPECT_EQ(changes.removed, std::set<std::string>{}) << c.behaviour;
  if (c.after) c.after(dir);
}

const std::string ten_mb(10 * 1024 * 1024, 'x');
const std::string grain_limit_message = grain_limit_line();
const std::string segment_limit_message = segment_limit_line();

// The run_ends rows below start from a one-file matched run of a rows x cols
// grid in radians, with the given map and segment files ("-": no file).
void write_small_run(const temp_dir& d, int rows, int cols, const std::string& map,
                     const std::string& segments) {
  run_input().grid(rows, cols).set(tj_mode, "1").write_to(d);
  if (map != "-") d.write("scan_001.ang", map);
  if (segments != "-") d.write("seg_001.txt", segments);
}
long long lines_of(const std::string& text) {
  long long n = 0;
  for (const char ch : text) n += ch == '\n';
  return n;
}
// The console of such a run up to "finding grains ...".
std::string small_run_console(const std::string& map, const std::string& segments) {
  return banner() + file_line("scan_001.ang", map == "-" ? 0 : lines_of(map)) +
         file_line("seg_001.txt", segments == "-" ? 0 : lines_of(segments)) + finding;
}
const std::string segment_row = "1 2 3 4 5 6 1 1 2 2\n";
const std::string one_point = "1 1 1 0 0\n";
// The run goes on without the segment file, and says it made it.
const std::string missing_segments = "tjmap: warning: seg_001.txt did not exist; created empty\n";

// The page_order rows: 100 rows of 120 columns, 12000 cells, a page of about
// 1.4 MB, so that much of it has gone to the disk before the map has been read
// to its end; an input error or a limit found then is still the one reported.
constexpr int order_rows = 100;
constexpr int order_cols = 120;
enum class big_map { good, bad_last_point, too_many_grains };
enum class big_segments { good, bad_row, too_many };
enum class page_place { writable, directory, too_large };

std::string big_map_file(big_map kind) {
  std::string text = "# a map\n";
  for (int i = 0; i < order_rows * order_cols; ++i) {
    const bool last = i == order_rows * order_cols - 1;
    const int grain = kind == big_map::too_many_grains ? i : i % 7;
    text += std::to_string(grain) + " 0.5 0.25 " + std::to_string(i % order_cols) + " " +
            std::to_string(i / order_cols) + (last && kind == big_map::bad_last_point ? "x" : "") +
            "\n";
  }
  return text;
}
std::string big_segment_file(big_segments kind) {
  const int n = kind == big_segments::too_many ? limit_segments + 1 : 12;
  std::string text = "# segments\n";
  for (int i = 1; i <= n; ++i) {
    text += (kind == big_segments::bad_row && i == n) ? "1 2 3 4 5 6 7 8 9 y\n"
                                                      : "1 2 3 4 5 6 7 8 9 10\n";
  }
  return text;
}
std::function<void(const temp_dir&)> big_run(big_map map, big_segments segments, page_place page) {
  return [=](const temp_dir& d) {
    run_input().grid(order_rows, order_cols).set(tj_mode, "1").write_to(d);
    d.write("scan_001.ang", big_map_file(map));
    d.write("seg_001.txt", big_segment_file(segments));
    if (page == page_place::directory) std::filesystem::create_directory(d / "map_scan_001.ps");
  };
}
std::string big_run_console(big_map map, big_segments segments) {
  return banner() + file_line("scan_001.ang", lines_of(big_map_file(map))) +
         file_line("seg_001.txt", lines_of(big_segment_file(segments))) + finding;
}
// A page over this size fails; the good page is about 1.4 MB.
constexpr long long small_size_limit = 200000;

std::vector<run_end_case> run_end_cases() {
  using dir = const temp_dir&;
  return {
      // The map file.
      row("map_cut_mid_line", "a map cut in the middle of its last line is an end-of-file error")
          .given([](dir d) {
            write_good_series(d);
            std::string map = map_with();
            map.resize(map.size() - std::string(" 2 1\n").size());
            d.write("scan_001.ang", map);
          })
          .fails("tjmap: error: scan_001.ang: ",
                 "the file ends after line 8 in map point 6 of 6 (row 2, column 3); input.txt "
                 "asks for 6 points: n_rows 2 x n_cols_even 3; the point has 3 of its 5 numbers")
          .console_ends(finding),
      row("map_cut_mid_number", "a map cut inside a number's exponent names the line and text")
          .given([](dir d) {
            write_good_series(d);
            std::string map = map_with(6, "30 45 10 2 1.5e");
            map.pop_back();  // no line feed after the cut
            d.write("scan_001.ang", map);
          })
          .fails("tjmap: error: scan_001.ang:8: ", "*found \"1.5e\"")
          .console_ends(finding),
      row("map_binary_bytes", "binary bytes in a map are quoted as \\xHH")
          .given([](dir d) {
            write_good_series(d);
            d.write("scan_001.ang", map_with(3, std::string("\x00\xff\xfe\x01 45 0 2 0", 14)));
          })
          .fails("tjmap: error: scan_001.ang:5: ", "*found \"\\x00\\xFF\\xFE\\x01\"")
          .console_ends(finding),
      row("map_10mb_line", "a data line of 10 MB of letters is quoted by its first 40 bytes")
          .given([](dir d) {
            write_good_series(d);
            d.write("scan_001.ang", map_with(2, ten_mb));
          })
          .fails("tjmap: error: scan_001.ang:4: ", "*found \"" + std::string(40, 'x') + "\"")
          .console_ends(finding),
      row("map_10mb_header_line", "a header line of 10 MB is skipped and the page is the good one")
          .given([](dir d) {
            write_good_series(d);
            const std::string second_header_on = map_with().substr(map_header.find('\n') + 1);
            d.write("scan_001.ang", "# " + ten_mb + "\n" + second_header_on);
          })
          .ends_by_itself()
          .console_ends(complete)
          .creates({"map_scan_001.ps"})
          .then([](dir d) { EXPECT_EQ(d.read("map_scan_001.ps"), good_page()); }),
      row("map_hash_line_in_data", "a \"#\" line among the map's data lines is no number")
          .given([](dir d) {
            write_good_series(d);
            d.write("scan_001.ang", map_with(3, "# a late remark"));
          })
          .fails("tjmap: error: scan_001.ang:5: ", "*found \"#\"")
          .console_ends(finding),
      row("map_letters_in_number", "letters in a map number name the line and the text")
          .given([](dir d) {
            write_good_series(d);
            d.write("scan_001.ang", map_with(5, "10 2O 30 1 1"));
          })
          .fails("tjmap: error: scan_001.ang:7: ", "*found \"2O\"")
          .console_ends(finding),
      row("map_header_only", "a map of header lines only has no map point")
          .given([](dir d) {
            write_good_series(d);
            d.write("scan_001.ang", map_header);
          })
          .fails("tjmap: error: scan_001.ang: ", "*no map point*")
          .console(banner() + file_lines(2, 7) + finding),
      row("map_is_a_directory", "a directory standing for the map is reported naming it")
          .given([](dir d) {
            good_input().write_to(d);
            d.write("seg_001.txt", good_segments);
            std::filesystem::create_directory(d / "scan_001.ang");
          })
          .fails("tjmap: error: scan_001.ang: ", "*irectory*")
          .console(banner()),
      row("map_unreadable", "a map that may not be read is reported naming it")
          .given([](dir d) {
            write_good_series(d);
            std::filesystem::permissions(d / "scan_001.ang", std::filesystem::perms::none);
          })
          .unprivileged()
          .fails("tjmap: error: scan_001.ang: ", "*ermission denied*")
          .console(banner()),
      row("map_missing_unquoted_slash",
          "a stem with an unquoted \"/\" names a map that does not exist; the report says so")
          .given([](dir d) {
            write_good_series(d);
            good_input().set(ang_stem, "maps/scan").write_to(d);
          })
          .fails("tjmap: error: maps_001.ang: ",
                 "no map point: the file did not exist and was created empty; check ang_stem "
                 "\"maps\" on line 1 of input.txt: unquoted, it ends at its \"/\" (a stem that "
                 "holds a \"/\" must be quoted)")
          .console(banner() + file_line("maps_001.ang", 0) + file_line("seg_001.txt", 7) + finding)
          .creates({"maps_001.ang"}),
      row("map_missing_stem_after_blank_lines",
          "the report points at the stem's own line of input.txt, past blank lines")
          .given([](dir d) {
            write_good_series(d);
            d.write("input.txt", "\n\n" + good_input().set(ang_stem, "'scna'").text());
          })
          .fails("tjmap: error: scna_001.ang: ",
                 "no map point: the file did not exist and was created empty; check ang_stem "
                 "\"scna\" on line 3 of input.txt (a stem that holds a \"/\" must be quoted)")
          .console(banner() + file_line("scna_001.ang", 0) + file_line("seg_001.txt", 7) + finding)
          .creates({"scna_001.ang"}),
      row("map_name_with_control_bytes", "control bytes of a file name are escaped in the report")
          .given([](dir d) {
            write_good_series(d);
            good_input().set(ang_stem, "'sc\x1b[2Jn\r'").write_to(d);
          })
          .fails("tjmap: error: sc\\x1B[2Jn\\x0D_001.ang: ",
                 "no map point: the file did not exist and was created empty; check ang_stem "
                 "\"sc\\x1B[2Jn\\x0D\" on line 1 of input.txt (a stem that holds a \"/\" must "
                 "be quoted)")
          .console(banner() + file_line("sc\x1b[2Jn\r_001.ang", 0) + file_line("seg_001.txt", 7) +
                   finding)
          .creates({"sc\x1b[2Jn\r_001.ang"}),
      row("segments_missing_name_with_control_bytes",
          "the warning for a missing segment file escapes its control bytes")
          .given([](dir d) {
            write_good_series(d);
            good_input().set(txt_stem, "'s\x07g'").write_to(d);
          })
          .warns("tjmap: warning: s\\x07g_001.txt did not exist; created empty", "")
          .console(banner() + file_line("scan_001.ang", 8) + file_line("s\x07g_001.txt", 0) +
                   finding + complete)
          .creates({"s\x07g_001.txt", "map_scan_001.ps"}),
      // The segment file.
      row("segments_hash_line_in_data", "a \"#\" line among the segment rows is no number")
          .given([](dir d) {
            write_good_series(d);
            d.write("seg_001.txt", "# header\n" + segment_rows(2) + "# late\n" + segment_rows(3));
          })
          .fails("tjmap: error: seg_001.txt:4: ", "*found \"#\"")
          .console_ends(finding),
      row("segments_trailing_blank_line", "a blank line after the last segment row is named")
          .given([](dir d) {
            write_good_series(d);
            d.write("seg_001.txt", good_segments + "\n");
          })
          .fails("tjmap: error: seg_001.txt:8: ",
                 "blank line where segment row 7 belongs: every line after the header is one "
                 "segment row of 10 numbers")
          .console(banner() + file_lines(8, 8) + finding),
      row("segments_missing",
          "a missing segment file is created empty with a warning, the page has no segments")
          .given([](dir d) {
            good_input().write_to(d);
            d.write("scan_001.ang", map_with());
          })
          .warns("tjmap: warning: seg_001.txt did not exist; created empty", "")
          .console(banner() + file_lines(8, 0) + finding + complete)
          .creates({"seg_001.txt", "map_scan_001.ps"})
          .then([](dir d) {
            EXPECT_EQ(d.read("seg_001.txt"), "");
            EXPECT_TRUE(d.read("map_scan_001.ps").ends_with("showpage\n"));
          }),
      // input.txt.
      row("input_empty", "an empty input.txt ends the run at once, saying it is empty")
          .given([](dir d) { d.write("input.txt", ""); })
          .fails("tjmap: error: input.txt: ",
                 "input.txt is empty: it must hold the sixteen run parameters, one per line")
          .console(banner()),
      row("input_missing", "a missing input.txt is reported and not created")
          .given([](dir) {})
          .fails("tjmap: error: input.txt: ", "*No such file*")
          .console(banner()),
      row("input_is_a_directory", "an input.txt that is a directory is reported naming it")
          .given([](dir d) { std::filesystem::create_directory(d / "input.txt"); })
          .fails("tjmap: error: input.txt: ", "*irectory*")
          .console(banner()),
      row("input_letters_in_integer", "letters in an integer of input.txt name line and text")
          .given([](dir d) {
            write_good_series(d);
            good_input().set(first_index, "1x").write_to(d);
          })
          .fails("tjmap: error: input.txt:4: ", "*found \"1x\"")
          .console(banner()),
      row("input_integer_beyond_32_bits", "an integer too large for 32 bits names its line")
          .given([](dir d) {
            write_good_series(d);
            good_input().set(n_rows, "2147483648").write_to(d);
          })
          .fails("tjmap: error: input.txt:9: ", "*2147483648*")
          .console(banner()),
      row("input_failed_check", "a failed parameter check is an orderly stop that opens no file")
          .given([](dir d) { good_input().set(first_index, "1000").write_to(d); })
          .ends_by_itself()
          .console(banner() +
                   "line 4 of input is out of bounds, must be integer between 000 and 999\n" +
                   complete),
      // The page.
      row("page_place_is_a_directory", "a directory where the page goes is reported as the page")
          .given([](dir d) {
            write_good_series(d);
            std::filesystem::create_directory(d / "map_scan_001.ps");
          })
          .fails("tjmap: error: map_scan_001.ps: ", "*irectory*")
          .console(good_console_start),
      row("page_file_size_limit",
          "a page over the file-size limit fails and an earlier run's complete page stays")
          .given([](dir d) {
            write_good_series(d);
            d.write("map_scan_001.ps", good_page());
          })
          .file_size_limit(200)
          .fails("tjmap: error: map_scan_001.ps: ", "*ile too large*")
          .console(good_console_start)
          .then([](dir d) { EXPECT_EQ(d.read("map_scan_001.ps"), good_page()); }),
      row("page_fails_after_earlier_numbers",
          "a page that fails keeps the pages of earlier numbers and the earlier run's page")
          .given([](dir d) {
            write_good_series(d);
            good_input().files(1, 2).write_to(d);
            // File number 2 has the same map and 120 segments: its page is over the
            // limit of the run below, that of number 1 under it.
            d.write("scan_002.ang", map_with());
            d.write("seg_002.txt", "# header\n" + segment_rows(120));
            ASSERT_EQ(run_tool(d.path()).exit_status, 0);
            ASSERT_LT(d.read("map_scan_001.ps").size(), 3000u);
            ASSERT_GT(d.read("map_scan_002.ps").size(), 3000u);
          })
          .file_size_limit(3000)
          .fails("tjmap: error: map_scan_002.ps: ", "*ile too large*")
          .console(good_console_start + file_lines(8, 121, 2) + finding)
          .replaces({"map_scan_001.ps"})
          .then([](dir d) { EXPECT_EQ(d.read("map_scan_001.ps"), good_page()); }),
      // Many numbers, no files.
      row("thousand_numbers_no_files", "1000 file numbers without any file stop at the first")
          .given([](dir d) { good_input().files(0, 999).write_to(d); })
          .fails("tjmap: error: scan_000.ang: ",
                 "no map point: the file did not exist and was created empty; check ang_stem "
                 "\"scan\" on line 1 of input.txt (a stem that holds a \"/\" must be quoted)")
          .console(banner() + file_lines(0, 0, 0) + finding)
          .creates({"scan_000.ang", "seg_000.txt"})
          .then([](dir d) {
            EXPECT_EQ(d.read("scan_000.ang"), "");
            EXPECT_EQ(d.read("seg_000.txt"), "");
          }),
      // Limits.
      row("grain_limit", "a map with 10001 orientations is an orderly stop without a page")
          .given([](dir d) {
            good_input().grid(101, 100).set(in_radians, "1").write_to(d);
            std::string map;
            for (int i = 1; i <= 101 * 100; ++i) map += std::to_string(i) + " 0.5 0 1 1\n";
            d.write("scan_001.ang", map);
            d.write("seg_001.txt", good_segments);
          })
          .warns(grain_limit_note())
          .console(banner() + file_lines(10100, 7) + finding + grain_limit_message + complete),
      row("segment_limit", "a segment file of 10001 rows is an orderly stop without a page")
          .given([](dir d) {
            write_good_series(d);
            d.write("seg_001.txt", segment_rows(10001));
          })
          .ends_by_itself()
          .console(banner() + file_lines(8, 10001) + finding + segment_limit_message + complete),
      row("segment_limit_ends_the_series",
          "the segment limit stops the series: no page, and later numbers are not touched")
          .given([](dir d) {
            good_input().files(1, 2).write_to(d);
            d.write("scan_001.ang", map_with());
            d.write("seg_001.txt", segment_rows(10001));
            d.write("scan_002.ang", map_with());
          })
          .ends_by_itself()
          .console(banner() + file_lines(8, 10001) + finding + segment_limit_message + complete),
      // Small runs: what the map and segment files decide.
      row("small_complete", "a complete one-point run writes its page")
          .given(
              [](dir d) { write_small_run(d, 1, 1, "# h\n" + one_point, "# s\n" + segment_row); })
          .ends_by_itself()
          .console(small_run_console("# h\n" + one_point, "# s\n" + segment_row) + complete)
          .creates({"map_scan_001.ps"}),
      row("small_map_missing", "a missing map file is created empty and named as never there")
          .given([](dir d) { write_small_run(d, 1, 1, "-", "-"); })
          .fails("tjmap: error: scan_001.ang: ",
                 "no map point: the file did not exist and was created empty; check ang_stem "
                 "\"scan\" on line 1 of input.txt (a stem that holds a \"/\" must be quoted)")
          .console(small_run_console("-", "-"))
          .creates({"scan_001.ang", "seg_001.txt"}),
      row("small_map_header_only", "a map of three header lines has no map point after them")
          .given([](dir d) { write_small_run(d, 1, 1, "# a\n# b\n# c\n", "-"); })
          .warns_then_fails(missing_segments,
                            "tjmap: error: scan_001.ang: ", "no map point after its 3 header lines")
          .console(small_run_console("# a\n# b\n# c\n", "-"))
          .creates({"seg_001.txt"}),
      row("small_zero_rows_one_header", "even zero rows need a data line; one header line")
          .given([](dir d) { write_small_run(d, 0, 0, "# a\n", "-"); })
          .warns_then_fails(missing_segments,
                            "tjmap: error: scan_001.ang: ", "no map point after its 1 header line")
          .console(small_run_console("# a\n", "-"))
          .creates({"seg_001.txt"}),
      row("small_map_ends_early", "a map that ends early names the point and what input.txt asks")
          .given([](dir d) { write_small_run(d, 2, 2, one_point + one_point, "-"); })
          .warns_then_fails(missing_segments, "tjmap: error: scan_001.ang: ",
                            "the file ends after line 2 in map point 3 of 4 (row 2, column 1); "
                            "input.txt asks for 4 points: n_rows 2 x n_cols_even 2")
          .console(small_run_console(one_point + one_point, "-"))
          .creates({"seg_001.txt"}),
      row("small_segments_missing", "a missing segment file draws no segments, with a warning")
          .given([](dir d) { write_small_run(d, 1, 1, one_point, "-"); })
          .warns(missing_segments)
          .console(small_run_console(one_point, "-") + complete)
          .creates({"seg_001.txt", "map_scan_001.ps"}),
      row("small_segments_header_only", "a header-only segment file draws no segments")
          .given([](dir d) { write_small_run(d, 1, 1, one_point, "# a\n# b\n"); })
          .ends_by_itself()
          .console(small_run_console(one_point, "# a\n# b\n") + complete)
          .creates({"map_scan_001.ps"}),
      row("small_blank_after_segments", "a blank line after the segments is named as blank")
          .given([](dir d) { write_small_run(d, 1, 1, one_point, segment_row + "\n"); })
          .fails("tjmap: error: seg_001.txt:2: ",
                 "blank line where segment row 2 belongs: every line after the header is one "
                 "segment row of 10 numbers")
          .console(small_run_console(one_point, segment_row + "\n")),
      row("small_blank_among_segments", "a blank line among the segments is named as blank")
          .given(
              [](dir d) { write_small_run(d, 1, 1, one_point, segment_row + "\n" + segment_row); })
          .fails("tjmap: error: seg_001.txt:2: ",
                 "blank line where segment row 2 belongs: every line after the header is one "
                 "segment row of 10 numbers")
          .console(small_run_console(one_point, segment_row + "\n" + segment_row)),
      row("small_nine_numbers_per_row", "nine numbers on every segment row stop at row 1")
          .given([](dir d) {
            write_small_run(d, 1, 1, one_point,
                            "# s\n1 2 3 4 5 6 7 8 9\n1 2 3 4 5 6 7 8 9\n1 2 3 4 5 6 7 8 9\n"
                            "1 2 3 4 5 6 7 8 9\n");
          })
          .fails("tjmap: error: seg_001.txt:2: ",
                 "segment row 1 has 9 numbers on its line: every line after the header is one "
                 "segment row of 10 numbers")
          .console(small_run_console(one_point, "# s\n1\n1\n1\n1\n")),
      row("small_letters_in_segments", "letters among the segments name the row and the text")
          .given([](dir d) {
            write_small_run(d, 1, 1, one_point, segment_row + "1 2 3 x 5 6 7 8 9 10\n");
          })
          .fails("tjmap: error: seg_001.txt:2: ",
                 "expected a number in segment row 2 (10 numbers), found \"x\"")
          .console(small_run_console(one_point, segment_row + "1 2 3 x 5 6 7 8 9 10\n")),
      // A large page is written while the map is read: what is found in the map
      // or the segments, or a limit, decides the report over the page's failure.
      row("order_good", "a good run of 12000 cells writes its page")
          .given(big_run(big_map::good, big_segments::good, page_place::writable))
          .ends_by_itself()
          .console(big_run_console(big_map::good, big_segments::good) + complete)
          .creates({"map_scan_001.ps"}),
      row("order_bad_last_point", "a bad last map point leaves no page")
          .given(big_run(big_map::bad_last_point, big_segments::good, page_place::writable))
          .fails("tjmap: error: scan_001.ang:12001: ",
                 "expected a number in a map point (5 numbers), found \"99x\"")
          .console(big_run_console(big_map::bad_last_point, big_segments::good)),
      row("order_bad_last_point_over_directory",
          "a bad last map point beats a page place that is a directory")
          .given(big_run(big_map::bad_last_point, big_segments::good, page_place::directory))
          .fails("tjmap: error: scan_001.ang:12001: ", "*found \"99x\"")
          .console(big_run_console(big_map::bad_last_point, big_segments::good)),
      row("order_bad_last_point_over_size_limit",
          "a bad last map point beats a page over the size limit")
          .given(big_run(big_map::bad_last_point, big_segments::good, page_place::too_large))
          .file_size_limit(small_size_limit)
          .fails("tjmap: error: scan_001.ang:12001: ", "*found \"99x\"")
          .console(big_run_console(big_map::bad_last_point, big_segments::good)),
      row("order_grain_limit_over_directory",
          "the grain limit beats a page place that is a directory")
          .given(big_run(big_map::too_many_grains, big_segments::good, page_place::directory))
          .warns(grain_limit_note())
          .console(big_run_console(big_map::too_many_grains, big_segments::good) +
                   grain_limit_message + complete),
      row("order_grain_limit_over_size_limit", "the grain limit beats a page over the size limit")
          .given(big_run(big_map::too_many_grains, big_segments::good, page_place::too_large))
          .file_size_limit(small_size_limit)
          .warns(grain_limit_note())
          .console(big_run_console(big_map::too_many_grains, big_segments::good) +
                   grain_limit_message + complete),
      row("order_bad_segment_row", "a bad segment row leaves no page")
          .given(big_run(big_map::good, big_segments::bad_row, page_place::writable))
          .fails("tjmap: error: seg_001.txt:13: ",
                 "expected a number in segment row 12 (10 numbers), found \"y\"")
          .console(big_run_console(big_map::good, big_segments::bad_row)),
      row("order_bad_segment_row_over_directory",
          "a bad segment row beats a page place that is a directory")
          .given(big_run(big_map::good, big_segments::bad_row, page_place::directory))
          .fails("tjmap: error: seg_001.txt:13: ", "*found \"y\"")
          .console(big_run_console(big_map::good, big_segments::bad_row)),
      row("order_bad_segment_row_over_size_limit",
          "a bad segment row beats a page over the size limit")
          .given(big_run(big_map::good, big_segments::bad_row, page_place::too_large))
          .file_size_limit(small_size_limit)
          .fails("tjmap: error: seg_001.txt:13: ", "*found \"y\"")
          .console(big_run_console(big_map::good, big_segments::bad_row)),
      row("order_segment_limit_over_size_limit",
          "the segment limit beats a page over the size limit")
          .given(big_run(big_map::good, big_segments::too_many, page_place::too_large))
          .file_size_limit(small_size_limit)
          .ends_by_itself()
          .console(big_run_console(big_map::good, big_segments::too_many) + segment_limit_message +
                   complete),
      row("order_page_directory_last", "a page place that is a directory is reported last")
          .given(big_run(big_map::good, big_segments::good, page_place::directory))
          .fails("tjmap: error: map_scan_001.ps: ", "cannot write the page: Is a directory")
          .console(big_run_console(big_map::good, big_segments::good)),
      row("order_page_size_limit_last", "a page over the size limit is reported last")
          .given(big_run(big_map::good, big_segments::good, page_place::too_large))
          .file_size_limit(small_size_limit)
          .fails("tjmap: error: map_scan_001.ps: ", "cannot write the page: File too large")
          .console(big_run_console(big_map::good, big_segments::good)),
  };
}

INSTANTIATE_TEST_SUITE_P(rows, run_ends, ::testing::ValuesIn(run_end_cases()),
                         [](const auto& row) { return row.param.id; });

TEST(page_order, a_failed_map_keeps_the_page_of_an_earlier_run) {
  temp_dir dir;
  big_run(big_map::good, big_segments::good, page_place::writable)(dir);
  ASSERT_EQ(run_tool(dir.path()).exit_status, 0);
  const std::string earlier = dir.read("map_scan_001.ps");
  ASSERT_GT(earlier.size(), std::size_t{1} << 20);

  dir.write("scan_001.ang", big_map_file(big_map::bad_last_point));
  const tool_result result = run_tool(dir.path());
  EXPECT_EQ(result.exit_status, 1);
  EXPECT_EQ(result.err,
            "tjmap: error: scan_001.ang:12001: expected a number in a map point (5 numbers), "
            "found \"99x\"\n");
  EXPECT_EQ(dir.read("map_scan_001.ps"), earlier);
}

// CR LF files read exactly like LF files: the same console, the same page bytes.
TEST(line_ends, crlf_files_give_the_console_and_page_of_lf_files) {
  for (const bool cr_at_the_very_end : {false, true}) {
    temp_dir lf;
    write_good_series(lf);
    const tool_result lf_run = run_tool(lf.path());
    ASSERT_EQ(lf_run.exit_status, 0) << lf_run.err;

    temp_dir dos;
    const auto dos_text = [&](const std::string& text) {
      std::string out = crlf(text);
      if (cr_at_the_very_end) out.pop_back();  // the last line ends with a CR alone
      return out;
    };
    dos.write("input.txt", dos_text(good_input().text()));
    dos.write("scan_001.ang", dos_text(map_with()));
    dos.write("seg_001.txt", dos_text(good_segments));
    const auto before = snapshot(dos.path());
    const tool_result dos_run = run_tool(dos.path());
    EXPECT_EQ(dos_run.exit_status, 0) << dos_run.err;
    EXPECT_EQ(dos_run.err, "");
    EXPECT_EQ(dos_run.out, lf_run.out);
    EXPECT_EQ(dos.read("map_scan_001.ps"), lf.read("map_scan_001.ps"));
    EXPECT_EQ(compare(before, snapshot(dos.path())).created,
              std::set<std::string>{"map_scan_001.ps"});
  }
}

// NaN and infinities in the input are content, not failures: the page carries
// them as the number rule writes them, right-justified in their fields.
TEST(special_values, nan_and_infinities_reach_the_page_as_written) {
  temp_dir dir;
  run_input in;  // SQR, scale 1, offsets 0, radians, every segment green
  in.grid(1, 3).write_to(dir);
  dir.write("scan_001.ang", "0.5 0 0 NaN Infinity\n0.5 0 0 -inf 1\n0.5 NaN 0 1 2\n");
  dir.write("seg_001.txt", "1 2 3 4 5 6 Infinity -Infinity NaN 1e30\n");
  const auto before = snapshot(dir.path());
  const tool_result r = run_tool(dir.path());
  EXPECT_EQ(compare(before, snapshot(dir.path())).created,
            std::set<std::string>{"map_scan_001.ps"});
  EXPECT_EQ(r.exit_status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_TRUE(r.out.ends_with(complete));
  EXPECT_EQ(dir.read("map_scan_001.ps"),
            "%!PS\n"
            "1 setlinecap\n1 setlinewidth\n"
            "  1.000  0.000  0.000 setrgbcolor\n"
            "newpath       NaN Infinity moveto 0 0 rlineto stroke\n"
            "1 setlinecap\n1 setlinewidth\n"
            "  1.000  0.000  0.000 setrgbcolor\n"
            "newpath -Infinity    1.000 moveto 0 0 rlineto stroke\n"
            "1 setlinecap\n1 setlinewidth\n"
            "    NaN    NaN    NaN setrgbcolor\n"
            "newpath     1.000    2.000 moveto 0 0 rlineto stroke\n"
            "Infinity    -Inf newpath moveto\n"
            "     NaN******** lineto\n"
            "0 setgray\n0 1 0 setrgbcolor\n"
            "stroke\n"
            "showpage\n");
}

}  // namespace
}  // namespace tjmap::testing
