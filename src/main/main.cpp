// tjmap: draws each map of a numbered series of EBSD orientation maps as a
// PostScript page with its triple-junction segments. It reads its parameters
// from input.txt in the working directory and ignores its arguments, but for a
// lone --help or --version, which print and end the run before anything is read.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "main/driver.hpp"
#include "mapkind/map_kind.hpp"
#include "program/program.hpp"
#include "textin/io_error.hpp"

#ifndef TJMAP_VERSION
#define TJMAP_VERSION "unknown"
#endif

namespace {

constexpr std::string_view help_text =
    "usage: tjmap\n"
    "\n"
    "Draws every map of the series that input.txt in the working directory names as a\n"
    "one-page PostScript file, map_STEM_NNN.ps: one dot per point in its inverse pole\n"
    "figure colour, the junction segments over it, and legends. tjmap takes no options:\n"
    "every setting is a line of input.txt (tjmap-check --init MAP.ang writes one, and\n"
    "tjmap-check checks a run before it starts). See tjmap(1).\n"
    "\n"
    "  --help, --version   print this text or the version, and read nothing\n"
    "\n"
    "Exit status: 0 for every run that ends with \"Program complete\", 1 after an\n"
    "input/output error.\n";

// A run without input.txt: say how to make one. A map of another format: say
// how to have it read.
std::string input_hint(const tjmap::io_error& error) {
  const bool no_input = error.file() == "input.txt" && error.line() == 0 &&
                        error.problem() == std::string("cannot open: ") + std::strerror(ENOENT);
  if (no_input) return "; tjmap-check --init MAP.ang writes one";
  const std::string other = tjmap::mapformat::other_format_advice(error.file());
  return other.empty() ? "" : "; a " + other;
}

}  // namespace

int main(int argc, char** argv) {
  const tjmap::program_description program{"tjmap", TJMAP_VERSION, input_hint};
  if (!tjmap::set_up_process(program)) return tjmap::exit_failure;
  return tjmap::run_program(program, [&] {
    // Only a lone --help or --version is an option: any other arguments are
    // ignored, as they always were.
    if (argc == 2 && std::string_view(argv[1]) == "--help") return tjmap::print_help(help_text);
    if (argc == 2 && std::string_view(argv[1]) == "--version") {
      return tjmap::print_version(program);
    }
    tjmap::run_batch(stdout);
    return tjmap::exit_success;
  });
}
