// tjmap: draws each map of a numbered series of EBSD orientation maps as a
// PostScript page with its triple-junction segments. It takes no arguments and
// reads its parameters from input.txt in the working directory.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>

#include "main/driver.hpp"
#include "main/standard_streams.hpp"
#include "textin/io_error.hpp"
#include "textout/page_output.hpp"

int main() {
  if (!tjmap::occupy_standard_descriptors()) {
    std::fprintf(stderr, "tjmap: error: /dev/null: cannot open: %s\n", std::strerror(errno));
    return 1;
  }
  tjmap::make_console_line_buffered();
  tjmap::install_page_cleanup_handlers();
  int status = 0;
  try {
    tjmap::run_batch(stdout);
  } catch (const tjmap::io_error& error) {
    std::fflush(stdout);
    // A run without input.txt: say how to make one.
    const bool no_input = error.file() == "input.txt" && error.line() == 0 &&
                          error.problem() == std::string("cannot open: ") + std::strerror(ENOENT);
    std::fprintf(stderr, "tjmap: error: %s%s\n", error.what(),
                 no_input ? "; tjmap-check --init MAP.ang writes one" : "");
    status = 1;
  } catch (const std::bad_alloc&) {
    std::fflush(stdout);
    std::fputs("tjmap: error: out of memory\n", stderr);
    status = 1;
  }
  if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
    std::fprintf(stderr, "tjmap: error: standard output: cannot write: %s\n",
                 std::strerror(tjmap::console_write_error(errno)));
    status = 1;
  }
  return status;
}
