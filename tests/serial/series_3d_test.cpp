// A series as a whole on hand-made sections: grains linked through sections
// into 3-D grains (a grain that parts, two that meet), junctions chained into
// triple lines and the reason each line ends.
#include "junctions/series_3d.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace tjmap::junctions {
namespace {

// A section of `grains` grains of one phase, each of area 1 at (id, 0), all of
// one orientation, and junctions of the given grains and flags.
section make_section(std::int32_t file_index, std::int32_t grains,
                     const std::vector<std::pair<std::array<std::int32_t, 3>, std::uint32_t>>& js) {
  section s;
  s.file_index = file_index;
  for (std::int32_t g = 1; g <= grains; ++g) {
    grain_record r;
    r.id = g;
    r.phase = 1;
    r.points = 1;
    r.area = 1;
    r.centroid_x = g;
    s.grains.push_back(r);
  }
  std::int32_t id = 0;
  for (const auto& [cells, flags] : js) {
    junction_record j;
    j.id = ++id;
    for (std::size_t k = 0; k < 3; ++k) j.grains[k] = cells[k];
    j.flags = flags;
    s.junctions.push_back(j);
  }
  return s;
}

section_match links(const std::vector<std::vector<std::int32_t>>& grain_links) {
  section_match m;
  m.grain_links = grain_links;
  return m;
}

TEST(series_3d, grains_continue_part_and_meet_through_the_sections) {
  series_3d series({});
  const phase_symmetry cubic;
  // Section 1: grains 1, 2, 3. Grain 1 goes on as 1, grain 2 parts into 2 and 3,
  // grain 3 ends.
  section s1 = make_section(1, 3, {});
  section_match m1 = links({{1}, {2, 3}, {}});
  EXPECT_EQ(series.add_section(s1, &m1, cubic), (std::vector<std::int32_t>{1, 2, 3}));
  // Section 2: grains 1, 2, 3 (2 and 3 both of 3-D grain 2), a new grain 4. In
  // section 3 grains 1 and 2 meet in grain 1; 4 goes on as 2.
  section s2 = make_section(2, 4, {});
  section_match m2 = links({{1}, {1}, {}, {2}});
  EXPECT_EQ(series.add_section(s2, &m2, cubic), (std::vector<std::int32_t>{1, 2, 2, 4}));
  section s3 = make_section(3, 2, {});
  EXPECT_EQ(series.add_section(s3, nullptr, cubic), (std::vector<std::int32_t>{1, 4}));

  const auto& g = series.grains();
  ASSERT_EQ(g.size(), 4u);
  EXPECT_EQ(g[0].section_grains,
            (std::vector<std::array<std::int32_t, 2>>{{1, 1}, {2, 1}, {3, 1}}));
  EXPECT_EQ(g[0].merges, 1);  // 3-D grains 1 and 2 meet in section 3
  EXPECT_EQ(g[1].merged_into, 1);
  EXPECT_EQ(g[1].splits, 1);  // grain 2 of section 1 parts in two
  EXPECT_EQ(g[1].section_grains,
            (std::vector<std::array<std::int32_t, 2>>{{1, 2}, {2, 2}, {2, 3}}));
  EXPECT_EQ(g[2].first_index, 1);
  EXPECT_EQ(g[2].last_index, 1);
  EXPECT_EQ(g[3].first_index, 2);
  EXPECT_EQ(g[3].last_index, 3);
  EXPECT_DOUBLE_EQ(g[3].area, 2);
  EXPECT_EQ(g[0].merged_into, 0);
}

// The (file number, junction) pairs of each line.
std::vector<std::vector<std::array<std::int32_t, 2>>> junctions_of(const series_3d& series) {
  std::vector<std::vector<std::array<std::int32_t, 2>>> out;
  for (const auto& members : series.line_members()) {
    out.emplace_back();
    for (const std::size_t p : members) {
      out.back().push_back({series.line_points()[p].file_index, series.line_points()[p].junction});
    }
  }
  return out;
}

TEST(series_3d, junctions_chain_into_lines_that_end_for_a_reason) {
  series_3d series({.spacing = 2.0});
  const phase_symmetry cubic;
  // Section 1: four junctions; 1 and 2 match 2 and 1 of section 2; 3 is at the
  // edge, 4 a quadruple point's part, neither matched.
  section s1 = make_section(
      1, 5, {{{1, 2, 3}, 0}, {{2, 3, 4}, 0}, {{3, 4, 5}, flag_edge}, {{1, 3, 5}, flag_quadruple}});
  s1.junctions[0].next_id = 2;
  s1.junctions[0].shift_x = 1.5f;
  s1.junctions[1].next_id = 1;
  section_match m1 = links({{1}, {2}, {3}, {4}, {5}});
  m1.shift.x = 0.5f;
  series.add_section(s1, &m1, cubic);
  // Section 2: junction 1 (from 2) is not matched on; 2 (from 1) ends at the
  // last section; 3 starts a line there.
  section s2 = make_section(2, 5, {{{2, 3, 4}, 0}, {{1, 2, 3}, 0}, {{1, 4, 5}, 0}});
  section_match m2 = links({{1}, {2}, {3}, {4}, {5}});
  series.add_section(s2, &m2, cubic);
  section s3 = make_section(3, 5, {});
  series.add_section(s3, nullptr, cubic);

  const auto& lines = series.lines();
  ASSERT_EQ(lines.size(), 5u);
  const auto junctions = junctions_of(series);
  EXPECT_EQ(junctions[0], (std::vector<std::array<std::int32_t, 2>>{{1, 1}, {2, 2}}));
  EXPECT_EQ(lines[0].junctions, 2);
  // The junction's move less the maps' shift, and the spacing; none from the
  // line's last junction.
  const line_point& first = series.line_points()[series.line_members()[0][0]];
  EXPECT_FLOAT_EQ(first.step[0], 1.0f);
  EXPECT_FLOAT_EQ(first.step[2], 2.0f);
  const line_point& last = series.line_points()[series.line_members()[0][1]];
  EXPECT_EQ(last.step, (std::array<float, 3>{0, 0, 0}));
  EXPECT_EQ(lines[0].end, line_end::unmatched);
  EXPECT_EQ(junctions[1], (std::vector<std::array<std::int32_t, 2>>{{1, 2}, {2, 1}}));
  EXPECT_EQ(lines[1].end, line_end::unmatched);
  EXPECT_EQ(lines[2].end, line_end::edge);
  EXPECT_EQ(lines[3].end, line_end::quadruple);
  EXPECT_EQ(junctions[4], (std::vector<std::array<std::int32_t, 2>>{{2, 3}}));
  EXPECT_EQ(lines[4].end, line_end::unmatched);
  EXPECT_EQ(lines[0].grains3d, (std::array<std::int32_t, 3>{1, 2, 3}));
}

TEST(series_3d, the_last_section_ends_every_line_it_holds) {
  series_3d series({});
  const phase_symmetry cubic;
  section s1 = make_section(4, 3, {{{1, 2, 3}, 0}});
  series.add_section(s1, nullptr, cubic);
  ASSERT_EQ(series.lines().size(), 1u);
  EXPECT_EQ(series.lines()[0].end, line_end::last_section);
  EXPECT_EQ(series.grains()[0].first_index, 4);
}

}  // namespace
}  // namespace tjmap::junctions
