#include "main/series.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "main/file_number.hpp"
#include "parallel/ordered_work.hpp"
#include "params/data_names.hpp"
#include "textout/page_output.hpp"

namespace tjmap {

namespace {

// Memory for the tables of the file numbers handled at once.
constexpr std::int64_t tables_budget = std::int64_t{96} << 20;
// Besides its map, one file number holds the grain and segment tables and the
// buffers of its files.
constexpr std::int64_t tables_besides_map = std::int64_t{3} << 20;
// The chunks and blocks in flight of a map read and formatted on threads, at most
// (16 reading and 8 formatting threads with their windows).
constexpr std::int64_t threaded_map_buffers = std::int64_t{30} << 20;

// What names an input file's contents: a file that is replaced (an earlier page
// renamed over its name) or changed gets another identity.
struct file_identity {
  dev_t device;
  ino_t inode;
  off_t size;
  struct timespec modified;
  struct timespec changed;

  bool operator==(const file_identity& o) const {
    return device == o.device && inode == o.inode && size == o.size &&
           modified.tv_sec == o.modified.tv_sec && modified.tv_nsec == o.modified.tv_nsec &&
           changed.tv_sec == o.changed.tv_sec && changed.tv_nsec == o.changed.tv_nsec;
  }
};

// The identity of a regular file, nothing for anything else (or nothing there).
std::optional<file_identity> identify(const std::string& name) {
  struct stat info {};
  if (::stat(name.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
  return file_identity{info.st_dev, info.st_ino, info.st_size, info.st_mtim, info.st_ctim};
}

// A file number handled ahead of its turn.
struct ahead_result {
  bool usable = false;  // read without error or limit, page complete
  std::string console;
  std::unique_ptr<ps_map_writer> page;  // complete, not yet renamed into place
  file_identity ang{};
  file_identity txt{};
};

// The tables of the file numbers in progress, reused from one to the next.
class table_pool {
 public:
  explicit table_pool(const map_grid& grid) : grid_(grid) {}

  std::unique_ptr<run_tables> take() {
    {
      const std::lock_guard lock(mutex_);
      if (!free_.empty()) {
        auto tables = std::move(free_.back());
        free_.pop_back();
        return tables;
      }
    }
    return std::make_unique<run_tables>(grid_);
  }
  void give(std::unique_ptr<run_tables> tables) {
    const std::lock_guard lock(mutex_);
    free_.push_back(std::move(tables));
  }

 private:
  const map_grid& grid_;
  std::mutex mutex_;
  std::vector<std::unique_ptr<run_tables>> free_;
};

// Console lines of a file number ahead of its turn, kept in memory.
class kept_console {
 public:
  kept_console() : stream_(::open_memstream(&text_, &size_)) {
    if (stream_ == nullptr) throw std::bad_alloc();
  }
  ~kept_console() {
    if (stream_ != nullptr) std::fclose(stream_);
    std::free(text_);
  }
  kept_console(const kept_console&) = delete;
  kept_console& operator=(const kept_console&) = delete;

  std::FILE* stream() { return stream_; }
  std::string text() {
    std::fflush(stream_);
    return std::string(text_, size_);
  }

 private:
  char* text_ = nullptr;
  std::size_t size_ = 0;
  std::FILE* stream_;
};

// Any failure ahead of the turn (an error, a limit, no room, no memory, no
// thread) leaves `out` unusable, its page removed: the file number is then done
// in its turn, which reports what fails then. Nothing is thrown.
void handle_ahead(std::int32_t file_index, const run_params& params, const input_sources& sources,
                  const map_grid& grid, const page_layout& layout, const run_settings& share,
                  table_pool& pool, ahead_result& out) noexcept {
  out.usable = false;
  out.console.clear();
  out.page.reset();
  try {
    const auto ang = identify(make_data_name(params.ang_stem, file_index, ".ang"));
    const auto txt = identify(make_data_name(params.txt_stem, file_index, ".txt"));
    if (!ang || !txt) return;  // handled in its turn, which creates a missing file
    std::unique_ptr<run_tables> tables = pool.take();
    try {
      kept_console console;
      file_number_options options;
      options.settings = share;
      options.unpublished_page = &out.page;
      const bool go_on = process_file_index(file_index, params, sources, grid, layout, *tables,
                                            console.stream(), options);
      if (go_on) {
        out.console = console.text();
        out.ang = *ang;
        out.txt = *txt;
        out.usable = true;
      }
    } catch (...) {
      out.usable = false;
    }
    if (!out.usable) out.page.reset();
    pool.give(std::move(tables));
  } catch (...) {
    out.usable = false;
    out.console.clear();
    out.page.reset();
  }
}

}  // namespace

bool run_series_side_by_side(const run_params& params, const input_sources& sources,
                             const map_grid& grid, const page_layout& layout, std::FILE* console,
                             const run_settings& settings) {
  const std::int64_t files = static_cast<std::int64_t>(params.last_index) - params.first_index + 1;
  const int cpus = settings.cpus;
  if (cpus < settings.side_by_side_min_cpus || files < 2) return false;
  const std::int64_t per_file =
      std::int64_t{12} * std::max(grid.n_rows, 1) * std::max(grid.n_cols, 1) + tables_besides_map;
  std::int64_t jobs =
      std::min({static_cast<std::int64_t>(cpus), static_cast<std::int64_t>(max_side_by_side), files,
                tables_budget / per_file});
  // A large map ahead of its turn with a share of three CPUs or more is read and
  // formatted on threads, and holds their chunks and blocks besides its tables.
  const std::int64_t points = static_cast<std::int64_t>(grid.n_rows) * grid.n_cols;
  if (jobs >= 2 && points >= settings.large_map_points &&
      cpus / jobs >= settings.large_map_min_cpus) {
    jobs = std::min(jobs, tables_budget / (per_file + threaded_map_buffers));
  }
  if (jobs < 2) return false;
  run_settings share = settings;
  share.cpus = std::max(1, cpus / static_cast<int>(jobs));

  // Work ahead of its turn never decides the outcome: a file number whose work
  // ahead failed (no room, no memory, an error, a limit) or whose inputs changed
  // is done again in its turn as a sequential run does it, once every piece of
  // work ahead of it has been released (its pages removed, its tables freed), so
  // that it meets the room and memory a sequential run meets. The file numbers
  // after it are then handled side by side afresh.
  std::int64_t done = 0;    // file numbers finished, from first_index on
  bool sequential = false;  // the rest one after the other
  // The tables of the file numbers done in their turn, made first, as a run one
  // after the other makes them before its first file number.
  run_tables own(grid);
  while (done < files) {
    const std::int32_t from = params.first_index + static_cast<std::int32_t>(done);
    bool redo = sequential;
    if (!sequential) {
      table_pool pool(grid);
      std::unique_ptr<ordered_work<ahead_result>> work;
      try {
        work = std::make_unique<ordered_work<ahead_result>>(
            static_cast<int>(jobs), series_window(static_cast<int>(jobs)),
            [&](std::int64_t piece, ahead_result& out) {
              handle_ahead(from + static_cast<std::int32_t>(piece), params, sources, grid, layout,
                           share, pool, out);
            });
      } catch (...) {
        // No thread, or no memory for one, to be had: one after the other.
        if (done == 0) return false;
        sequential = true;
      }
      if (work) {
        work->allow(files - done);
        while (done < files) {
          const std::int32_t file_index = params.first_index + static_cast<std::int32_t>(done);
          ahead_result& ahead = *work->next();
          const bool taken =
              ahead.usable &&
              identify(make_data_name(params.ang_stem, file_index, ".ang")) == ahead.ang &&
              identify(make_data_name(params.txt_stem, file_index, ".txt")) == ahead.txt;
          if (!taken) {
            redo = true;
            break;
          }
          std::fwrite(ahead.console.data(), 1, ahead.console.size(), console);
          ahead.page->commit();
          ahead.page.reset();
          work->release();
          ++done;
        }
      } else {
        redo = true;
      }
    }  // the work ahead, its pages and its tables released
    if (!redo) break;
    const std::int32_t file_index = params.first_index + static_cast<std::int32_t>(done);
    file_number_options options;
    options.settings = settings;
    if (!process_file_index(file_index, params, sources, grid, layout, own, console, options)) {
      break;
    }
    ++done;
  }
  return true;
}

}  // namespace tjmap
