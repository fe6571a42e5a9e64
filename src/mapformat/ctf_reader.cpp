// The channel text (.ctf) reader: "Key<TAB>value" header lines, the phase lines,
// the column line, then one line of tab-separated values per point, row by row,
// angles in degrees, phase 0 for a point not indexed.
#include <algorithm>
#include <atomic>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "mapformat/map_readers.hpp"
#include "mapin/chunked_points.hpp"
#include "orient/orient.hpp"
#include "parallel/cpu_set.hpp"
#include "parallel/ordered_work.hpp"
#include "textin/io_error.hpp"
#include "textin/line_reader.hpp"
#include "textin/offset_file.hpp"

namespace tjmap::mapformat {

namespace {

// Taking '\r' as blank lets files with CR LF line ends read like those with LF alone.
std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\r')) {
    s.remove_prefix(1);
  }
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) {
    s.remove_suffix(1);
  }
  return s;
}

// Empty fields are kept, so positions hold: "a;;c" gives three fields and an empty text gives one
// empty field. The fields are views into `line` and last no longer than its text.
std::vector<std::string_view> split(std::string_view line, char sep) {
  std::vector<std::string_view> fields;
  while (true) {
    const std::size_t at = line.find(sep);
    fields.push_back(trim(line.substr(0, at)));
    if (at == std::string_view::npos) break;
    line.remove_prefix(at + 1);
  }
  return fields;
}

// from_chars takes no leading '+', so one is dropped first. The whole text must be used up: "12a"
// fails although it starts with a number, and so does an empty text.
template <class T>
bool parse_number(std::string_view text, T& value) {
  text = trim(text);
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  return ec == std::errc() && end == text.data() + text.size();
}

bool same_key(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

// Fields of a data line: tabs, or blanks, between values.
int split_values(std::string_view line, std::string_view* out, int most) {
  // Unlike split, a run of separators counts once, so an empty value between two tabs vanishes
  // instead of holding its place.
  int n = 0;
  std::size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && (line[i] == '\t' || line[i] == ' ' || line[i] == '\r')) ++i;
    if (i == line.size()) break;
    const std::size_t start = i;
    while (i < line.size() && line[i] != '\t' && line[i] != ' ' && line[i] != '\r') ++i;
    // One more than `most` tells the caller that there are too many values, without writing past
    // the end of `out`.
    if (n == most) return most + 1;
    out[n++] = line.substr(start, i - start);
  }
  return n;
}

// One point as the reader gives it.
struct ctf_point {
  float angles[3];  // radians
  float x, y, iq;
  std::int32_t phase;  // -1: not indexed
};

// Reads the header on construction, then hands out points through read(). Points come either from
// chunks parsed on threads (source_ set) or from lines_ in file order (source_ null). When the
// chunks run out or one meets a line it cannot take, the reader changes over for good to the lines
// in order, which find the exact line to report. read_ counts the points handed out and is what
// makes that change possible without losing or repeating one.
class ctf_reader final : public map_reader {
 public:
  ctf_reader(const std::string& path, const map_read_options& options)
      : options_(options),
        path_(path),
        lines_(std::make_unique<line_reader>(path, line_reader::open_mode::existing)) {
    read_header();
    // The column line has just been read, so this is the number of lines to skip before the
    // points, both for the chunks and when the file is reopened.
    header_lines_ = lines_->line_number();
  }
  // The threads call parse_chunk on this object, so they are stopped before its members are
  // destroyed.
  ~ctf_reader() override { stop_threads(); }
  ctf_reader(const ctf_reader&) = delete;
  ctf_reader& operator=(const ctf_reader&) = delete;

  // Gives at most `most` points and never more than the header promises. With 100 points, 90 of
  // them read and `most` 65536, 10 are due; the block is then short and the end of the file is
  // checked. If the last points fill the block exactly, the check waits for the next call, which
  // returns 0.
  std::size_t read(map_block& block, std::size_t most) override {
    block.clear();
    const std::int64_t total = header_.points();
    if (!tried_threads_) start_threads();
    // The block at its size for the points due, cut back should the map end.
    const auto due = static_cast<std::size_t>(std::min<std::int64_t>(total - read_, most_of(most)));
    block.resize(due);
    ctf_point p{};
    for (std::size_t i = 0; i < due; ++i) {
      if (!next_point(p)) {
        // Keeps just the points that were read in the block before the error is thrown.
        block.resize(i);
        throw io_error(path_, 0,
                       "the map ends after " + std::to_string(read_) +
                           " of its XCells x YCells = " + std::to_string(header_.n_cols) + " x " +
                           std::to_string(header_.n_rows) + " = " + std::to_string(total) +
                           " points");
      }
      block.phi1[i] = p.angles[0];
      block.PHI[i] = p.angles[1];
      block.phi2[i] = p.angles[2];
      block.x[i] = p.x;
      block.y[i] = p.y;
      block.iq[i] = p.iq;
      block.ci[i] = 0;
      block.phase[i] = p.phase;
      // Counted only once the point is stored, because resume_in_order skips exactly this many.
      ++read_;
    }
    if (read_ == total && block.size() < most) check_end();
    return block.size();
  }

 private:
  static constexpr int max_fields = 64;

  // Limits the request to what a signed 64-bit count holds, so that a huge `most` cannot turn
  // negative in the min of read().
  static std::int64_t most_of(std::size_t most) {
    return most > static_cast<std::size_t>(INT64_MAX) ? INT64_MAX : static_cast<std::int64_t>(most);
  }

  // Names the line lines_ stands at, so it suits only reading in order. parse_line also runs on
  // the threads and therefore returns its reason instead of calling this.
  [[noreturn]] void fail(const std::string& problem) const {
    throw io_error(path_, lines_->line_number(), problem);
  }

  // One point line: its point, or why it is none (a line of blanks is blank).
  enum class line_kind { point, blank, bad };
  // Runs on several threads at once: it changes no member and relies on the columns and phases
  // that read_header set before. The threads pass no `why`, which spares them the building of
  // messages.
  line_kind parse_line(std::string_view line, ctf_point& p, std::string* why) const {
    if (trim(line).empty()) return line_kind::blank;
    std::string_view fields[max_fields];
    // With 11 columns named and the last one read at index 9, a line of 10 or 11 values passes and
    // one of 9 fails. This check also keeps every index into `fields` below within the values
    // found.
    const int n = split_values(line, fields, max_fields);
    // Files leave off trailing columns they have no value for; the columns
    // read must be there, and no more values than the column line names.
    if (n > static_cast<int>(columns_) || n <= last_used_) {
      if (why != nullptr) {
        *why =
            "the line holds " +
            (n > max_fields ? "more than " + std::to_string(max_fields) : std::to_string(n)) +
            " values where the column line names " + std::to_string(columns_) +
            (n <= last_used_
                 ? " (column " + column_names_[static_cast<std::size_t>(last_used_)] + " is read)"
                 : std::string());
      }
      return line_kind::bad;
    }
    // The order of v and `used` must match, since the values are picked by position below. A map
    // without a BC column keeps the 0 set here as its iq.
    float v[7] = {0, 0, 0, 0, 0, 0, 0};
    const int used[7] = {euler_[0], euler_[1], euler_[2], x_, y_, phase_, iq_};
    for (int k = 0; k < 7; ++k) {
      // Only iq_ can be negative here; read_columns refuses a header without one of the others.
      if (used[k] < 0) continue;
      // from_chars also accepts "nan" and "inf", hence the test for a finite value.
      if (!parse_number(fields[used[k]], v[k]) || !std::isfinite(v[k])) {
        if (why != nullptr) {
          *why = quote_found(fields[used[k]]) + " in column " +
                 printable_name(column_names_[static_cast<std::size_t>(used[k])]) +
                 " is not a number";
        }
        return line_kind::bad;
      }
    }
    // The phase is parsed as a float like the other values, which is exact for the at most 255
    // phases allowed. With two phases 0, 1 and 2 pass, while 3 and 1.5 are refused.
    const float phase = v[5];
    if (!(phase >= 0 && phase <= static_cast<float>(header_.phases.size()) &&
          phase == std::floor(phase))) {
      if (why != nullptr) {
        *why = "phase " + printable_name(fields[phase_]) + " names no phase of the header (1 to " +
               std::to_string(header_.phases.size()) + "; 0 for a point not indexed)";
      }
      return line_kind::bad;
    }
    orient::euler_triple rad{};
    orient::dtorad3(orient::euler_triple{v[0], v[1], v[2]}, rad);
    p.angles[0] = rad.phi1;
    p.angles[1] = rad.PHI;
    p.angles[2] = rad.phi2;
    p.x = v[3];
    p.y = v[4];
    p.iq = v[6];
    // Other numbers stay as they are and match the numbers from 1 that read_phase gives the
    // phases.
    p.phase = phase == 0 ? -1 : static_cast<std::int32_t>(phase);
    return line_kind::point;
  }

  // The next point, from the threads while they have one, else from the lines
  // in order (which report what is wrong with a line); false at the end of the
  // file.
  bool next_point(ctf_point& p) {
    if (source_ != nullptr) {
      try {
        source_->read(p);
        return true;
      } catch (const detail::chunks_exhausted&) {
        // The chunks end at the end of the file or at a line that is no point. Either way source_
        // becomes null, so later calls go straight to the lines in order.
        stop_threads();
        resume_in_order();
      }
    }
    std::string_view line;
    std::string why;
    while (lines_->next_line(line)) {
      switch (parse_line(line, p, &why)) {
        case line_kind::point:
          return true;
        case line_kind::blank:
          break;
        case line_kind::bad:
          fail(why);
      }
    }
    return false;
  }

  // A large map in a regular file is parsed in chunks on several threads.
  void start_threads() {
    // Set before anything can fail, so threads are tried once. Each early return leaves source_
    // null, and the points are then read in order from lines_, which still stands just after the
    // column line.
    tried_threads_ = true;
    const int threads = options_.threads > 0 ? options_.threads : std::min(usable_cpus(), 8);
    if (threads < 2 || !detail::is_regular_file(path_)) return;
    file_ = std::make_unique<detail::offset_file>(path_);
    if (file_->size() < options_.min_parallel_bytes) {
      file_.reset();
      return;
    }
    data_ = std::make_unique<detail::chunked_data>(*file_, header_lines_, options_.chunk_bytes);
    if (!data_->valid()) {
      data_.reset();
      file_.reset();
      return;
    }
    try {
      work_ = std::make_unique<ordered_work<detail::point_chunk<ctf_point>>>(
          threads, static_cast<std::size_t>(threads + 2),
          [this](std::int64_t c, detail::point_chunk<ctf_point>& piece) { parse_chunk(c, piece); });
    } catch (const std::system_error&) {
      data_.reset();
      file_.reset();
      return;
    }
    work_->allow(data_->chunks());
    source_ = std::make_unique<detail::chunk_points<ctf_point>>(*work_, data_->chunks());
  }

  // The points of the lines that start in chunk c, up to the first line that
  // is no point (the reading in order takes over there).
  void parse_chunk(std::int64_t c, detail::point_chunk<ctf_point>& out) const {
    // Pieces may be used again, so old points are cleared. On an irregular chunk the points before
    // the offending line stay in `out`, and the flag tells check_end later that the chunks did not
    // cover all lines.
    out.points.clear();
    out.irregular = !parse_lines(c, out);
    if (out.irregular) any_irregular_.store(true);
  }

  bool parse_lines(std::int64_t c, detail::point_chunk<ctf_point>& out) const {
    detail::chunk_text in;
    if (!data_->read(c, out.text, in)) return false;
    const char* p = in.first;
    // A line belongs to the chunk it starts in: its start must lie before `stop`, but its end may
    // lie beyond, up to `limit`.
    while (p < in.stop) {
      const void* feed = std::memchr(p, '\n', static_cast<std::size_t>(in.limit - p));
      const char* end = feed != nullptr ? static_cast<const char*>(feed) : in.limit;
      // The line goes on past the text at hand, so its values could be cut short; it is left to
      // the reading in order.
      if (feed == nullptr && !in.reaches_eof) return false;
      ctf_point point{};
      switch (parse_line(std::string_view(p, static_cast<std::size_t>(end - p)), point, nullptr)) {
        case line_kind::point:
          out.points.push_back(point);
          break;
        case line_kind::blank:
          break;
        case line_kind::bad:
          return false;
      }
      // A last line without a line end moves p to `limit`, which ends the loop.
      p = feed != nullptr ? end + 1 : end;
    }
    return true;
  }

  // Takes down in the reverse order of start_threads, as each object uses the ones made before it.
  // It does nothing if no threads were started, so it can be called at any time and more than
  // once.
  void stop_threads() {
    source_.reset();
    if (work_) work_->abandon();
    work_.reset();
    data_.reset();
    file_.reset();
  }

  // The lines in order from the point after the last one the threads gave.
  void resume_in_order() {
    // Starts again from the top of the file, since lines_ never moved while the threads gave the
    // points.
    lines_ = std::make_unique<line_reader>(path_, line_reader::open_mode::existing);
    std::string_view line;
    for (std::int64_t i = 0; i < header_lines_ && lines_->next_line(line); ++i) {
    }
    // Blank lines are passed without counting, as they gave no point. After 1000 points handed
    // out, the next line with text is that of point 1001.
    for (std::int64_t k = 0; k < read_ && lines_->next_line(line);) {
      if (!trim(line).empty()) ++k;
    }
  }
  [[noreturn]] void fail_header(const std::string& problem) const {
    throw io_error(path_, 0, problem);
  }

  // After the last point: only blank lines may follow.
  void check_end() {
    // read() may be called again after the end, but the check is made once.
    if (ended_) return;
    ended_ = true;
    if (source_ != nullptr) {
      // Any point the threads still give is one too many, and so is a line
      // they stopped at: the lines in order then say which. Chunks all taken
      // and all of points and blank lines end the map cleanly.
      ctf_point p{};
      bool more = true;
      try {
        source_->read(p);
      } catch (const detail::chunks_exhausted&) {
        more = false;
      }
      // Running out of chunks alone does not prove a clean end, because a chunk that stopped at a
      // bad line ends the points too; the flag tells the two apart.
      const bool clean = !more && !any_irregular_.load();
      stop_threads();
      if (clean) return;
      resume_in_order();
    }
    std::string_view line;
    // Any line with text counts as one too many here, whether or not it would parse as a point.
    while (lines_->next_line(line)) {
      if (!trim(line).empty()) {
        fail("the map holds more points than its XCells x YCells = " +
             std::to_string(header_.n_cols) + " x " + std::to_string(header_.n_rows));
      }
    }
  }

  // Keys may come in any order before Phases, and unknown ones are passed over. Phases ends the
  // loop, since the phase lines and the column line follow it directly, so what the grid needs
  // must stand above it. The values are checked together afterwards.
  void read_header() {
    header_.format = "channel text";
    std::string_view line;
    // Compares the first 17 characters only, so more text may follow on that line.
    if (!lines_->next_line(line) || trim(line).substr(0, 17) != "Channel Text File") {
      fail_header("not a channel text file: its first line is not \"Channel Text File\"");
    }
    bool has_cols = false, has_rows = false, has_xstep = false, has_ystep = false;
    std::string job_mode;
    std::int32_t n_phases = -1;
    while (true) {
      if (!lines_->next_line(line)) fail_header("the header ends before the column line");
      const std::string_view l = trim(line);
      if (l.empty()) continue;
      const std::size_t tab = l.find('\t');
      // Without a tab the whole line is the key and the value is empty, which need_int and
      // need_float then refuse.
      const std::string_view key = trim(l.substr(0, tab));
      const std::string_view value = tab == std::string_view::npos ? "" : trim(l.substr(tab + 1));
      const auto need_int = [&](std::int32_t& out) {
        if (!parse_number(value, out)) {
          fail("the value of " + printable_name(key) + " is " + quote_found(value) +
               ", not a whole number");
        }
      };
      const auto need_float = [&](float& out) {
        if (!parse_number(value, out)) {
          fail("the value of " + printable_name(key) + " is " + quote_found(value) +
               ", not a number");
        }
      };
      if (same_key(key, "JobMode")) {
        job_mode = std::string(value);
      } else if (same_key(key, "XCells")) {
        need_int(header_.n_cols);
        has_cols = true;
      } else if (same_key(key, "YCells")) {
        need_int(header_.n_rows);
        has_rows = true;
      } else if (same_key(key, "XStep")) {
        need_float(header_.x_step);
        has_xstep = true;
      } else if (same_key(key, "YStep")) {
        need_float(header_.y_step);
        has_ystep = true;
      } else if (same_key(key, "Phases")) {
        need_int(n_phases);
        if (n_phases < 0 || n_phases > 255) {
          fail("Phases " + printable_name(value) + ": 0 to 255 allowed");
        }
        for (std::int32_t k = 1; k <= n_phases; ++k) read_phase(k);
        if (!lines_->next_line(line)) fail_header("the header ends before the column line");
        read_columns(line);
        break;
      }
    }
    if (!same_key(job_mode, "Grid")) {
      fail_header("JobMode " +
                  (job_mode.empty() ? std::string("missing") : printable_name(job_mode)) +
                  ": the points are not on a grid (only JobMode Grid maps are read; "
                  "Interactive and LineScan measurements are not maps)");
    }
    if (!has_cols || !has_rows || !has_xstep || !has_ystep) {
      fail_header("the header lacks XCells, YCells, XStep or YStep");
    }
    if (header_.n_cols < 1 || header_.n_rows < 1) {
      fail_header("XCells " + std::to_string(header_.n_cols) + " x YCells " +
                  std::to_string(header_.n_rows) + ": a map needs at least one of each");
    }
    // Written as !(step > 0) so that NaN is refused as well; infinity needs the separate test.
    if (!(header_.x_step > 0) || !(header_.y_step > 0) || !std::isfinite(header_.x_step) ||
        !std::isfinite(header_.y_step)) {
      fail_header("XStep and YStep must be positive");
    }
    header_.frames =
        "Euler angles (Bunge, degrees in the file) from the sample frame CS0 as the "
        "acquisition set it (x right, y down the map); crystal frame z along c, x along a* "
        "(hexagonal: x along a*, not a); read as written, nothing turned";
  }

  // Takes a line such as "3.5;3.5;3.5", "90;90;90", "Ni", "11" with tabs between: lengths go to
  // lattice[0..2], angles to lattice[3..5]. Further fields are ignored.
  void read_phase(std::int32_t k) {
    std::string_view line;
    if (!lines_->next_line(line)) {
      fail_header("the header ends before its phase " + std::to_string(k));
    }
    const std::vector<std::string_view> fields = split(line, '\t');
    if (fields.size() < 4) {
      fail("phase line " + std::to_string(k) +
           " needs lengths, angles, a name and a Laue group number separated by tabs");
    }
    map_phase phase;
    phase.number = k;
    const std::vector<std::string_view> lengths = split(fields[0], ';');
    const std::vector<std::string_view> angles = split(fields[1], ';');
    bool good = lengths.size() == 3 && angles.size() == 3;
    for (int i = 0; good && i < 3; ++i) {
      good = parse_number(lengths[static_cast<std::size_t>(i)], phase.lattice[i]) &&
             parse_number(angles[static_cast<std::size_t>(i)], phase.lattice[i + 3]);
    }
    if (!good) {
      fail("phase " + std::to_string(k) + ": lattice constants " + quote_found(fields[0]) +
           " and " + quote_found(fields[1]) + " are not a;b;c and alpha;beta;gamma");
    }
    phase.name = std::string(fields[2]);
    std::int32_t laue = 0;
    // The Laue group is looked up together with the three angles, so the lattice must be filled in
    // before.
    if (!parse_number(fields[3], laue) ||
        !oxford_laue_code(laue, phase.lattice + 3, phase.symmetry_code, phase.laue)) {
      fail("phase " + std::to_string(k) + " (" + printable_name(phase.name) + "): Laue group " +
           quote_found(fields[3]) +
           " is unknown (1 to 11 are read: -1, 2/m, mmm, 4/m, 4/mmm, "
           "-3, -3m, 6/m, 6/mmm, m-3, m-3m)");
    }
    header_.phases.push_back(std::move(phase));
  }

  void read_columns(std::string_view line) {
    std::string_view fields[max_fields];
    const int n = split_values(line, fields, max_fields);
    if (n > max_fields) {
      fail("the column line names more than " + std::to_string(max_fields) + " columns");
    }
    columns_ = static_cast<std::size_t>(n);
    // Copied into strings, because the messages of parse_line need the names long after this
    // line's text is gone.
    for (int i = 0; i < n; ++i) column_names_.emplace_back(fields[i]);
    // Gives the index of the first column of that name, or -1 when there is none.
    const auto find = [&](std::string_view name) {
      for (int i = 0; i < n; ++i) {
        if (same_key(fields[i], name)) return i;
      }
      return -1;
    };
    phase_ = find("Phase");
    x_ = find("X");
    y_ = find("Y");
    euler_[0] = find("Euler1");
    euler_[1] = find("Euler2");
    euler_[2] = find("Euler3");
    for (const auto& [column, name] :
         {std::pair{phase_, "Phase"}, std::pair{x_, "X"}, std::pair{y_, "Y"},
          std::pair{euler_[0], "Euler1"}, std::pair{euler_[1], "Euler2"},
          std::pair{euler_[2], "Euler3"}}) {
      if (column < 0) fail("the column line names no column " + std::string(name));
    }
    // BC is optional: without it iq_ stays -1 and parse_line leaves the iq at 0.
    iq_ = find("BC");
    // The highest index decides how many values a point line needs; a missing BC, being -1, does
    // not affect it.
    last_used_ = std::max({phase_, x_, y_, euler_[0], euler_[1], euler_[2], iq_});
    if (iq_ >= 0) {
      header_.has_iq = true;
      header_.iq_source = "BC";
    }
  }

  map_read_options options_;
  std::string path_;
  std::unique_ptr<line_reader> lines_;
  std::int64_t header_lines_ = 0;  // lines up to and with the column line
  bool tried_threads_ = false;
  // Atomic because several threads may set it, and mutable because parse_chunk is const.
  mutable std::atomic<bool> any_irregular_{false};  // a chunk stopped at a line
  // These four are made in this order, each using the one before, and are all null while the lines
  // are read in order.
  std::unique_ptr<detail::offset_file> file_;
  std::unique_ptr<detail::chunked_data> data_;
  std::unique_ptr<ordered_work<detail::point_chunk<ctf_point>>> work_;
  std::unique_ptr<detail::chunk_points<ctf_point>> source_;
  std::size_t columns_ = 0;
  std::vector<std::string> column_names_;
  int phase_ = -1, x_ = -1, y_ = -1, iq_ = -1;
  int last_used_ = 0;  // the last column a point line must hold
  int euler_[3] = {-1, -1, -1};
  // Points handed out so far, from either source.
  std::int64_t read_ = 0;
  bool ended_ = false;
};

}  // namespace

// A bad header throws here, from the constructor; threads start only with the first read().
std::unique_ptr<map_reader> open_ctf_map(const std::string& path, const map_read_options& options) {
  return std::make_unique<ctf_reader>(path, options);
}

}  // namespace tjmap::mapformat
