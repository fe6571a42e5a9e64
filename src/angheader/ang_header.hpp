// The header of an .ang map file as acquisition systems write it: the phases
// (number, material, formula, symmetry code, lattice constants), the grid keys
// and the columns of the data. Read by tjmap-check, tjmap-figure and
// tjmap-junctions; tjmap's page reads only the first five columns and skips
// the header as a whole.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tjmap {

// The header keys, as written after the "#" of their line (matched without
// regard to case).
namespace ang_key {
inline constexpr std::string_view phase = "Phase";
inline constexpr std::string_view material_name = "MaterialName";
inline constexpr std::string_view formula = "Formula";
inline constexpr std::string_view symmetry = "Symmetry";
inline constexpr std::string_view lattice_constants = "LatticeConstants";
inline constexpr std::string_view grid = "GRID";
inline constexpr std::string_view x_step = "XSTEP";
inline constexpr std::string_view y_step = "YSTEP";
inline constexpr std::string_view n_cols_odd = "NCOLS_ODD";
inline constexpr std::string_view n_cols_even = "NCOLS_EVEN";
inline constexpr std::string_view n_rows = "NROWS";
inline constexpr std::string_view column_count = "COLUMN_COUNT";
inline constexpr std::string_view column_headers = "COLUMN_HEADERS";
// The two values of GRID.
inline constexpr std::string_view square_grid = "SqrGrid";
inline constexpr std::string_view hex_grid = "HexGrid";
}  // namespace ang_key

// The usual layout of the data columns (0-based), used where the header names
// none: the three Bunge angles, x and y, then image quality, confidence index,
// phase index, a detector signal and the fit.
namespace ang_column {
inline constexpr int phi1 = 0;
inline constexpr int Phi = 1;
inline constexpr int phi2 = 2;
inline constexpr int x = 3;
inline constexpr int y = 4;
inline constexpr int iq = 5;
inline constexpr int ci = 6;
inline constexpr int phase = 7;
inline constexpr int sem = 8;
inline constexpr int fit = 9;
inline constexpr int usual_count = 10;
}  // namespace ang_column

// The names of the usual columns, as COLUMN_HEADERS writes them.
inline constexpr std::string_view usual_column_names[ang_column::usual_count] = {
    "phi1", "PHI", "phi2", "x", "y", "IQ", "CI", "Phase index", "SEM", "Fit"};

// A header line keeps its first this many bytes; the rest is not read.
inline constexpr std::size_t ang_header_line_length = 100;

enum class ang_grid { sqr, hex };

struct ang_phase {
  std::int32_t number = 0;  // as "# Phase N" numbers it
  std::string material_name, formula;
  std::int32_t symmetry_code = 0;
  bool has_symmetry = false;
  float lattice[6] = {0, 0, 0, 0, 0, 0};  // a b c alpha beta gamma
  bool has_lattice = false;
};

struct ang_header {
  std::vector<ang_phase> phases;  // in the order of the header
  std::optional<ang_grid> grid;
  std::string grid_text;  // the GRID value as written, also when it is neither kind
  std::optional<float> x_step;
  std::optional<float> y_step;
  std::optional<std::int32_t> n_cols_odd;
  std::optional<std::int32_t> n_cols_even;
  std::optional<std::int32_t> n_rows;
  // COLUMN_COUNT where the header has it, else the numbers on the first data line.
  std::int32_t column_count = 0;
  bool has_column_count = false;          // the header says COLUMN_COUNT
  std::int32_t first_line_values = 0;     // numbers on the first data line (0: no data line)
  std::vector<std::string> column_names;  // COLUMN_HEADERS, else the usual names
  bool has_column_headers = false;        // the header says COLUMN_HEADERS
  // 0-based columns of image quality, confidence index and phase index; -1 when
  // the map has none (or its data lines hold fewer numbers).
  int iq_column = -1;
  int ci_column = -1;
  int phase_column = -1;
  std::int64_t header_lines = 0;  // leading lines with "#" in their first 100 bytes
};

// Takes the key of one header line into `header` (its first ang_header_line_length
// bytes); call once per header line in order, then finish_ang_header.
void read_ang_header_line(std::string_view line, ang_header& header);

// Settles the columns once the header lines are read: `first_data_line` is the
// line after the header (empty when there is none).
void finish_ang_header(std::string_view first_data_line, ang_header& header);

// Reads the header of the map file `file` and its first data line. Throws
// io_error when the file cannot be opened or read.
ang_header read_ang_header(const std::string& file);

// The phase of phase index `index` in the data: the phase numbered so, or the
// one phase of a single-phase map for index 0 (the index such maps write);
// nullptr when the header has no such phase.
const ang_phase* phase_of_index(const ang_header& header, std::int32_t index);

// Numbers on one data line: values separated by blanks, tabs or a comma.
std::int32_t count_line_values(std::string_view line);

}  // namespace tjmap
