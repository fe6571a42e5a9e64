// Reading one raw map of a run into the points of a section: every point of the
// file kept (on HEX the longer odd rows too), its orientation as a quaternion,
// and why it is not indexed, if it is not.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "angheader/ang_header.hpp"
#include "angheader/angle_unit.hpp"
#include "angheader/not_indexed.hpp"
#include "junctions/crystal_symmetry.hpp"
#include "junctions/junction_options.hpp"
#include "junctions/section.hpp"
#include "params/run_params.hpp"

namespace tjmap::junctions {

// What the reconstruction needs of the raw map beside the section's own records.
struct section_points {
  std::vector<orient::quaternion> orientations;  // per point, in its class's frame
                                                 // (identity when not indexed)
  std::vector<std::int32_t> phases;  // per point, the map's phase index; empty: no phase column
  std::vector<float> iq;             // per point, as written; empty: no IQ column
  std::vector<float> ci;             // per point, as written; empty: no CI column
  phase_symmetry symmetry;           // the Laue class of each phase
  std::vector<std::string> header;   // the header lines of the file, as written
  ang_header map_header;             // the same, read
  angle_unit_survey angles;          // what the angles say of in_radians
  float x0 = 0;                      // the first point's place: the grid's origin
  float y0 = 0;
};

// The raw map's columns beside the angles and the place that the grain map
// keeps, per point in grid order; each empty where the map has no such column.
struct point_columns {
  std::vector<std::int32_t> phases;
  std::vector<float> iq, ci;
  ang_header header;  // the map's header: its phases and columns
};

// The grid of the run's maps, every point of the file kept; throws io_error
// naming input.txt when the run cannot be reconstructed (no rows, no columns,
// steps that are not positive).
section_grid section_grid_of(const run_params& params);

// Reads the map `ang_name` into `out` (grid, x, y, point_causes) and `points`:
// its header for the columns and phases, each point through the one rule for
// points not indexed, each at the cell its x and y give in any order of the
// lines. Throws io_error as tjmap's reader does for a map that ends early or
// holds text where a number belongs, for a phase index that names no phase of
// the header, and for a point off the grid or on the cell of another.
// A large map in a regular file is parsed on `threads` threads when its lines
// are plain; the result is the same.
void read_section(const std::string& ang_name, const run_params& params,
                  const junction_options& options, int threads, section& out,
                  section_points& points);

// What the map's header gives a section, whatever its format: the phases'
// symmetry and names, the header kept for the grain map, and the one rule for
// points not indexed (angles in radians or degrees as `radians` says).
not_indexed_rule take_header(const ang_header& header, bool radians,
                             const junction_options& options, section& out, section_points& points);

}  // namespace tjmap::junctions
