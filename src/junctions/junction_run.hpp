// The run of tjmap-junctions: input.txt read as tjmap reads it, every file
// number's raw map reconstructed (several side by side, or a large one on
// several threads), and its files written into the output folder in file
// number order, each through a temporary name.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "junctions/junction_options.hpp"
#include "junctions/section.hpp"
#include "junctions/section_match.hpp"
#include "junctions/section_reader.hpp"
#include "params/run_params.hpp"
#include "textout/page_output.hpp"

namespace tjmap::junctions {

// A section's segment file and junction table, written to their temporary names.
struct section_tables {
  std::unique_ptr<page_output> segments, junctions;
  std::unique_ptr<page_output> planes;  // matched mode with a spacing: planes_NNN.csv
  std::int64_t drawn = 0;               // junctions the segment file holds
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
  // Matched mode: the previous section matched with this one while this one was
  // made, and the previous section's junctions with their matches.
  std::optional<section_match> match_with_previous;
  std::vector<junction_record> previous_junctions;
  // Written by the section's maker, off the thread that commits: in plain mode
  // this section's tables, in a matched series the previous section's (they
  // need the match).
  std::optional<section_tables> tables, previous_tables;
};

// Reads and reconstructs one file number's map.
void reconstruct_section(const std::string& ang_name, std::int32_t file_index,
                         const run_params& params, const junction_options& options, int threads,
                         section_result& out);

// The most distinct orientations tjmap numbers in one map (TJMAP_MAX_GRAINS).
std::int64_t max_grains_for_page();

// The most rows tjmap reads from one segment file (TJMAP_MAX_SEGMENTS).
std::int64_t max_segments_for_page();

// Runs over the file numbers of input.txt in the working directory; writes its
// console lines to `console`. Throws io_error on a failure (files of earlier
// file numbers stay complete; none of the failing one is left).
void run_junctions(const junction_options& options, std::FILE* console);

}  // namespace tjmap::junctions
