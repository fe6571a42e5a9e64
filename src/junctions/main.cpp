// tjmap-junctions: grains, triple junctions and their arms from the raw maps of
// a tjmap run, written as grain maps and segment files that tjmap draws.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>

#include "junctions/junction_options.hpp"
#include "junctions/junction_run.hpp"
#include "textin/io_error.hpp"
#include "textout/page_output.hpp"

#ifndef TJMAP_VERSION
#define TJMAP_VERSION "unknown"
#endif

int main(int argc, char** argv) {
  tjmap::junctions::junction_options options;
  if (const auto error = tjmap::junctions::parse_junction_options(argc, argv, options)) {
    std::fprintf(stderr, "tjmap-junctions: error: %s\n", error->c_str());
    return 1;
  }
  if (options.help) {
    std::fputs(tjmap::junctions::junction_help().c_str(), stdout);
    return std::fflush(stdout) == 0 ? 0 : 1;
  }
  if (options.version) {
    std::printf("tjmap-junctions %s\n", TJMAP_VERSION);
    return std::fflush(stdout) == 0 ? 0 : 1;
  }
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  tjmap::install_page_cleanup_handlers();
  int status = 0;
  try {
    tjmap::junctions::run_junctions(options, stdout);
  } catch (const tjmap::io_error& error) {
    std::fflush(stdout);
    std::fprintf(stderr, "tjmap-junctions: error: %s\n", error.what());
    status = 1;
  } catch (const std::bad_alloc&) {
    std::fflush(stdout);
    std::fputs("tjmap-junctions: error: out of memory\n", stderr);
    status = 1;
  }
  if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
    std::fprintf(stderr, "tjmap-junctions: error: standard output: cannot write: %s\n",
                 std::strerror(errno));
    status = 1;
  }
  return status;
}
