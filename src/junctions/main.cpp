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
  const tjmap::program_description program{"tjmap-junctions", TJMAP_VERSION, {}};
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
