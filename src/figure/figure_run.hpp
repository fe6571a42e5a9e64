// The run of tjmap-figure: input.txt and its checks, then for each file number
// the map and segment files as tjmap reads them, and the figure files.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "angheader/angle_unit.hpp"
#include "angheader/not_indexed.hpp"
#include "figure/figure_drawing.hpp"
#include "figure/figure_options.hpp"
#include "figure/map_raster.hpp"
#include "figure/phase_colours.hpp"
#include "params/run_params.hpp"

namespace tjmap {

// The map of one file number as a figure shows it, and what it found.
struct figure_map {
  map_raster raster;
  phase_plan plan;
  not_indexed_counts counts;           // every point read, by cause (none: indexed)
  std::vector<std::int64_t> by_phase;  // indexed points of each slot of the plan
  // The phase indices of indexed points that name no phase of the header, the
  // first few in increasing order (and whether there were more).
  std::vector<std::int32_t> unknown_phases;
  bool more_unknown_phases = false;
  void note_unknown_phase(float index);
  bool iq_asked_without_column = false;
  bool parsed_on_threads = false;  // the points were parsed on several threads
  angle_unit_survey angles;        // what every point's angles say of in_radians
  std::string unit_warning;        // a doubtful in_radians (after "FILE: "), or empty
  // With options.boundaries: an image of raster's size holding each drawn
  // point's grain (its distinct orientation, numbered from 1 in reading order;
  // 0 elsewhere).
  map_raster grains;
};

// How a map is read. A map of at least min_points points in a regular file is
// parsed, classified and coloured on `threads` threads, in chunks of chunk_bytes
// cut at line starts (the data lines that hold a whole record: read_line_reals),
// and its points are placed in file order on the calling thread. At a line the
// chunks leave (a record over two lines, text where a number is due), a failed
// read, an early end of the file or a point the image cannot hold, the map is
// read again from its start in order, which then gives the message and the
// line. Either way the figure is the same.
struct figure_reading {
  int threads = 1;
  std::int64_t min_points = std::int64_t{250000};  // tests lower it to reach the threads
  std::size_t chunk_bytes = std::size_t{256} * 1024;
};

// The points tjmap reads (n_rows rows of n_cols_even points, the extra point of
// each odd HEX row dropped), each in its phase's colour (the page's for a map of
// one m-3m phase along z), or left out when its grain would be skipped on the
// page (phi1 = PHI = 0), when it is not indexed (unless all_points), or when its
// colour is no number. There is no grain limit. Throws io_error, also where
// the data contradict the settings: angles that are degrees in a radian run,
// a map none of whose points is indexed (without all_points).
figure_map read_figure_map(const std::string& ang_name, const run_params& params,
                           const figure_options& options, const figure_reading& reading = {});

// The segments of a segment file in drawing order: plain mode every row; matched
// mode rows 4-6 of every whole group of six, then rows 1-3. A missing file has
// none. Throws io_error.
std::vector<figure_segment> read_figure_segments(const std::string& txt_name,
                                                 const run_params& params);

// The figure style of the options, for a map file.
figure_style style_for(const figure_options& options, const std::string& ang_name);

// Writes the key alone (--key-only); the format is the file's suffix.
void write_key_only(const figure_options& options, std::FILE* console);

// The file of a figure named after `ang_name` (make_figure_name) in `suffix`'s
// format: beside it, or in --out's folder (made here). Throws io_error when it
// exists already and --force is not given.
std::string figure_target(const std::string& ang_name, std::string_view suffix,
                          const figure_options& options);

// The whole run; a line "wrote FILE" on `console` for every file written.
// Throws io_error on an input/output error or a failed check.
void run_figures(const figure_options& options, std::FILE* console);

}  // namespace tjmap
