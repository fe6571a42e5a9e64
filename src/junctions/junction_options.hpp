// The command line of tjmap-junctions.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>

namespace tjmap::junctions {

// A length given in map units, or in steps of the map's grid ("4steps").
struct length_value {
  double value = 0;
  bool in_steps = true;
  // The length in map units for a grid of step `step`.
  double in_units(double step) const { return in_steps ? value * step : value; }
  double in_units(float step) const { return in_units(static_cast<double>(step)); }
};

struct junction_options {
  std::string out_dir = "junctions";
  bool force = false;
  double threshold = 5;  // degrees
  double min_ci = 0;
  std::optional<double> min_iq;
  std::int64_t min_size = 5;  // points
  int fill = 0;               // --fill: passes of the clean-up of points not indexed
  length_value arm{4, true};
  length_value max_shift{3, true};
  std::optional<double> spacing;  // map units between sections
  bool point_grains = false;      // write points_NNN.txt
  int threads = 0;                // 0: every CPU the process may run on
  // --range FIRST-LAST: only these file numbers of the run (a cluster task's share).
  std::optional<std::pair<std::int32_t, std::int32_t>> range;
  bool help = false;
  bool version = false;
};

// Parses argv[1..argc-1]; returns the report of a bad command line (after
// "tjmap-junctions: error: ") instead.
std::optional<std::string> parse_junction_options(int argc, const char* const* argv,
                                                  junction_options& options);

// A length: a number of map units, or a number followed by "steps" or "step".
std::optional<length_value> parse_length_value(const std::string& text);

// "A-B" or "A": file numbers 0 to 999, A at most B.
std::optional<std::pair<std::int32_t, std::int32_t>> parse_file_range(const std::string& text);

// The text of --help.
std::string junction_help();

}  // namespace tjmap::junctions
