// A build without the HDF5 library: HDF5 maps are recognised and refused.
#include "mapformat/map_readers.hpp"
#include "textin/io_error.hpp"

namespace tjmap::mapformat {

bool hdf5_maps_supported() {
  return false;
}

namespace {

[[noreturn]] void no_library(const std::string& path) {
  throw io_error(path, 0,
                 "an HDF5 map, and this build has no HDF5 library: to read it, install the "
                 "library and rebuild, on Debian: apt-get install libhdf5-dev");
}

}  // namespace

std::unique_ptr<map_reader> open_hdf5_map(const std::string& path, int) {
  no_library(path);
}

int hdf5_map_slices(const std::string& path) {
  no_library(path);
}

}  // namespace tjmap::mapformat
