// The HDF5 map readers, through the HDF5 C library: Oxford's .h5oina (slice
// groups "1", "2", ... each with EBSD/Header and EBSD/Data, angles in radians,
// phase 0 for a point not indexed) and EDAX's .h5 (scan groups such as
// "Scan 1" with EBSD/Header and EBSD/Data, Phi1/Phi/Phi2 in radians, CI, IQ,
// the .ang symmetry codes). Every value is read through the library's type
// conversion into the type the reader wants, never as raw bytes; the data in
// blocks of points.
#include <hdf5.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "mapformat/map_readers.hpp"
#include "textin/io_error.hpp"

namespace tjmap::mapformat {

bool hdf5_maps_supported() {
  return true;
}

namespace {

// One identifier of the library, closed with its own function.
class h5_handle {
 public:
  h5_handle() = default;
  // `close` has to suit the kind of identifier: H5Dclose for a dataset, H5Sclose for a dataspace,
  // and so on. The negative result of a failed open may be handed in as it is; valid() then says
  // false and nothing is closed.
  h5_handle(hid_t id, herr_t (*close)(hid_t)) : id_(id), close_(close) {}
  // The source is left at -1, so its destructor closes nothing and the identifier is closed once.
  h5_handle(h5_handle&& o) noexcept : id_(std::exchange(o.id_, -1)), close_(o.close_) {}
  // By swapping, the identifier held before goes to `o` and is closed when `o` dies, which for a
  // temporary is the end of the statement.
  h5_handle& operator=(h5_handle&& o) noexcept {
    std::swap(id_, o.id_);
    std::swap(close_, o.close_);
    return *this;
  }
  h5_handle(const h5_handle&) = delete;
  h5_handle& operator=(const h5_handle&) = delete;
  ~h5_handle() {
    if (id_ >= 0 && close_ != nullptr) close_(id_);
  }
  hid_t get() const { return id_; }
  bool valid() const { return id_ >= 0; }

 private:
  hid_t id_ = -1;
  herr_t (*close_)(hid_t) = nullptr;
};

// The library prints its error stack by default; the readers report instead.
void quiet_library() {
  // Stays off afterwards: nothing here keeps the old handler or puts it back.
  H5Eset_auto2(H5E_DEFAULT, nullptr, nullptr);
}

// A value that does not fit the type read into (a phase of 1e12 into an int32)
// stops the read instead of being clipped.
H5T_conv_ret_t refuse_overflow(H5T_conv_except_t, hid_t, hid_t, void*, void*, void*) {
  // The kind of exception is not looked at, so a fraction read into an integer (1.5 into an int32)
  // stops the read as well. The abort makes H5Dread return a negative value, which the callers
  // turn into an io_error.
  return H5T_CONV_ABORT;
}

// Transfer properties with refuse_overflow.
class strict_transfer {
 public:
  strict_transfer() : list_(H5Pcreate(H5P_DATASET_XFER)) {
    H5Pset_type_conv_cb(list_, refuse_overflow, nullptr);
  }
  ~strict_transfer() { H5Pclose(list_); }
  strict_transfer(const strict_transfer&) = delete;
  strict_transfer& operator=(const strict_transfer&) = delete;
  hid_t get() const { return list_; }

 private:
  hid_t list_;
};

// Whether every link of `path` (parts separated by "/") exists under `loc`.
bool has_path(hid_t loc, const std::string& path) {
  std::size_t at = 0;
  while (true) {
    const std::size_t slash = path.find('/', at);
    // Taken from the start of the path, not from `at`, since each prefix is looked up from `loc`.
    // Without a further slash the length is npos and the prefix is the full path.
    const std::string part = path.substr(0, slash);
    if (H5Lexists(loc, part.c_str(), H5P_DEFAULT) <= 0) return false;
    if (slash == std::string::npos) return true;
    at = slash + 1;
  }
}

class h5_file {
 public:
  // The library is silenced first, so that probing a file of another kind prints nothing. The
  // probe is negative for a file that cannot be read and 0 for one that is not HDF5; both end in
  // the same message. After construction the file is open for as long as the object lives.
  explicit h5_file(const std::string& path) : path_(path) {
    quiet_library();
    if (H5Fis_hdf5(path.c_str()) <= 0) {
      fail("not a readable HDF5 file (its signature or superblock is missing or damaged)");
    }
    file_ = h5_handle(H5Fopen(path.c_str(), H5F_ACC_RDONLY, H5P_DEFAULT), H5Fclose);
    if (!file_.valid()) fail("cannot be opened as HDF5: the file is truncated or damaged");
  }

  // Never returns, so the code after a check may rely on what was checked.
  [[noreturn]] void fail(const std::string& problem) const { throw io_error(path_, 0, problem); }

  hid_t id() const { return file_.get(); }
  bool has(const std::string& path) const { return has_path(file_.get(), path); }

  // The groups at the root, in name order.
  std::vector<std::string> root_groups() const {
    std::vector<std::string> names;
    H5G_info_t info{};
    if (H5Gget_info(file_.get(), &info) < 0) fail("cannot list the groups at its root");
    for (hsize_t i = 0; i < info.nlinks; ++i) {
      // Asked without a buffer, the library gives the length of the name without its NUL. The
      // second call needs room for that NUL, and the resize after it drops it again: "Scan 1" has
      // n = 6 and is read into 7 bytes.
      const ssize_t n = H5Lget_name_by_idx(file_.get(), ".", H5_INDEX_NAME, H5_ITER_INC, i, nullptr,
                                           0, H5P_DEFAULT);
      if (n < 0) fail("cannot list the groups at its root");
      std::string name(static_cast<std::size_t>(n) + 1, '\0');
      H5Lget_name_by_idx(file_.get(), ".", H5_INDEX_NAME, H5_ITER_INC, i, name.data(), name.size(),
                         H5P_DEFAULT);
      name.resize(static_cast<std::size_t>(n));
      // Opening serves as the test: a link to a dataset, or one that leads nowhere, does not open
      // as a group and is passed over without an error.
      const h5_handle group(H5Gopen2(file_.get(), name.c_str(), H5P_DEFAULT), H5Gclose);
      if (group.valid()) {
        names.push_back(name);
      }
    }
    return names;
  }

  // A missing link and a link to something else get different messages. The caller owns the handle
  // returned, and the dataset closes with it.
  h5_handle open_dataset(const std::string& path) const {
    if (!has(path)) fail("the mandatory dataset \"" + path + "\" is missing");
    h5_handle d(H5Dopen2(file_.get(), path.c_str(), H5P_DEFAULT), H5Dclose);
    if (!d.valid()) fail("\"" + path + "\" is not a dataset that can be opened");
    return d;
  }

  // The extent of a dataset: its dimensions (none for a scalar).
  std::vector<hsize_t> dims(const h5_handle& d, const std::string& path) const {
    const h5_handle space(H5Dget_space(d.get()), H5Sclose);
    // A dataspace that could not be had is given rank -1, so both failures share one check. A
    // scalar has rank 0 and gives an empty vector, which callers must not index.
    const int rank = space.valid() ? H5Sget_simple_extent_ndims(space.get()) : -1;
    if (rank < 0) fail("cannot read the extent of dataset \"" + path + "\"");
    std::vector<hsize_t> out(static_cast<std::size_t>(rank));
    H5Sget_simple_extent_dims(space.get(), out.data(), nullptr);
    return out;
  }

  // The class as stored in the file, not the one it will be read as. A type that cannot be read
  // gives H5T_NO_CLASS, which need_numbers refuses.
  H5T_class_t type_class(const h5_handle& d) const {
    const h5_handle type(H5Dget_type(d.get()), H5Tclose);
    return type.valid() ? H5Tget_class(type.get()) : H5T_NO_CLASS;
  }

  // Called ahead of a read so that text in place of numbers is named as such, instead of ending in
  // the general message of a failed read. Integers and floats both pass, whatever the type asked
  // for later; the conversion settles whether the values fit.
  void need_numbers(const h5_handle& d, const std::string& path) const {
    const H5T_class_t c = type_class(d);
    if (c != H5T_INTEGER && c != H5T_FLOAT) {
      fail("dataset \"" + path + "\" holds " +
           (c == H5T_STRING ? std::string("text") : std::string("values of another type")) +
           " where numbers are due");
    }
  }

  // The values of a small numeric dataset, all of them, as `mem` (a native type).
  template <class T>
  std::vector<T> numbers(const std::string& path, hid_t mem, std::size_t expected) const {
    // `mem` has to describe T, as the library writes through a bare pointer.
    const h5_handle d = open_dataset(path);
    need_numbers(d, path);
    // Starting from 1 makes a scalar count as one value. Only the product matters: for three
    // values the extents 3, 1 x 3 and 3 x 1 are all taken, while a dimension of 0 gives 0 and is
    // refused.
    hsize_t n = 1;
    for (const hsize_t k : dims(d, path)) n *= k;
    // Has to come before the read: H5S_ALL transfers the whole dataset, and `out` has room for
    // `expected` values only.
    if (n != expected) {
      fail("dataset \"" + path + "\" holds " + std::to_string(n) + " values where " +
           std::to_string(expected) + (expected == 1 ? " is" : " are") + " due");
    }
    std::vector<T> out(expected);
    const strict_transfer transfer;
    if (H5Dread(d.get(), mem, H5S_ALL, H5S_ALL, transfer.get(), out.data()) < 0) {
      fail("reading dataset \"" + path +
           "\" failed: the file is truncated or damaged, or its "
           "values do not fit");
    }
    return out;
  }
  std::int32_t int_value(const std::string& path) const {
    // Element 0 exists, since numbers() throws unless there is exactly one value.
    return numbers<std::int32_t>(path, H5T_NATIVE_INT32, 1)[0];
  }
  float float_value(const std::string& path) const {
    return numbers<float>(path, H5T_NATIVE_FLOAT, 1)[0];
  }

  // A text dataset (fixed or variable length, one value), blanks and NULs
  // trimmed at its end.
  std::string text(const std::string& path) const {
    // The stored type decides how the text is fetched: for a variable length the library allocates
    // the string, for a fixed length it fills a buffer made here. Both ways end in the same
    // trimming, so a text of blanks comes back empty.
    const h5_handle d = open_dataset(path);
    const h5_handle type(H5Dget_type(d.get()), H5Tclose);
    if (!type.valid() || H5Tget_class(type.get()) != H5T_STRING) {
      fail("dataset \"" + path + "\" holds no text");
    }
    hsize_t n = 1;
    for (const hsize_t k : dims(d, path)) n *= k;
    if (n != 1) fail("dataset \"" + path + "\" holds " + std::to_string(n) + " texts, not one");
    std::string out;
    if (H5Tis_variable_str(type.get()) > 0) {
      const h5_handle mem(H5Tcopy(H5T_C_S1), H5Tclose);
      H5Tset_size(mem.get(), H5T_VARIABLE);
      char* value = nullptr;
      if (H5Dread(d.get(), mem.get(), H5S_ALL, H5S_ALL, H5P_DEFAULT, &value) < 0) {
        fail("reading dataset \"" + path + "\" failed: the file is truncated or damaged");
      }
      // Copied before the library's memory is given back below. A null pointer leaves the text
      // empty.
      if (value != nullptr) out = value;
      const h5_handle space(H5Dget_space(d.get()), H5Sclose);
      // Frees the string that H5Dread allocated; it needs the same memory type and the dataset's
      // space to find it.
      H5Dvlen_reclaim(mem.get(), space.get(), H5P_DEFAULT, &value);
    } else {
      const std::size_t size = H5Tget_size(type.get());
      const h5_handle mem(H5Tcopy(H5T_C_S1), H5Tclose);
      // One byte more than stored, because a fixed text may fill its field with no terminator:
      // "SqrGrid" in a field of 7 bytes is read into 8, the last one holding the NUL that strlen
      // needs.
      H5Tset_size(mem.get(), size + 1);
      H5Tset_strpad(mem.get(), H5T_STR_NULLTERM);
      std::vector<char> buffer(size + 1, '\0');
      if (H5Dread(d.get(), mem.get(), H5S_ALL, H5S_ALL, H5P_DEFAULT, buffer.data()) < 0) {
        fail("reading dataset \"" + path + "\" failed: the file is truncated or damaged");
      }
      out.assign(buffer.data(), std::strlen(buffer.data()));
    }
    while (!out.empty() && (out.back() == ' ' || out.back() == '\0')) out.pop_back();
    return out;
  }

 private:
  std::string path_;
  h5_handle file_;
};

// One column of the map's data: its dataset, checked to hold `points` rows of
// `width` numbers, read in blocks.
class h5_column {
 public:
  h5_column() = default;
  // All checks are made here, before any point is read, so a column that is too short or too wide
  // stops the opening of the map and not a later block. `file` has to stay open while the column
  // is read.
  h5_column(const h5_file& file, const std::string& path, hsize_t points, hsize_t width)
      : path_(path), width_(width) {
    set_ = file.open_dataset(path);
    file.need_numbers(set_, path);
    const std::vector<hsize_t> d = file.dims(set_, path);
    // Width 1 takes the extents N and N x 1; width 3 takes N x 3 only. The number of dimensions is
    // tested before d[1] is touched, and d[0] below is reached only when the shape fits, so a
    // scalar is never indexed.
    const bool shape = width == 1 ? (d.size() == 1 || (d.size() == 2 && d[1] == 1))
                                  : (d.size() == 2 && d[1] == width);
    if (!shape || d[0] != points) {
      std::string extent;
      for (const hsize_t k : d) extent += (extent.empty() ? "" : " x ") + std::to_string(k);
      file.fail("dataset \"" + path + "\" is " + (extent.empty() ? "a scalar" : extent) +
                " where " + std::to_string(points) +
                (width == 1 ? std::string(" values") : " x " + std::to_string(width)) +
                " are due (one per point of the grid)");
    }
    // Kept for the life of the column; each read() replaces the selection in it.
    file_space_ = h5_handle(H5Dget_space(set_.get()), H5Sclose);
  }

  // False for a column built by default, which is how the reader marks one that the file lacks.
  bool valid() const { return set_.valid(); }

  // Rows [first, first + count) as `mem` into `out` (count x width values).
  void read(const h5_file& file, hsize_t first, hsize_t count, hid_t mem, void* out) const {
    // Both arrays have two entries, but a dataset of rank 1 uses just the first. For first = 4096,
    // count = 1000 and width 3 the selection starts at {4096, 0} and spans {1000, 3}: 3000 values,
    // row after row.
    const hsize_t start[2] = {first, 0};
    const hsize_t extent[2] = {count, width_};
    const int rank = H5Sget_simple_extent_ndims(file_space_.get());
    // The shape of the selection with no gaps, so the rows land packed at the start of `out`.
    const h5_handle mem_space(H5Screate_simple(rank, extent, nullptr), H5Sclose);
    const strict_transfer transfer;
    if (H5Sselect_hyperslab(file_space_.get(), H5S_SELECT_SET, start, nullptr, extent, nullptr) <
            0 ||
        H5Dread(set_.get(), mem, mem_space.get(), file_space_.get(), transfer.get(), out) < 0) {
      // Names the first point of the block, counted from 1; the value at fault may lie anywhere in
      // the block.
      file.fail("reading dataset \"" + path_ + "\" failed at point " + std::to_string(first + 1) +
                ": the file is truncated or damaged, or its values do not fit");
    }
  }

 private:
  std::string path_;
  hsize_t width_ = 1;
  h5_handle set_;
  h5_handle file_space_;
};

// Settled by slices_of from what a group holds, and the choice between open_oxford and open_edax.
enum class h5_layout { oxford, edax };

struct h5_slice {
  std::string group;
  h5_layout layout;
};

bool all_digits(const std::string& s) {
  // The test for empty is needed, as all_of is true for an empty range.
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The maps of the file in their order: Oxford slices by number, EDAX scans by name.
std::vector<h5_slice> slices_of(const h5_file& file) {
  std::vector<h5_slice> slices;
  for (const std::string& group : file.root_groups()) {
    if (!file.has(group + "/EBSD/Data") || !file.has(group + "/EBSD/Header")) continue;
    // Tested before the name, so a group called "1" that has nColumns is read as an EDAX scan. A
    // group that fits neither layout is left out without an error.
    if (file.has(group + "/EBSD/Header/nColumns")) {
      slices.push_back({group, h5_layout::edax});
    } else if (all_digits(group)) {
      slices.push_back({group, h5_layout::oxford});
    }
  }
  // root_groups gives "1", "10", "2". Comparing lengths first puts "2" before "10", and names of
  // equal length compare as text in number order, without converting digits that might overflow an
  // integer. In a file of scans alone nothing compares less, and the stable sort keeps their name
  // order.
  std::stable_sort(slices.begin(), slices.end(), [](const h5_slice& a, const h5_slice& b) {
    if (a.layout == h5_layout::oxford && b.layout == h5_layout::oxford) {
      return a.group.size() != b.group.size() ? a.group.size() < b.group.size() : a.group < b.group;
    }
    return false;
  });
  return slices;
}

constexpr float degrees_per_radian = 57.2957795f;

// The constructor picks the slice, fills the header and opens its columns, each checked against
// the size of the grid. read() then takes the same range of rows from all of them, starting at
// done_, so the values of a point stay together.
class hdf5_reader final : public map_reader {
 public:
  hdf5_reader(const std::string& path, int slice) : file_(path) {
    const std::vector<h5_slice> slices = slices_of(file_);
    if (slices.empty()) {
      file_.fail(
          "holds no map: no group at its root with EBSD/Header and EBSD/Data (an "
          ".h5oina slice \"1\", or an EDAX scan such as \"Scan 1\")");
    }
    // Slices count from 1; checked before the index below is formed.
    if (slice < 1 || slice > static_cast<int>(slices.size())) {
      file_.fail("holds " + std::to_string(slices.size()) + " map" +
                 (slices.size() == 1 ? "" : "s") + ", not a map " + std::to_string(slice));
    }
    const h5_slice& s = slices[static_cast<std::size_t>(slice - 1)];
    if (s.layout == h5_layout::oxford) {
      open_oxford(s.group);
    } else {
      open_edax(s.group);
    }
  }

  std::size_t read(map_block& block, std::size_t most) override {
    const auto total = static_cast<hsize_t>(header_.points());
    // done_ never passes the total, so the difference cannot wrap. With 20000 points and most =
    // 4096 there are four full blocks, one of 3616, and then 0.
    const hsize_t count = std::min<hsize_t>(most, total - done_);
    block.resize(static_cast<std::size_t>(count));
    if (count == 0) return 0;
    // Only the Oxford layout fills euler_, one dataset with the three angles of a point side by
    // side, which are split here. The EDAX layout has a dataset per angle, read straight into the
    // block.
    if (euler_.valid()) {
      angles_.resize(static_cast<std::size_t>(3 * count));
      euler_.read(file_, done_, count, H5T_NATIVE_FLOAT, angles_.data());
      for (std::size_t i = 0; i < count; ++i) {
        block.phi1[i] = angles_[3 * i];
        block.PHI[i] = angles_[3 * i + 1];
        block.phi2[i] = angles_[3 * i + 2];
      }
    } else {
      phi_[0].read(file_, done_, count, H5T_NATIVE_FLOAT, block.phi1.data());
      phi_[1].read(file_, done_, count, H5T_NATIVE_FLOAT, block.PHI.data());
      phi_[2].read(file_, done_, count, H5T_NATIVE_FLOAT, block.phi2.data());
    }
    phase_.read(file_, done_, count, H5T_NATIVE_INT32, block.phase.data());
    // Without position columns the place follows from the index: with 100 columns and steps of
    // 0.5, point k = 250 is in row 2, column 50, hence x = 25 and y = 1. Columns run fastest.
    if (x_.valid() && y_.valid()) {
      x_.read(file_, done_, count, H5T_NATIVE_FLOAT, block.x.data());
      y_.read(file_, done_, count, H5T_NATIVE_FLOAT, block.y.data());
    } else {
      for (std::size_t i = 0; i < count; ++i) {
        const hsize_t k = done_ + i;
        const hsize_t row = k / static_cast<hsize_t>(header_.n_cols);
        const hsize_t col = k - row * static_cast<hsize_t>(header_.n_cols);
        block.x[i] = static_cast<float>(col) * header_.x_step;
        block.y[i] = static_cast<float>(row) * header_.y_step;
      }
    }
    if (iq_.valid()) {
      iq_.read(file_, done_, count, H5T_NATIVE_FLOAT, block.iq.data());
    } else {
      // Needed because a block used before keeps its old values when resized.
      std::fill(block.iq.begin(), block.iq.end(), 0.0f);
    }
    if (ci_.valid()) {
      ci_.read(file_, done_, count, H5T_NATIVE_FLOAT, block.ci.data());
    } else {
      std::fill(block.ci.begin(), block.ci.end(), 0.0f);
    }
    const auto n_phases = static_cast<std::int32_t>(header_.phases.size());
    for (std::size_t i = 0; i < count; ++i) {
      std::int32_t& p = block.phase[i];
      // Phases are numbered without gaps from 1, so the header's count is the upper bound. With 3
      // phases a 4 is refused in either layout. A 0 becomes -1 in an Oxford map, but is refused in
      // an EDAX map of several phases, where it does not say which one is meant.
      const bool known = p >= 0 && p <= n_phases;
      if (!known || (!oxford_ && p == 0 && n_phases > 1)) {
        file_.fail("map point " + std::to_string(done_ + i + 1) + " has phase " +
                   std::to_string(p) + ", which names no phase of the header (" +
                   std::to_string(n_phases) + " phase" + (n_phases == 1 ? "" : "s") + ")");
      }
      if (oxford_) {
        if (p == 0) p = -1;  // not indexed
      } else if (p == 0) {
        p = 1;  // the one phase of a single-phase map
      }
    }
    // Moved on only after every column was read and every phase checked, so an exception leaves
    // the position where it was, though the block may be partly filled.
    done_ += count;
    return static_cast<std::size_t>(count);
  }

 private:
  // Comes first in both layouts, because header_.points() gives the length the columns are checked
  // against. At least one column is also what the division by n_cols in read() relies on.
  void grid(std::int32_t cols, std::int32_t rows, float x_step, float y_step) {
    if (cols < 1 || rows < 1) {
      file_.fail("a grid of " + std::to_string(cols) + " x " + std::to_string(rows) +
                 " points: a map needs at least one column and one row");
    }
    // Written as !(step > 0) so that a NaN is refused too; isfinite then refuses infinity.
    if (!(x_step > 0) || !(y_step > 0) || !std::isfinite(x_step) || !std::isfinite(y_step)) {
      file_.fail("the steps of the grid must be positive");
    }
    header_.n_cols = cols;
    header_.n_rows = rows;
    header_.x_step = x_step;
    header_.y_step = y_step;
  }

  void open_oxford(const std::string& group) {
    oxford_ = true;
    header_.format = "Oxford HDF5";
    const std::string h = group + "/EBSD/Header/";
    const std::string d = group + "/EBSD/Data/";
    grid(file_.int_value(h + "X Cells"), file_.int_value(h + "Y Cells"),
         file_.float_value(h + "X Step"), file_.float_value(h + "Y Step"));
    // Stops at the first number missing: with groups 1, 2 and 4 the header has two phases, and a
    // point of phase 4 is refused by read().
    for (std::int32_t k = 1; file_.has(h + "Phases/" + std::to_string(k)); ++k) {
      const std::string p = h + "Phases/" + std::to_string(k) + "/";
      map_phase phase;
      phase.number = k;
      phase.name = file_.text(p + "Phase Name");
      const std::vector<float> lengths =
          file_.numbers<float>(p + "Lattice Dimensions", H5T_NATIVE_FLOAT, 3);
      const std::vector<float> angles =
          file_.numbers<float>(p + "Lattice Angles", H5T_NATIVE_FLOAT, 3);
      for (int i = 0; i < 3; ++i) {
        phase.lattice[i] = lengths[static_cast<std::size_t>(i)];
        // Converted before the call below, which compares the angles with 90 degrees: 1.5707963
        // becomes 90.
        phase.lattice[i + 3] = angles[static_cast<std::size_t>(i)] * degrees_per_radian;
      }
      const std::int32_t laue = file_.int_value(p + "Laue Group");
      // lattice + 3 passes alpha, beta and gamma. They matter for group 2 alone, where the code
      // depends on the unique axis.
      if (!oxford_laue_code(laue, phase.lattice + 3, phase.symmetry_code, phase.laue)) {
        file_.fail("phase " + std::to_string(k) + " (" + printable_name(phase.name) +
                   "): Laue group " + std::to_string(laue) + " is unknown (1 to 11 are read)");
      }
      header_.phases.push_back(std::move(phase));
    }
    const auto n = static_cast<hsize_t>(header_.points());
    euler_ = h5_column(file_, d + "Euler", n, 3);
    phase_ = h5_column(file_, d + "Phase", n, 1);
    // With "or", a file that has just one of the two fails on the other as missing, instead of
    // having its positions computed. With neither, read() computes them from the grid.
    if (file_.has(d + "X") || file_.has(d + "Y")) {
      x_ = h5_column(file_, d + "X", n, 1);
      y_ = h5_column(file_, d + "Y", n, 1);
    }
    // Optional: without it has_iq stays false and the blocks carry 0. Stored integers are
    // converted to float by the read.
    if (file_.has(d + "Band Contrast")) {
      iq_ = h5_column(file_, d + "Band Contrast", n, 1);
      header_.has_iq = true;
      header_.iq_source = "Band Contrast";
    }
    header_.frames =
        "Euler angles (Bunge, radians) from the sample frame of the acquisition (x right, y "
        "down the map from its top left corner) to the crystal frame with z along c and x "
        "normal to b and c (hexagonal: x along a*, not a); read as written, nothing turned";
  }

  // oxford_ stays false, which selects the EDAX rule for phase 0 in read().
  void open_edax(const std::string& group) {
    header_.format = "EDAX HDF5";
    const std::string h = group + "/EBSD/Header/";
    const std::string d = group + "/EBSD/Data/";
    // A file without this entry is taken to be square. Other grids are refused because the header
    // counts points as columns times rows.
    if (file_.has(h + "Grid Type")) {
      const std::string type = file_.text(h + "Grid Type");
      if (type != "SqrGrid") {
        file_.fail("Grid Type " + printable_name(type) +
                   ": only square grids (SqrGrid) are read from HDF5 maps");
      }
    }
    grid(file_.int_value(h + "nColumns"), file_.int_value(h + "nRows"),
         file_.float_value(h + "Step X"), file_.float_value(h + "Step Y"));
    // As for Oxford, numbers run from 1 to the first one missing. Name and formula may be absent
    // and are then empty; the lattice constants and the symmetry code are required.
    for (std::int32_t k = 1; file_.has(h + "Phase/" + std::to_string(k)); ++k) {
      const std::string p = h + "Phase/" + std::to_string(k) + "/";
      map_phase phase;
      phase.number = k;
      phase.name = file_.has(p + "MaterialName") ? file_.text(p + "MaterialName") : "";
      phase.formula = file_.has(p + "Formula") ? file_.text(p + "Formula") : "";
      static const char* const names[6] = {"a", "b", "c", "alpha", "beta", "gamma"};
      for (int i = 0; i < 6; ++i) {
        // Six datasets of one value each, "Lattice Constant a" to "Lattice Constant gamma", kept
        // as written: unlike Oxford's, the angles are not converted.
        phase.lattice[i] = file_.float_value(p + "Lattice Constant " + names[i]);
      }
      phase.symmetry_code = file_.int_value(p + "Symmetry");
      // The code is kept as the file gives it, and the call derives the Laue class from it.
      if (!orient::laue_class_of_code(phase.symmetry_code, phase.laue)) {
        file_.fail("phase " + std::to_string(k) + " (" + printable_name(phase.name) +
                   "): Symmetry " + std::to_string(phase.symmetry_code) +
                   " is no symmetry code known");
      }
      header_.phases.push_back(std::move(phase));
    }
    const auto n = static_cast<hsize_t>(header_.points());
    // euler_ stays empty, which sends read() to these three columns.
    phi_[0] = h5_column(file_, d + "Phi1", n, 1);
    phi_[1] = h5_column(file_, d + "Phi", n, 1);
    phi_[2] = h5_column(file_, d + "Phi2", n, 1);
    phase_ = h5_column(file_, d + "Phase", n, 1);
    // Both positions are required here, so the computed ones are used for Oxford maps only.
    x_ = h5_column(file_, d + "X Position", n, 1);
    y_ = h5_column(file_, d + "Y Position", n, 1);
    if (file_.has(d + "IQ")) {
      iq_ = h5_column(file_, d + "IQ", n, 1);
      header_.has_iq = true;
      header_.iq_source = "IQ";
    }
    if (file_.has(d + "CI")) {
      ci_ = h5_column(file_, d + "CI", n, 1);
      header_.has_ci = true;
      header_.ci_source = "CI";
    }
    header_.frames =
        "Euler angles (Bunge, radians) in the acquisition's sample frame as its .ang maps "
        "write them; crystal frame of the .ang symmetry codes (hexagonal as the acquisition "
        "wrote it); read as written, nothing turned";
  }

  // Declared before the columns and so destroyed after them: their datasets and dataspaces close
  // first, the file last.
  h5_file file_;
  bool oxford_ = false;
  h5_column euler_, phase_, x_, y_, iq_, ci_;
  h5_column phi_[3];
  // Room for the interleaved Oxford angles of one block, kept between calls to save allocating it
  // anew.
  std::vector<float> angles_;
  // Points handed out so far, which is also the row where the next block starts.
  hsize_t done_ = 0;
};

}  // namespace

std::unique_ptr<map_reader> open_hdf5_map(const std::string& path, int slice) {
  return std::make_unique<hdf5_reader>(path, slice);
}

// Counts with the same slices_of as the reader, so the slices 1 to this number are those
// open_hdf5_map accepts. A file without maps gives 0 here, whereas opening it throws. The file is
// closed again on return.
int hdf5_map_slices(const std::string& path) {
  const h5_file file(path);
  return static_cast<int>(slices_of(file).size());
}

}  // namespace tjmap::mapformat
