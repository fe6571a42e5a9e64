#include "main/file_number.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <exception>
#include <new>
#include <optional>
#include <string>
#include <system_error>

#include "mapin/orientation_map.hpp"
#include "parallel/cpu_set.hpp"
#include "params/data_names.hpp"
#include "textin/file_counts.hpp"
#include "textin/input_copy.hpp"
#include "textin/io_error.hpp"
#include "textin/line_reader.hpp"

namespace tjmap {

namespace {

// Threads that format one page, at most: beyond them the one page file written
// at a time is the limit, and every thread holds buffers.
constexpr int max_formatting_threads = 8;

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

// Both files exist as regular files (so that reading them creates nothing).
bool both_exist(const std::string& ang_name, const std::string& txt_name) {
  struct stat info {};
  return ::stat(ang_name.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
         ::stat(txt_name.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

// How the steps of a file number ended: the series goes on, or stops at a
// limit; or a large map ran out of memory on threads before the file number
// wrote anything, and is done again on one CPU, which decides the outcome.
enum class steps_outcome { go_on, stop, again_on_one_cpu };

// The step a file number is at, for the report of a failure for want of memory.
struct file_step {
  std::string file;
  const char* doing = "";
  void at(const std::string& name, const char* what) {
    file = name;
    doing = what;
  }
};

steps_outcome run_steps(std::int32_t file_index, const run_params& params,
                        const input_sources& sources, const map_grid& grid,
                        const page_layout& layout, run_tables& tables, std::FILE* console,
                        const file_number_options& options, file_step& step) {
  const run_settings& settings = options.settings;
  const int cpus = std::max(settings.cpus, 1);
  const bool many_cpus = cpus >= settings.large_map_min_cpus;
  const std::int64_t points = static_cast<std::int64_t>(grid.n_rows) * grid.n_cols;
  const bool large = many_cpus && points >= settings.large_map_points;
  const auto mode = options.unpublished_page != nullptr ? line_reader::open_mode::existing
                                                        : line_reader::open_mode::create_missing;
  const std::string ang_name = make_data_name(params.ang_stem, file_index, ".ang");
  const std::string txt_name = make_data_name(params.txt_stem, file_index, ".txt");
  step.at(ang_name, "counting its lines");
  // A FIFO or other non-regular input is read once, and every pass reads that; a
  // small map or segment file is read once by its count, and its reading takes
  // those bytes.
  input_copies copies;

  // A large map's lines are counted by its reading on threads, from the chunks
  // it parses (counted after it when the reading cannot tell them); its console
  // lines, and a failure of the count, come before everything of the reading, as
  // when it is counted first. A missing file is counted first, which creates it
  // and says so.
  const bool count_later = large && both_exist(ang_name, txt_name);
  std::int64_t header_lines = 0;
  if (count_later) header_lines = count_header_lines(ang_name, mode);
  file_counts ang;
  std::int64_t lines_read = -1;  // the map file's lines, as its reading counted them
  const auto count_map_later = [&] {
    if (lines_read >= 0) {
      ang.lines = lines_read;
      ang.header_lines = header_lines;
    } else {
      ang = count_file(ang_name, mode, cpus);
    }
  };
  if (!count_later) {
    ang = count_file(ang_name, mode, cpus);
    header_lines = ang.header_lines;
  }
  file_counts txt;
  step.at(txt_name, "counting its lines");
  try {
    txt = count_file(txt_name, mode, cpus);
  } catch (...) {
    if (count_later) count_map_later();  // the map file's failure first
    throw;
  }
  const auto write_counts = [&] {
    write_line_count(console, ang_name, ang.lines);
    write_line_count(console, txt_name, txt.lines);
    // A missing segment file gives a page without segments and the run goes on: a
    // mistyped txt_stem must not replace good pages unseen.
    if (txt.created && !ang.created) {
      std::fprintf(stderr, "tjmap: warning: %s did not exist; created empty\n",
                   printable_name(txt_name).c_str());
    }
    std::fputs("finding grains ...\n", console);
  };
  if (!count_later) write_counts();

  step.at(make_ps_name(ang_name), "starting the page");
  tables.map.clear_map(many_cpus ? cpus : 1);
  // The page is written while the map is read; it replaces the old page only once
  // the map and the segments have been read without error.
  // On one CPU the reading thread formats the rows itself.
  const int formatting_threads = large ? std::min(cpus, max_formatting_threads) : cpus >= 2 ? 1 : 0;
  auto page = std::make_unique<ps_map_writer>(ang_name, layout, tables.map, tables.grains,
                                              formatting_threads, settings.page_block_bytes);
  if (ang.created) {
    throw io_error(ang_name, 0,
                   "no map point: the file did not exist and was created empty; " +
                       stem_hint(sources, "ang_stem", params.ang_stem));
  }
  map_read_options reading;
  reading.mode = mode;
  reading.threads = large ? std::min(cpus, max_reading_threads) : 1;
  reading.min_points = settings.large_map_points;
  reading.chunk_bytes = settings.map_chunk_bytes;
  reading.before_reread = [&page] { page->wait_idle(); };
  if (count_later) reading.lines = &lines_read;
  const map_rows_done rows_done = [&page](std::int32_t rows, std::int32_t n_grains) {
    page->rows_done(rows, n_grains);
  };
  map_status status = map_status::done;
  std::exception_ptr read_failure;
  step.at(ang_name, "reading the map");
  try {
    status = read_orientation_map(ang_name, header_lines, grid, tables.map, tables.grains,
                                  rows_done, reading);
  } catch (const std::bad_alloc&) {
    // Out of memory on threads before any console line of the file number: the
    // file number is done again as on one CPU.
    if (count_later) return steps_outcome::again_on_one_cpu;
    throw;
  } catch (...) {
    if (!count_later) throw;
    read_failure = std::current_exception();
  }
  if (count_later) {
    count_map_later();
    write_counts();
    if (read_failure) std::rethrow_exception(read_failure);
  }
  if (status == map_status::too_many_grains) {
    std::fprintf(console, "%s\n", grain_limit_message().c_str());
    // In its turn only: a file number handled ahead that stops is handled again.
    if (options.unpublished_page == nullptr) {
      std::fprintf(stderr,
                   "tjmap: note: a build with -DTJMAP_MAX_GRAINS=N raises the grain limit of %d; "
                   "tjmap-junctions finds the grains of raw maps\n",
                   static_cast<int>(max_grains));
    }
    return steps_outcome::stop;
  }
  step.at(txt_name, "reading the segments");
  if (read_segment_file(txt_name, txt, tables.segments, mode) ==
      segment_status::too_many_segments) {
    std::fprintf(console, "%s\n", segment_limit_message().c_str());
    return steps_outcome::stop;
  }
  step.at(make_ps_name(ang_name), "writing the page");
  page->finish_uncommitted(tables.segments);
  if (options.unpublished_page != nullptr) {
    *options.unpublished_page = std::move(page);
  } else {
    page->commit();
  }
  return steps_outcome::go_on;
}

}  // namespace

bool process_file_index(std::int32_t file_index, const run_params& params,
                        const input_sources& sources, const map_grid& grid,
                        const page_layout& layout, run_tables& tables, std::FILE* console,
                        const file_number_options& options) {
  file_step step;
  try {
    steps_outcome outcome =
        run_steps(file_index, params, sources, grid, layout, tables, console, options, step);
    if (outcome == steps_outcome::again_on_one_cpu) {
      file_number_options one_cpu = options;
      one_cpu.settings.cpus = 1;
      step = {};
      outcome =
          run_steps(file_index, params, sources, grid, layout, tables, console, one_cpu, step);
    }
    return outcome == steps_outcome::go_on;
  } catch (const std::bad_alloc&) {
    throw io_error(step.file, 0, std::string("out of memory while ") + step.doing);
  }
}

}  // namespace tjmap
