// tjmap-check's options end to end: the parameters for scripts, the pages a run
// writes, JSON, a run folder named on the command line, and usage errors.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/temp_dir.hpp"
#include "support/tool_run.hpp"

namespace tjmap::testing {
namespace {

// Runs tjmap-check with the temporary directory as its working directory, so folder names such as
// "run" in the tests are relative to it.
tool_result check(const temp_dir& dir, std::vector<std::string> args) {
  return run_tool(dir.path(), {{}, std::move(args)}, TJMAP_CHECK_BINARY);
}

// A quoted stem with a directory and a doubled quote, and a scale beyond the
// float range (read as infinity).
const std::string input =
    "'maps/it''s'   ang_stem\n1\nseg\n1\n3\n1\n0.5\n0.5\n2\n3\n3\n50\n100\n1e39\n2.0\n0\n";

TEST(print_params, gives_every_value_its_line_and_a_text) {
  temp_dir dir;
  dir.write("input.txt", input);
  const tool_result r = check(dir, {"--print-params"});
  EXPECT_EQ(r.exit_status, 0) << r.err;
  // The text is written anew, not copied from the input: seg gains quotes and 2.0 becomes 2, while
  // value holds the stem with its doubled quote reduced to one. JSON has no infinity, so x_scale
  // has the value null, as 1e39 is above the largest float of about 3.4e38; its text still says
  // 1e39.
  EXPECT_EQ(r.out,
            "{\"file\":\"input.txt\",\"fields\":{"
            "\"ang_stem\":{\"line\":1,\"value\":\"maps/it's\",\"text\":\"'maps/it''s'\"},"
            "\"tj_mode\":{\"line\":2,\"value\":1,\"text\":\"1\"},"
            "\"txt_stem\":{\"line\":3,\"value\":\"seg\",\"text\":\"'seg'\"},"
            "\"first_index\":{\"line\":4,\"value\":1,\"text\":\"1\"},"
            "\"last_index\":{\"line\":5,\"value\":3,\"text\":\"3\"},"
            "\"grid_type\":{\"line\":6,\"value\":1,\"text\":\"1\"},"
            "\"x_step\":{\"line\":7,\"value\":0.5,\"text\":\"0.5\"},"
            "\"y_step\":{\"line\":8,\"value\":0.5,\"text\":\"0.5\"},"
            "\"n_rows\":{\"line\":9,\"value\":2,\"text\":\"2\"},"
            "\"n_cols_odd\":{\"line\":10,\"value\":3,\"text\":\"3\"},"
            "\"n_cols_even\":{\"line\":11,\"value\":3,\"text\":\"3\"},"
            "\"x_offset\":{\"line\":12,\"value\":50,\"text\":\"50\"},"
            "\"y_offset\":{\"line\":13,\"value\":100,\"text\":\"100\"},"
            "\"x_scale\":{\"line\":14,\"value\":null,\"text\":\"1e39\"},"
            "\"y_scale\":{\"line\":15,\"value\":2,\"text\":\"2\"},"
            "\"in_radians\":{\"line\":16,\"value\":0,\"text\":\"0\"}}}\n");
}

TEST(print_params, and_list_pages_refuse_what_tjmap_refuses) {
  struct row {
    const char* name;
    std::string input;
    std::string err;
  };
  // Each input breaks at a different stage: grid type 2 is a number but not an allowed one, "ten"
  // is no number at all, and the last input ends after three of the sixteen values. The messages
  // carry the line where reading stopped, so moving a value changes the expected text.
  const row rows[] = {
      {"a failed check", "s\n1\nt\n1\n1\n2\n1\n1\n1\n1\n1\n0\n0\n1\n1\n0\n",
       "tjmap-check: error: input.txt:6: line 6 of input is not a valid grid: use only 0 = HEX, 1 "
       "= SQR\n"},
      {"a value of the wrong kind", "s\n1\nt\n1\n1\n1\n1\n1\nten\n1\n1\n0\n0\n1\n1\n0\n",
       "tjmap-check: error: input.txt:9: expected an integer for n_rows, found \"ten\"\n"},
      {"too few values", "s\n1\nt\n",
       "tjmap-check: error: input.txt: end of file after line 3 while reading first_index\n"},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    temp_dir dir;
    dir.write("input.txt", r.input);
    // Both options must fail alike, with nothing on standard output, so that a script never takes
    // half a result for a whole one.
    for (const char* option : {"--print-params", "--list-pages"}) {
      const tool_result result = check(dir, {option});
      EXPECT_EQ(result.exit_status, 1);
      EXPECT_EQ(result.out, "");
      EXPECT_EQ(result.err, r.err);
    }
  }
}

TEST(list_pages, names_the_pages_by_tjmaps_rule) {
  temp_dir dir;
  dir.write("run/input.txt", input);
  const tool_result r = check(dir, {"--list-pages", "run"});
  EXPECT_EQ(r.exit_status, 0) << r.err;
  // No map exists in this directory, so the names come from the parameters alone: map_ goes after
  // the last slash of the stem, the doubled quote becomes one, and the numbers 1 to 3 are padded
  // to three digits. The paths are relative to the run folder, hence maps/ and not run/maps/.
  EXPECT_EQ(r.out, "maps/map_it's_001.ps\nmaps/map_it's_002.ps\nmaps/map_it's_003.ps\n");
}

TEST(check_options, a_run_folder_on_the_command_line_and_json) {
  temp_dir dir;
  // File number 7 only, with neither the map nor the segment file present.
  dir.write("run/input.txt", "s\n0\nt\n7\n7\n1\n1\n1\n1\n1\n1\n0\n0\n1\n1\n0\n");
  const tool_result text = check(dir, {"run"});
  EXPECT_EQ(text.exit_status, 1);
  // The missing map is an error because tjmap would stop on it; the missing segment file is only a
  // warning, as tjmap would go on without segments.
  EXPECT_EQ(text.out,
            "s_007.ang: error: does not exist: tjmap would create it empty and stop with an error "
            "(ang_stem, input.txt:1)\n"
            "t_007.txt: warning: does not exist: tjmap would create it empty (txt_stem, "
            "input.txt:3)\n"
            "summary: 1 error, 1 warning, 0 notes (file number 7)\n"
            "tjmap would stop at file number 7 (s_007.ang) with an error (status 1), after writing "
            "0 pages\n");
  const tool_result json = check(dir, {"--json", "run"});
  EXPECT_EQ(json.exit_status, 1);
  EXPECT_EQ(json.out,
            "{\"status\":1,\"errors\":1,\"warnings\":1,\"notes\":0,\"first_index\":7,"
            "\"last_index\":7,\"end\":\"io_error\",\"stop_index\":7,\"stop_file\":\"s_007.ang\","
            "\"pages\":[],\"replaced\":[],\"fits_a4\":true,\"fits_letter\":true,\"findings\":["
            "{\"level\":\"error\",\"file\":\"s_007.ang\",\"line\":0,\"field\":\"ang_stem\","
            "\"what\":\"does not exist: tjmap would create it empty and stop with an error "
            "(ang_stem, input.txt:1)\"},"
            "{\"level\":\"warning\",\"file\":\"t_007.txt\",\"line\":0,\"field\":\"txt_stem\","
            "\"what\":\"does not exist: tjmap would create it empty (txt_stem, input.txt:3)\"}],"
            "\"summary\":\"tjmap would stop at file number 7 (s_007.ang) with an error (status "
            "1), after writing 0 pages\"}\n");
  // tjmap would create both files empty, but the checker only predicts this and must leave the
  // folder as it was.
  EXPECT_FALSE(dir.exists("run/s_007.ang"));
  EXPECT_FALSE(dir.exists("run/t_007.txt"));
}

TEST(check_options, usage_errors_have_status_three) {
  // Options that need --init or a map, a sheet that is not known, pairs that exclude each other,
  // and one name too many.
  const std::vector<std::vector<std::string>> cases = {
      {"--bogus"},
      {"--fit", "a4"},
      {"--init"},
      {"--init", "scan_001.ang", "--fit", "a5"},
      {"--init", "scan_001.ang", "--matched", "--plain"},
      {"--init", "--force"},
      {"--init", "a_001.ang", "b_001.ang"},
      {"--json", "--print-params"},
      {"one", "two"},
  };
  for (const auto& args : cases) {
    SCOPED_TRACE(args.front());
    temp_dir dir;
    const tool_result r = check(dir, args);
    // The maps named in these cases do not exist, yet the status is 3 and not the 1 of a map that
    // cannot be opened: the command line is judged before any file.
    EXPECT_EQ(r.exit_status, 3);
    EXPECT_EQ(r.out, "");
    // The newline in front requires the usage to start a line of its own, after the message that
    // says what was wrong.
    EXPECT_NE(r.err.find("\nusage: tjmap-check [--json] [DIR]\n"), std::string::npos) << r.err;
    EXPECT_TRUE(r.err.starts_with("tjmap-check: ")) << r.err;
  }
}

TEST(check_options, help_and_version) {
  temp_dir dir;
  const tool_result version = check(dir, {"--version"});
  EXPECT_EQ(version.exit_status, 0);
  // TJMAP_VERSION has to be a string literal, since it is joined with its neighbours at compile
  // time.
  EXPECT_EQ(version.out, "tjmap-check " TJMAP_VERSION "\n");
  const tool_result help = check(dir, {"--help"});
  EXPECT_EQ(help.exit_status, 0);
  // Help that was asked for goes to standard output with status 0; the same usage line after a
  // mistake goes to standard error.
  EXPECT_TRUE(help.out.starts_with("usage: tjmap-check [--json] [DIR]\n")) << help.out;
  EXPECT_NE(help.out.find("Exit status: 0 when"), std::string::npos);
}

}  // namespace
}  // namespace tjmap::testing
