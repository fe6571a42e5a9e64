#include "mapformat/map_reader.hpp"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "mapformat/map_readers.hpp"
#include "textin/io_error.hpp"

namespace tjmap::mapformat {

namespace {

constexpr std::string_view ctf_first_line = "Channel Text File";
constexpr unsigned char hdf5_signature[8] = {0x89, 'H', 'D', 'F', '\r', '\n', 0x1a, '\n'};

}  // namespace

map_format detect_map_format(const std::string& path) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) throw io_error_from_errno(path, "cannot open the map", errno);
  unsigned char bytes[32] = {};
  const std::size_t n = std::fread(bytes, 1, sizeof bytes, f);
  std::fclose(f);
  // An HDF5 file may also start after a user block of 512, 1024, ... bytes;
  // maps are written without one.
  if (n >= sizeof hdf5_signature && std::memcmp(bytes, hdf5_signature, sizeof hdf5_signature) == 0) {
    return map_format::hdf5;
  }
  std::string_view text(reinterpret_cast<const char*>(bytes), n);
  if (text.size() >= 3 && text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
  if (text.substr(0, ctf_first_line.size()) == ctf_first_line) return map_format::ctf;
  return map_format::ang;
}

const char* map_format_name(map_format format) {
  switch (format) {
    case map_format::ang:
      return ".ang";
    case map_format::ctf:
      return "channel text (.ctf)";
    case map_format::hdf5:
      return "HDF5";
  }
  return "?";
}

void map_block::clear() { resize(0); }

void map_block::resize(std::size_t n) {
  for (std::vector<float>* v : {&phi1, &PHI, &phi2, &x, &y, &iq, &ci}) v->resize(n);
  phase.resize(n);
}

bool oxford_laue_code(std::int32_t laue_number, const float angles[3], std::int32_t& code,
                      orient::laue_class& cls) {
  static constexpr std::int32_t codes[11] = {1, 2, 22, 4, 42, 3, 32, 6, 62, 23, 43};
  if (laue_number < 1 || laue_number > 11) return false;
  code = codes[laue_number - 1];
  cls = static_cast<orient::laue_class>(laue_number - 1);
  if (laue_number == 2) {
    // The crystal frame has z along c and x normal to b and c: the two-fold
    // axis (the unique one) is z for a c-unique cell, y for b, x for a.
    const auto off = [](float angle) { return !(angle > 89.99f && angle < 90.01f); };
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

std::string other_format_advice(const std::string& path) {
  map_format format = map_format::ang;
  try {
    format = detect_map_format(path);
  } catch (const io_error&) {
    return {};
  }
  if (format == map_format::ang) return {};
  return std::string(map_format_name(format)) +
         " map, not .ang: tjmap and its tools read .ang maps; tjmap-check --convert " + path +
         " writes its .ang (header and phases kept)";
}

int map_slices(const std::string& path) {
  if (detect_map_format(path) == map_format::hdf5) return hdf5_map_slices(path);
  return 1;
}

std::unique_ptr<map_reader> open_map(const std::string& path, int slice) {
  switch (detect_map_format(path)) {
    case map_format::ctf:
      if (slice != 1) throw io_error(path, 0, "a channel text file holds one map, not a series");
      return open_ctf_map(path);
    case map_format::hdf5:
      return open_hdf5_map(path, slice);
    case map_format::ang:
      break;
  }
  throw io_error(path, 0,
                 "neither a channel text file (first line \"Channel Text File\") nor an HDF5 "
                 "file: an .ang map");
}

}  // namespace tjmap::mapformat
