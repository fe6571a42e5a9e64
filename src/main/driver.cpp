#include "main/driver.hpp"

#include "mapin/grain_table.hpp"
#include "mapin/map_table.hpp"
#include "mapin/orientation_map.hpp"
#include "params/run_params.hpp"
#include "postscript/ps_map.hpp"
#include "segments/segment_file.hpp"
#include "textio/line_count.hpp"
#include "textio/line_reader.hpp"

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

struct file_counts {
  std::int64_t lines;
  std::int64_t header_lines;
};

// Lines and leading header lines of a data file; a missing file is created empty.
file_counts count_file(const std::string& name) {
  file_counts counts{};
  {
    line_reader file(name, line_reader::open_mode::create_missing);
    counts.lines = count_lines(file);
  }
  line_reader file(name, line_reader::open_mode::create_missing);
  counts.header_lines = count_header_lines(file, counts.lines);
  return counts;
}

void write_line_count(std::FILE* console, const std::string& name, std::int64_t lines) {
  std::fprintf(console, "File %s has %10lld lines.\n", name.c_str(), static_cast<long long>(lines));
}

// The fixed tables of the run, sized once from its parameters.
struct run_tables {
  explicit run_tables(const run_params& params) : map(params.n_rows, params.n_cols_even) {}
  map_table map;
  grain_table grains;
  segment_table segments;
};

// All the work of one file number; false when the run is to stop at a limit.
bool process_file_index(std::int32_t file_index, const run_params& params, run_tables& tables,
                        std::FILE* console) {
  const std::string ang_name = make_data_name(params.ang_stem, file_index, ".ang");
  const std::string txt_name = make_data_name(params.txt_stem, file_index, ".txt");
  const file_counts ang = count_file(ang_name);
  const file_counts txt = count_file(txt_name);
  write_line_count(console, ang_name, ang.lines);
  write_line_count(console, txt_name, txt.lines);

  tables.map.clear_map();
  // The page is written while the map is read; it replaces ps_name only in
  // finish(), after the map and the segments have been read without error.
  ps_map_writer page(ang_name, params, tables.map, tables.grains);
  const map_rows_done rows_done = [&page](std::int32_t rows, std::int32_t n_grains) {
    page.rows_done(rows, n_grains);
  };
  if (read_orientation_map(ang_name, ang.header_lines, params, tables.map, tables.grains, console,
                           rows_done) == map_status::too_many_grains) {
    return false;
  }
  std::int32_t n_segments = 0;
  if (read_segment_file(txt_name, txt.lines, txt.header_lines, tables.segments, n_segments,
                        console) == segment_status::too_many_segments) {
    return false;
  }
  page.finish(tables.segments, n_segments);
  return true;
}

}  // namespace

std::string make_data_name(std::string_view stem, std::int32_t file_index,
                           std::string_view suffix) {
  std::string name(stem);
  while (!name.empty() && name.back() == ' ') name.pop_back();
  name += '_';
  name += static_cast<char>('0' + file_index / 100);
  name += static_cast<char>('0' + (file_index % 100) / 10);
  name += static_cast<char>('0' + file_index % 10);
  name += suffix;
  if (name.size() > max_data_name_length) name.resize(max_data_name_length);
  while (!name.empty() && name.back() == ' ') name.pop_back();
  return name;
}

void run_batch(std::FILE* console) {
  write_banner(console);
  const run_params params = read_run_params("input.txt");
  if (check_run_params(params, console)) {
    run_tables tables(params);
    for (std::int32_t file_index = params.first_index; file_index <= params.last_index;
         ++file_index) {
      if (!process_file_index(file_index, params, tables, console)) break;
    }
  }
  std::fputs("Program complete\n", console);
}

}  // namespace tjmap
