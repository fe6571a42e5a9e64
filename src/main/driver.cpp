#include "main/driver.hpp"

#include "mapin/grain_table.hpp"
#include "mapin/map_table.hpp"
#include "mapin/orientation_map.hpp"
#include "params/data_names.hpp"
#include "params/run_params.hpp"
#include "postscript/ps_map.hpp"
#include "segments/segment_file.hpp"
#include "textin/file_counts.hpp"
#include "textin/io_error.hpp"
#include "textin/line_reader.hpp"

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
    std::fprintf(console, " %.*s\n", static_cast<int>(line.size()), line.data());
  }
}

void write_line_count(std::FILE* console, const std::string& name, std::int64_t lines) {
  std::fprintf(console, "File %s has %10lld lines.\n", name.c_str(), static_cast<long long>(lines));
}

// What to check when a map file did not exist: the stem its name was made from,
// on its line of input.txt, and how a "/" ended it when it was not quoted.
std::string stem_hint(const input_sources& sources, std::string_view field,
                      const std::string& stem) {
  const input_source& source = sources[input_field_index(field)];
  std::string hint = "check " + std::string(field) + " \"" + printable_name(stem) + "\" on line " +
                     std::to_string(source.line) + " of input.txt";
  if (!source.quoted && source.ended_by == '/') hint += ": unquoted, it ends at its \"/\"";
  return hint + " (a stem that holds a \"/\" must be quoted)";
}

// The tables of the run, sized once from its grid.
struct run_tables {
  explicit run_tables(const map_grid& grid) : map(grid.n_rows, grid.n_cols) {}
  map_table map;
  grain_table grains;
  segment_table segments;
};

// All the work of one file number; false when the run is to stop at a limit.
bool process_file_index(std::int32_t file_index, const run_params& params,
                        const input_sources& sources, const map_grid& grid,
                        const page_layout& layout, run_tables& tables, std::FILE* console) {
  const std::string ang_name = make_data_name(params.ang_stem, file_index, ".ang");
  const std::string txt_name = make_data_name(params.txt_stem, file_index, ".txt");
  constexpr auto create_missing = line_reader::open_mode::create_missing;
  const file_counts ang = count_file(ang_name, create_missing);
  const file_counts txt = count_file(txt_name, create_missing);
  write_line_count(console, ang_name, ang.lines);
  write_line_count(console, txt_name, txt.lines);
  // A missing segment file gives a page without segments and the run goes on: a
  // mistyped txt_stem must not replace good pages unseen.
  if (txt.created && !ang.created) {
    std::fprintf(stderr, "tjmap: warning: %s did not exist; created empty\n",
                 printable_name(txt_name).c_str());
  }

  tables.map.clear_map();
  // The page is written while the map is read; it replaces the old page only in
  // finish(), after the map and the segments have been read without error.
  ps_map_writer page(ang_name, layout, tables.map, tables.grains);
  const map_rows_done rows_done = [&page](std::int32_t rows, std::int32_t n_grains) {
    page.rows_done(rows, n_grains);
  };
  std::fputs("finding grains ...\n", console);
  if (ang.created) {
    throw io_error(ang_name, 0,
                   "no map point: the file did not exist and was created empty; " +
                       stem_hint(sources, "ang_stem", params.ang_stem));
  }
  if (read_orientation_map(ang_name, ang.header_lines, grid, tables.map, tables.grains,
                           rows_done) == map_status::too_many_grains) {
    std::fprintf(console, "%s\n", grain_limit_message().c_str());
    return false;
  }
  if (read_segment_file(txt_name, txt, tables.segments) == segment_status::too_many_segments) {
    std::fprintf(console, "%s\n", segment_limit_message().c_str());
    return false;
  }
  page.finish(tables.segments);
  return true;
}

}  // namespace

void run_batch(std::FILE* console) {
  write_banner(console);
  input_sources sources;
  const run_params params = read_run_params("input.txt", sources);
  if (const char* failed = failed_check_message(params)) {
    std::fprintf(console, "%s\n", failed);
  } else {
    const map_grid grid = map_grid_of(params);
    const page_layout layout = page_layout_of(params);
    run_tables tables(grid);
    for (std::int32_t file_index = params.first_index; file_index <= params.last_index;
         ++file_index) {
      if (!process_file_index(file_index, params, sources, grid, layout, tables, console)) {
        break;
      }
    }
  }
  std::fputs("Program complete\n", console);
}

}  // namespace tjmap
