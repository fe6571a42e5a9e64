// The settings of a run held against what one section's data show: angles that
// contradict in_radians and a map none of whose points is indexed stop the run
// (its files would be blank or wrong); a doubtful unit is a warning.
#pragma once

#include <string>
#include <vector>

#include "junctions/junction_options.hpp"
#include "junctions/section.hpp"
#include "junctions/section_reader.hpp"
#include "params/run_params.hpp"

namespace tjmap::junctions {

// Throws io_error naming the map and what to set; returns the warnings (each
// after "FILE: ").
std::vector<std::string> check_data_settings(const section& s, const section_points& points,
                                             const run_params& params,
                                             const junction_options& options);

}  // namespace tjmap::junctions
