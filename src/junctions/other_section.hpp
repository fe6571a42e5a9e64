// Reading a raw map of another format (channel text, HDF5) into the points of a
// section, through the map readers: the same records the .ang reading gives.
#pragma once

#include <string>

#include "junctions/junction_options.hpp"
#include "junctions/section.hpp"
#include "junctions/section_reader.hpp"

namespace tjmap::junctions {

// Reads the map `name` (a square grid, its points row by row) into `out` and
// `points` as read_section does an .ang: the header of the .ang it converts to,
// the phases and their Laue classes, each point through the one rule for points
// not indexed (angles in radians, phase 0 of the file as not indexed), the
// orientations made on `threads` threads. Throws
// io_error naming the map for a grid other than input.txt's, for a point off
// its cell, and for what the reader finds wrong.
void read_other_section(const std::string& name, const junction_options& options, int threads,
                        section& out, section_points& points);

}  // namespace tjmap::junctions
