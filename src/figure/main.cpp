// tjmap-figure: figures for papers and talks from a tjmap run: each map with
// its junction segments, a colour key and a scale bar, as PDF, PNG, SVG or EPS.
#include <cairo.h>
#include <fontconfig/fontconfig.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>

#include "figure/figure_options.hpp"
#include "figure/figure_run.hpp"
#include "textin/io_error.hpp"
#include "textout/page_output.hpp"

#ifndef TJMAP_VERSION
#define TJMAP_VERSION "unknown"
#endif

int main(int argc, char** argv) {
  tjmap::figure_options options;
  if (const auto error = tjmap::parse_figure_options(argc, argv, options)) {
    std::fprintf(stderr, "tjmap-figure: error: %s\n", error->what.c_str());
    return 1;
  }
  if (options.help) {
    std::fputs(tjmap::figure_help().c_str(), stdout);
    return std::fflush(stdout) == 0 ? 0 : 1;
  }
  if (options.version) {
    std::printf("tjmap-figure %s\n", TJMAP_VERSION);
    return std::fflush(stdout) == 0 ? 0 : 1;
  }
  tjmap::install_page_cleanup_handlers();
  int status = 0;
  try {
    if (!options.key_only.empty()) {
      tjmap::write_key_only(options, stdout);
    } else {
      tjmap::run_figures(options, stdout);
    }
  } catch (const tjmap::io_error& error) {
    std::fflush(stdout);
    std::fprintf(stderr, "tjmap-figure: error: %s\n", error.what());
    status = 1;
  } catch (const std::bad_alloc&) {
    std::fflush(stdout);
    std::fputs("tjmap-figure: error: out of memory\n", stderr);
    status = 1;
  }
  // Every cairo object is gone: cairo's and fontconfig's caches are let go, so
  // that a leak check sees only what the program itself keeps.
  cairo_debug_reset_static_data();
  FcFini();
  if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
    std::fprintf(stderr, "tjmap-figure: error: standard output: cannot write: %s\n",
                 std::strerror(errno));
    status = 1;
  }
  return status;
}
