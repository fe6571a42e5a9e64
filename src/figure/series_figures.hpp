// Figures of a matched series as a whole, from the tables tjmap-junctions
// writes with --spacing in its output folder: the distribution of boundary
// planes in the crystal frame (gbpd.csv, one stereographic projection per
// phase, fig_gbpd_PHASE) and the relative boundary energies against the
// misorientation angle (energies.csv, fig_energies).
#pragma once

#include <cstdio>

#include "figure/figure_options.hpp"

namespace tjmap {

// Writes the figures options.gbpd and options.energies ask for, in every
// format of options.formats, from the tables in the working directory.
void write_series_figures(const figure_options& options, std::FILE* console);

}  // namespace tjmap
