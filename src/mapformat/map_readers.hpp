// The readers behind open_map, one per format (internal to the module).
#pragma once

#include <memory>
#include <string>

#include "mapformat/map_reader.hpp"

namespace tjmap::mapformat {

std::unique_ptr<map_reader> open_ctf_map(const std::string& path, const map_read_options& options);

// Without the HDF5 library both throw io_error saying the build lacks it.
std::unique_ptr<map_reader> open_hdf5_map(const std::string& path, int slice);
int hdf5_map_slices(const std::string& path);

}  // namespace tjmap::mapformat
