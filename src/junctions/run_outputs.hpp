// What a run of tjmap-junctions writes besides each section's files: the names
// of a file number's outputs, the output folder's input.txt and the summary
// table, and the renaming of a set of files into place as one.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "params/run_params.hpp"
#include "textout/page_output.hpp"

namespace tjmap::junctions {

// The three digits of a file number, as data names have them.
std::string number_text(std::int32_t file_index);

std::string in_folder(const std::string& dir, const std::string& name);

// The files of one file number, by kind (points empty without --point-grains).
struct output_names {
  std::string map, segments, junctions, grains, points, planes;
};
output_names outputs_of(const std::string& dir, std::int32_t file_index, bool point_grains);

// input.txt of the output folder: the run's values, both stems "grains".
std::string output_input_txt(const run_params& p);

struct summary_row {
  std::int32_t file_index = 0;
  std::string map;
  std::int64_t points = 0;
  std::int64_t not_indexed[5] = {0, 0, 0, 0, 0};
  std::int64_t filled = 0;
  std::int64_t grains = 0;
  std::int64_t junctions = 0;
  std::int64_t drawn = 0;
  std::int64_t matched = 0;
  bool has_next = false;  // matched mode: the next section's shift below
  float next_shift_x = 0, next_shift_y = 0;
  std::int64_t page_grains = 0;
  std::int64_t segment_rows = 0;  // rows of the segment file
};

std::string summary_text(const std::vector<summary_row>& rows, bool matched);

// The most distinct orientations tjmap numbers in one map (TJMAP_MAX_GRAINS).
std::int64_t max_grains_for_page();

// The most rows tjmap reads from one segment file (TJMAP_MAX_SEGMENTS).
std::int64_t max_segments_for_page();

// Renames the complete files into place as one set, under `lock` (which holds
// back the signals that end the run): all of them, or, when one cannot be
// renamed, none (those renamed before it are removed again). Each file's bytes
// are written out first, so that the renaming needs no room. Throws io_error.
void commit_set(const std::vector<page_output*>& files, std::mutex& lock);

// A temporary output in the output folder, as tjmap-junctions names its files
// in reports ("cannot create the file").
std::unique_ptr<page_output> new_output(const std::string& name, std::size_t buffer);

}  // namespace tjmap::junctions
