/*
 * Chooses the reader for a map by its detected format, and holds the helpers the readers share.
 * open_map and map_slices both branch on detect_map_format, so they agree on what a file is. An
 * .ang map counts as one slice but is refused by open_map.
 */
#include "mapformat/map_reader.hpp"

#include <sys/stat.h>

#include "mapformat/map_readers.hpp"
#include "params/data_names.hpp"
#include "textin/io_error.hpp"

namespace tjmap::mapformat {

void map_block::clear() {
  resize(0);
}

// Keeps all columns equally long, as size() looks at `phase` alone. Values already there stay;
// added ones are 0.
void map_block::resize(std::size_t n) {
  for (std::vector<float>* v : {&phi1, &PHI, &phi2, &x, &y, &iq, &ci}) v->resize(n);
  phase.resize(n);
}

bool oxford_laue_code(std::int32_t laue_number, const float angles[3], std::int32_t& code,
                      orient::laue_class& cls) {
  static constexpr std::int32_t codes[11] = {1, 2, 22, 4, 42, 3, 32, 6, 62, 23, 43};
  if (laue_number < 1 || laue_number > 11) return false;
  code = codes[laue_number - 1];
  // Number 1 is the enum's value 0, so the cast relies on the order of laue_class.
  cls = static_cast<orient::laue_class>(laue_number - 1);
  if (laue_number == 2) {
    // The crystal frame has z along c and x normal to b and c: the two-fold
    // axis (the unique one) is z for a c-unique cell, y for b, x for a.
    const auto off = [](float angle) { return !(angle > 89.99f && angle < 90.01f); };
    // Angles of 90, 90, 120 give 2 and 110, 90, 90 give 21. Everything else, such as 90, 110, 90
    // or two oblique angles, gives 20.
    if (off(angles[2]) && !off(angles[0]) && !off(angles[1])) {
      code = 2;
    } else if (off(angles[0]) && !off(angles[1]) && !off(angles[2])) {
      code = 21;
    } else {
      code = 20;
    }
  }
  return true;
}

std::string series_map_name(const std::string& stem, std::int32_t index) {
  std::string ang = make_data_name(stem, index, ".ang");
  const auto exists = [](const std::string& name) {
    struct stat st {};
    return ::stat(name.c_str(), &st) == 0;
  };
  if (exists(ang)) return ang;
  for (const char* suffix : {".ctf", ".h5oina", ".h5"}) {
    std::string name = make_data_name(stem, index, suffix);
    if (exists(name)) return name;
  }
  return ang;
}

int map_slices(const std::string& path) {
  if (detect_map_format(path) == map_format::hdf5) return hdf5_map_slices(path);
  return 1;
}

std::unique_ptr<map_reader> open_map(const std::string& path, int slice,
                                     const map_read_options& options) {
  switch (detect_map_format(path)) {
    case map_format::ctf:
      if (slice != 1) throw io_error(path, 0, "a channel text file holds one map, not a series");
      return open_ctf_map(path, options);
    case map_format::hdf5:
      return open_hdf5_map(path, slice);
    case map_format::ang:
      break;
  }
  // Reached only by an .ang, since the other cases return or throw.
  throw io_error(path, 0,
                 "neither a channel text file (first line \"Channel Text File\") nor an HDF5 "
                 "file: an .ang map");
}

}  // namespace tjmap::mapformat
