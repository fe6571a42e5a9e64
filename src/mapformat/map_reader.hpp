// Orientation maps of every format the programs read, behind one interface: a
// header (grid, steps, phases with their Laue classes and lattice constants) and
// the points in file order, in blocks, with their angles in radians. The format
// is told by the file's content: a channel text file (.ctf) by its first line,
// an HDF5 file (.h5oina, EDAX .h5) by its signature; anything else is an .ang.
// tjmap's page reads .ang maps only, through its own reader.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "mapkind/map_kind.hpp"
#include "orient/laue.hpp"

namespace tjmap::mapformat {

// Whether the build reads HDF5 maps (it was built with the HDF5 library).
bool hdf5_maps_supported();

struct map_phase {
  std::int32_t number = 0;  // as the map's points name it (1, 2, ...)
  std::string name;
  std::string formula;
  orient::laue_class laue = orient::laue_class::cubic_high;
  // The .ang symmetry code of the class in the crystal frame the angles use
  // (2/m: 2, 20 or 21 by the unique axis).
  std::int32_t symmetry_code = 43;
  float lattice[6] = {0, 0, 0, 0, 0, 0};  // a b c (angstroms), alpha beta gamma (degrees)
};

struct map_header {
  std::string format;  // "channel text", "Oxford HDF5", "EDAX HDF5"
  std::int32_t n_cols = 0;
  std::int32_t n_rows = 0;
  float x_step = 0;  // micrometres
  float y_step = 0;
  std::vector<map_phase> phases;
  bool has_iq = false;    // a quality column the programs read as image quality
  bool has_ci = false;    // a confidence index
  std::string iq_source;  // the column taken as image quality ("BC", "IQ", ...)
  std::string ci_source;
  std::string frames;  // the sample and crystal frames of the angles, one sentence
  std::int64_t points() const { return std::int64_t{n_cols} * n_rows; }
};

// Points of a map in file order: angles in radians (Bunge), place in
// micrometres, phase number (-1: not indexed), quality columns (0 when the map
// has none).
struct map_block {
  std::vector<float> phi1, PHI, phi2, x, y, iq, ci;
  std::vector<std::int32_t> phase;
  std::size_t size() const { return phase.size(); }
  void clear();
  void resize(std::size_t n);
};

class map_reader {
 public:
  virtual ~map_reader() = default;
  map_reader(const map_reader&) = delete;
  map_reader& operator=(const map_reader&) = delete;

  const map_header& header() const { return header_; }

  // The next points, at most `most` of them, into `block` (replacing what it
  // held); 0 at the end of the map, after exactly header().points() points.
  // Throws io_error naming the file and what is wrong.
  virtual std::size_t read(map_block& block, std::size_t most) = 0;

 protected:
  map_reader() = default;
  map_header header_;
};

// The number of slices (maps) in the file: the slice groups of an .h5oina, the
// scans of an EDAX .h5; 1 for a text map. Throws io_error.
int map_slices(const std::string& path);

// How a text map is read: a regular file of at least min_parallel_bytes is
// parsed on up to `threads` threads (0: the CPUs the process may use, at most 8);
// the points and the errors are the same.
struct map_read_options {
  int threads = 0;
  std::int64_t min_parallel_bytes = std::int64_t{8} << 20;
  std::size_t chunk_bytes = std::size_t{1} << 19;  // the pieces the threads parse
};

// Opens map `path` of format ctf or hdf5 (slice 1-based, for an HDF5 file of
// several): reads and checks its header. Throws io_error naming the file for
// anything wrong, an .ang among it (the programs read those themselves).
std::unique_ptr<map_reader> open_map(const std::string& path, int slice = 1,
                                     const map_read_options& options = {});

// The map of file number `index` of the series `stem`: STEM_NNN.ang where that
// exists, else the first of STEM_NNN.ctf, STEM_NNN.h5oina, STEM_NNN.h5 that
// does; STEM_NNN.ang when none exists.
std::string series_map_name(const std::string& stem, std::int32_t index);

// The .ang symmetry code of an Oxford Laue group number (1-11) and lattice
// angles (degrees): 2/m by its unique axis (b when none differs from 90).
// False for a number outside 1-11.
bool oxford_laue_code(std::int32_t laue_number, const float angles[3], std::int32_t& code,
                      orient::laue_class& cls);

}  // namespace tjmap::mapformat
