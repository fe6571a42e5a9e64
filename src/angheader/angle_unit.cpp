/*
 * Turns counts gathered over a map's points into messages for the user, each telling what looks
 * wrong and which setting to change. The first two functions weigh the surveyed angles against the
 * in_radians setting, one for radian runs and one for degree runs, so at most one of them speaks
 * for a given map. The third explains a map without a single indexed point by its most frequent
 * cause. An empty string means there is nothing to report.
 */
#include "angheader/angle_unit.hpp"

#include <charconv>

namespace tjmap {

namespace {

// Writes the shortest digits that read back as the same float, so 0.1f appears as "0.1".
std::string short_float(float v) {
  char buffer[32];
  const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, v);
  return ec == std::errc() ? std::string(buffer, end) : std::string("?");
}

}  // namespace

std::string radians_contradiction(const angle_unit_survey& survey, bool radians) {
  // More than half of the oriented points must lie beyond the limit: of 10, 5 give no report (2 *
  // 5 <= 10) and 6 do.
  if (!radians || survey.oriented == 0 || 2 * survey.beyond_radians <= survey.oriented) return {};
  return std::to_string(survey.beyond_radians) + " of its " + std::to_string(survey.oriented) +
         " oriented points have angles beyond 2 pi + 0.01 (up to " + short_float(survey.largest) +
         "), which in a radian map mark points not indexed: the angles are degrees; set "
         "in_radians (line 16 of input.txt) to 0";
}

std::string degrees_doubt(const angle_unit_survey& survey, bool radians) {
  // A single angle above the limit is enough to show degrees and silence the warning; without
  // oriented points there is no evidence either way.
  if (radians || survey.oriented == 0 || survey.largest > radian_angle_limit) return {};
  return "in_radians is 0, but no angle is above 2 pi (the largest is " +
         short_float(survey.largest) +
         "): they look like radians, read here as degrees; set in_radians (line 16 of "
         "input.txt) to 1 if they are";
}

std::string all_not_indexed(const not_indexed_counts& counts, std::int64_t points,
                            const angle_unit_survey& angles, const indexing_settings& settings) {
  if (points == 0 || counts.not_indexed() < points) return {};
  not_indexed_cause most = not_indexed_cause::angle_marker;
  std::string by;
  for (int c = 1; c < not_indexed_cause_count; ++c) {
    const auto cause = static_cast<not_indexed_cause>(c);
    if (counts.of(cause) == 0) continue;
    // The strict comparison keeps the earlier cause on a tie, and the angle marker, being the
    // starting choice, wins any tie it is part of.
    if (counts.of(cause) > counts.of(most)) most = cause;
    by += (by.empty() ? "" : ", ") + std::to_string(counts.of(cause)) + " by " +
          not_indexed_cause_text(cause);
  }
  std::string what = "none of its " + std::to_string(points) + " points is indexed (" + by + "): ";
  switch (most) {
    case not_indexed_cause::angle_marker:
      // No point has an angle other than 0 and 4 pi, so changing the unit could not help; the
      // other two branches point to in_radians instead.
      if (angles.oriented == 0) {
        what +=
            "their angles are the marker of points not indexed (4 pi): the map holds no "
            "orientation";
      } else if (settings.radians) {
        what +=
            "angles beyond 2 pi + 0.01 mark a point not indexed in a radian map; set "
            "in_radians (line 16 of input.txt) to 0 if the angles are degrees";
      } else {
        what +=
            "angles beyond 360.5 mark a point not indexed in a degree map (in_radians 0 on "
            "line 16 of input.txt)";
      }
      break;
    case not_indexed_cause::low_ci:
      // A program without an option for this limit passes nullptr, and the advice to lower it is
      // then left out.
      what += "their CI lies below " + short_float(settings.min_ci) +
              (settings.min_ci_option != nullptr ? std::string(": lower ") + settings.min_ci_option
                                                 : std::string());
      break;
    case not_indexed_cause::low_iq:
      what += "their IQ lies below " + short_float(settings.min_iq.value_or(0)) +
              ": lower --min-iq, or leave it out";
      break;
    case not_indexed_cause::negative_phase:
      what +=
          "their phase index is below 0: the header's COLUMN_HEADERS may name the wrong "
          "phase column";
      break;
    case not_indexed_cause::none:
      break;
  }
  return what;
}

}  // namespace tjmap
