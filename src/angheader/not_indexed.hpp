// The one rule for points that were not indexed, shared by tjmap-check,
// tjmap-figure and tjmap-junctions (tjmap's page draws every point as read).
// A point is not indexed when
//   - an angle lies beyond a full turn: by more than 0.01 beyond 2 pi in a
//     radian map, beyond 360.5 in a degree map (the markers acquisition
//     systems write: 4 pi, 4 pi, 4 pi, or 0, 4 pi, 4 pi), or is not a number
//     (NaN), which gives no orientation either;
//   - its phase index is below 0, where the map has a phase column;
//   - its confidence index is below min_ci, where the map has a CI column;
//   - its image quality is below min_iq, when one is asked for.
// A point that meets several is counted under the first of that order.
#pragma once

#include <cmath>
#include <cstdint>
#include <optional>

#include "angheader/ang_header.hpp"

namespace tjmap {

enum class not_indexed_cause {
  none,  // indexed
  angle_marker,
  low_ci,
  low_iq,
  negative_phase,
};
inline constexpr int not_indexed_cause_count = 5;

// "angle marker", "CI below the minimum", ... for reports.
const char* not_indexed_cause_text(not_indexed_cause cause);

// Angles beyond these mark a point as not indexed.
inline constexpr float radian_angle_limit = 6.2931853f;  // 2 pi + 0.01
inline constexpr float degree_angle_limit = 360.5f;
// The confidence index below which a point is not indexed, by default: systems
// write -1 (or -2) for points they could not index.
inline constexpr float default_min_ci = 0.0f;

// The values of one point the rule looks at, as the file writes them (angles
// in the map's own unit). A column the map does not have is ignored.
struct point_quality {
  float angles[3] = {0, 0, 0};
  float iq = 0;
  float ci = 0;
  float phase = 0;
};

struct not_indexed_rule {
  bool radians = true;  // the map's angles are radians (else degrees)
  bool has_ci = false;
  bool has_phase = false;
  float min_ci = default_min_ci;
  std::optional<float> min_iq;  // with has_iq; no IQ test without it
  bool has_iq = false;

  // Why the point is not indexed, or none.
  not_indexed_cause classify(const point_quality& point) const {
    const float limit = radians ? radian_angle_limit : degree_angle_limit;
    for (const float angle : point.angles) {
      if (!(std::fabs(angle) <= limit)) return not_indexed_cause::angle_marker;
    }
    if (has_phase && point.phase < 0) return not_indexed_cause::negative_phase;
    if (has_ci && point.ci < min_ci) return not_indexed_cause::low_ci;
    if (has_iq && min_iq && point.iq < *min_iq) return not_indexed_cause::low_iq;
    return not_indexed_cause::none;
  }
};

// The rule for a map with `header`'s columns and angles in radians or degrees.
not_indexed_rule make_not_indexed_rule(const ang_header& header, bool radians,
                                       float min_ci = default_min_ci,
                                       std::optional<float> min_iq = std::nullopt);

// Points counted by cause.
struct not_indexed_counts {
  std::int64_t by_cause[not_indexed_cause_count] = {0, 0, 0, 0, 0};
  void add(not_indexed_cause cause) { ++by_cause[static_cast<int>(cause)]; }
  std::int64_t of(not_indexed_cause cause) const { return by_cause[static_cast<int>(cause)]; }
  std::int64_t not_indexed() const;  // every cause but none
};

}  // namespace tjmap
