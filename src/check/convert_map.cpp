/*
 * Converts a channel text or HDF5 map to .ang, one file for each map it holds. The output names
 * are all built and checked before the first file is written, so a name that is taken stops the
 * run with nothing converted. An io_error during the writing ends it with status 1, and files
 * finished before that stay.
 */
#include "check/convert_map.hpp"

#include <sys/stat.h>

#include <memory>
#include <string>
#include <vector>

#include "mapformat/ang_writer.hpp"
#include "mapformat/map_reader.hpp"
#include "params/data_names.hpp"
#include "textin/io_error.hpp"

namespace tjmap {

namespace {

// lstat looks at the name itself, so a symbolic link whose target is gone still counts as taken.
bool exists(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0;
}

// The name without its suffix (the part after the last "." of the last part).
std::string without_suffix(const std::string& name) {
  const std::size_t slash = name.rfind('/');
  const std::size_t dot = name.rfind('.');
  // A dot in a directory name or at the start of the file name begins no suffix: "run.1/map" and
  // "a/.map" come back whole, "a/map.ctf" gives "a/map".
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash) ||
      dot == (slash == std::string::npos ? 0 : slash + 1)) {
    return name;
  }
  return name.substr(0, dot);
}

}  // namespace

using mapformat::detect_map_format;
using mapformat::map_format;

int convert_map(const std::string& map, const std::string& output, bool force, std::FILE* out,
                std::FILE* err) {
  const auto fail = [&](const std::string& what) {
    std::fprintf(err, "tjmap-check: error: %s\n", what.c_str());
    return 1;
  };
  try {
    const map_format format = detect_map_format(map);
    if (format == map_format::ang) {
      return fail(map +
                  ": an .ang map already (neither a channel text file nor HDF5): tjmap "
                  "reads it as it is");
    }
    const int slices = mapformat::map_slices(map);
    std::vector<std::string> names;
    if (slices == 1) {
      names.push_back(output.empty() ? without_suffix(map) + ".ang" : output);
    } else {
      // With several maps the suffix of `output` is dropped before numbering: "out.ang" gives
      // "out_001.ang", "out_002.ang".
      const std::string stem = output.empty() ? without_suffix(map) : without_suffix(output);
      for (int s = 1; s <= slices; ++s) names.push_back(make_data_name(stem, s, ".ang"));
    }
    for (const std::string& name : names) {
      // This holds even with --force, since the map is still being read while the .ang is written.
      if (name == map) return fail(map + ": the .ang would replace the map itself; name another");
      if (!force && exists(name)) return fail(name + " exists; --force replaces it");
    }
    for (int s = 1; s <= slices; ++s) {
      const std::string& name = names[static_cast<std::size_t>(s - 1)];
      const std::unique_ptr<mapformat::map_reader> in = mapformat::open_map(map, s);
      mapformat::write_ang_map(*in, map, name);
      const mapformat::map_header& h = in->header();
      std::fprintf(
          out, "wrote %s: %s map%s, SQR %d x %d, step %g x %g, %zu phase%s, radians\n",
          name.c_str(), h.format.c_str(),
          slices > 1 ? (" " + std::to_string(s) + " of " + std::to_string(slices)).c_str() : "",
          static_cast<int>(h.n_rows), static_cast<int>(h.n_cols), static_cast<double>(h.x_step),
          static_cast<double>(h.y_step), h.phases.size(), h.phases.size() == 1 ? "" : "s");
    }
  } catch (const io_error& e) {
    return fail(e.what());
  }
  return 0;
}

}  // namespace tjmap
