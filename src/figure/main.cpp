// tjmap-figure: figures for papers and talks from a tjmap run: each map with
// its junction segments, a colour key and a scale bar, as PDF, PNG, SVG or EPS.
#include <cairo.h>
#include <fontconfig/fontconfig.h>

#include <cstdio>

#include "figure/figure_options.hpp"
#include "figure/figure_run.hpp"
#include "figure/series_figures.hpp"
#include "program/program.hpp"

#ifndef TJMAP_VERSION
#define TJMAP_VERSION "unknown"
#endif

namespace {

// When the run is over, every cairo object is gone: cairo's and fontconfig's
// caches are let go, so that a leak check sees only what the program keeps.
struct release_caches {
  release_caches() = default;
  release_caches(const release_caches&) = delete;
  release_caches& operator=(const release_caches&) = delete;
  ~release_caches() {
    cairo_debug_reset_static_data();
    FcFini();
  }
};

}  // namespace

int main(int argc, char** argv) {
  const tjmap::program_description program{"tjmap-figure", TJMAP_VERSION, {}};
  if (!tjmap::set_up_process(program)) return tjmap::exit_failure;
  return tjmap::run_program(program, [&] {
    tjmap::figure_options options;
    if (const auto error = tjmap::parse_figure_options(argc, argv, options)) {
      std::fprintf(stderr, "tjmap-figure: error: %s\n", error->what.c_str());
      return tjmap::exit_failure;
    }
    if (options.help) return tjmap::print_help(tjmap::figure_help());
    if (options.version) return tjmap::print_version(program);
    const release_caches caches;
    if (!options.key_only.empty()) {
      tjmap::write_key_only(options, stdout);
    } else if (options.gbpd || options.energies) {
      tjmap::write_series_figures(options, stdout);
    } else {
      tjmap::run_figures(options, stdout);
    }
    return tjmap::exit_success;
  });
}
