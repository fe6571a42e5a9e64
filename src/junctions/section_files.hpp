// The files of one section: the grain-averaged map, the segment file, the two
// tables and the points' grains. Each writer formats into a page_output (a
// temporary file that replaces its target only when committed).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "junctions/junction_options.hpp"
#include "junctions/section.hpp"
#include "junctions/section_match.hpp"
#include "junctions/section_reader.hpp"
#include "params/run_params.hpp"
#include "textout/page_output.hpp"

namespace tjmap::junctions {

// One row of a segment file: columns 1 to 10.
struct segment_row {
  std::int32_t grain_a = 0;  // the two grains the arm's boundary separates
  std::int32_t grain_b = 0;
  std::int32_t grain_c = 0;  // the junction's third grain
  float disorientation = 0;  // degrees
  float length = 0;
  std::int32_t file_index = 0;
  float x1 = 0, y1 = 0, x2 = 0, y2 = 0;  // junction first
};

// Whether the junction's arms go into the segment file: not at the map's edge,
// not beside a point not indexed, and with a sound fit.
inline bool drawn_junction(const junction_record& j) {
  return (j.flags & (flag_edge | flag_not_indexed | unsound_fit)) == 0;
}

// Plain mode: three rows per drawn junction, arm 1 to 3.
std::vector<segment_row> plain_segment_rows(const section& s);

// Matched mode: six rows per drawn junction of `top` matched in `bottom` (the
// next section) with its match drawn too: rows 1-3 the top junction's arms 1 to
// 3, rows 4-6 the bottom arms along the same boundaries, row k and k + 3 naming
// the same grain pair first (each in its own section's numbers). The bottom
// rows stand in the top section's frame: the bottom's places less the shift.
std::vector<segment_row> matched_segment_rows(const section& top, const section& bottom,
                                              const section_match& match);

// The "#" lines that name the segment file's columns; in matched mode with the
// shift of the next section (none for the last file number).
std::string segment_header(bool matched, const section_shift* next_shift = nullptr);

void write_segment_file(page_output& out, bool matched, const std::vector<segment_row>& rows,
                        const section_shift* next_shift = nullptr);

// The map with every point at its grain's mean orientation (in the map's own
// unit), points not indexed as 0 0 0; the raw header lines kept (the phase
// blocks with them), then lines naming the settings. Where the raw map has IQ,
// CI or phase columns they follow x and y in that order, named by the header's
// COLUMN_COUNT and COLUMN_HEADERS lines (the raw map's own replaced): a point's
// IQ and CI as read, the phase of its grain. A point in no grain has CI -1, and
// phase -1 where the map has no CI column or its phase index was negative, so
// that every program's rule finds it not indexed. The points are formatted on
// `threads` threads.
void write_grain_map(page_output& out, const section& s, const std::vector<std::string>& header,
                     const point_columns& columns, const run_params& params,
                     const junction_options& options, int threads);

// Distinct orientations tjmap numbers when it reads write_grain_map's output:
// one per grain, and one for the points not indexed.
std::int64_t page_grain_count(const section& s);

// junctions_NNN.csv: one row per junction; next_id and the shift blank for a
// junction without a match.
// With `lines` (given --spacing, one per junction, or empty for the last file
// number) also the junction line and the true dihedral angles: line_x, line_y,
// line_z, true_dihedral_1 to 3 and each arm's boundary plane normal, plane_K_x to
// plane_K_z (from grain K into grain K + 1), empty where the junction has no match.
std::string junction_csv_header(bool with_lines = false);
void write_junction_table(page_output& out, const section& s,
                          const std::vector<junction_line>* lines = nullptr);

// grains_NNN.csv: edge for a grain on the map's border, touches_not_indexed
// for one beside a point not indexed.
void write_grain_table(page_output& out, const section& s);

// points_NNN.txt: one grain number per point in grid order, 0 for not indexed.
void write_point_grains(page_output& out, const section& s);

// The "|"-joined flag words of a junction: edge, not_indexed, quadruple, filled.
std::string flag_words(std::uint32_t flags);

}  // namespace tjmap::junctions
