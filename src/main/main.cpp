// tjmap: draws each map of a numbered series of EBSD orientation maps as a
// PostScript page with its triple-junction segments. It takes no arguments and
// reads its parameters from input.txt in the working directory.
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "main/driver.hpp"
#include "textio/io_error.hpp"
#include "textio/page_output.hpp"

int main() {
  tjmap::install_page_cleanup_handlers();
  int status = 0;
  try {
    tjmap::run_batch(stdout);
  } catch (const tjmap::io_error& error) {
    std::fflush(stdout);
    std::fprintf(stderr, "%s\n", error.what());
    status = 1;
  } catch (const std::bad_alloc&) {
    std::fflush(stdout);
    std::fputs("tjmap: error: out of memory\n", stderr);
    status = 1;
  }
  if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
    std::fprintf(stderr, "tjmap: error: standard output: cannot write: %s\n", std::strerror(errno));
    status = 1;
  }
  return status;
}
