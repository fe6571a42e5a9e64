// Run control end to end: the banner, the checks of input.txt, the file-number
// loop, the file names and the line counts, and the input.txt errors.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>

#include "run_input.hpp"

namespace tjmap::testing {
namespace {

// Two lines, since the heading counts in the console's line count; the tests below therefore
// expect 2 for this map.
const std::string one_point_map = "# header\n0.5 0.5 0.5 1 1\n";

// Comparing the whole set of names catches a stray file of whatever name, hidden ones included.
// Paths are relative to the directory, as its own name differs from run to run.
std::set<std::string> names_in(const temp_dir& dir) {
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(dir.path())) {
    names.insert(std::filesystem::relative(entry.path(), dir.path()).string());
  }
  return names;
}

struct check_case {
  const char* behaviour;
  // Applied in order on top of files(5, 3), so a case may replace the file numbers too.
  std::vector<std::pair<input_line, std::string>> changes;
  std::string message;  // empty: every check passes
};

void PrintTo(const check_case& c, std::ostream* out) {
  *out << c.behaviour;
}

const std::string bad_first =
    "line 4 of input is out of bounds, must be integer between 000 and 999\n";
const std::string bad_last =
    "line 5 of input is out of bounds, must be integer between 000 and 999\n";
const std::string bad_grid = "line 6 of input is not a valid grid: use only 0 = HEX, 1 = SQR\n";
// The texts are compared byte for byte: this one has two blanks before "and", the one for columns
// has one.
const std::string bad_rows =
    "Number of rows exceeds size limit of 3000: redimension map, edit this check,  and "
    "recompile\n";
const std::string bad_cols =
    "Number of columns exceeds size limit of 3000: redimension map, edit this check, and "
    "recompile\n";

// Each case puts some fields out of bounds or at their limits and names the one message expected,
// or none.
class five_checks_in_order : public ::testing::TestWithParam<check_case> {};

// Every run here has last_index below first_index when the checks pass, so a
// passing run handles no file number and shows only the banner.
TEST_P(five_checks_in_order, stop_at_the_first_failure) {
  const check_case& c = GetParam();
  temp_dir dir;
  run_input input;
  input.files(5, 3);
  for (const auto& [line, value] : c.changes) input.set(line, value);
  input.write_to(dir);
  const tool_result result = run_tool(dir.path());
  // A failed check is a normal end of the run: status 0, the message on the console, the closing
  // line and an empty error stream. Errors in reading input.txt behave differently, see
  // input_errors.
  EXPECT_EQ(result.exit_status, 0);
  EXPECT_EQ(result.out, banner() + c.message + complete);
  EXPECT_EQ(result.err, "");
  // The directory holds no map or segment file, so a run that went on into the loop would show it
  // here, for instance by creating an empty segment file.
  EXPECT_EQ(names_in(dir), std::set<std::string>{"input.txt"});
}

// The checks run in the order first index, last index, grid, rows, columns, and the cases with
// several bad fields show that only the earliest one reports. The limits are inclusive: 0 and 999
// for the file numbers, 3000 for the sizes, which have no lower limit. The limits case keeps 999
// above 0, so it too handles no file number.
INSTANTIATE_TEST_SUITE_P(
    cases, five_checks_in_order,
    ::testing::Values(
        check_case{"first index below 0", {{first_index, "-1"}}, bad_first},
        check_case{"first index above 999", {{first_index, "1000"}}, bad_first},
        check_case{"last index below 0", {{last_index, "-1"}}, bad_last},
        check_case{"last index above 999", {{last_index, "1000"}}, bad_last},
        check_case{"grid 2", {{grid_type, "2"}}, bad_grid},
        check_case{"grid -1", {{grid_type, "-1"}}, bad_grid},
        check_case{"3001 rows", {{n_rows, "3001"}}, bad_rows},
        check_case{"3001 odd columns", {{n_cols_odd, "3001"}}, bad_cols},
        check_case{"3001 even columns", {{n_cols_even, "3001"}}, bad_cols},
        check_case{"only the first failure reports",
                   {{first_index, "1000"}, {grid_type, "7"}, {n_rows, "5000"}},
                   bad_first},
        check_case{"grid before rows", {{grid_type, "3"}, {n_cols_odd, "9999"}}, bad_grid},
        check_case{"rows before columns", {{n_rows, "3001"}, {n_cols_odd, "3001"}}, bad_rows},
        check_case{"the limits themselves pass",
                   {{first_index, "999"},
                    {last_index, "0"},
                    {n_rows, "3000"},
                    {n_cols_odd, "3000"},
                    {n_cols_even, "3000"},
                    {grid_type, "0"}},
                   ""},
        check_case{"zero and negative sizes pass",
                   {{n_rows, "-5"}, {n_cols_odd, "0"}, {n_cols_even, "-1"}},
                   ""},
        check_case{"other fields take any value",
                   {{tj_mode, "-7"},
                    {in_radians, "42"},
                    {x_step, "-1e30"},
                    {x_offset, "-99999"},
                    {y_scale, "0"}},
                   ""}));

// An empty range is no error: there is no message between the banner and the closing line.
TEST(file_numbers, last_below_first_handles_none) {
  temp_dir dir;
  run_input().files(5, 3).write_to(dir);
  const tool_result result = run_tool(dir.path());
  EXPECT_EQ(result.out, banner() + complete);
  EXPECT_EQ(names_in(dir), std::set<std::string>{"input.txt"});
}

struct index_case {
  int index;
  const char* digits;
};

void PrintTo(const index_case& c, std::ostream* out) {
  *out << "file_number_" << c.digits;
}

// The tests of this fixture are registered as cases/file_numbers, which keeps them apart from the
// plain tests of the suite file_numbers.
class file_numbers : public ::testing::TestWithParam<index_case> {};

TEST_P(file_numbers, name_both_files_with_three_digits) {
  const index_case& c = GetParam();
  temp_dir dir;
  // First equal to last gives exactly one file number, as both ends of the range are handled.
  run_input().files(c.index, c.index).write_to(dir);
  const std::string ang = std::string("scan_") + c.digits + ".ang";
  const std::string txt = std::string("seg_") + c.digits + ".txt";
  dir.write(ang, one_point_map);
  const tool_result result = run_tool(dir.path());
  EXPECT_EQ(result.exit_status, 0);
  // Two lines for the map and zero for the segment file, which is not there when the run starts.
  EXPECT_EQ(result.out, banner() + file_line(ang, 2) + file_line(txt, 0) + finding + complete);
  EXPECT_TRUE(dir.exists(txt));  // the missing segment file is created empty
  EXPECT_TRUE(dir.exists(std::string("map_scan_") + c.digits + ".ps"));
}

// Padding with two zeros, one and none, and both ends of the permitted range.
INSTANTIATE_TEST_SUITE_P(cases, file_numbers,
                         ::testing::Values(index_case{0, "000"}, index_case{7, "007"},
                                           index_case{42, "042"}, index_case{999, "999"}));

// 8 to 10 passes from one digit to two, where names without padding would differ in length. The
// console text is built up in the order of the loop, so a run in another order fails.
TEST(file_numbers, run_in_order_from_first_to_last) {
  temp_dir dir;
  run_input().files(8, 10).write_to(dir);
  std::string expected = banner();
  for (const char* digits : {"008", "009", "010"}) {
    dir.write(std::string("scan_") + digits + ".ang", one_point_map);
    expected += file_line(std::string("scan_") + digits + ".ang", 2) +
                file_line(std::string("seg_") + digits + ".txt", 0) + finding;
  }
  const tool_result result = run_tool(dir.path());
  EXPECT_EQ(result.out, expected + complete);
}

struct stem_case {
  // Together with ang_suffix it must give at most 80 bytes.
  std::size_t length;
  const char* ang_suffix;  // what follows the stem in the map file's name
};

void PrintTo(const stem_case& c, std::ostream* out) {
  *out << "stem_of_" << c.length << "_bytes";
}

class long_stems : public ::testing::TestWithParam<stem_case> {};

// Names are cut to 80 bytes: the suffix goes first, then the digits.
TEST_P(long_stems, cut_the_names_to_80_bytes) {
  const stem_case& c = GetParam();
  temp_dir dir;
  const std::string stem(c.length, 's');
  run_input().set(ang_stem, stem).write_to(dir);
  const std::string ang = stem + c.ang_suffix;
  // A guard for the table: a longer name could not be the cut one, and the rest of the test rests
  // on the map being found under exactly this name.
  ASSERT_LE(ang.size(), 80u);
  dir.write(ang, one_point_map);
  const tool_result result = run_tool(dir.path());
  EXPECT_EQ(result.exit_status, 0) << result.err;
  EXPECT_EQ(result.out,
            banner() + file_line(ang, 2) + file_line("seg_001.txt", 0) + finding + complete);
}

// 72 + 8 = 80 keeps the full name; 73 leaves room for 7 bytes and loses the g; 76 loses the whole
// extension; 77 loses the last digit as well; at 80 the stem alone is the name. The segment stem
// stays short, so its name is not cut.
INSTANTIATE_TEST_SUITE_P(cases, long_stems,
                         ::testing::Values(stem_case{72, "_001.ang"}, stem_case{73, "_001.an"},
                                           stem_case{76, "_001"}, stem_case{77, "_00"},
                                           stem_case{80, ""}));

TEST(stems, with_trailing_blanks_name_the_same_files) {
  temp_dir dir;
  // Quotes keep the trailing blanks in the value, so it is the tool that has to drop them when it
  // builds the names. Both kinds of quote are accepted.
  run_input().set(ang_stem, "'scan   '").set(txt_stem, "\"seg \"").write_to(dir);
  dir.write("scan_001.ang", one_point_map);
  const tool_result result = run_tool(dir.path());
  EXPECT_EQ(result.out, banner() + file_line("scan_001.ang", 2) + file_line("seg_001.txt", 0) +
                            finding + complete);
}

TEST(stems, all_blank_gives_names_that_begin_with_the_underscore) {
  temp_dir dir;
  // The quotes make a blank stem a value; an unquoted blank line would be passed over and the next
  // line taken in its place.
  run_input().set(ang_stem, "'   '").set(txt_stem, "''").write_to(dir);
  dir.write("_001.ang", one_point_map);
  const tool_result result = run_tool(dir.path());
  EXPECT_EQ(result.out,
            banner() + file_line("_001.ang", 2) + file_line("_001.txt", 0) + finding + complete);
  // The page's name is map_ followed by the map's stem and number, here an empty stem and _001,
  // hence the two underscores.
  EXPECT_TRUE(dir.exists("map__001.ps"));
}

TEST(input_file, reads_the_same_with_remarks_and_blank_lines) {
  temp_dir plain;
  temp_dir remarked;
  run_input input;
  // Values other than the defaults, so that a field read from the wrong place changes the page.
  input.grid(1, 2).set(x_scale, "2.5").set(y_offset, "10");
  input.write_to(plain);
  const char* remarks[] = {"ang stem", "tj mode", "segments", "first",    "last", "grid",
                           "x step",   "y step",  "rows",     "odd cols", "cols", "x offset",
                           "y offset", "x scale", "y scale",  "radians"};
  // Blank lines before, between and after the values, indented values and a remark behind each
  // must all be passed over; so must the text after the sixteenth value.
  std::string text = "\n   \n";
  for (std::size_t i = 0; i < 16; ++i) text += "  " + input.values[i] + "  " + remarks[i] + "\n\n";
  text += "anything after the sixteenth value\n";
  remarked.write("input.txt", text);
  // Both directories get the same map and segments, so a difference can come only from input.txt.
  for (const temp_dir* dir : {&plain, &remarked}) {
    dir->write("scan_001.ang", "0.1 0.2 0.3 1 2\n0.4 0.5 0.6 3 4\n");
    dir->write("seg_001.txt", "");
  }
  const tool_result a = run_tool(plain.path());
  const tool_result b = run_tool(remarked.path());
  EXPECT_EQ(a.exit_status, 0);
  EXPECT_EQ(b.out, a.out);
  EXPECT_EQ(b.err, "");
  EXPECT_EQ(remarked.read("map_scan_001.ps"), plain.read("map_scan_001.ps"));
}

TEST(input_file, any_x_step_leaves_the_page_unchanged) {
  temp_dir a;
  temp_dir b;
  // Matched mode is chosen because its legend depends on a step: the y step moves it, and this
  // test shows that the x step does not.
  run_input().set(tj_mode, "1").set(x_step, "0.5").write_to(a);
  run_input().set(tj_mode, "1").set(x_step, "-123.25e3").write_to(b);
  for (const temp_dir* dir : {&a, &b}) dir->write("scan_001.ang", one_point_map);
  run_tool(a.path());
  run_tool(b.path());
  EXPECT_EQ(a.read("map_scan_001.ps"), b.read("map_scan_001.ps"));
}

struct input_error_case {
  const char* behaviour;
  std::string input;  // the whole input.txt
  // Without the final newline, which the comparison adds.
  std::string report;
};

void PrintTo(const input_error_case& c, std::ostream* out) {
  *out << c.behaviour;
}

class input_errors : public ::testing::TestWithParam<input_error_case> {};

TEST_P(input_errors, end_the_run_after_the_banner) {
  const input_error_case& c = GetParam();
  temp_dir dir;
  dir.write("input.txt", c.input);
  const tool_result result = run_tool(dir.path());
  // Unlike a failed check, an error in reading input.txt gives status 1, one report on the error
  // stream and no closing line after the banner. No file is created.
  EXPECT_EQ(result.exit_status, 1);
  EXPECT_EQ(result.out, banner());
  EXPECT_EQ(result.err, c.report + "\n");
  EXPECT_EQ(names_in(dir), std::set<std::string>{"input.txt"});
}

std::string with_line(input_line line, const std::string& value) {
  return run_input().set(line, value).text();
}

// Each step moves to the character after the next newline. n must not exceed 16: past the last
// line find returns npos, and adding 1 wraps it round to 0.
std::string first_lines(int n) {
  const std::string all = run_input().text();
  std::size_t end = 0;
  for (int i = 0; i < n; ++i) end = all.find('\n', end) + 1;
  return all.substr(0, end);
}

// 4294967296 is 2 to the 32nd. An empty file and one of blank lines get different reports: the
// first names the missing parameters as a whole, the second counts its three lines and names the
// first field. With fifteen lines the field named is the last one, in_radians. A quote must close
// on its own line, so the lines after it are not drawn into the stem.
INSTANTIATE_TEST_SUITE_P(
    cases, input_errors,
    ::testing::Values(
        input_error_case{"an integer field holding 2.0", with_line(n_rows, "2.0"),
                         "tjmap: error: input.txt:9: expected an integer for n_rows, found "
                         "\"2.0\""},
        input_error_case{"letters in a real field", with_line(y_scale, "two"),
                         "tjmap: error: input.txt:15: expected a real for y_scale, found \"two\""},
        input_error_case{"an integer too large for 32 bits", with_line(x_offset, "4294967296"),
                         "tjmap: error: input.txt:12: integer too large for 32 bits for "
                         "x_offset, found \"4294967296\""},
        input_error_case{"a comma where a value should be", with_line(tj_mode, ", 1"),
                         "tjmap: error: input.txt:2: no value for tj_mode, found \",\""},
        input_error_case{"too few values", first_lines(15),
                         "tjmap: error: input.txt: end of file after line 15 while reading "
                         "in_radians"},
        input_error_case{"an empty input.txt", "",
                         "tjmap: error: input.txt: input.txt is empty: it must hold the sixteen "
                         "run parameters, one per line"},
        input_error_case{"an input.txt of blank lines", "\n  \n\n",
                         "tjmap: error: input.txt: end of file after line 3 while reading "
                         "ang_stem"},
        input_error_case{"a quote left open", with_line(ang_stem, "'scan"),
                         "tjmap: error: input.txt:1: quote not closed on its line for ang_stem, "
                         "found \"'scan\""}));

TEST(input_file, missing_ends_the_run_after_the_banner) {
  temp_dir dir;
  const tool_result result = run_tool(dir.path());
  EXPECT_EQ(result.exit_status, 1);
  EXPECT_EQ(result.out, banner());
  EXPECT_EQ(result.err,
            "tjmap: error: input.txt: cannot open: No such file or directory; tjmap-check --init "
            "MAP.ang writes one\n");
  // The report mentions a way to make input.txt, but the run itself does not create one.
  EXPECT_TRUE(names_in(dir).empty());
}

TEST(input_file, command_line_arguments_are_ignored) {
  temp_dir dir;
  run_input().files(5, 3).write_to(dir);
  run_options options;
  // --help is answered only when it stands alone; among other arguments it is ignored and the run
  // goes ahead.
  options.args = {"--help", "input.txt", "-v"};
  const tool_result plain = run_tool(dir.path());
  // The second run can share the directory because the first handles no file number and so leaves
  // nothing behind.
  const tool_result with_args = run_tool(dir.path(), options);
  EXPECT_EQ(plain.out, banner() + complete);
  EXPECT_EQ(with_args.out, plain.out);
}

// A lone --help or --version answers and reads nothing: a run that replaced
// pages because someone asked for help would destroy them.
TEST(input_file, a_lone_help_or_version_reads_and_writes_nothing) {
  temp_dir dir;
  // One file number with all its files present, so a run that went ahead would have work to do and
  // would replace the page written below.
  run_input().files(1, 1).write_to(dir);
  dir.write("scan_001.ang", "0.5 0.5 0 0 0\n");
  dir.write("seg_001.txt", "");
  dir.write("map_scan_001.ps", "an earlier page\n");
  const std::set<std::string> before = names_in(dir);
  for (const char* option : {"--help", "--version"}) {
    SCOPED_TRACE(option);
    run_options options;
    options.args = {option};
    const tool_result r = run_tool(dir.path(), options);
    EXPECT_EQ(r.exit_status, 0);
    EXPECT_EQ(r.err, "");
    // Comparing with a std::string compares the text; two char pointers would be compared by
    // address.
    if (option == std::string("--version")) {
      // The literals are joined by the compiler, so TJMAP_VERSION must be a string literal.
      EXPECT_EQ(r.out, "tjmap " TJMAP_VERSION "\n");
    } else {
      EXPECT_TRUE(r.out.starts_with("usage: tjmap\n")) << r.out;
      EXPECT_NE(r.out.find("input.txt"), std::string::npos) << r.out;
    }
    EXPECT_EQ(names_in(dir), before);
    EXPECT_EQ(dir.read("map_scan_001.ps"), "an earlier page\n");
  }
}

}  // namespace
}  // namespace tjmap::testing
