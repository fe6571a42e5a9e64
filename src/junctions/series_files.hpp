// The tables of a matched series as a whole, and the planes of each section:
// planes_NNN.csv, grains3d.csv, lines.csv, gbpd.csv and energies.csv. Every
// table has a header row; a value that does not apply is left blank.
#pragma once

#include <string>
#include <vector>

#include "junctions/series_3d.hpp"
#include "textout/page_output.hpp"

namespace tjmap::junctions {

void write_plane_table(page_output& out, const std::vector<plane_record>& planes);
void write_grain3d_table(page_output& out, const series_3d& series);
void write_line_table(page_output& out, const series_3d& series);
void write_plane_distribution(page_output& out, const series_3d& series);
void write_energy_table(page_output& out, const series_3d& series);

}  // namespace tjmap::junctions
