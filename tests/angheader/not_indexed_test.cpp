/*
 * Checks how a map point is judged not indexed and for which cause. The first tests give
 * hand-built rules and points to classify and build rules from hand-set headers. The last two
 * follow the full path: the header is read first, since it supplies the number of lines to skip
 * and the columns to read, then each record is turned into a point_quality and classified. Those
 * two use both a real map and a made-up one.
 */
#include "angheader/not_indexed.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "mapin/map_points.hpp"
#include "support/temp_dir.hpp"

namespace tjmap {
namespace {

// 4 pi is two full turns, beyond the one turn a radian angle may reach; 720 plays the same part in
// degree maps.
constexpr float four_pi = 12.56637f;

// Declares all three columns present but leaves the limits at their defaults: CI is tested against
// the default minimum, and IQ is not tested until min_iq is set.
not_indexed_rule full_rule(bool radians) {
  not_indexed_rule rule;
  rule.radians = radians;
  rule.has_ci = rule.has_phase = rule.has_iq = true;
  return rule;
}

TEST(NotIndexed, ClassifiesEachCause) {
  struct rule_case {
    const char* what;
    not_indexed_rule rule;
    point_quality point;
    not_indexed_cause cause;
  };
  not_indexed_rule degrees = full_rule(false);
  not_indexed_rule no_columns;  // five columns: angles alone
  not_indexed_rule strict = full_rule(true);
  strict.min_ci = 0.1f;
  strict.min_iq = 50.0f;
  // Copied after `strict` has its limits, so the missing IQ column is the sole difference between
  // the two rules.
  not_indexed_rule iq_asked_no_column = strict;
  iq_asked_no_column.has_iq = false;
  using c = not_indexed_cause;
  // Each point lists its angles, then IQ, CI and phase. The radian cases bracket a limit just
  // above one turn: 6.2930 is 0.0098 over 2 pi and passes, 6.2943 is 0.0111 over and does not. In
  // degrees the limit lies between 360.5 and 360.6. Where several causes apply, an angle marker
  // comes before a negative phase, and that before a low CI. Limits are inclusive: IQ 50 meets 50.
  const std::vector<rule_case> cases = {
      {"an indexed point", full_rule(true), {{1, 2, 3}, 80, 0.5f, 1}, c::none},
      {"the 4 pi marker",
       full_rule(true),
       {{four_pi, four_pi, four_pi}, 0, -1, 0},
       c::angle_marker},
      {"0, 4 pi, 4 pi", full_rule(true), {{0, four_pi, four_pi}, 0, 0.5f, 1}, c::angle_marker},
      {"4, 4, 4 in radians", full_rule(true), {{4, 4, 4}, 0, 0.5f, 1}, c::none},
      {"2 pi + 0.0099", full_rule(true), {{6.2930f, 0, 0}, 0, 0.5f, 1}, c::none},
      {"2 pi + 0.011", full_rule(true), {{0, 0, 6.2943f}, 0, 0.5f, 1}, c::angle_marker},
      {"a negative marker", full_rule(true), {{0, -four_pi, 0}, 0, 0.5f, 1}, c::angle_marker},
      {"a NaN angle gives no orientation",
       full_rule(true),
       {{NAN, 0, 0}, 0, 0.5f, 1},
       c::angle_marker},
      {"a NaN angle in a degree map", degrees, {{0, 0, -NAN}, 0, 0.5f, 1}, c::angle_marker},
      {"an infinite angle", full_rule(true), {{0, INFINITY, 0}, 0, 0.5f, 1}, c::angle_marker},
      {"the 4 pi marker with phase -1",
       full_rule(true),
       {{four_pi, four_pi, four_pi}, 0, 0.5f, -1},
       c::angle_marker},
      {"4 pi in a degree map", degrees, {{four_pi, four_pi, four_pi}, 0, 0.5f, 1}, c::none},
      {"360.5 degrees", degrees, {{360.5f, 0, 0}, 0, 0.5f, 1}, c::none},
      {"360.6 degrees", degrees, {{0, 360.6f, 0}, 0, 0.5f, 1}, c::angle_marker},
      {"720 degrees", degrees, {{720, 720, 720}, 0, 0.5f, 1}, c::angle_marker},
      {"CI -1", full_rule(true), {{1, 1, 1}, 80, -1, 1}, c::low_ci},
      {"CI 0 meets the default", full_rule(true), {{1, 1, 1}, 80, 0, 1}, c::none},
      {"CI 0.05 below 0.1", strict, {{1, 1, 1}, 80, 0.05f, 1}, c::low_ci},
      {"IQ 49 below 50", strict, {{1, 1, 1}, 49, 0.5f, 1}, c::low_iq},
      {"IQ 50 meets 50", strict, {{1, 1, 1}, 50, 0.5f, 1}, c::none},
      {"IQ asked of a map without IQ", iq_asked_no_column, {{1, 1, 1}, 0, 0.5f, 1}, c::none},
      {"no IQ test unless asked", full_rule(true), {{1, 1, 1}, -5, 0.5f, 1}, c::none},
      {"phase -1", full_rule(true), {{1, 1, 1}, 80, 0.5f, -1}, c::negative_phase},
      {"phase -1 before CI -2", full_rule(true), {{1, 1, 1}, 0, -2, -1}, c::negative_phase},
      {"marker before phase and CI",
       full_rule(true),
       {{four_pi, 0, 0}, 0, -2, -1},
       c::angle_marker},
      {"no CI or phase column", no_columns, {{1, 1, 1}, 0, -1, -1}, c::none},
      {"no column, a marker", no_columns, {{0, four_pi, four_pi}, 0, 0, 0}, c::angle_marker},
  };
  for (const rule_case& t : cases) {
    SCOPED_TRACE(t.what);
    // The streamed text names the cause that was found, which gtest cannot do from the enumerator
    // alone.
    EXPECT_EQ(t.rule.classify(t.point), t.cause)
        << not_indexed_cause_text(t.rule.classify(t.point));
  }
}

// A column number of zero or more means the column is there, and -1 that it is absent. A default
// ang_header has none of the three, so a rule made from it judges by the angles alone.
TEST(NotIndexed, TakesTheColumnsFromTheHeader) {
  ang_header h;
  h.ci_column = 6;
  h.phase_column = -1;
  h.iq_column = 5;
  const not_indexed_rule rule = make_not_indexed_rule(h, false, 0.2f, 30.0f);
  EXPECT_FALSE(rule.radians);
  EXPECT_TRUE(rule.has_ci);
  EXPECT_FALSE(rule.has_phase);
  EXPECT_TRUE(rule.has_iq);
  EXPECT_EQ(rule.min_ci, 0.2f);
  EXPECT_EQ(rule.min_iq, 30.0f);
  const not_indexed_rule plain = make_not_indexed_rule(ang_header{}, true);
  EXPECT_FALSE(plain.has_ci || plain.has_phase || plain.has_iq);
  EXPECT_EQ(plain.min_ci, default_min_ci);
  EXPECT_FALSE(plain.min_iq.has_value());
}

// The members are filled by position, and swapped IQ and CI values could still compile, so the
// order must follow point_quality: angles, IQ, CI, phase. The angles come from `written`, not from
// `point.angles`.
point_quality quality_of(const map_record& r) {
  return {{r.written.phi1, r.written.PHI, r.written.phi2}, r.iq, r.ci, r.phase};
}

// The rows of EbsdLib's Out_Of_Order.ang in the fixture, read with the wider
// record: its markers are 0, 4 pi, 4 pi with CI -1.
TEST(NotIndexed, CountsTheMarkersOfARealMap) {
  const std::string name = std::string(TJMAP_REAL_ANG_DIR) + "/Out_Of_Order_head.ang";
  const ang_header h = read_ang_header(name);
  map_grid grid{};
  grid.grid = grid_kind::sqr;
  // Set by hand because the fixture holds just the first 4 rows, while its header declares 201.
  // The loop below must read the same 4 * 189 = 756 points.
  grid.n_rows = 4;
  grid.n_cols = 189;
  grid.unit = angle_unit::radians;
  map_point_reader in(name, line_reader::open_mode::existing, grid);
  // Must come before the first read, or header lines would be taken for points.
  in.skip_header(h.header_lines);
  in.set_extra_columns({h.iq_column, h.ci_column, h.phase_column});
  const not_indexed_rule rule = make_not_indexed_rule(h, true);
  not_indexed_counts counts;
  not_indexed_counts angles_only;
  // An empty header gives a rule without CI, phase or IQ, so this second count rests on the angles
  // alone.
  const not_indexed_rule markers_only = make_not_indexed_rule(ang_header{}, true);
  map_record r{};
  for (int i = 0; i < 4 * 189; ++i) {
    in.read(r);
    counts.add(rule.classify(quality_of(r)));
    angles_only.add(markers_only.classify(quality_of(r)));
  }
  EXPECT_EQ(counts.of(not_indexed_cause::angle_marker), 458);
  // Equal to the marker count, so CI and phase reject no further point; 458 and the 298 indexed
  // points make up all 756.
  EXPECT_EQ(counts.not_indexed(), 458);
  EXPECT_EQ(counts.of(not_indexed_cause::none), 298);
  EXPECT_EQ(angles_only.of(not_indexed_cause::angle_marker), 458);
}

// A map of the kind some systems write: phase -1 and CI -2 on points whose
// angles are 4 4 4 (radians within a turn); and degree maps with 720 markers.
TEST(NotIndexed, CountsPhaseAndCiMarkersOfAMadeUpMap) {
  testing::temp_dir dir;
  dir.write("m.ang",
            "# Phase 1\n# Symmetry 43\n# Phase 2\n# Symmetry 62\n"
            "# COLUMN_COUNT: 8\n"
            "# COLUMN_HEADERS: phi1, PHI, phi2, x, y, IQ, CI, Phase index\n"
            "4 4 4 0 0 0 -2 -1\n"
            "1 1 1 1 0 90 0.8 1\n"
            "1 1 1 2 0 90 -1 2\n"
            "1 1 1 3 0 10 0.8 2\n"
            "0 12.56637 12.56637 4 0 0 -1 0\n");
  const ang_header h = read_ang_header((dir / "m.ang").string());
  map_grid grid{};
  grid.grid = grid_kind::sqr;
  grid.n_rows = 1;
  grid.n_cols = 5;
  grid.unit = angle_unit::radians;
  map_point_reader in((dir / "m.ang").string(), line_reader::open_mode::existing, grid);
  in.skip_header(h.header_lines);
  in.set_extra_columns({h.iq_column, h.ci_column, h.phase_column});
  // The CI minimum is 0 and the IQ minimum 20, so the third row fails with CI -1 and the fourth
  // with IQ 10.
  const not_indexed_rule rule = make_not_indexed_rule(h, true, 0.0f, 20.0f);
  using c = not_indexed_cause;
  // One cause for each data line, in file order. The first row's angles of 4 stay below 2 pi, so
  // its phase -1 decides, ahead of its CI of -2. The last row has CI -1 too, but its 4 pi angles
  // are judged first.
  const c expected[] = {c::negative_phase, c::none, c::low_ci, c::low_iq, c::angle_marker};
  map_record r{};
  for (const c cause : expected) {
    in.read(r);
    // The x coordinate runs from 0 to 4, so printing it tells which row failed.
    EXPECT_EQ(rule.classify(quality_of(r)), cause) << r.point.x;
  }
  // The record still holds the last row here: its marker angle arrives as written, not reduced to
  // a single turn.
  EXPECT_FLOAT_EQ(r.point.angles.PHI, 12.56637f);
}

}  // namespace
}  // namespace tjmap
