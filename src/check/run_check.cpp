/*
 * Works out what a tjmap run with a given input.txt would do and collects findings on the way.
 * check_run hands a run_checker the report to fill; it reads and checks the parameters, then takes
 * the file numbers in order: the map is read as tjmap reads it and surveyed beside that, then come
 * its segment file and its page. Small maps may be read ahead on threads, but their findings are
 * still made in turn, and the tables change hands by swapping. The first stop settles how the run
 * ends, yet later numbers are checked all the same. Findings about input fields are merged over
 * the maps, so their texts are complete only after finish_field_findings.
 */
#include "check/run_check.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <future>
#include <map>
#include <optional>
#include <set>
#include <system_error>

#include "check/map_survey.hpp"
#include "check/page_scan.hpp"
#include "check/page_sheet.hpp"
#include "geometry/page_geometry.hpp"
#include "mapin/grain_table.hpp"
#include "mapin/map_table.hpp"
#include "mapin/orientation_map.hpp"
#include "orient/laue.hpp"
#include "parallel/cpu_set.hpp"
#include "parallel/ordered_work.hpp"
#include "params/data_names.hpp"
#include "params/run_params.hpp"
#include "postscript/ps_map.hpp"
#include "segments/segment_file.hpp"
#include "textin/file_counts.hpp"
#include "textin/input_copy.hpp"
#include "textin/io_error.hpp"
#include "textin/line_reader.hpp"

namespace tjmap {

namespace {

constexpr auto existing = line_reader::open_mode::existing;

// What the check learns of a map file beside tjmap's own read of it.
struct map_file_survey {
  map_header header;
  ang_header columns;
  map_survey survey;
};

// The columns are read before the points, since survey_map takes them by pointer to tell CI, IQ
// and phase from the other numbers of a point.
map_file_survey survey_map_file(const std::string& ang, std::int64_t header_lines, int threads,
                                const map_grid& grid) {
  map_file_survey s;
  s.header = read_map_header(ang, header_lines);
  s.columns = read_ang_header(ang);
  survey_options options;
  options.threads = threads;
  // Makes the tallies count the points tjmap draws of this grid, so that the shares reported for
  // points not indexed are shares of the page.
  options.drawn = grid;
  s.survey = survey_map(ang, header_lines, &s.columns, options);
  return s;
}

// True for anything stat can reach, a directory or a FIFO included; a link whose target is gone
// counts as missing.
bool file_exists(const std::string& name) {
  struct stat st {};
  return ::stat(name.c_str(), &st) == 0;
}

// False for a missing file as well, so a map that does not exist is not read ahead but handled in
// its turn.
bool is_regular_file(const std::string& name) {
  struct stat st {};
  return ::stat(name.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// The survey on a thread of its own when there is a CPU and a thread for it, else
// when its result is asked for. Its io_error comes out of get(). A file that is not
// a regular file is read through the calling thread's copy of it (input_copies), so
// its survey stays on that thread.
std::future<map_file_survey> start_survey(const std::string& ang, std::int64_t header_lines,
                                          int cpus, const map_grid& grid) {
  const int threads = std::min(cpus, max_reading_threads);
  // Holds ang by reference: the string must outlive the survey. read_map_file sees to that by
  // collecting the result before it returns.
  const auto work = [&ang, header_lines, threads, grid] {
    return survey_map_file(ang, header_lines, threads, grid);
  };
  // A map read ahead comes with cpus = 1, so its survey is deferred and runs on the thread that is
  // reading it, without starting another.
  if (cpus > 1 && is_regular_file(ang)) {
    try {
      return std::async(std::launch::async, work);
    } catch (const std::system_error&) {
      // No thread to be had: the survey runs when its result is asked for.
    }
  }
  return std::async(std::launch::deferred, work);
}

// The directory whose permissions decide whether a page can be made: "maps/a.ps" gives "maps",
// "/a.ps" gives "/", and a bare "a.ps" gives ".".
std::string directory_of(const std::string& name) {
  const std::size_t slash = name.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return name.substr(0, slash);
}

// The text a user wrote for a value: its line from the value up to a blank or tab.
std::string written_token(std::string_view written) {
  // The value may be the last thing on its line, so the end of the text stops the search too; an
  // empty text gives an empty token.
  std::size_t end = 0;
  while (end < written.size() && written[end] != ' ' && written[end] != '\t') ++end;
  return std::string(written.substr(0, end));
}

std::string grid_name(grid_kind grid) {
  return grid == grid_kind::hex ? "HEX" : "SQR";
}

// Lines of a segment file after its header: how many, and the blank ones.
struct segment_lines {
  std::int64_t data_lines = 0;
  std::int64_t blank_lines = 0;
  std::int64_t first_blank_line = 0;
};

// Counts the lines on its own, apart from read_segment_file, so that check_segments can compare
// the two and name the place of a blank line.
segment_lines survey_segment_lines(const std::string& name, std::int64_t header_lines) {
  line_reader file(name, existing);
  segment_lines s;
  std::string_view line;
  while (file.next_line(line)) {
    if (file.line_number() <= header_lines) continue;
    ++s.data_lines;
    // A line longer than the reader's buffer comes in pieces: blank if all are.
    bool blank = line.find_first_not_of(" \t") == std::string_view::npos;
    while (file.next_piece(line)) {
      blank = blank && line.find_first_not_of(" \t") == std::string_view::npos;
    }
    if (blank) {
      // The number counts from the top of the file, header included, so it can stand as the line
      // of a finding.
      if (s.blank_lines == 0) s.first_blank_line = file.line_number();
      ++s.blank_lines;
    }
  }
  return s;
}

// tjmap's read of a map file into tables of its own, and the survey: everything the
// check learns of the file before it reports on it.
struct map_reading {
  bool read_ahead = false;  // by a thread of the series, ahead of the file number's turn
  bool exists = false;
  // Set once the count has succeeded, also when the read after it failed; it tells that a survey
  // was started.
  std::optional<file_counts> counts;
  std::optional<io_error> failure;  // of the count or the read
  // Means something only when the file exists and failure is empty: both fields start over as done
  // for each file.
  map_status status = map_status::done;
  // The last row count the read reported, from which check_map_file judges how far it got before
  // the grain limit.
  std::int32_t rows_read = 0;
  // Must hold a table of the grid's size before read_map_file is called, which uses it without a
  // test.
  std::optional<map_table> map;
  grain_table grains;
  std::optional<map_file_survey> survey;  // none when the survey failed
  std::optional<dot_scan> dots;           // the page's dots, when scanned ahead
  // The segment file, when read ahead too (a regular file, or none at all).
  bool segments_ahead = false;
  bool txt_exists = false;
  std::optional<file_counts> txt_counts;
  std::optional<io_error> txt_failure;
  segment_status txt_status = segment_status::done;
  segment_table segments;
  std::optional<segment_lines> txt_lines;  // none when the survey of its lines failed
};

// Reads the segment file `txt` into `reading` as tjmap does, and surveys its lines;
// ahead of its turn, only a regular file (segments_ahead tells).
void read_segments(const std::string& txt, map_reading& reading, bool ahead) {
  // A reading is used again for later file numbers, so what the last segment file left is cleared
  // first. The rows in reading.segments are not: they count only when the file exists and its read
  // succeeded.
  reading.txt_counts.reset();
  reading.txt_failure.reset();
  reading.txt_status = segment_status::done;
  reading.txt_lines.reset();
  reading.txt_exists = file_exists(txt);
  // False in one case alone: reading ahead, with a file that exists but is not regular.
  // check_segment_file then reads it in its turn instead.
  reading.segments_ahead = !ahead || !reading.txt_exists || is_regular_file(txt);
  if (!reading.txt_exists || !reading.segments_ahead) return;
  try {
    // Stored before the read starts, so that the lines can still be surveyed when the read throws.
    reading.txt_counts = count_file(txt, existing);
    reading.txt_status = read_segment_file(txt, *reading.txt_counts, reading.segments, existing);
  } catch (const io_error& e) {
    reading.txt_failure = e;
  }
  if (reading.txt_counts) {
    try {
      reading.txt_lines = survey_segment_lines(txt, reading.txt_counts->header_lines);
    } catch (const io_error&) {
      // Reported by the read, or the survey of the lines is left out.
    }
  }
}

// Reads `ang` into `reading` (whose map table is the grid's) with up to `cpus` CPUs.
void read_map_file(const std::string& ang, const map_grid& grid, int cpus, map_reading& reading) {
  // Fills every field about the map anew, since the reading may still hold those of an earlier
  // file number. An io_error does not leave this function: it is kept in failure, or leaves survey
  // empty.
  reading.exists = file_exists(ang);
  reading.counts.reset();
  reading.failure.reset();
  reading.status = map_status::done;
  reading.rows_read = 0;
  reading.survey.reset();
  // A missing map leaves failure empty and status at done, so callers have to look at exists
  // before either of them.
  if (!reading.exists) return;
  std::future<map_file_survey> surveyed;
  try {
    const int threads = std::min(cpus, max_reading_threads);
    // Comes first because both the survey and the read need the number of header lines; when it
    // throws, neither is started.
    reading.counts = count_file(ang, existing, threads);
    // The survey reads the file a second time, beside tjmap's read of it.
    surveyed = start_survey(ang, reading.counts->header_lines, cpus, grid);
    // The table goes from map to map, so the cells of the one before are cleared before this read.
    reading.map->clear_map();
    // Each call overwrites the last, so rows_read holds the latest count also when the read stops
    // early.
    const auto count_rows = [&](std::int32_t rows, std::int32_t) { reading.rows_read = rows; };
    map_read_options options;
    options.mode = existing;
    options.threads = threads;
    reading.status = read_orientation_map(ang, reading.counts->header_lines, grid, *reading.map,
                                          reading.grains, count_rows, options);
  } catch (const io_error& e) {
    reading.failure = e;
  }
  // With counts set, start_survey has returned and the future is valid; without them it was never
  // assigned, and get() on such a future is undefined. Waiting here also ends the use of ang and
  // of the file before the caller goes on.
  if (reading.counts) {
    try {
      reading.survey = surveyed.get();
    } catch (const io_error&) {
      // Reported by the read, when it fails as well; else the survey is left out.
    }
  }
}

// Checks one run and fills one report. run() sets p_, grid_ and layout_ once, before any map is
// read; map_, grains_ and segments_ hold the tables of the file number in turn and are replaced at
// the next. The order inside a file number matters: map, segments, page, each using what the one
// before found.
class run_checker {
 public:
  // Both arguments are kept as references, so the path and the report must outlive the checker.
  run_checker(const std::string& input_path, check_report& report)
      : input_path_(input_path), r_(report) {}

  void run();

 private:
  // The line of input.txt on which the field's value stands, for the findings that point there.
  std::int64_t line_of(std::string_view field) const {
    return sources_[input_field_index(field)].line;
  }
  // A finding about a field of input.txt, the same for every map it shows in:
  // reported once, naming the maps.
  void field_finding(level severity, std::string_view field, const std::string& what,
                     const std::string& map_name = {}, const std::string& kind = {});
  void finish_field_findings();
  void stop(run_end end, std::int32_t index, const std::string& file);

  void check_stem(std::string_view field, const char* suffix);
  void check_fields();
  // The file numbers in order; with several CPUs and small maps, the maps of the
  // next file numbers are read ahead on threads.
  void check_file_numbers();
  void check_file_number(std::int32_t index, map_reading* ahead = nullptr);
  // The map file: tjmap's own read, then the survey of its data. Sets map_read_.
  std::optional<map_survey> check_map_file(std::int32_t index, const std::string& ang,
                                           map_reading* ahead);
  // The segment file; true when its rows are in segments_.
  bool check_segment_file(std::int32_t index, const std::string& txt, const std::string& page,
                          const std::optional<map_survey>& survey, map_reading* ahead);
  // The page of a file number tjmap gets to: where it goes and what it replaces.
  void check_page_file(std::int32_t index, const std::string& page);
  void compare_map(const std::string& ang, const map_header& header, const map_survey& s);
  void compare_phases(const std::string& ang, const ang_header& header, const map_survey& s);
  // Each returns after its findings; compare_grid tells whether it found one.
  bool compare_grid(const std::string& ang, const data_grid& dg);
  void compare_point_count(const std::string& ang, const map_survey& s, const data_grid& dg,
                           bool grid_finding);
  void compare_angle_unit(const std::string& ang, const map_survey& s);
  void compare_spacing(const std::string& ang, const map_survey& s);
  void compare_quality(const std::string& ang, const map_survey& s);
  void compare_header(const std::string& ang, const map_header& header, const map_survey& s,
                      const data_grid& dg);
  // The page of a map read: `dots`, its dots when scanned ahead, else scanned here.
  void check_page(const std::string& ang, const std::string& page, bool segments_read,
                  const dot_scan* dots);
  void check_segments(const std::string& txt, std::int64_t header_lines, const segment_lines& lines,
                      const map_survey* map_survey, bool rows_read, bool read_failed);

  const std::string& input_path_;
  check_report& r_;
  run_params p_;
  input_sources sources_{};
  map_grid grid_;
  page_layout layout_;
  // Empty until run() knows the grid's size. Swapped with the table of a reading, never copied.
  std::optional<map_table> map_;
  grain_table grains_;
  segment_table segments_;
  // Set by the first stop of the run and kept from then on: later file numbers are still checked,
  // but count as ones tjmap does not get to.
  bool stopped_ = false;
  // Starts over for each file number; tells that this one would end the run by itself, also when
  // an earlier one already has.
  bool stop_here_ = false;
  // Starts over for each file number; true when the read met no failure and no limit, so that map_
  // and grains_ are fit for check_page.
  bool map_read_ = false;

  struct field_entry {
    // Place in r_.findings, kept as an index because the list goes on growing while maps are added
    // to the entry.
    std::size_t finding;
    std::vector<std::string> maps;
  };
  std::map<std::string, field_entry> field_findings_;
  // Pages of the file numbers handled so far, to tell a page written twice in this run from one
  // that was there before it.
  std::set<std::string> pages_seen_;
  int cpus_ = usable_cpus();
};

void run_checker::field_finding(level severity, std::string_view field, const std::string& what,
                                const std::string& map_name, const std::string& kind) {
  // The same mistake in several maps is one finding; `kind`, when given, names the
  // mistake where the text holds figures of the first map.
  const std::string key = std::string(field) + "\n" + (kind.empty() ? what : kind);
  // Without a kind, texts that differ are separate findings: maps with points 0.5 and 0.25 apart
  // give two for x_step. With the kind "degrees", maps whose angles reach 359.9 and 360 share one.
  auto found = field_findings_.find(key);
  if (found == field_findings_.end()) {
    // The text is that of the first map; later maps with the same key add no more than their
    // names.
    r_.add(severity, input_path_, line_of(field), std::string(field), what);
    // Relies on add having put the new finding at the end of the list.
    found = field_findings_.emplace(key, field_entry{r_.findings.size() - 1, {}}).first;
  }
  if (!map_name.empty()) found->second.maps.push_back(map_name);
}

// To be called once, after the last map: a second call would append the names again. Findings
// without a map, such as those of check_fields, keep their text.
void run_checker::finish_field_findings() {
  for (const auto& [key, entry] : field_findings_) {
    const std::vector<std::string>& maps = entry.maps;
    if (maps.empty()) continue;
    std::string& what = r_.findings[entry.finding].what;
    if (maps.size() == 1) {
      what += " (" + maps.front() + ")";
    } else {
      // The two names are the first and the last map with the finding, not an unbroken range,
      // which is why the count follows: file numbers 1 and 5 alone read as "1 to 5, 2 maps".
      what += " (" + maps.front() + " to " + maps.back() + ", " + std::to_string(maps.size()) +
              " maps)";
    }
  }
}

// Records how the run ends, by the first stop only. stop_here_ is set before the early return,
// because the checks of a later file number still need to know that its own page would not be
// drawn.
void run_checker::stop(run_end end, std::int32_t index, const std::string& file) {
  stop_here_ = true;
  if (stopped_) return;
  stopped_ = true;
  r_.end = end;
  r_.stop_index = index;
  r_.stop_file = file;
}

void run_checker::check_stem(std::string_view field, const char* suffix) {
  const input_source& source = sources_[input_field_index(field)];
  const std::string& stem = field == "ang_stem" ? p_.ang_stem : p_.txt_stem;
  // Such a character inside a path loses the rest of it: maps/scan written without quotes is read
  // as "maps". In quotes it is part of the name, so a quoted stem is left out.
  if (!source.quoted && (source.ended_by == '/' || source.ended_by == ',')) {
    const std::string meant = written_token(source.written);
    field_finding(level::warning, field,
                  std::string(field) + " is read as \"" + stem + "\": a name without quotes ends " +
                      "at its first \"" + source.ended_by +
                      "\"; write it in quotes: " + quoted_name(meant));
  }
  if (source.cut) {
    field_finding(level::warning, field,
                  std::string(field) + " is longer than " + std::to_string(max_name_length) +
                      " bytes: tjmap keeps its first " + std::to_string(max_name_length));
  }
  // Builds the first file's name as the run does and compares its length with what stem, number
  // and suffix need; a shorter one was cut.
  const std::string name = make_data_name(stem, p_.first_index, suffix);
  // Four characters are counted for the file number: a stem of 10 with ".ang" needs 10 + 4 + 4 =
  // 18.
  const std::size_t full = stem.size() + 4 + std::string_view(suffix).size();
  if (name.size() < full) {
    field_finding(
        level::warning, field,
        std::string(field) + " has " + std::to_string(stem.size()) +
            " characters: a file name keeps its first " + std::to_string(max_name_length) +
            ", so file number " + std::to_string(p_.first_index) + " is \"" + name +
            "\"; shorten the stem to at most " +
            std::to_string(max_name_length - 4 - std::string_view(suffix).size()) + " characters");
  }
}

// Looks at the values alone, before any map is read. Its findings name no map and none of them
// stops the check.
void run_checker::check_fields() {
  check_stem("ang_stem", ".ang");
  check_stem("txt_stem", ".txt");
  if (p_.n_rows <= 0) {
    field_finding(level::warning, "n_rows",
                  "n_rows is " + std::to_string(p_.n_rows) + ": no row of the map is drawn");
  }
  if (p_.n_cols_even <= 0) {
    field_finding(
        level::warning, "n_cols_even",
        "n_cols_even is " + std::to_string(p_.n_cols_even) + ": no point of the map is drawn");
  }
  // A scale of 0 puts all points at one coordinate, hence a warning; a negative one still gives a
  // usable page, hence only a note.
  for (const char* field : {"x_scale", "y_scale"}) {
    const float scale = std::string_view(field) == "x_scale" ? p_.x_scale : p_.y_scale;
    if (scale == 0) {
      field_finding(level::warning, field,
                    std::string(field) + " is 0: every point of the map lands on one line");
    } else if (scale < 0) {
      field_finding(level::note, field,
                    std::string(field) + " is negative: the page shows the map mirrored");
    }
  }
}

// Each early return leaves the reason in r_.end. Problems with the parameters come first, because
// the grid, the layout and all file names are made from them.
void run_checker::run() {
  try {
    p_ = read_run_params(input_path_, sources_);
  } catch (const io_error& e) {
    r_.end = run_end::input_error;
    r_.add(level::error, e.file(), e.line(), "", e.problem());
    return;
  }
  // A null message means that every check passed; otherwise the failed field leads to its line and
  // name in input.txt.
  const check_failure failed = first_failed_check(p_);
  if (failed.message != nullptr) {
    r_.end = run_end::failed_check;
    r_.add(level::error, input_path_, sources_[failed.field].line,
           std::string(input_fields[failed.field].name), failed.message);
    return;
  }
  // Set only after both the read and the checks have passed, so the index range in the report
  // comes from accepted parameters.
  r_.params_read = true;
  r_.first_index = p_.first_index;
  r_.last_index = p_.last_index;
  grid_ = map_grid_of(p_);
  layout_ = page_layout_of(p_);
  check_fields();
  // Ends here before a map table is allocated; the count of file numbers below would be 0 or less.
  if (p_.last_index < p_.first_index) {
    r_.end = run_end::no_file_numbers;
    field_finding(level::warning, "last_index",
                  "last_index " + std::to_string(p_.last_index) + " is below first_index " +
                      std::to_string(p_.first_index) + ": tjmap would handle no file number");
    finish_field_findings();
    return;
  }
  // Has to come before check_file_numbers: a map read in its turn is read into this table.
  map_.emplace(grid_.n_rows, grid_.n_cols);
  check_file_numbers();
  finish_field_findings();
}

// Shares out the threads in one of two ways: many small maps are read one to a thread, ahead of
// their turn, while large maps are taken one after another, each with the threads to itself.
void run_checker::check_file_numbers() {
  // Both ends count: 3 to 7 are five file numbers.
  const std::int32_t count = p_.last_index - p_.first_index + 1;
  // Widened before the product, which may not fit 32 bits.
  const std::int64_t cells =
      static_cast<std::int64_t>(grid_.n_rows) * static_cast<std::int64_t>(grid_.n_cols);
  const int threads = std::min(cpus_, max_reading_threads);
  std::optional<ordered_work<map_reading>> work;
  if (threads > 1 && count > 1 && cells <= parallel_map_points) {
    try {
      // Half as many again as the threads, and one more: 8 threads give 8 + 4 + 1 = 13.
      const std::size_t window =
          static_cast<std::size_t>(threads) + static_cast<std::size_t>(threads) / 2 + 1;
      // Runs on several threads at once, so it writes only to `reading` and its own locals; p_,
      // grid_ and layout_ no longer change by now. Findings are left to the calling thread, which
      // keeps them in file order.
      work.emplace(threads, window, [this](std::int64_t i, map_reading& reading) {
        const std::string ang =
            make_data_name(p_.ang_stem, p_.first_index + static_cast<std::int32_t>(i), ".ang");
        // Any other file is read in its turn, through that turn's copy of it.
        reading.read_ahead = is_regular_file(ang);
        // The other fields may still be those of an earlier file number; the caller looks at
        // read_ahead and passes on no reading at all.
        if (!reading.read_ahead) return;
        // As in its turn: a small map or segment file is read once by its count, and
        // tjmap's read of it takes those bytes.
        const input_copies copies;
        // Needed the first time a reading is used; afterwards it holds the table that
        // check_map_file gave in exchange.
        if (!reading.map) reading.map.emplace(grid_.n_rows, grid_.n_cols);
        // One CPU, since the other threads are busy with maps of their own.
        read_map_file(ang, grid_, 1, reading);
        // Dots left from an earlier map would be taken for this one's when its read fails, so they
        // go first.
        reading.dots.reset();
        // The same condition under which check_map_file sets map_read_, so the dots are there
        // whenever check_page is called for a map read ahead.
        if (reading.exists && !reading.failure && reading.status == map_status::done) {
          reading.dots = scan_dots(*reading.map, reading.grains, layout_, 1, layout_.n_rows);
        }
        read_segments(
            make_data_name(p_.txt_stem, p_.first_index + static_cast<std::int32_t>(i), ".txt"),
            reading, true);
      });
    } catch (const std::system_error&) {
      // No thread to be had: every map is read in its turn.
    }
  }
  if (!work) {
    for (std::int32_t index = p_.first_index; index <= p_.last_index; ++index) {
      check_file_number(index);
    }
    return;
  }
  work->allow(count);
  for (std::int32_t i = 0; i < count; ++i) {
    // The reading is lent until release(): check_file_number has to be done with its tables and
    // dots before that.
    map_reading* reading = work->next();
    check_file_number(p_.first_index + i,
                      reading != nullptr && reading->read_ahead ? reading : nullptr);
    work->release();
  }
}

// Takes one file number through map, segment file, page and page file. The order counts: the
// segment check uses the map's survey, and its text about a missing file depends on whether the
// map has stopped the run.
void run_checker::check_file_number(std::int32_t index, map_reading* ahead) {
  // A FIFO or other non-regular input is read once, and every pass reads that.
  const input_copies copies;
  const std::string ang = make_data_name(p_.ang_stem, index, ".ang");
  const std::string txt = make_data_name(p_.txt_stem, index, ".txt");
  const std::string page = make_ps_name(ang);
  stop_here_ = false;
  map_read_ = false;
  // Taken before the checks, which may set stopped_ themselves: the file number that causes the
  // stop is still one tjmap gets to.
  const bool handled = !stopped_;  // tjmap gets this far
  const std::optional<map_survey> survey = check_map_file(index, ang, ahead);
  const bool segments_read = check_segment_file(index, txt, page, survey, ahead);
  // Done also for file numbers after a stop, so that their maps are judged too; only the page file
  // is left to those tjmap handles.
  if (map_read_) {
    check_page(ang, page, segments_read, ahead != nullptr && ahead->dots ? &*ahead->dots : nullptr);
  }
  // No page is expected from a number that stops the run, so it is neither listed nor said to
  // replace one.
  if (handled && !stop_here_) check_page_file(index, page);
}

std::optional<map_survey> run_checker::check_map_file(std::int32_t index, const std::string& ang,
                                                      map_reading* ahead) {
  // The map's tables: read here into this checker's own, or those read ahead, which
  // the thread reading ahead then gets back in exchange for its next map.
  map_reading here;
  map_reading& reading = ahead != nullptr ? *ahead : here;
  // Leaves this checker's tables in the reading and takes the reading's own. For a map read ahead
  // that is all; for one read here the checker's tables are now in `here`, are filled there and
  // are swapped back below.
  std::swap(reading.map, map_);
  std::swap(reading.grains, grains_);
  if (ahead == nullptr) {
    read_map_file(ang, grid_, cpus_, reading);
    std::swap(reading.map, map_);
    std::swap(reading.grains, grains_);
  }
  std::optional<map_survey> survey;
  if (!reading.exists) {
    r_.add(level::error, ang, 0, "ang_stem",
           "does not exist: tjmap would create it empty and stop with an error (ang_stem, " +
               input_path_ + ":" + std::to_string(line_of("ang_stem")) + ")");
    // map_read_ stays false, so the page is not scanned on the tables of an earlier map.
    stop(run_end::io_error, index, ang);
    return survey;
  }
  // Looked at before status, which still says done when the read threw.
  if (reading.failure) {
    const io_error& e = *reading.failure;
    r_.add(level::error, e.file(), e.line(), "", e.problem());
    stop(run_end::io_error, index, ang);
  } else if (reading.status == map_status::too_many_grains) {
    // A raw map, straight from the acquisition system, gives nearly every
    // point its own orientation: the limit comes within twice its points.
    const std::int64_t points_read =
        static_cast<std::int64_t>(reading.rows_read + 1) * std::max(grid_.n_cols, 1);
    // rows_read + 1 takes in the row being read at the limit. With 99 rows reported and 500
    // columns that is 50000 points, taken for a raw map when max_grains is 25000 or more.
    const bool raw = points_read <= 2 * static_cast<std::int64_t>(max_grains);
    r_.add(level::error, ang, 0, "",
           "more than " + std::to_string(max_grains) +
               " distinct orientations: tjmap would stop with \"" + grain_limit_message() +
               "\" (status 0) and handle no later file number; a build with "
               "-DTJMAP_MAX_GRAINS=N raises the limit" +
               (raw ? "; nearly every point has its own orientation (a raw map): "
                      "tjmap-junctions finds the grains of raw maps"
                    : ""));
    stop(run_end::limit, index, ang);
  } else {
    map_read_ = true;
  }
  // Used also when the read failed or met the limit: the survey went through the file on its own
  // and may still show why the settings do not match.
  if (reading.survey) {
    try {
      survey = reading.survey->survey;
      compare_map(ang, reading.survey->header, *survey);
      if (survey->points > 0) compare_phases(ang, reading.survey->columns, *survey);
    } catch (const io_error&) {
      // Already reported by the read above.
    }
  }
  return survey;
}

bool run_checker::check_segment_file(std::int32_t index, const std::string& txt,
                                     const std::string& page,
                                     const std::optional<map_survey>& survey, map_reading* ahead) {
  map_reading here;
  // The map may have been read ahead and the segment file not, when that is a FIFO, say; then it
  // is read here.
  map_reading& reading = ahead != nullptr && ahead->segments_ahead ? *ahead : here;
  if (&reading == &here) {
    // Read here into this checker's own table, which goes back to it below.
    std::swap(here.segments, segments_);
    read_segments(txt, here, false);
  }
  // Brings the rows into segments_, whichever way they were read. For a file read here it is the
  // second swap, which gives the checker its own table back.
  std::swap(reading.segments, segments_);
  bool segments_read = false;
  bool read_failed = false;
  if (!reading.txt_exists) {
    std::string what = "does not exist: tjmap would create it empty";
    // Set by now only by the map of this file number, in which case tjmap would not get as far as
    // a page.
    if (!stop_here_) {
      what += " and draw " + page + " without segments";
      if (file_exists(page)) what += ", replacing the existing page";
    }
    what += " (txt_stem, " + input_path_ + ":" + std::to_string(line_of("txt_stem")) + ")";
    r_.add(level::warning, txt, 0, "txt_stem", what);
    // The table still holds the rows of an earlier file, which check_page would otherwise draw
    // over this map.
    segments_.set_n_segments(0);
    // Counts as read: the page is made, without segments.
    segments_read = true;
  } else {
    const std::optional<file_counts>& counts = reading.txt_counts;
    if (reading.txt_failure) {
      const io_error& e = *reading.txt_failure;
      r_.add(level::error, e.file(), e.line(), "", e.problem());
      stop(run_end::io_error, index, txt);
      // Keeps check_segments from warning of a blank line that the error of the read has already
      // named.
      read_failed = true;
    } else if (reading.txt_status == segment_status::too_many_segments) {
      r_.add(level::error, txt, 0, "",
             std::to_string(counts->lines - counts->header_lines) + " rows, more than " +
                 std::to_string(max_segments) + ": tjmap would stop with \"" +
                 segment_limit_message() + "\" (status 0) and handle no later file number");
      stop(run_end::limit, index, txt);
    } else {
      segments_read = true;
    }
    // Goes on after a failed or limited read as well: the blank lines can be told from the survey
    // of the lines alone.
    if (counts && reading.txt_lines) {
      check_segments(txt, counts->header_lines, *reading.txt_lines, survey ? &*survey : nullptr,
                     segments_read, read_failed);
    }
  }
  return segments_read;
}

// Tests and notes the page without touching it. A page that cannot be written ends the run like a
// failed read.
void run_checker::check_page_file(std::int32_t index, const std::string& page) {
  // Fails too when the directory does not exist. access() judges by the real user id, not the
  // effective one.
  if (::access(directory_of(page).c_str(), W_OK) != 0) {
    r_.add(level::error, page, 0, "",
           "cannot be written: tjmap cannot create files in " + directory_of(page));
    stop(run_end::io_error, index, page);
    return;
  }
  // The first insert of a name succeeds; a second means that two file numbers make the same page
  // name. That page is then not listed as replaced, since what it replaces comes from this run.
  if (!pages_seen_.insert(page).second) {
    r_.add(level::warning, page, 0, "ang_stem",
           "written again by file number " + std::to_string(index) +
               ", replacing the page of an earlier file number");
  } else if (file_exists(page)) {
    r_.replaced.push_back(page);
  }
  r_.pages.push_back(page);
}

void run_checker::compare_map(const std::string& ang, const map_header& header,
                              const map_survey& s) {
  if (s.points == 0) return;  // the read above has reported it
  data_grid dg = data_grid_of(s);
  // A started row counts as a row here. A single row of 101 points under a HEX grid_type becomes
  // n_cols_odd 101 and n_cols_even 100.
  if (dg.known && dg.n_rows + (dg.partial_points > 0 ? 1 : 0) < 2 && grid_.grid == grid_kind::hex) {
    // One row tells no grid: on a HEX grid it is an odd row, its last point dropped.
    dg.grid = grid_kind::hex;
    dg.n_cols_even = dg.n_cols_odd - 1;
  }
  // Has to come before the point count: a wrong grid or size makes that count wrong as well, and
  // the result keeps it from being reported twice.
  const bool grid_finding = compare_grid(ang, dg);
  compare_point_count(ang, s, dg, grid_finding);
  compare_angle_unit(ang, s);
  compare_spacing(ang, s);
  compare_quality(ang, s);
  compare_header(ang, header, s, dg);
}

// Reports the first mismatch among grid kind, columns and rows, since each makes the next
// comparison pointless. The result is true for these three; the note on n_cols_odd does not count,
// as the points read do not depend on it.
bool run_checker::compare_grid(const std::string& ang, const data_grid& dg) {
  bool grid_finding = false;
  if (dg.known) {
    // One complete row and a started one are enough to compare lengths; a lone row fits either
    // grid.
    const bool can_tell_grid = dg.n_rows + (dg.partial_points > 0 ? 1 : 0) >= 2;
    if (can_tell_grid && dg.grid != grid_.grid) {
      grid_finding = true;
      if (dg.grid == grid_kind::hex) {
        field_finding(level::warning, "grid_type",
                      "grid_type is 1 (SQR), but the rows alternate " +
                          std::to_string(dg.n_cols_odd) + " and " + std::to_string(dg.n_cols_even) +
                          " points (HEX): set grid_type to 0",
                      ang);
      } else {
        field_finding(level::warning, "grid_type",
                      "grid_type is 0 (HEX), but every row holds " +
                          std::to_string(dg.n_cols_even) + " points (SQR): set grid_type to 1",
                      ang);
      }
    } else {
      const bool hex = dg.grid == grid_kind::hex && can_tell_grid;
      // One row tells no grid: on a HEX grid tjmap reads its n_cols_even points
      // and drops the one after them, as --init counts it.
      const bool one_hex_row = !can_tell_grid && grid_.grid == grid_kind::hex;
      const std::int32_t even = one_hex_row ? dg.n_cols_odd - 1 : dg.n_cols_even;
      // Columns are compared before rows: with a wrong width the row count would be judged on the
      // wrong terms, so one finding is made, not two.
      if (p_.n_cols_even != even) {
        grid_finding = true;
        field_finding(level::warning, "n_cols_even",
                      "n_cols_even is " + std::to_string(p_.n_cols_even) + ", but " +
                          (hex ? "the even rows hold " : "the rows hold ") +
                          (one_hex_row ? std::to_string(dg.n_cols_odd) +
                                             " points, one of them dropped on a HEX grid"
                                       : std::to_string(even) + " points") +
                          ": set n_cols_even to " + std::to_string(even),
                      ang);
      } else if (p_.n_rows != dg.n_rows) {
        grid_finding = true;
        std::string what = "n_rows is " + std::to_string(p_.n_rows) + ", but the map holds " +
                           std::to_string(dg.n_rows) + " complete rows";
        if (dg.partial_points > 0) {
          what += " and " + std::to_string(dg.partial_points) + " points of another";
        }
        // With 100 complete rows, n_rows 99 leaves out "row 100" and n_rows 97 "rows 98 to 100". A
        // larger n_rows leaves none out and gets no such addition.
        if (p_.n_rows + 1 == dg.n_rows) {
          what += ": row " + std::to_string(dg.n_rows) + " would not be drawn";
        } else if (p_.n_rows < dg.n_rows) {
          what += ": rows " + std::to_string(p_.n_rows + 1) + " to " + std::to_string(dg.n_rows) +
                  " would not be drawn";
        }
        field_finding(level::warning, "n_rows",
                      what + "; set n_rows to " + std::to_string(dg.n_rows), ang);
      }
      // Stands apart from the chain above, so it can come together with a finding on n_cols_even
      // or n_rows.
      if (p_.n_cols_odd != dg.n_cols_odd) {
        field_finding(level::note, "n_cols_odd",
                      "n_cols_odd is " + std::to_string(p_.n_cols_odd) + ", but " +
                          (hex ? "the odd rows hold " : "the rows hold ") +
                          std::to_string(dg.n_cols_odd) +
                          " points (n_cols_odd only bounds the columns; nothing drawn changes)",
                      ang);
      }
    }
  } else {
    // Added for each map by itself, as the reason belongs to its data and no single field of
    // input.txt is at fault.
    r_.add(level::note, ang, 0, "",
           "the points make no grid of rows: " + dg.irregular +
               "; tjmap takes them in file order, n_cols_even to a row");
  }
  return grid_finding;
}

void run_checker::compare_point_count(const std::string& ang, const map_survey& s,
                                      const data_grid& dg, bool grid_finding) {
  // On a SQR grid simply rows times columns; on a HEX grid of 3 rows by 50 it is 150 + 2 = 152,
  // one more after rows 1 and 3.
  const std::int64_t wanted = points_read_by(grid_);
  // The surplus is exactly the started row: 5030 points for 100 rows of 50 leave 30, and
  // dg.partial_points is 30. Nothing in the settings is wrong then, so it is a note, not a
  // warning.
  if (!grid_finding && dg.known && dg.partial_points > 0 &&
      s.points - wanted == dg.partial_points) {
    r_.add(level::note, ang, 0, "",
           "the last " + std::to_string(dg.partial_points) +
               " points make an incomplete row, which tjmap does not draw");
  } else if (!grid_finding && s.points > wanted) {
    // Also reached when the rows make no grid: the bare count can be compared even then.
    r_.add(level::warning, ang, 0, "n_rows",
           "holds " + std::to_string(s.points) + " points, tjmap reads " + std::to_string(wanted) +
               " (n_rows " + std::to_string(p_.n_rows) + " x n_cols_even " +
               std::to_string(p_.n_cols_even) + (grid_.grid == grid_kind::hex ? ", HEX" : "") +
               "): the other " + std::to_string(s.points - wanted) + " are not drawn");
  } else if (!grid_finding && s.points < wanted) {
    r_.add(level::warning, ang, 0, "n_rows",
           "holds " + std::to_string(s.points) + " points, tjmap needs " + std::to_string(wanted) +
               " (n_rows " + std::to_string(p_.n_rows) + " x n_cols_even " +
               std::to_string(p_.n_cols_even) + (grid_.grid == grid_kind::hex ? ", HEX" : "") +
               "): lower n_rows or n_cols_even");
  }
}

void run_checker::compare_angle_unit(const std::string& ang, const map_survey& s) {
  // The survey decides the unit from the data, input.txt from in_radians. The kind passed below
  // keeps one finding for all maps, though their largest angles differ.
  if (s.degrees && grid_.unit == angle_unit::radians) {
    field_finding(level::warning, "in_radians",
                  "in_radians is " + std::to_string(p_.in_radians) + ", but angles reach " +
                      real_text(s.largest_angle) +
                      ", above 2 pi: they are degrees; set in_radians to 0",
                  ang, "degrees");
  } else if (!s.degrees && s.angle_points > 0 && grid_.unit == angle_unit::degrees) {
    field_finding(level::warning, "in_radians",
                  "in_radians is 0, but no angle is above 2 pi (the largest is " +
                      real_text(s.largest_angle) +
                      "): they look like radians, which tjmap would read as degrees and draw "
                      "nearly all red; set in_radians to 1",
                  ang, "radians");
  }
  // Taken in the unit the data show, not the one set: with a wrong in_radians the
  // beyond-a-full-turn test would otherwise sort ordinary angles as marked.
  const not_indexed_counts& counts = s.tally(s.degrees).counts;
  if (counts.not_indexed() > 0) {
    std::string causes;
    // Lists a cause only when it has points, so the text names just what happened in this map.
    const auto cause = [&](not_indexed_cause c, const char* what) {
      if (counts.of(c) == 0) return;
      causes += (causes.empty() ? "" : ", ") + std::to_string(counts.of(c)) + what;
    };
    cause(not_indexed_cause::angle_marker, " marked by their angles (beyond a full turn, as 4 pi)");
    cause(not_indexed_cause::negative_phase, " by a phase index below 0");
    cause(not_indexed_cause::low_ci, " by a CI below 0");
    char share[32];
    // Points not indexed are part of the tallied ones, so the divisor is above 0 here. 12 of 480
    // print as 2.5%.
    std::snprintf(
        share, sizeof share, "%.1f%%",
        100.0 * static_cast<double>(counts.not_indexed()) / static_cast<double>(s.tallied_points));
    r_.add(level::note, ang, 0, "",
           std::to_string(counts.not_indexed()) + " of " + std::to_string(s.tallied_points) +
               " points (" + share + ") are not indexed: " + causes +
               "; tjmap draws them like any other (give them the angles 0 0 0 to leave them off "
               "the page), tjmap-figure and tjmap-junctions leave them out");
  }
}

// The phases of the header, unless the map is of one m-3m phase: each with its
// Laue class and indexed points, and a warning for each that is not cubic, since
// the page colours every point with the cubic key.
void run_checker::compare_phases(const std::string& ang, const ang_header& header,
                                 const map_survey& s) {
  if (header.phases.empty()) return;
  // The tally in the unit of the data, as in compare_angle_unit, so that both count the same
  // points as indexed.
  const point_tally& tally = s.tally(s.degrees);
  const bool by_column = header.phase_column >= 0;
  const bool single = header.phases.size() == 1;
  std::string list;
  std::int64_t counted = 0;
  for (const ang_phase& phase : header.phases) {
    std::string label = std::to_string(phase.number);
    if (!phase.material_name.empty()) label += " " + phase.material_name;
    orient::laue_class cls = orient::laue_class::cubic_high;
    // cls is used below only when known is true; otherwise it may still hold its starting value.
    const bool known = phase.has_symmetry && orient::laue_class_of_code(phase.symmetry_code, cls);
    // Stays -1 when there are several phases and no phase column to tell them apart. The tests for
    // points != 0 below then still let the warning through; a phase with no points gets none.
    std::int64_t points = -1;  // unknown
    if (by_column) {
      points = 0;
      for (const auto& [index, n] : tally.phase_points) {
        // Compares addresses, which works because the loop runs over header.phases by reference.
        // Several indices may lead to the same phase and are added up.
        if (phase_of_index(header, index) == &phase) points += n;
      }
      counted += points;
    } else if (single) {
      points = tally.counts.of(not_indexed_cause::none);
      counted += points;
    }
    list += (list.empty() ? "" : ", ") + label + " (";
    // The class in the code's setting: 12/m1 for the b-setting, -3m1 for code 32.
    list += known ? std::string(orient::laue_setting_of_code(phase.symmetry_code)->symbol) + " " +
                        orient::laue_system_name(cls)
                  : "symmetry unknown";
    list += points >= 0 ? "): " + std::to_string(points) + " points" : ")";
    if (!known) {
      r_.add(level::note, ang, 0, "",
             "phase " + label +
                 (phase.has_symmetry
                      ? " has the symmetry code " + std::to_string(phase.symmetry_code) +
                            ", which names no Laue class"
                      : " has no symmetry code") +
                 ": tjmap-figure colours it with the cubic key");
    } else if (cls != orient::laue_class::cubic_high && cls != orient::laue_class::cubic_low &&
               points != 0) {
      r_.add(level::warning, ang, 0, "",
             std::string("the page colours every point with the cubic key; tjmap-figure colours "
                         "phase ") +
                 label + " with the " + orient::laue_system_name(cls) + " key");
    } else if (cls == orient::laue_class::cubic_low && points != 0) {
      r_.add(level::note, ang, 0, "",
             "phase " + label +
                 " is m-3: the page colours it with the m-3m key, tjmap-figure with its own");
    }
  }
  // A map of one m-3m phase is what the page draws: nothing to say.
  orient::laue_class only = orient::laue_class::triclinic;
  // Comes after the loop, which adds no finding for such a phase, so the map ends up with none at
  // all.
  if (single && header.phases[0].has_symmetry &&
      orient::laue_class_of_code(header.phases[0].symmetry_code, only) &&
      only == orient::laue_class::cubic_high) {
    return;
  }
  std::string rest;
  if (by_column) {
    // Indexed points whose phase index leads to no phase of the header: of 1000 indexed points
    // with 990 counted, 10 are left.
    const std::int64_t other = tally.counts.of(not_indexed_cause::none) - counted;
    if (other > 0) {
      // Which indices, the first few: tjmap-figure colours them cubic.
      std::string indices;
      int named = 0;
      for (const auto& [index, n] : tally.phase_points) {
        if (n == 0 || phase_of_index(header, index) != nullptr) continue;
        // Eight indices are written out; a ninth becomes ", ..." and ends the list.
        if (named++ == 8) {
          indices += ", ...";
          break;
        }
        indices += (indices.empty() ? "" : ", ") + std::to_string(index);
      }
      rest = "; " + std::to_string(other) +
             (other == 1 ? " indexed point names" : " indexed points name") +
             " no phase of the header (phase index " + indices +
             "), which tjmap-figure colours with the cubic key";
    }
  } else if (!single) {
    rest = "; the map has no phase column: its points are not counted by phase";
  }
  r_.add(level::note, ang, 0, "", std::string(single ? "phase " : "phases ") + list + rest);
}

// From this share of badly indexed points (a CI from 0 to below 0.1, angles
// unlike their neighbour's) a map is noisy: the report gives the CI and IQ distributions and the
// settings that clean it up.
constexpr double noisy_share = 0.01;

void run_checker::compare_quality(const std::string& ang, const map_survey& s) {
  // No CI values means no CI column to judge by; a map without points would divide by zero below.
  if (s.points == 0 || s.ci_values.empty()) return;
  const std::int64_t noise = s.ci_noise(s.degrees);
  const double share = static_cast<double>(noise) / static_cast<double>(s.points);
  // 50 noisy points of 10000 are 0.5% and pass without a word; 150 are 1.5% and get the note.
  if (share < noisy_share) return;
  const auto quantiles = [](const value_sample& v) {
    char text[96];
    std::snprintf(text, sizeof text, "10%% %.3g, 50%% %.3g, 90%% %.3g",
                  static_cast<double>(v.quantile(0.1)), static_cast<double>(v.quantile(0.5)),
                  static_cast<double>(v.quantile(0.9)));
    return std::string(text);
  };
  char percent[32];
  std::snprintf(percent, sizeof percent, "%.1f%%", 100.0 * share);
  std::string what = std::to_string(noise) + " of " + std::to_string(s.points) + " points (" +
                     percent +
                     ") look badly indexed: a CI from 0 to below 0.1 and angles unlike those "
                     "of the point before (CI " +
                     quantiles(s.ci_values);
  if (!s.iq_values.empty()) what += "; IQ " + quantiles(s.iq_values);
  what +=
      "): the figure and the junctions count them as indexed; tjmap-figure --min-ci 0.1 leaves "
      "them out, tjmap-junctions --min-ci 0.1 --fill 4 gives them the grains around them";
  r_.add(level::note, ang, 0, "", what);
}

// The page does not use x_step and y_step (the spacing of the points and the
// scales make its dot pitch); tjmap-figure and tjmap-junctions place the points
// on the grid they give.
void run_checker::compare_spacing(const std::string& ang, const map_survey& s) {
  // The tolerance is relative: at a spacing of 0.5 a difference above 0.00005 counts. A spacing of
  // 0 means unknown, and nothing is compared.
  if (s.x_pitch > 0 && std::fabs(p_.x_step - s.x_pitch) > 1e-4f * s.x_pitch) {
    field_finding(level::note, "x_step",
                  "x_step is " + real_text(p_.x_step) + ", but the points of a row are " +
                      real_text(s.x_pitch) +
                      " apart: tjmap's page is the same, but tjmap-figure draws its cells and "
                      "tjmap-junctions finds its junctions on the grid of x_step (set x_step to " +
                      real_text(s.x_pitch) + ")",
                  ang);
  }
  // The spacing of the data where it is known, else the step of input.txt, without its sign, since
  // only distances matter here.
  const float x_pitch = s.x_pitch > 0 ? s.x_pitch : std::fabs(p_.x_step);
  const float y_pitch = s.y_pitch > 0 ? s.y_pitch : std::fabs(p_.y_step);
  const float page_x_pitch = x_pitch * std::fabs(p_.x_scale);
  const float page_y_pitch = y_pitch * std::fabs(p_.y_scale);
  // A dot is one page unit wide, so anything above 1 leaves a gap; the 0.0001 allows for rounding.
  // The scale offered is rounded down: for a spacing of 0.3 it is 3.333, which puts the dots
  // 0.9999 apart, while 3.334 would leave a gap again.
  if (page_x_pitch > 1.0001f) {
    field_finding(level::warning, "x_scale",
                  "dots are drawn " + short_text(page_x_pitch) + " apart along a row (points " +
                      real_text(x_pitch) + " apart x x_scale " + real_text(p_.x_scale) +
                      "), with gaps between them: x_scale " +
                      short_text(round_down(1.0f / x_pitch, 4)) + " makes them touch",
                  ang);
  }
  if (page_y_pitch > 1.0001f) {
    field_finding(level::warning, "y_scale",
                  "rows are drawn " + short_text(page_y_pitch) + " apart (rows " +
                      real_text(y_pitch) + " apart x y_scale " + real_text(p_.y_scale) +
                      "), with gaps between them: y_scale " +
                      short_text(round_down(1.0f / y_pitch, 4)) + " makes them touch",
                  ang);
  }
}

// What the header says, where it disagrees with the data.
void run_checker::compare_header(const std::string& ang, const map_header& header,
                                 const map_survey& s, const data_grid& dg) {
  std::string differences;
  // Gathers the differences into one list, so a map gets a single note, with the value of the data
  // in brackets after each key.
  const auto differ = [&](const std::string& text) {
    differences += (differences.empty() ? "" : ", ") + text;
  };
  if (dg.known) {
    // A key the header lacks is not compared. The kind of grid also needs two complete rows to be
    // told from the data.
    if (header.grid && *header.grid != dg.grid && dg.n_rows >= 2) {
      differ("GRID " + header.grid_text + " (the rows make " + grid_name(dg.grid) + ")");
    }
    if (header.n_cols_odd && *header.n_cols_odd != dg.n_cols_odd) {
      differ("NCOLS_ODD " + std::to_string(*header.n_cols_odd) + " (" +
             std::to_string(dg.n_cols_odd) + ")");
    }
    if (header.n_cols_even && *header.n_cols_even != dg.n_cols_even) {
      differ("NCOLS_EVEN " + std::to_string(*header.n_cols_even) + " (" +
             std::to_string(dg.n_cols_even) + ")");
    }
    if (header.n_rows && *header.n_rows != dg.n_rows) {
      differ("NROWS " + std::to_string(*header.n_rows) + " (" + std::to_string(dg.n_rows) +
             (dg.partial_points > 0 ? " complete" : "") + ")");
    }
  }
  // The same relative tolerance as in compare_spacing, so header and input.txt are measured alike.
  if (header.x_step && s.x_pitch > 0 && std::fabs(*header.x_step - s.x_pitch) > 1e-4f * s.x_pitch) {
    differ("XSTEP " + real_text(*header.x_step) + " (" + real_text(s.x_pitch) + ")");
  }
  if (header.y_step && s.y_pitch > 0 && std::fabs(*header.y_step - s.y_pitch) > 1e-4f * s.y_pitch) {
    differ("YSTEP " + real_text(*header.y_step) + " (" + real_text(s.y_pitch) + ")");
  }
  if (!differences.empty()) {
    r_.add(level::note, ang, 0, "",
           "the header disagrees with the data (in brackets): " + differences +
               "; input.txt should follow the data");
  }
}

void run_checker::check_segments(const std::string& txt, std::int64_t header_lines,
                                 const segment_lines& lines, const map_survey* s, bool rows_read,
                                 bool read_failed) {
  // A blank line makes tjmap's reader fail at the first one, which the error of
  // the read has named already.
  if (lines.blank_lines > 0 && !read_failed) {
    r_.add(level::warning, txt, lines.first_blank_line, "",
           lines.blank_lines == 1
               ? "blank line after the header: tjmap counts every line after the header as a "
                 "segment row; remove it"
               : "blank line after the header (" + std::to_string(lines.blank_lines) +
                     " in all): tjmap counts every line after the header as a segment row; "
                     "remove them");
  }
  const std::int32_t n = segments_.n_segments();
  // What follows takes segment row i to stand on line header_lines + i. That holds only when the
  // table has as many rows as the file has data lines, and none of them is blank.
  if (!rows_read || lines.blank_lines > 0 || n != lines.data_lines) return;
  const bool matched = layout_.style == junction_style::matched;
  // In groups of six, 20 rows give 18 drawn; rows 19 and 20 are then reported at the line of row
  // 19.
  const std::int32_t drawn = drawn_segments(layout_.style, n);
  if (matched && drawn < n) {
    r_.add(level::warning, txt, header_lines + drawn + 1, "tj_mode",
           (n - drawn == 1 ? "row " + std::to_string(n)
                           : "rows " + std::to_string(drawn + 1) + " to " + std::to_string(n)) +
               " come after the last whole group of six and are not drawn (tj_mode " +
               std::to_string(p_.tj_mode) + " draws groups of six; 0 draws every row)");
  }
  // Without a survey, or without one point of finite x and y, there is no extent to compare with.
  if (s == nullptr || !s->has_extent) return;
  const float x_pitch = s->x_pitch > 0 ? s->x_pitch : 0;
  const float y_pitch = s->y_pitch > 0 ? s->y_pitch : 0;
  // Junctions lie between the points; two steps of slack leave only gross misfits.
  const float x_lo = s->x_min - 2 * x_pitch, x_hi = s->x_max + 2 * x_pitch;
  const float y_lo = s->y_min - 2 * y_pitch, y_hi = s->y_max + 2 * y_pitch;
  std::int32_t outside = 0;
  std::int32_t first = 0;
  // A NaN fails each of these comparisons, so a row with one counts as outside.
  const auto inside = [&](float x, float y) {
    return x >= x_lo && x <= x_hi && y >= y_lo && y <= y_hi;
  };
  // Rows are numbered from 1, and those left over from the last group are skipped, as they are not
  // on the page.
  for (std::int32_t i = 1; i <= drawn; ++i) {
    const segment_row& row = segments_.row(i);
    if (!inside(row.x1(), row.y1()) || !inside(row.x2(), row.y2())) {
      if (outside == 0) first = i;
      ++outside;
    }
  }
  // One finding for the whole file: the first such row in full, the others as a count, since a
  // file of another map may have nearly all its rows outside.
  if (outside > 0) {
    const segment_row& row = segments_.row(first);
    r_.add(level::warning, txt, header_lines + first, "",
           "segment row " + std::to_string(first) + " runs from (" + real_text(row.x1()) + ", " +
               real_text(row.y1()) + ") to (" + real_text(row.x2()) + ", " + real_text(row.y2()) +
               "), outside the map (x " + real_text(s->x_min) + " to " + real_text(s->x_max) +
               ", y " + real_text(s->y_min) + " to " + real_text(s->y_max) + "); " +
               std::to_string(outside) + " of " + std::to_string(drawn) +
               " rows drawn do: do they belong to this map?");
  }
}

// Adds up what the page would hold: the dots, then the segment ends, then the legends, each
// widening the extent. Needs map_ and grains_ of this file number when dots is null, and segments_
// when segments_read is true.
void run_checker::check_page(const std::string& ang, const std::string& page, bool segments_read,
                             const dot_scan* dots) {
  dot_scan scanned;
  if (dots == nullptr) {
    // A large map's rows on threads, as its read takes them.
    const std::int64_t cells =
        static_cast<std::int64_t>(layout_.n_rows) * static_cast<std::int64_t>(layout_.n_cols);
    const int threads = cells >= parallel_map_points ? std::min(cpus_, max_reading_threads) : 1;
    scanned = scan_page_dots(*map_, grains_, layout_, threads);
    // scanned lives to the end of the function, so the pointer stays valid.
    dots = &scanned;
  }
  // A copy, because segments and legends widen it while the scan itself stays as it is.
  page_extent extent = dots->extent;
  const float top = dots->top;
  const bool any_dot = dots->any_dot;
  if (dots->bad_dots > 0) {
    r_.add(level::warning, page, 0, "",
           std::to_string(dots->bad_dots) +
               " dots would print as asterisks, NaN or Infinity (first at row " +
               std::to_string(dots->bad_row) + ", column " + std::to_string(dots->bad_col) +
               "): PostScript interpreters cannot draw such a page; check x_scale, y_scale, the "
               "offsets and the map's numbers");
  }
  std::int64_t bad_ends = 0;
  if (segments_read) {
    const auto add_end = [&](float map_x, float map_y) {
      const float x = page_x(layout_, map_x);
      const float y = page_y(layout_, map_y);
      if (!fits_field(x, point_field) || !fits_field(y, point_field)) {
        // A position that would not print is counted but kept out of the extent, which an infinite
        // value would stretch without limit.
        ++bad_ends;
      } else {
        extent.add(x, y);
      }
    };
    for_each_drawn_segment(layout_.style, segments_.n_segments(),
                           [&](std::int32_t i, segment_layer) {
                             const segment_row& row = segments_.row(i);
                             add_end(row.x1(), row.y1());
                             add_end(row.x2(), row.y2());
                           });
  }
  // Only the matched style has legends, so the other styles skip both the room they take and the
  // test for overlap.
  if (layout_.style == junction_style::matched) {
    const float x = layout_.legend_x;
    const float bottom_y = bottom_legend_y(layout_);
    const float top_y = top_legend_y(layout_);
    if (!fits_field(x, point_field) || !fits_field(bottom_y, point_field) ||
        !fits_field(top_y, point_field)) {
      ++bad_ends;
    } else {
      // The lower edge of the box comes from top_y and the upper one from bottom_y: on the page
      // the legend called top lies below the other.
      extent.add_box(x, top_y + legend_descent, x + legend_width, bottom_y + legend_ascent);
      // The overlap is measured against the highest dot, so there must be one, and with a scale of
      // 0 or below raising y_step would not lift the legends.
      if (any_dot && layout_.y_scale > 0 && top_y + legend_descent < top) {
        // The step at which y_offset + n_rows x step x y_scale reaches the map's top: top 500,
        // offset 100, 200 rows and scale 2 give 400 / 400 = 1. Rounded up for the text, so that
        // the value offered is not a little short.
        const float needed = (top - static_cast<float>(layout_.y_offset)) /
                             (static_cast<float>(p_.n_rows) * p_.y_scale);
        field_finding(level::warning, "y_step",
                      "the legends would overlap the map (they start at page y " +
                          real_text(top_y + legend_descent) + ", the map reaches " +
                          real_text(top) + "): raise y_step to " + real_text(round_up(needed, 3)),
                      ang);
      }
    }
  }
  if (bad_ends > 0) {
    r_.add(level::warning, page, 0, "",
           std::to_string(bad_ends) +
               " segment or legend positions would print as asterisks, NaN or Infinity: "
               "PostScript interpreters cannot draw such a page; check x_scale, y_scale, the "
               "offsets and the segment files' numbers");
  }
  // A page with nothing to draw has no extent and leaves the flags for the sheets as they were.
  if (!extent.empty()) {
    const bool a4 = extent.fits(a4_sheet), letter = extent.fits(letter_sheet);
    // The flags hold for the run as a whole: one page that does not fit clears them, and no later
    // page sets them again.
    r_.fits_a4 = r_.fits_a4 && a4;
    r_.fits_letter = r_.fits_letter && letter;
    // A page that fits just one of the two gets no warning; the flags alone show it. The text
    // holds the page's own extent, so maps share a finding only when their extents are the same.
    if (!a4 && !letter) {
      field_finding(level::warning, "x_scale",
                    "the page spans x " + real_text(extent.x0) + " to " + real_text(extent.x1) +
                        ", y " + real_text(extent.y0) + " to " + real_text(extent.y1) +
                        ": it fits neither A4 (595 x 842) nor Letter (612 x 792); lower "
                        "x_scale and y_scale, or move it with x_offset and y_offset",
                    ang);
    }
  }
}

}  // namespace

// Four significant digits, for figures where more would only distract: 3.33333 becomes "3.333".
std::string short_text(float value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.4g", static_cast<double>(value));
  return text;
}

// The shortest text that reads back as the same float, so 0.1f gives "0.1" and not the digits of
// its binary value. A value copied from a finding into input.txt is therefore exact.
std::string real_text(float value) {
  char text[32];
  const auto [end, ec] = std::to_chars(text, text + sizeof text, value);
  if (ec != std::errc{}) return "?";
  return std::string(text, end);
}

check_report check_run(const std::string& input_path) {
  check_report report;
  run_checker checker(input_path, report);
  checker.run();
  return report;
}

}  // namespace tjmap
