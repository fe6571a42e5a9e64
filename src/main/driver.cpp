#include "main/driver.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <exception>
#include <memory>
#include <optional>
#include <system_error>
#include <thread>

#include "main/cpu_set.hpp"
#include "main/file_number.hpp"
#include "main/series.hpp"
#include "mapin/grain_table.hpp"
#include "mapin/map_table.hpp"
#include "mapin/orientation_map.hpp"
#include "mapin/parallel_map_reader.hpp"
#include "params/data_names.hpp"
#include "params/run_params.hpp"
#include "postscript/parallel_ps_map.hpp"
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

// Both files exist as regular files (so that reading them creates nothing).
bool both_exist(const std::string& ang_name, const std::string& txt_name) {
  struct stat info {};
  return ::stat(ang_name.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
         ::stat(txt_name.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

void write_grain_limit(std::FILE* console) {
  std::fprintf(console, "%s\n", grain_limit_message().c_str());
}

// Maps of at least this many points are read and drawn on several threads.
constexpr std::int64_t parallel_map_points = 250000;
// Threads that read one map, and that format its page, at most: beyond them the
// one page file written at a time is the limit, and every thread holds buffers.
constexpr int max_reading_threads = 16;
constexpr int max_formatting_threads = 8;

// Reads the segment file into the table; false (with the limit's message) at the
// segment limit.
bool read_segments(const std::string& txt_name, const file_counts& txt, run_tables& tables,
                   std::FILE* console,
                   line_reader::open_mode mode = line_reader::open_mode::create_missing) {
  if (read_segment_file(txt_name, txt, tables.segments, mode) ==
      segment_status::too_many_segments) {
    std::fprintf(console, "%s\n", segment_limit_message().c_str());
    return false;
  }
  return true;
}

// A count of a file's lines on a thread of its own, while the file is read.
class background_count {
 public:
  // Throws std::system_error when no thread can be started.
  background_count(const std::string& name, int threads)
      : thread_([this, &name, threads] {
          try {
            counts_ = count_file(name, line_reader::open_mode::create_missing, threads);
          } catch (...) {
            failure_ = std::current_exception();
          }
        }) {}
  ~background_count() {
    if (thread_.joinable()) thread_.join();
  }
  background_count(const background_count&) = delete;
  background_count& operator=(const background_count&) = delete;

  // The counts, once done; rethrows the count's failure.
  const file_counts& result() {
    if (thread_.joinable()) thread_.join();
    if (failure_) std::rethrow_exception(failure_);
    return counts_;
  }

 private:
  file_counts counts_;
  std::exception_ptr failure_;
  std::thread thread_;
};

// A large map read and its page formatted on `threads` threads: false at a limit,
// nothing when no threads can be had (nothing is written then). The map file's
// lines are counted while it is read; its console lines, and a failure of the
// count, come before everything of the reading, as when it is counted first.
std::optional<bool> read_and_draw_in_parallel(const std::string& ang_name,
                                              const std::string& txt_name, const map_grid& grid,
                                              const page_layout& layout, run_tables& tables,
                                              std::FILE* console, int threads) {
  constexpr auto create_missing = line_reader::open_mode::create_missing;
  const std::int64_t header_lines = count_header_lines(ang_name, create_missing);
  std::optional<background_count> ang_count;
  std::unique_ptr<parallel_ps_map_writer> page;
  try {
    ang_count.emplace(ang_name, threads);
  } catch (const std::system_error&) {
    return std::nullopt;
  }
  file_counts txt;
  try {
    txt = count_file(txt_name, create_missing, threads);
  } catch (...) {
    ang_count->result();  // the map file's failure first
    throw;
  }
  tables.map.clear_map(threads);
  try {
    page = std::make_unique<parallel_ps_map_writer>(ang_name, layout, tables.map, tables.grains,
                                                    std::min(threads, max_formatting_threads));
  } catch (const std::system_error&) {
    ang_count->result();
    return std::nullopt;
  }

  const map_rows_done rows_done = [&page](std::int32_t rows, std::int32_t n_grains) {
    page->rows_done(rows, n_grains);
  };
  parallel_map_options options;
  options.threads = std::min(threads, max_reading_threads);
  options.before_reread = [&page] { page->wait_idle(); };
  map_status status = map_status::done;
  std::exception_ptr read_failure;
  try {
    status = read_orientation_map_parallel(ang_name, header_lines, grid, tables.map, tables.grains,
                                           rows_done, options);
  } catch (...) {
    read_failure = std::current_exception();
  }
  write_line_count(console, ang_name, ang_count->result().lines);
  write_line_count(console, txt_name, txt.lines);
  std::fputs("finding grains ...\n", console);
  if (read_failure) std::rethrow_exception(read_failure);
  if (status == map_status::too_many_grains) {
    write_grain_limit(console);
    return false;
  }
  if (!read_segments(txt_name, txt, tables, console)) return false;
  page->finish(tables.segments);
  return true;
}

}  // namespace

bool process_file_index(std::int32_t file_index, const run_params& params,
                        const input_sources& sources, const map_grid& grid,
                        const page_layout& layout, run_tables& tables, std::FILE* console,
                        const file_number_options& options) {
  const std::string ang_name = make_data_name(params.ang_stem, file_index, ".ang");
  const std::string txt_name = make_data_name(params.txt_stem, file_index, ".txt");
  const std::int64_t points = static_cast<std::int64_t>(grid.n_rows) * grid.n_cols;
  // A missing file is left to the steps below, which create it and say so.
  if (options.threads >= 3 && points >= parallel_map_points &&
      options.unpublished_page == nullptr && both_exist(ang_name, txt_name)) {
    if (const auto drawn = read_and_draw_in_parallel(ang_name, txt_name, grid, layout, tables,
                                                     console, options.threads)) {
      return *drawn;
    }
  }
  const auto mode = options.unpublished_page != nullptr ? line_reader::open_mode::existing
                                                        : line_reader::open_mode::create_missing;
  const file_counts ang = count_file(ang_name, mode, options.threads);
  const file_counts txt = count_file(txt_name, mode, options.threads);
  write_line_count(console, ang_name, ang.lines);
  write_line_count(console, txt_name, txt.lines);
  // A missing segment file gives a page without segments and the run goes on: a
  // mistyped txt_stem must not replace good pages unseen.
  if (txt.created && !ang.created) {
    std::fprintf(stderr, "tjmap: warning: %s did not exist; created empty\n",
                 printable_name(txt_name).c_str());
  }

  tables.map.clear_map(options.threads >= 3 ? options.threads : 1);
  // The page is written while the map is read; it replaces the old page only in
  // finish(), after the map and the segments have been read without error.
  auto page = std::make_unique<ps_map_writer>(ang_name, layout, tables.map, tables.grains);
  const map_rows_done rows_done = [&page](std::int32_t rows, std::int32_t n_grains) {
    page->rows_done(rows, n_grains);
  };
  std::fputs("finding grains ...\n", console);
  if (ang.created) {
    throw io_error(ang_name, 0,
                   "no map point: the file did not exist and was created empty; " +
                       stem_hint(sources, "ang_stem", params.ang_stem));
  }
  if (read_orientation_map(ang_name, ang.header_lines, grid, tables.map, tables.grains, rows_done,
                           mode) == map_status::too_many_grains) {
    write_grain_limit(console);
    return false;
  }
  if (!read_segments(txt_name, txt, tables, console, mode)) return false;
  if (options.unpublished_page != nullptr) {
    page->finish_uncommitted(tables.segments);
    *options.unpublished_page = std::move(page);
  } else {
    page->finish(tables.segments);
  }
  return true;
}

void run_batch(std::FILE* console) {
  run_batch(console, usable_cpus());
}

void run_batch(std::FILE* console, int cpus) {
  write_banner(console);
  input_sources sources;
  const run_params params = read_run_params("input.txt", sources);
  if (const char* failed = failed_check_message(params)) {
    std::fprintf(console, "%s\n", failed);
  } else {
    const map_grid grid = map_grid_of(params);
    const page_layout layout = page_layout_of(params);
    if (!run_series_side_by_side(params, sources, grid, layout, console, cpus)) {
      run_tables tables(grid);
      file_number_options options;
      options.threads = cpus;
      for (std::int32_t file_index = params.first_index; file_index <= params.last_index;
           ++file_index) {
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
