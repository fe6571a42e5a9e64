// tjmap-junctions against the answers of small generated series, through bench/junction-eval.
// The thresholds are a little looser than the targets (these maps are small, so each
// miss weighs more) but far inside what a broken reconstruction gives.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/temp_dir.hpp"
#include "support/tool_run.hpp"
#include "truth.hpp"

namespace tjmap::testing {
namespace {

struct accuracy_case {
  // GoogleTest puts this into the test's name, so it has to be unique in the list and hold only
  // letters, digits and underscores.
  const char* name;
  std::vector<std::string> generator;
  std::vector<std::string> program;
  const char* targets;
};

// GoogleTest finds this overload through the parameter's namespace and prints the case's name in
// its messages. Without it the struct would show as a dump of its bytes.
void PrintTo(const accuracy_case& c, std::ostream* os) {
  *os << c.name;
}

class accuracy_test : public ::testing::TestWithParam<accuracy_case> {};

// One run of the whole chain: generate a series, reconstruct it, score the result. Each step reads
// what the one before wrote, so the first two use ASSERT and stop the test on failure.
TEST_P(accuracy_test, meets_its_thresholds) {
#ifndef TJMAP_JUNCTIONS_BINARY
  GTEST_SKIP() << "tjmap-junctions is not built";
#else
  const accuracy_case& c = GetParam();
  temp_dir dir;
  std::vector<std::string> gen = {"--out",    "series", "--rows",     "200", "--cols", "200",
                                  "--grains", "80",     "--sections", "3",   "--quiet"};
  // The case's own options follow the shared ones, which fix the map at 200 by 200 with 80 grains
  // in 3 sections.
  gen.insert(gen.end(), c.generator.begin(), c.generator.end());
  const tool_result g = run_program(dir.path(), TJMAP_SECTIONS_BINARY, gen);
  ASSERT_EQ(g.exit_status, 0) << g.err;
  std::vector<std::string> run = {"--point-grains", "--spacing", "2"};
  run.insert(run.end(), c.program.begin(), c.program.end());
  // This program runs inside the series directory, while the evaluator runs one level above it and
  // so names its inputs series and series/junctions.
  const tool_result p = run_program(dir / "series", TJMAP_JUNCTIONS_BINARY, run);
  ASSERT_EQ(p.exit_status, 0) << p.out << p.err;
  const std::string evaluator = std::string(TJMAP_SOURCE_DIR) + "/bench/junction-eval";
  std::vector<std::string> eval = {"--truth",   "series",  "--results", "series/junctions",
                                   "--targets", c.targets, "--strict"};
  // The evaluator is told the arm length too when a case sets it, as the plain number 8 where the
  // program takes 8steps. Other arm lengths are not passed on, so a case with a new one needs its
  // own line here.
  for (const std::string& a : c.program) {
    if (a == "8steps") eval.insert(eval.end(), {"--arm", "8"});
  }
  const tool_result e = run_program(dir.path(), evaluator, eval);
  EXPECT_EQ(e.exit_status, 0) << e.out << e.err;
#endif
}

const accuracy_case cases[] = {
    {"sqr",
     {"--seed", "31"},
     {},
     "points=99.8,cells=99,orientation_max=0.05,found=90,found_resolved=96,spurious=3,"
     "arm_median=6,arm_p90=18,"
     "match_found=85,match_found_detected=90,match_wrong=2,shift_median=0.6,line_median=6"},
    {"hex",
     {"--seed", "32", "--grid", "hex"},
     {},
     "points=99.8,cells=99,orientation_max=0.05,found=90,found_resolved=96,spurious=3,"
     "arm_median=6,arm_p90=18,"
     "match_found=85,match_found_detected=90,match_wrong=2,shift_median=0.6,line_median=6"},
    {"sqr_scatter_not_indexed",
     {"--seed", "33", "--scatter", "2", "--not-indexed", "0.02"},
     {},
     "points=99.5,orientation_median=0.5,orientation_max=3,found=85,found_resolved=88,"
     "spurious=4,arm_median=6,arm_p90=18,"
     "match_found=75,match_wrong=2,line_median=6.5"},
    {"sqr_drift",
     {"--seed", "35", "--drift", "2"},
     {},
     "points=99.8,found=90,match_found=85,match_wrong=2,shift_median=0.6,line_median=6"},
    {"hex_arm_8", {"--seed", "34", "--grid", "hex"}, {"--arm", "8steps"}, "arm_median=3"},
};

// Names each test after its case instead of its index, as in
// cases/accuracy_test.meets_its_thresholds/hex.
INSTANTIATE_TEST_SUITE_P(cases, accuracy_test, ::testing::ValuesIn(cases),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

}  // namespace
}  // namespace tjmap::testing
