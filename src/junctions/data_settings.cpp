/*
 * Checks a section's angles against the chosen unit first, then whether its points were indexed at
 * all. The first error found is thrown under the map's name, and only data that pass both checks
 * can yield the warning about a doubtful unit.
 */
#include "junctions/data_settings.hpp"

#include "angheader/angle_unit.hpp"
#include "textin/io_error.hpp"

namespace tjmap::junctions {

std::vector<std::string> check_data_settings(const section& s, const section_points& points,
                                             const run_params& params,
                                             const junction_options& options) {
  const bool radians = params.in_radians != 0;
  std::string error = radians_contradiction(points.angles, radians);
  if (error.empty()) {
    not_indexed_counts counts;
    for (const point_cause c : s.point_causes) {
      // The cast goes through the numeric value, so the two enumerations must keep the same causes
      // at the same values.
      counts.add(static_cast<not_indexed_cause>(static_cast<int>(c)));
    }
    indexing_settings settings;
    settings.radians = radians;
    settings.min_ci = static_cast<float>(options.min_ci);
    if (options.min_iq) settings.min_iq = static_cast<float>(*options.min_iq);
    error = all_not_indexed(counts, static_cast<std::int64_t>(s.point_causes.size()), points.angles,
                            settings);
  }
  if (!error.empty()) throw io_error(s.map_name, 0, error);
  std::vector<std::string> warnings;
  std::string doubt = degrees_doubt(points.angles, radians);
  if (!doubt.empty()) warnings.push_back(std::move(doubt));
  return warnings;
}

}  // namespace tjmap::junctions
