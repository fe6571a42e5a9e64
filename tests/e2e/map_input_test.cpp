// Map and segment input end to end: what the console shows around
// "finding grains ...", and how a run ends on a bad or missing file.
#include <gtest/gtest.h>

#include "run_input.hpp"

namespace tjmap::testing {
namespace {

const std::string complete = "Program complete\n";

struct run_end_case {
  const char* behaviour;
  std::string map;       // content of scan_001.ang; "-" for no file
  std::string segments;  // content of seg_001.txt; "-" for no file
  int rows;
  int cols;
  int exit_status;
  std::string console_after_counts;  // what follows the two "File" lines
  std::string report;                // standard error
  bool page;
};

void PrintTo(const run_end_case& c, std::ostream* out) {
  *out << c.behaviour;
}

class run_ends : public ::testing::TestWithParam<run_end_case> {};

TEST_P(run_ends, as_the_files_decide) {
  const run_end_case& c = GetParam();
  temp_dir dir;
  run_input().grid(c.rows, c.cols).set(tj_mode, "1").write_to(dir);
  if (c.map != "-") dir.write("scan_001.ang", c.map);
  if (c.segments != "-") dir.write("seg_001.txt", c.segments);
  const tool_result result = run_tool(dir.path());
  const auto lines_of = [](const std::string& text) {
    long long n = 0;
    for (const char ch : text) n += ch == '\n';
    return n;
  };
  const std::string counts = file_line("scan_001.ang", c.map == "-" ? 0 : lines_of(c.map)) +
                             file_line("seg_001.txt", c.segments == "-" ? 0 : lines_of(c.segments));
  EXPECT_EQ(result.exit_status, c.exit_status);
  EXPECT_EQ(result.out, banner() + counts + c.console_after_counts);
  EXPECT_EQ(result.err, c.report);
  EXPECT_EQ(dir.exists("map_scan_001.ps"), c.page);
  // Missing inputs are created empty and stay on disk.
  EXPECT_TRUE(dir.exists("scan_001.ang"));
  EXPECT_TRUE(dir.exists("seg_001.txt"));
}

const std::string row = "1 2 3 4 5 6 1 1 2 2\n";
// The run goes on without the segment file, and says it made it.
const std::string missing_segments = "tjmap: warning: seg_001.txt did not exist; created empty\n";

INSTANTIATE_TEST_SUITE_P(
    cases, run_ends,
    ::testing::Values(
        run_end_case{"a complete run", "# h\n1 1 1 0 0\n", "# s\n" + row, 1, 1, 0,
                     "finding grains ...\n" + complete, "", true},
        run_end_case{"a missing map file", "-", "-", 1, 1, 1, "finding grains ...\n",
                     "tjmap: error: scan_001.ang: no map point: the file did not exist and was "
                     "created empty; check ang_stem \"scan\" on line 1 of input.txt (a stem "
                     "that holds a \"/\" must be quoted)\n",
                     false},
        run_end_case{"a map of header lines only", "# a\n# b\n# c\n", "-", 1, 1, 1,
                     "finding grains ...\n",
                     missing_segments + "tjmap: error: scan_001.ang: no map point after its 3 "
                                        "header lines\n",
                     false},
        run_end_case{"no data line even for zero rows", "# a\n", "-", 0, 0, 1,
                     "finding grains ...\n",
                     missing_segments + "tjmap: error: scan_001.ang: no map point after its 1 "
                                        "header line\n",
                     false},
        run_end_case{"a map that ends early", "1 1 1 0 0\n1 1 1 0 0\n", "-", 2, 2, 1,
                     "finding grains ...\n",
                     missing_segments +
                         "tjmap: error: scan_001.ang: the file ends after line 2 in map point 3 "
                         "of 4 (row 2, column 1); input.txt asks for 4 points: n_rows 2 x "
                         "n_cols_even 2\n",
                     false},
        run_end_case{"a missing segment file draws no segments, with a warning", "1 1 1 0 0\n", "-",
                     1, 1, 0, "finding grains ...\n" + complete, missing_segments, true},
        run_end_case{"a header-only segment file draws no segments", "1 1 1 0 0\n", "# a\n# b\n", 1,
                     1, 0, "finding grains ...\n" + complete, "", true},
        run_end_case{"a blank line after the segments", "1 1 1 0 0\n", row + "\n", 1, 1, 1,
                     "finding grains ...\n",
                     "tjmap: error: seg_001.txt:2: blank line where segment row 2 belongs: every "
                     "line after the header is one segment row of 10 numbers\n",
                     false},
        run_end_case{"a blank line among the segments", "1 1 1 0 0\n", row + "\n" + row, 1, 1, 1,
                     "finding grains ...\n",
                     "tjmap: error: seg_001.txt:2: blank line where segment row 2 belongs: every "
                     "line after the header is one segment row of 10 numbers\n",
                     false},
        run_end_case{"nine numbers on every segment row", "1 1 1 0 0\n",
                     "# s\n1 2 3 4 5 6 7 8 9\n1 2 3 4 5 6 7 8 9\n1 2 3 4 5 6 7 8 9\n"
                     "1 2 3 4 5 6 7 8 9\n",
                     1, 1, 1, "finding grains ...\n",
                     "tjmap: error: seg_001.txt:2: segment row 1 has 9 numbers on its line: "
                     "every line after the header is one segment row of 10 numbers\n",
                     false},
        run_end_case{"letters among the segments", "1 1 1 0 0\n", row + "1 2 3 x 5 6 7 8 9 10\n", 1,
                     1, 1, "finding grains ...\n",
                     "tjmap: error: seg_001.txt:2: expected a number in segment row 2 (10 "
                     "numbers), found \"x\"\n",
                     false}));

TEST(segment_limit, stops_the_run_like_the_grain_limit) {
  temp_dir dir;
  run_input().files(1, 2).write_to(dir);
  std::string rows;
  for (int i = 0; i < 10001; ++i) rows += "1 2 3 4 5 6 7 8 9 10\n";
  dir.write("scan_001.ang", "1 1 1 0 0\n");
  dir.write("seg_001.txt", rows);
  dir.write("scan_002.ang", "1 1 1 0 0\n");
  const tool_result result = run_tool(dir.path());
  EXPECT_EQ(result.exit_status, 0);
  EXPECT_EQ(result.out, banner() + file_line("scan_001.ang", 1) + file_line("seg_001.txt", 10001) +
                            "finding grains ...\n"
                            "there are too many TJ segments (limit is 10000): redimension "
                            "segment matrix, edit this check, and recompile\n" +
                            complete);
  EXPECT_FALSE(dir.exists("map_scan_001.ps"));
  EXPECT_FALSE(dir.exists("seg_002.txt"));
}

}  // namespace
}  // namespace tjmap::testing
