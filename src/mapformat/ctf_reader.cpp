// The channel text (.ctf) reader: "Key<TAB>value" header lines, the phase lines,
// the column line, then one line of tab-separated values per point, row by row,
// angles in degrees, phase 0 for a point not indexed.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <string>
#include <string_view>
#include <vector>

#include "mapformat/map_readers.hpp"
#include "orient/orient.hpp"
#include "textin/io_error.hpp"
#include "textin/line_reader.hpp"

namespace tjmap::mapformat {

namespace {

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\r')) {
    s.remove_prefix(1);
  }
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) {
    s.remove_suffix(1);
  }
  return s;
}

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
  int n = 0;
  std::size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && (line[i] == '\t' || line[i] == ' ' || line[i] == '\r')) ++i;
    if (i == line.size()) break;
    const std::size_t start = i;
    while (i < line.size() && line[i] != '\t' && line[i] != ' ' && line[i] != '\r') ++i;
    if (n == most) return most + 1;
    out[n++] = line.substr(start, i - start);
  }
  return n;
}

class ctf_reader final : public map_reader {
 public:
  explicit ctf_reader(const std::string& path)
      : path_(path), lines_(path, line_reader::open_mode::existing) {
    read_header();
  }

  std::size_t read(map_block& block, std::size_t most) override {
    block.clear();
    const std::int64_t total = header_.points();
    std::string_view line;
    std::string_view fields[max_fields];
    while (block.size() < most && read_ < total) {
      if (!lines_.next_line(line)) {
        throw io_error(path_, 0,
                       "the map ends after " + std::to_string(read_) +
                           " of its XCells x YCells = " + std::to_string(header_.n_cols) + " x " +
                           std::to_string(header_.n_rows) + " = " + std::to_string(total) +
                           " points");
      }
      if (trim(line).empty()) continue;
      const int n = split_values(line, fields, max_fields);
      // Files leave off trailing columns they have no value for; the columns
      // read must be there, and no more values than the column line names.
      if (n > static_cast<int>(columns_) || n <= last_used_) {
        fail("the line holds " +
             (n > max_fields ? "more than " + std::to_string(max_fields) : std::to_string(n)) +
             " values where the column line names " + std::to_string(columns_) +
             (n <= last_used_
                  ? " (column " + column_names_[static_cast<std::size_t>(last_used_)] + " is read)"
                  : std::string()));
      }
      float v[6];
      const int used[6] = {euler_[0], euler_[1], euler_[2], x_, y_, phase_};
      for (int k = 0; k < 6; ++k) {
        if (!parse_number(fields[used[k]], v[k]) || !std::isfinite(v[k])) {
          fail("\"" + std::string(fields[used[k]]) + "\" in column " +
               column_names_[static_cast<std::size_t>(used[k])] + " is not a number");
        }
      }
      const std::size_t i = block.size();
      block.resize(i + 1);
      orient::euler_triple rad{};
      orient::dtorad3(orient::euler_triple{v[0], v[1], v[2]}, rad);
      block.phi1[i] = rad.phi1;
      block.PHI[i] = rad.PHI;
      block.phi2[i] = rad.phi2;
      block.x[i] = v[3];
      block.y[i] = v[4];
      const float p = v[5];
      if (!(p >= 0 && p <= static_cast<float>(header_.phases.size()) && p == std::floor(p))) {
        fail("phase " + std::string(fields[phase_]) + " names no phase of the header (1 to " +
             std::to_string(header_.phases.size()) + "; 0 for a point not indexed)");
      }
      block.phase[i] = p == 0 ? -1 : static_cast<std::int32_t>(p);
      block.iq[i] = 0;
      block.ci[i] = 0;
      if (iq_ >= 0 && !parse_number(fields[iq_], block.iq[i])) {
        fail("\"" + std::string(fields[iq_]) + "\" in column " + header_.iq_source +
             " is not a number");
      }
      ++read_;
    }
    if (read_ == total && block.size() < most) check_end();
    return block.size();
  }

 private:
  static constexpr int max_fields = 64;

  [[noreturn]] void fail(const std::string& problem) const {
    throw io_error(path_, lines_.line_number(), problem);
  }
  [[noreturn]] void fail_header(const std::string& problem) const {
    throw io_error(path_, 0, problem);
  }

  // After the last point: only blank lines may follow.
  void check_end() {
    if (ended_) return;
    ended_ = true;
    std::string_view line;
    while (lines_.next_line(line)) {
      if (!trim(line).empty()) {
        fail("the map holds more points than its XCells x YCells = " +
             std::to_string(header_.n_cols) + " x " + std::to_string(header_.n_rows));
      }
    }
  }

  void read_header() {
    header_.format = "channel text";
    std::string_view line;
    if (!lines_.next_line(line) || trim(line).substr(0, 17) != "Channel Text File") {
      fail_header("not a channel text file: its first line is not \"Channel Text File\"");
    }
    bool has_cols = false, has_rows = false, has_xstep = false, has_ystep = false;
    std::string job_mode;
    std::int32_t n_phases = -1;
    while (true) {
      if (!lines_.next_line(line)) fail_header("the header ends before the column line");
      const std::string_view l = trim(line);
      if (l.empty()) continue;
      const std::size_t tab = l.find('\t');
      const std::string_view key = trim(l.substr(0, tab));
      const std::string_view value = tab == std::string_view::npos ? "" : trim(l.substr(tab + 1));
      const auto need_int = [&](std::int32_t& out) {
        if (!parse_number(value, out)) {
          fail("the value of " + std::string(key) + " is \"" + std::string(value) +
               "\", not a whole number");
        }
      };
      const auto need_float = [&](float& out) {
        if (!parse_number(value, out)) {
          fail("the value of " + std::string(key) + " is \"" + std::string(value) +
               "\", not a number");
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
        if (n_phases < 0 || n_phases > 255)
          fail("Phases " + std::string(value) + ": 0 to 255 allowed");
        for (std::int32_t k = 1; k <= n_phases; ++k) read_phase(k);
        if (!lines_.next_line(line)) fail_header("the header ends before the column line");
        read_columns(line);
        break;
      }
    }
    if (!same_key(job_mode, "Grid")) {
      fail_header("JobMode " + (job_mode.empty() ? std::string("missing") : job_mode) +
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
    if (!(header_.x_step > 0) || !(header_.y_step > 0) || !std::isfinite(header_.x_step) ||
        !std::isfinite(header_.y_step)) {
      fail_header("XStep and YStep must be positive");
    }
    header_.frames =
        "Euler angles (Bunge, degrees in the file) from the sample frame CS0 as the "
        "acquisition set it (x right, y down the map); crystal frame z along c, x along a* "
        "(hexagonal: x along a*, not a); read as written, nothing turned";
  }

  void read_phase(std::int32_t k) {
    std::string_view line;
    if (!lines_.next_line(line))
      fail_header("the header ends before its phase " + std::to_string(k));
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
      fail("phase " + std::to_string(k) + ": lattice constants \"" + std::string(fields[0]) +
           "\" and \"" + std::string(fields[1]) + "\" are not a;b;c and alpha;beta;gamma");
    }
    phase.name = std::string(fields[2]);
    std::int32_t laue = 0;
    if (!parse_number(fields[3], laue) ||
        !oxford_laue_code(laue, phase.lattice + 3, phase.symmetry_code, phase.laue)) {
      fail("phase " + std::to_string(k) + " (" + phase.name + "): Laue group \"" +
           std::string(fields[3]) +
           "\" is unknown (1 to 11 are read: -1, 2/m, mmm, 4/m, 4/mmm, "
           "-3, -3m, 6/m, 6/mmm, m-3, m-3m)");
    }
    header_.phases.push_back(std::move(phase));
  }

  void read_columns(std::string_view line) {
    std::string_view fields[max_fields];
    const int n = split_values(line, fields, max_fields);
    if (n > max_fields)
      fail("the column line names more than " + std::to_string(max_fields) + " columns");
    columns_ = static_cast<std::size_t>(n);
    for (int i = 0; i < n; ++i) column_names_.emplace_back(fields[i]);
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
    iq_ = find("BC");
    last_used_ = std::max({phase_, x_, y_, euler_[0], euler_[1], euler_[2], iq_});
    if (iq_ >= 0) {
      header_.has_iq = true;
      header_.iq_source = "BC";
    }
  }

  std::string path_;
  line_reader lines_;
  std::size_t columns_ = 0;
  std::vector<std::string> column_names_;
  int phase_ = -1, x_ = -1, y_ = -1, iq_ = -1;
  int last_used_ = 0;  // the last column a point line must hold
  int euler_[3] = {-1, -1, -1};
  std::int64_t read_ = 0;
  bool ended_ = false;
};

}  // namespace

std::unique_ptr<map_reader> open_ctf_map(const std::string& path) {
  return std::make_unique<ctf_reader>(path);
}

}  // namespace tjmap::mapformat
