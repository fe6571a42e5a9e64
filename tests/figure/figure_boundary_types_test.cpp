// tjmap-figure's boundaries by kind: the pairs of a small grain image
// classified by their orientations, and the option that asks for them; the
// misorientation angle distribution figure from a hand-made table.
#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <vector>

#include "figure/boundary_types.hpp"
#include "figure/figure_options.hpp"
#include "misorientation/misorientation.hpp"
#include "support/temp_dir.hpp"
#include "support/tool_run.hpp"

namespace tjmap {
namespace {

// Narrows the double quaternion to float, because the orient routines work on their own types,
// then goes quaternion to matrix to Euler angles. Results therefore carry float rounding, so tests
// should use angles well clear of a class limit.
orient::euler_triple euler_of(const quat_d& q) {
  // Bunge angles (radians) of a quaternion in etoq's sense, by the matrix.
  orient::quaternion f{static_cast<float>(q.w), static_cast<float>(q.x), static_cast<float>(q.y),
                       static_cast<float>(q.z)};
  orient::orientation_matrix g{};
  orient::qtog(f, g);
  orient::euler_triple e{};
  orient::gtoe(g, e);
  return e;
}

// The axis need not have unit length, since its parts are divided by n, but an all-zero axis would
// give NaN. Dividing by 360 rather than 180 yields the half angle a quaternion needs: 60 degrees
// gives h = 0.5236 and w = cos 30° = 0.866.
quat_d axis_angle(double x, double y, double z, double degrees) {
  const double n = std::sqrt(x * x + y * y + z * z), h = degrees * 3.14159265358979 / 360;
  return {std::cos(h), std::sin(h) * x / n, std::sin(h) * y / n, std::sin(h) * z / n};
}

TEST(boundary_types, colour_each_pair_by_its_misorientation) {
  // Four grains in a row, two pixels each: 1 | 2 its Sigma 3 twin | 3 at 40
  // degrees from 2 about [123] | 4 at 8 degrees from 3.
  const quat_d g1 = axis_angle(0.3, -0.2, 0.9, 35);
  // Each grain is a known rotation applied to its left neighbour, so every adjoining pair differs
  // by just the one rotation written here, whatever g1 is.
  const quat_d g2 = multiply(axis_angle(1, 1, 1, 60), g1);
  const quat_d g3 = multiply(axis_angle(1, 2, 3, 40), g2);
  const quat_d g4 = multiply(axis_angle(3, -1, 2, 8), g3);
  std::vector<figure_grain> grains;
  // The order matters: the image numbers its grains from 1, while g1 sits at index 0 here.
  for (const quat_d& q : {g1, g2, g3, g4}) grains.push_back({euler_of(q), 0});
  phase_plan plan;
  plan.phases.push_back(figure_phase{});
  const std::vector<std::uint32_t> image = {1, 1, 2, 2, 3, 3, 4, 4,  //
                                            1, 1, 2, 2, 3, 3, 4, 4};
  const std::vector<boundary_line> lines = typed_boundaries(image, 8, 2, grains, plan);
  std::vector<std::uint8_t> kinds;
  for (const boundary_line& b : lines) {
    EXPECT_EQ(b.x1, b.x2);  // three vertical runs, each the image's height
    // A height of exactly 2 shows that the two rows were joined into one run, and that y1 is the
    // upper end.
    EXPECT_EQ(b.y2 - b.y1, 2.0f);
    kinds.push_back(b.kind);
  }
  // Compares order and count together, left to right. An empty result, which would skip the loop's
  // checks, fails here.
  EXPECT_EQ(kinds, (std::vector<std::uint8_t>{kind_sigma3, kind_high_angle, kind_low_angle}));
}

TEST(boundary_types, are_asked_for_by_boundaries_type) {
  struct option_case {
    std::vector<const char*> args;
    bool boundaries, types;
  };
  // The value after the option is optional, and "2" as a separate word still leaves the types off.
  const option_case cases[] = {{{"tjmap-figure", "--boundaries"}, true, false},
                               {{"tjmap-figure", "--boundaries", "type"}, true, true},
                               {{"tjmap-figure", "--boundaries=type"}, true, true},
                               {{"tjmap-figure", "--boundaries", "2"}, true, false}};
  for (const option_case& c : cases) {
    // Fresh options for each case, so a flag set by an earlier one cannot carry over.
    figure_options o;
    const auto error = parse_figure_options(static_cast<int>(c.args.size()), c.args.data(), o);
    EXPECT_FALSE(error) << c.args.back();
    EXPECT_EQ(o.boundaries, c.boundaries) << c.args.back();
    EXPECT_EQ(o.boundary_types, c.types) << c.args.back();
  }
  figure_options o;
  const char* bad[] = {"tjmap-figure", "--boundaries=kind"};
  EXPECT_TRUE(parse_figure_options(2, bad, o));
}

TEST(misorientation_figure, draws_each_class_of_the_table_or_names_the_missing_table) {
  // The fractions agree with their columns: 2 of 4 pairs is 0.5, and a length of 3 out of 5 is
  // 0.6.
  const std::string one_class =
      "class,bin_start,bin_end,count,number_fraction,length,length_fraction,random_fraction\n"
      "m-3m,0,1,0,0.000000,0.0000,0.000000,0.000007\n"
      "m-3m,1,2,2,0.500000,3.0000,0.600000,0.000047\n"
      "m-3m,2,3,2,0.500000,2.0000,0.400000,0.000100\n";
  const std::string two_classes = one_class + "6/mmm,0,1,1,1.000000,1.0000,1.000000,0.000010\n";
  struct table_case {
    const char* name;
    std::string table;
    std::string out;
  };
  const table_case cases[] = {{"one class", one_class, "wrote fig_misorientation.svg\n"},
                              {"two classes", two_classes,
                               "wrote fig_misorientation_1.svg\nwrote fig_misorientation_2.svg\n"}};
  for (const table_case& c : cases) {
    // A new folder per case keeps one case's figures from satisfying the next case's read.
    testing::temp_dir dir;
    dir.write("misorientation.csv", c.table);
    testing::run_options o;
    o.args = {"--misorientation", "--format", "svg"};
    const testing::tool_result r = testing::run_tool(dir.path(), o, TJMAP_FIGURE_BINARY);
    ASSERT_EQ(r.exit_status, 0) << c.name << ": " << r.err;
    EXPECT_EQ(r.out, c.out) << c.name;
    // With two classes only the second figure is opened; the first is checked through the printed
    // names.
    const std::string svg =
        dir.read(c.table == one_class ? "fig_misorientation.svg" : "fig_misorientation_2.svg");
    EXPECT_NE(svg.find("</svg>"), std::string::npos) << c.name;
  }
  testing::temp_dir empty;
  testing::run_options o;
  o.args = {"--misorientation", "--format", "svg"};
  const testing::tool_result r = testing::run_tool(empty.path(), o, TJMAP_FIGURE_BINARY);
  EXPECT_EQ(r.exit_status, 1);
  EXPECT_EQ(r.err,
            "tjmap-figure: error: misorientation.csv: cannot open: it is written by "
            "tjmap-junctions; run this in its output folder\n");
}

}  // namespace
}  // namespace tjmap
