// The run of tjmap-junctions: input.txt read as tjmap reads it, every file
// number's raw map reconstructed (several side by side, or a large one on
// several threads), and its files written into the output folder in file
// number order, each file number's set renamed into place as one.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "junctions/boundaries.hpp"
#include "junctions/grain_statistics.hpp"
#include "junctions/junction_options.hpp"
#include "junctions/section.hpp"
#include "junctions/section_match.hpp"
#include "junctions/section_reader.hpp"
#include "junctions/series_3d.hpp"
#include "params/run_params.hpp"
#include "textout/page_output.hpp"

namespace tjmap::junctions {

// A section's segment file and junction table, written to their temporary names.
struct section_tables {
  std::unique_ptr<page_output> segments, junctions;
  std::unique_ptr<page_output> planes;   // matched mode with a spacing: planes_NNN.csv
  std::vector<plane_record> plane_rows;  // its rows, for the series as a whole
  std::int64_t drawn = 0;                // junctions the segment file holds
};

// One reconstructed file number, as the run hands it on.
struct section_result {
  section s;
  std::vector<std::string> header;  // the raw map's header lines
  phase_symmetry symmetry;          // the Laue class of each phase
  point_columns columns;            // the raw map's phase, IQ and CI of each point
  std::int64_t not_indexed[5] = {0, 0, 0, 0, 0};
  std::int64_t filled = 0;            // points not indexed that --fill put in a grain
  std::vector<std::string> warnings;  // what the data make doubtful, after "MAP: "
  // The files that need no other section, written to their temporary names
  // while the section is made; committed in file number order.
  std::unique_ptr<page_output> map_file, grain_file, point_file;
  // boundaries_NNN.csv, and the section's boundaries by kind for the summaries.
  std::unique_ptr<page_output> boundary_file, kam_file;
  boundary_tally boundaries;
  std::vector<boundary_record> boundary_list;
  std::vector<grain_statistic> grain_statistics;
  std::vector<float> point_kam;  // with --kam
  // Matched mode: the previous section matched with this one while this one was
  // made, and the previous section's junctions with their matches.
  std::optional<section_match> match_with_previous;
  std::vector<junction_record> previous_junctions;
  // Written by the section's maker, off the thread that commits: in plain mode
  // this section's tables, in a matched series the previous section's (they
  // need the match).
  std::optional<section_tables> tables, previous_tables;
};

// Reads and reconstructs one file number's map: its points, grains and junctions.
void reconstruct_section(const std::string& ang_name, std::int32_t file_index,
                         const run_params& params, const junction_options& options, int threads,
                         section_result& out);

// Runs over the file numbers of input.txt in the working directory; writes its
// console lines to `console`. Throws io_error on a failure: the files of every
// file number before it stay complete (in matched mode the one just before is
// written as the last, with nothing to match it with), the folder's input.txt
// and summary name those, and no file of the failing number is left. The
// outcome is that of a run on one thread.
void run_junctions(const junction_options& options, std::FILE* console);

}  // namespace tjmap::junctions
