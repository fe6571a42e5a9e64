/*
 * Brings PNG and PPM images into one form, packed red, green and blue bytes without row padding,
 * so that pixels can be looked up and compared whatever the format. Failures come back as values:
 * an unreadable PNG gives a default picture and a pixel outside the picture gives -1 in each
 * channel. Shell commands report their status and error text in the same way.
 */
#include "figure_images.hpp"

#include <cairo.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <sstream>

#include "support/ppm.hpp"
#include "support/temp_dir.hpp"

namespace tjmap::testing {

std::string describe(const rgb& c) {
  char text[16];
  std::snprintf(text, sizeof text, "#%02x%02x%02x", c.red, c.green, c.blue);
  return text;
}

int channel_distance(const rgb& a, const rgb& b) {
  return std::max(
      {std::abs(a.red - b.red), std::abs(a.green - b.green), std::abs(a.blue - b.blue)});
}

rgb picture::at(int column, int row) const {
  if (column < 0 || row < 0 || column >= width || row >= height) return {-1, -1, -1};
  const auto i = static_cast<std::size_t>(3 * (row * width + column));
  // char may be signed, so without the cast a full channel of 0xFF could come out as -1, the mark
  // for a pixel outside the picture.
  return {static_cast<unsigned char>(rgb_bytes[i]), static_cast<unsigned char>(rgb_bytes[i + 1]),
          static_cast<unsigned char>(rgb_bytes[i + 2])};
}

picture read_png(const std::filesystem::path& path) {
  picture out;
  cairo_surface_t* surface = cairo_image_surface_create_from_png(path.c_str());
  if (cairo_surface_status(surface) == CAIRO_STATUS_SUCCESS) {
    out.width = cairo_image_surface_get_width(surface);
    out.height = cairo_image_surface_get_height(surface);
    // cairo may pad its rows, so they are stepped by stride bytes and not by 4 * width.
    const int stride = cairo_image_surface_get_stride(surface);
    const unsigned char* data = cairo_image_surface_get_data(surface);
    out.rgb_bytes.resize(static_cast<std::size_t>(3 * out.width * out.height));
    for (int r = 0; r < out.height; ++r) {
      const auto* row = reinterpret_cast<const std::uint32_t*>(data + r * stride);
      for (int c = 0; c < out.width; ++c) {
        const std::uint32_t p = row[c];
        const auto i = static_cast<std::size_t>(3 * (r * out.width + c));
        // cairo keeps a pixel as one 32-bit word in native byte order, with red in bits 16 to 23.
        // Shifting works on either byte order, and the top byte is dropped.
        out.rgb_bytes[i] = static_cast<char>((p >> 16) & 0xFF);
        out.rgb_bytes[i + 1] = static_cast<char>((p >> 8) & 0xFF);
        out.rgb_bytes[i + 2] = static_cast<char>(p & 0xFF);
      }
    }
  }
  cairo_surface_destroy(surface);
  return out;
}

picture read_ppm(const std::filesystem::path& path) {
  ppm_image image = parse_ppm(read_file(path));
  return {image.width, image.height, std::move(image.rgb)};
}

command_result run_command(const std::filesystem::path& dir, const std::string& command) {
  const std::filesystem::path err = dir / ".command.err";
  // The braces put the whole command under one redirection, even if it is a list or a pipeline.
  // The paths stand in single quotes, so dir must not contain one.
  const std::string line =
      "cd '" + dir.string() + "' && { " + command + " ; } >/dev/null 2>'" + err.string() + "'";
  command_result result;
  const int status = std::system(line.c_str());
  // -1 stands for a shell that did not exit normally, for example one ended by a signal.
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  result.err = read_file(err);
  std::filesystem::remove(err);
  return result;
}

}  // namespace tjmap::testing
