// tjmap-figure's figures of a series as a whole, end to end, from hand-made
// tables: the plane distribution per phase and the energies, and the errors of
// a folder without those tables or with tables it cannot read.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support/temp_dir.hpp"
#include "support/tool_run.hpp"

namespace tjmap::testing {
namespace {

// Each test gets a temporary directory of its own, puts the tables it needs there and starts the
// figure program in it through run_tool. What counts is what a user would see: the exit status,
// the exact text on both output streams and the files left behind, so rewording a message or
// reordering the figures fails here. The two tables below feed the drawing tests, while the error
// cases carry their own text through one parameterised body.
const std::string gbpd_table =
    "phase,class,boundaries,x,y,z,polar,azimuth,mrd,planes\n"
    "1,m-3m,all,0.1,0.05,0.99373,6.4,26.6,1.2,12\n"
    "1,m-3m,all,0.3,0.1,0.94868,18.4,18.4,0.8,8\n"
    "1,m-3m,all,0.4,0.3,0.86603,30.0,36.9,2.5,25\n"
    "2,6/mmm,all,0.2,0.1,-0.97468,167.1,26.6,1.0,10\n"
    "2,6/mmm,all,0.5,0.2,0.84261,32.6,21.8,1.0,10\n"
    "1,m-3m,sigma3,0.3,0.1,0.94868,18.4,18.4,4.0,8\n";

// Class 1 is unsolved and leaves energy and uncertainty empty, so empty cells have to pass as long
// as other classes are solved. The sigma3 class is a single angle, with angle_from equal to
// angle_to.
const std::string energy_table =
    "class,kind,angle_from,angle_to,boundaries,solved,energy,uncertainty\n"
    "1,angle,0.0,5.0,0,0,,\n"
    "2,angle,5.0,10.0,40,1,0.8000,0.0300\n"
    "3,angle,10.0,15.0,55,1,1.2000,0.0200\n"
    "37,sigma3,60.0,60.0,30,1,0.4000,0.0500\n";

TEST(series_figures, draw_each_phase_and_the_energies) {
  temp_dir dir;
  dir.write("gbpd.csv", gbpd_table);
  dir.write("energies.csv", energy_table);
  run_options options;
  options.args = {"--gbpd", "--energies", "--format", "svg,png"};
  const tool_result r = run_tool(dir.path(), options, TJMAP_FIGURE_BINARY);
  ASSERT_EQ(r.exit_status, 0) << r.err;
  // The rows form three groups, phase 1 all, phase 1 sigma3 and phase 2 all, so two formats give
  // six files and the energies two more. The sigma3 row stands last in the table, yet its figure
  // is due right after phase 1's other one: the order is not that of the rows.
  EXPECT_EQ(r.out,
            "wrote fig_gbpd_1.svg\nwrote fig_gbpd_1.png\nwrote fig_gbpd_1_sigma3.svg\nwrote "
            "fig_gbpd_1_sigma3.png\nwrote fig_gbpd_2.svg\nwrote fig_gbpd_2.png\nwrote "
            "fig_energies.svg\nwrote fig_energies.png\n");
  EXPECT_EQ(r.err, "");
  for (const char* name : {"fig_gbpd_1.svg", "fig_gbpd_2.svg", "fig_energies.svg"}) {
    const std::string svg = dir.read(name);
    EXPECT_NE(svg.find("<svg"), std::string::npos) << name;
    // The closing tag shows that the file was written to its end.
    EXPECT_NE(svg.find("</svg>"), std::string::npos) << name;
  }
  // A PNG file starts with a byte that is not text, then these three letters, hence the offset of
  // 1.
  EXPECT_EQ(dir.read("fig_gbpd_1.png").substr(1, 3), "PNG");
}

// The three runs share one directory and depend on their order: the first has to create the folder
// figures, the second has to find its file there, and the third differs from the second by --force
// alone.
TEST(series_figures, go_into_out_and_replace_a_figure_only_with_force) {
  temp_dir dir;
  dir.write("energies.csv", energy_table);
  run_options options;
  options.args = {"--energies", "--format", "svg", "--out", "figures"};
  const tool_result first = run_tool(dir.path(), options, TJMAP_FIGURE_BINARY);
  ASSERT_EQ(first.exit_status, 0) << first.err;
  EXPECT_EQ(first.out, "wrote figures/fig_energies.svg\n");
  const tool_result again = run_tool(dir.path(), options, TJMAP_FIGURE_BINARY);
  EXPECT_EQ(again.exit_status, 1);
  EXPECT_EQ(again.err,
            "tjmap-figure: error: figures/fig_energies.svg: exists already: --force replaces it, "
            "--out DIR writes the figures into another folder\n");
  options.args.push_back("--force");
  EXPECT_EQ(run_tool(dir.path(), options, TJMAP_FIGURE_BINARY).exit_status, 0);
}

TEST(series_figures, only_what_is_asked_for_is_drawn) {
  temp_dir dir;
  dir.write("energies.csv", energy_table);
  run_options options;
  options.args = {"--energies", "--format", "svg"};
  const tool_result r = run_tool(dir.path(), options, TJMAP_FIGURE_BINARY);
  ASSERT_EQ(r.exit_status, 0) << r.err;
  EXPECT_EQ(r.out, "wrote fig_energies.svg\n");
  // There is no gbpd.csv here, which is an error once --gbpd is given, so the success above also
  // shows that the table is not looked for unasked.
  EXPECT_FALSE(std::filesystem::exists(dir / "fig_gbpd_1.svg"));
}

// One failing run: `err` is the whole of standard error, and `text` is ignored when `file` is
// null.
struct table_error_case {
  const char* behaviour;
  const char* option;
  const char* file;  // written with `text`; nullptr: none
  std::string text;
  std::string err;
};

// GoogleTest finds this by argument lookup and would otherwise print the bytes of the struct.
void PrintTo(const table_error_case& c, std::ostream* out) {
  *out << c.behaviour;
}

class series_figure_errors : public ::testing::TestWithParam<table_error_case> {};

TEST_P(series_figure_errors, name_the_table_and_write_nothing) {
  const table_error_case& c = GetParam();
  temp_dir dir;
  if (c.file != nullptr) dir.write(c.file, c.text);
  run_options options;
  options.args = {c.option, "--format", "svg"};
  const tool_result r = run_tool(dir.path(), options, TJMAP_FIGURE_BINARY);
  EXPECT_EQ(r.exit_status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, c.err);
  // The input table lies in the same directory, so the check is for names starting with fig_
  // rather than for an empty directory.
  for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
    EXPECT_FALSE(entry.path().filename().string().starts_with("fig_")) << entry.path();
  }
}

INSTANTIATE_TEST_SUITE_P(
    cases, series_figure_errors,
    ::testing::Values(
        table_error_case{"a folder without the table", "--gbpd", nullptr, "",
                         "tjmap-figure: error: gbpd.csv: cannot open: it is written by "
                         "tjmap-junctions --spacing in matched mode; run this in its output "
                         "folder\n"},
        table_error_case{"a table without a column it needs", "--gbpd", "gbpd.csv",
                         "phase,x,y,z\n1,0,0,1\n",
                         "tjmap-figure: error: gbpd.csv:1: no column \"mrd\"\n"},
        table_error_case{"text where a number is due", "--gbpd", "gbpd.csv",
                         "phase,class,x,y,z,mrd\n1,m-3m,0,0,1,1\n1,m-3m,0,zero,1,1\n",
                         "tjmap-figure: error: gbpd.csv:3: a number is due, found \"zero\"\n"},
        table_error_case{"a short row", "--gbpd", "gbpd.csv", "phase,class,x,y,z,mrd\n1,m-3m,0\n",
                         "tjmap-figure: error: gbpd.csv:2: the row does not hold one value per "
                         "column\n"},
        table_error_case{"no plane at all", "--gbpd", "gbpd.csv", "phase,class,x,y,z,mrd\n",
                         "tjmap-figure: error: gbpd.csv: no boundary planes to draw\n"},
        table_error_case{"no class solved", "--energies", "energies.csv",
                         "class,angle_from,angle_to,boundaries,solved,energy,uncertainty\n"
                         "1,0.0,5.0,3,0,,\n",
                         "tjmap-figure: error: energies.csv: no class has enough boundaries for "
                         "an energy: a longer series, or a coarser class, gives more\n"}),
    [](const auto& param_info) {
      // GoogleTest takes only letters, digits and underscores in a test name and needs each to be
      // unique, so a behaviour is worded in plain letters and spaces: "a short row" becomes
      // a_short_row.
      std::string name = param_info.param.behaviour;
      for (char& ch : name) {
        if (ch == ' ') ch = '_';
      }
      return name;
    });

}  // namespace
}  // namespace tjmap::testing
