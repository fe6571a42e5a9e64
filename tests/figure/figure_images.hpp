// Images for the figure tests: PNG files read with cairo, PPM files as
// Ghostscript and pdftoppm write them, and the external tools that render.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include "support/ppm.hpp"

namespace tjmap::testing {

struct rgb {
  int red = 0;
  int green = 0;
  int blue = 0;
  bool operator==(const rgb&) const = default;
};

std::string describe(const rgb& c);  // "#rrggbb"

// The largest difference of the three channels.
int channel_distance(const rgb& a, const rgb& b);

struct picture {
  int width = 0;
  int height = 0;
  std::string rgb_bytes;  // three bytes per pixel, rows from the top
  rgb at(int column, int row) const;
  bool white_at(int column, int row) const { return at(column, row) == rgb{255, 255, 255}; }
};

// Reads a PNG (with cairo) or a binary PPM; an empty picture when unreadable.
picture read_png(const std::filesystem::path& path);
picture read_ppm(const std::filesystem::path& path);

struct command_result {
  int status = -1;
  std::string err;  // what it wrote on standard error
};

// Runs a shell command in `dir`, standard output discarded.
command_result run_command(const std::filesystem::path& dir, const std::string& command);

}  // namespace tjmap::testing
