/*
 * Runs a whole series from input.txt. The two shorter run_batch overloads only choose a CPU count
 * and pass it on in run_settings. The full one reads and checks the parameters, offers the series
 * to run_series_side_by_side, and handles the file numbers in order itself when that returns
 * false.
 */
#include "main/driver.hpp"

#include <string_view>

#include "main/file_number.hpp"
#include "main/series.hpp"
#include "parallel/cpu_set.hpp"
#include "params/run_params.hpp"

namespace tjmap {

namespace {

constexpr std::string_view banner_rule = "=================================================";

void write_banner(std::FILE* console) {
  const std::string_view lines[] = {
      banner_rule,
      " PROGRAM TO DISPLAY MATCHED TJ LINE SEGMENTS ON",
      " EBSD MAPS ",
      " ",
      " contact: see the README",
      " version 06/17/2022",
      banner_rule,
  };
  for (const std::string_view line : lines) {
    // A string_view carries its own length and need not end in a null, so the precision bounds
    // what is printed.
    std::fprintf(console, " %.*s\n", static_cast<int>(line.size()), line.data());
  }
}

}  // namespace

void run_batch(std::FILE* console) {
  run_settings settings;
  settings.cpus = usable_cpus();
  run_batch(console, settings);
}

void run_batch(std::FILE* console, int cpus) {
  run_settings settings;
  settings.cpus = cpus;
  run_batch(console, settings);
}

void run_batch(std::FILE* console, const run_settings& settings) {
  write_banner(console);
  input_sources sources;
  const run_params params = read_run_params("input.txt", sources);
  if (const char* failed = failed_check_message(params)) {
    std::fprintf(console, "%s\n", failed);
  } else {
    const map_grid grid = map_grid_of(params);
    const page_layout layout = page_layout_of(params);
    if (!run_series_side_by_side(params, sources, grid, layout, console, settings)) {
      // One set of tables, sized from the grid, is reused for every file number.
      run_tables tables(grid);
      file_number_options options;
      options.settings = settings;
      for (std::int32_t file_index = params.first_index; file_index <= params.last_index;
           ++file_index) {
        // False means a limit was reached: later file numbers are skipped, yet the closing line is
        // still printed. An exception bypasses it.
        if (!process_file_index(file_index, params, sources, grid, layout, tables, console,
                                options)) {
          break;
        }
      }
    }
  }
  std::fputs("Program complete\n", console);
}

}  // namespace tjmap
