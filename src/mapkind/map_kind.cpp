#include "mapkind/map_kind.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "textin/io_error.hpp"

namespace tjmap::mapformat {

namespace {

constexpr std::string_view ctf_first_line = "Channel Text File";
constexpr unsigned char hdf5_signature[8] = {0x89, 'H', 'D', 'F', '\r', '\n', 0x1a, '\n'};

}  // namespace

map_format detect_map_format(const std::string& path) {
  // Only a regular file is looked into: a FIFO's bytes, once read here, would be
  // lost to the reading of the map (and the readers of the other formats need
  // regular files).
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) return map_format::ang;
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) throw io_error_from_errno(path, "cannot open the map", errno);
  unsigned char bytes[32] = {};
  const std::size_t n = std::fread(bytes, 1, sizeof bytes, f);
  std::fclose(f);
  // An HDF5 file may also start after a user block of 512, 1024, ... bytes;
  // maps are written without one.
  if (n >= sizeof hdf5_signature &&
      std::memcmp(bytes, hdf5_signature, sizeof hdf5_signature) == 0) {
    return map_format::hdf5;
  }
  std::string_view text(reinterpret_cast<const char*>(bytes), n);
  if (text.size() >= 3 && text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
  if (text.substr(0, ctf_first_line.size()) == ctf_first_line) return map_format::ctf;
  return map_format::ang;
}

bool is_other_map_format(const std::string& path) {
  try {
    return detect_map_format(path) != map_format::ang;
  } catch (const io_error&) {
    return false;
  }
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

std::string other_format_advice(const std::string& path) {
  map_format format = map_format::ang;
  try {
    format = detect_map_format(path);
  } catch (const io_error&) {
    return {};
  }
  if (format == map_format::ang) return {};
  return std::string(map_format_name(format)) +
         " map, not .ang: tjmap draws .ang maps only; tjmap-junctions and tjmap-figure read "
         "it as it is, and tjmap-check --convert " +
         path + " writes its .ang (header and phases kept)";
}

}  // namespace tjmap::mapformat
