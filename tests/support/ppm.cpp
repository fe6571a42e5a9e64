/*
 * Looks through the PATH directories in order for an executable, and splits a binary PPM into its
 * size and pixels. The parser reads the header as text from a stream, then uses the stream
 * position to cut the pixels out of the original bytes.
 */
#include "support/ppm.hpp"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <sstream>

namespace tjmap::testing {

std::string find_program(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::stringstream dirs(path != nullptr ? path : "/usr/bin:/bin");
  std::string dir;
  while (std::getline(dirs, dir, ':')) {
    const auto candidate = std::filesystem::path(dir) / name;
    if (::access(candidate.c_str(), X_OK) == 0) return candidate.string();
  }
  return "";
}

ppm_image parse_ppm(std::string_view bytes) {
  std::istringstream in{std::string(bytes)};
  const auto skip_comments = [&] {
    in >> std::ws;
    while (in.peek() == '#') {
      std::string comment;
      std::getline(in, comment);
      in >> std::ws;
    }
  };
  std::string magic;
  ppm_image out;
  int maximum = 0;
  in >> magic;
  skip_comments();
  in >> out.width;
  skip_comments();
  in >> out.height;
  skip_comments();
  in >> maximum;
  // Takes exactly one byte: skipping all blanks here would also swallow leading pixel bytes such
  // as 0x20.
  in.get();
  if (magic != "P6" || maximum != 255 || !in || out.width <= 0 || out.height <= 0) return {};
  out.rgb = std::string(bytes.substr(static_cast<std::size_t>(in.tellg())));
  // A 2 by 2 image needs exactly 12 bytes.
  if (out.rgb.size() !=
      3 * static_cast<std::size_t>(out.width) * static_cast<std::size_t>(out.height)) {
    return {};
  }
  return out;
}

}  // namespace tjmap::testing
