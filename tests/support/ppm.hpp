// The external renderers the tests use, found on PATH, and the binary PPM
// images that Ghostscript and pdftoppm write.
#pragma once

#include <string>
#include <string_view>

namespace tjmap::testing {

// The first executable `name` on PATH, or "" when there is none.
std::string find_program(const std::string& name);

struct ppm_image {
  int width = 0;  // 0 when the bytes were no P6 image of depth 255
  int height = 0;
  std::string rgb;  // three bytes per pixel, rows from the top
};

// The image held by `bytes`: "P6", width, height and 255 (comments allowed
// between them), one blank, then the pixels. An empty image when malformed.
ppm_image parse_ppm(std::string_view bytes);

}  // namespace tjmap::testing
