// An orientation map of any format written as the .ang map tjmap's page reads:
// the phases with their symmetry codes and lattice constants, the grid, and one
// line per point: phi1 PHI phi2 (radians, each float written so that it reads
// back the same), x, y, IQ, CI (where the map has one) and the phase index
// (-1 for a point not indexed).
#pragma once

#include <string>
#include <vector>

#include "angheader/ang_header.hpp"
#include "mapformat/map_reader.hpp"

namespace tjmap::mapformat {

// The header lines of the .ang, each without its line end.
std::vector<std::string> ang_header_lines(const map_header& header, const std::string& source);

// The header of that .ang as the .ang reader takes it (the phases, the grid,
// the columns).
ang_header as_ang_header(const map_header& header, const std::string& source);

// Writes the rest of the map `in` as .ang file `out_path`: first to a file
// beside it, renamed onto it only once complete, so that nothing partial is
// left on an error. Throws io_error (naming the map, or the file written).
void write_ang_map(map_reader& in, const std::string& source, const std::string& out_path);

}  // namespace tjmap::mapformat
