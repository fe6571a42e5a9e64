// Small HDF5 files written through the library's C API, for the tests.
#pragma once

#include <hdf5.h>

#include <string>
#include <vector>

namespace tjmap::mapformat {

// Writes an HDF5 file; every dataset of the given type and dimensions.
class h5_writer {
 public:
  explicit h5_writer(const std::string& path)
      : file_(H5Fcreate(path.c_str(), H5F_ACC_TRUNC, H5P_DEFAULT, H5P_DEFAULT)) {}
  // Closing completes the file on disk, so the tests end the writer's scope before a reader opens
  // the path.
  ~h5_writer() { H5Fclose(file_); }
  // A copy would close the same file handle a second time.
  h5_writer(const h5_writer&) = delete;
  h5_writer& operator=(const h5_writer&) = delete;

  void group(const std::string& path) {
    const hid_t lcpl = H5Pcreate(H5P_LINK_CREATE);
    // Missing parent groups are made on the way; without this, creating "1/EBSD/Header/X Cells" in
    // a new file would fail.
    H5Pset_create_intermediate_group(lcpl, 1);
    H5Gclose(H5Gcreate2(file_, path.c_str(), lcpl, H5P_DEFAULT, H5P_DEFAULT));
    H5Pclose(lcpl);
  }
  // Values given as doubles, stored as `file_type` (converted by the library).
  void numbers(const std::string& path, hid_t file_type, const std::vector<double>& v,
               std::vector<hsize_t> dims = {}) {
    // Without `dims` the dataset is one-dimensional. Given ones must multiply to v.size(), since
    // H5Dwrite takes that many doubles from the vector: {6, 3} needs 18.
    if (dims.empty()) dims = {v.size()};
    const hid_t lcpl = H5Pcreate(H5P_LINK_CREATE);
    H5Pset_create_intermediate_group(lcpl, 1);
    const hid_t space = H5Screate_simple(static_cast<int>(dims.size()), dims.data(), nullptr);
    const hid_t set =
        H5Dcreate2(file_, path.c_str(), file_type, space, lcpl, H5P_DEFAULT, H5P_DEFAULT);
    H5Dwrite(set, H5T_NATIVE_DOUBLE, H5S_ALL, H5S_ALL, H5P_DEFAULT, v.data());
    H5Dclose(set);
    H5Sclose(space);
    H5Pclose(lcpl);
  }
  void text(const std::string& path, const std::string& value, bool variable) {
    const hid_t lcpl = H5Pcreate(H5P_LINK_CREATE);
    H5Pset_create_intermediate_group(lcpl, 1);
    const hid_t type = H5Tcopy(H5T_C_S1);
    H5Tset_size(type, variable ? H5T_VARIABLE : value.size() + 3);  // NUL padded
    H5Tset_strpad(type, H5T_STR_NULLPAD);
    const hsize_t one = 1;
    const hid_t space = H5Screate_simple(1, &one, nullptr);
    const hid_t set = H5Dcreate2(file_, path.c_str(), type, space, lcpl, H5P_DEFAULT, H5P_DEFAULT);
    if (variable) {
      const char* p = value.c_str();
      // For a variable-length string the library expects an array of char pointers, hence the
      // address of `p` and not `p` itself.
      H5Dwrite(set, type, H5S_ALL, H5S_ALL, H5P_DEFAULT, &p);
    } else {
      std::string padded = value;
      // H5Dwrite reads the type's full size from the buffer, so the two lengths must agree:
      // "Titanium" has 8 characters and takes 11 bytes.
      padded.resize(value.size() + 3, '\0');
      H5Dwrite(set, type, H5S_ALL, H5S_ALL, H5P_DEFAULT, padded.data());
    }
    H5Dclose(set);
    H5Sclose(space);
    H5Tclose(type);
    H5Pclose(lcpl);
  }

 private:
  hid_t file_;
};

}  // namespace tjmap::mapformat
