// tjmap-junctions: grains, triple junctions and their arms from the raw maps of
// a tjmap run, written as grain maps and segment files that tjmap draws.
#include <cstdio>

#include "junctions/junction_options.hpp"
#include "junctions/junction_run.hpp"
#include "program/program.hpp"

#ifndef TJMAP_VERSION
#define TJMAP_VERSION "unknown"
#endif

int main(int argc, char** argv) {
  // Its threads allocate a section's tables side by side: with one malloc arena
  // they would wait on its lock most of the time (a 200-map series took 0.9 s
  // instead of 0.37). An arena a thread, up to the sixteen a run uses at most;
  // one whose room a limit of address space refuses is not made, and malloc
  // shares those it has.
  const tjmap::program_description program{"tjmap-junctions", TJMAP_VERSION, {}, 16};
  if (!tjmap::set_up_process(program)) return tjmap::exit_failure;
  return tjmap::run_program(program, [&] {
    tjmap::junctions::junction_options options;
    if (const auto error = tjmap::junctions::parse_junction_options(argc, argv, options)) {
      std::fprintf(stderr, "tjmap-junctions: error: %s\n", error->c_str());
      return tjmap::exit_failure;
    }
    if (options.help) return tjmap::print_help(tjmap::junctions::junction_help());
    if (options.version) return tjmap::print_version(program);
    tjmap::junctions::run_junctions(options, stdout);
    return tjmap::exit_success;
  });
}
