#include "junctions/junction_run.hpp"

#include <malloc.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <condition_variable>
#include <exception>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string_view>
#include <thread>
#include <tuple>

#include "junctions/data_settings.hpp"
#include "junctions/fill.hpp"
#include "junctions/grains.hpp"
#include "junctions/junction_finder.hpp"
#include "junctions/section_files.hpp"
#include "junctions/section_match.hpp"
#include "junctions/series_3d.hpp"
#include "junctions/series_files.hpp"
#include "mapformat/map_reader.hpp"
#include "parallel/cpu_set.hpp"
#include "parallel/ordered_work.hpp"
#include "params/data_names.hpp"
#include "textin/io_error.hpp"
#include "textout/page_output.hpp"

namespace tjmap::junctions {

namespace {

// From this many points a map is reconstructed on all threads, one at a time.
constexpr std::int64_t large_map_points = 250000;

struct file_id {
  dev_t device = 0;
  ino_t inode = 0;
};

bool identify(const std::string& path, file_id& id) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return false;
  id = {info.st_dev, info.st_ino};
  return true;
}

std::string in_dir(const std::string& dir, const std::string& name) {
  if (dir.empty() || dir.back() == '/') return dir + name;
  return dir + "/" + name;
}

std::string number_text(std::int32_t file_index) {
  // make_data_name's three digits, without a stem.
  const std::string name = make_data_name("x", file_index, "");
  return name.substr(2);
}

std::string float_text(float v) {
  char buffer[32];
  const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, v);
  return ec == std::errc() ? std::string(buffer, end) : std::string("0");
}

// The files of one file number, by kind.
struct output_names {
  std::string map, segments, junctions, grains, points, planes;
};

output_names outputs_of(const std::string& dir, std::int32_t file_index, bool point_grains) {
  const std::string n = number_text(file_index);
  output_names o;
  o.map = in_dir(dir, "grains_" + n + ".ang");
  o.segments = in_dir(dir, "grains_" + n + ".txt");
  o.junctions = in_dir(dir, "junctions_" + n + ".csv");
  o.grains = in_dir(dir, "grains_" + n + ".csv");
  if (point_grains) o.points = in_dir(dir, "points_" + n + ".txt");
  o.planes = in_dir(dir, "planes_" + n + ".csv");
  return o;
}

// input.txt of the output folder: the run's values, both stems "grains".
std::string output_input_txt(const run_params& p) {
  std::string t;
  const auto line = [&](const std::string& value, const char* remark) {
    t += value;
    t.append(value.size() < 15 ? 15 - value.size() : 1, ' ');
    t += remark;
    t += '\n';
  };
  line("grains", "ang_stem: the grain maps grains_NNN.ang of tjmap-junctions");
  line(std::to_string(p.tj_mode), "tj_mode");
  line("grains", "txt_stem: the junction arms grains_NNN.txt");
  line(std::to_string(p.first_index), "first file number");
  line(std::to_string(p.last_index), "last file number");
  line(std::to_string(p.grid_type), "grid_type: 0 = HEX, 1 = SQR");
  line(float_text(p.x_step), "x_step");
  line(float_text(p.y_step), "y_step");
  line(std::to_string(p.n_rows), "n_rows");
  line(std::to_string(p.n_cols_odd), "n_cols_odd");
  line(std::to_string(p.n_cols_even), "n_cols_even");
  line(std::to_string(p.x_offset), "x_offset");
  line(std::to_string(p.y_offset), "y_offset");
  line(float_text(p.x_scale), "x_scale");
  line(float_text(p.y_scale), "y_scale");
  line(std::to_string(p.in_radians), "in_radians");
  return t;
}

struct summary_row {
  std::int32_t file_index = 0;
  std::string map;
  std::int64_t points = 0;
  std::int64_t not_indexed[5] = {0, 0, 0, 0, 0};
  std::int64_t filled = 0;
  std::int64_t grains = 0;
  std::int64_t junctions = 0;
  std::int64_t drawn = 0;
  std::int64_t matched = 0;
  bool has_next = false;  // matched mode: the next section's shift below
  float next_shift_x = 0, next_shift_y = 0;
  std::int64_t page_grains = 0;
  std::int64_t segment_rows = 0;  // rows of the segment file
};

// The summary's note on a file number that tjmap cannot draw, or "ok" (never
// empty, so that tables read the column as text).
std::string summary_note(const summary_row& r) {
  std::string note;
  if (r.page_grains > max_grains_for_page()) {
    note = "more grains than tjmap holds (TJMAP_MAX_GRAINS " +
           std::to_string(max_grains_for_page()) + ")";
  }
  if (r.segment_rows > max_segments_for_page()) {
    note += (note.empty() ? "" : "; ") + std::string("more segment rows than tjmap reads (") +
            std::to_string(r.segment_rows) + ", TJMAP_MAX_SEGMENTS " +
            std::to_string(max_segments_for_page()) + ")";
  }
  return note.empty() ? "ok" : note;
}

std::string summary_text(const std::vector<summary_row>& rows, bool matched) {
  std::string t =
      "file,map,points,not_indexed,angle_marker,low_ci,low_iq,negative_phase,filled,grains,"
      "junctions,"
      "drawn_junctions,matched,matched_fraction,next_shift_x,next_shift_y,page_grains,note\n";
  for (const summary_row& r : rows) {
    std::int64_t all = 0;
    for (int c = 1; c < 5; ++c) all += r.not_indexed[c];
    t += std::to_string(r.file_index) + "," + r.map + "," + std::to_string(r.points) + "," +
         std::to_string(all);
    for (int c = 1; c < 5; ++c) t += "," + std::to_string(r.not_indexed[c]);
    t += "," + std::to_string(r.filled);
    t += "," + std::to_string(r.grains) + "," + std::to_string(r.junctions) + "," +
         std::to_string(r.drawn) + ",";
    if (matched) {
      char fraction[32];
      std::snprintf(fraction, sizeof fraction, "%.4f",
                    r.junctions > 0
                        ? static_cast<double>(r.matched) / static_cast<double>(r.junctions)
                        : 0.0);
      t += std::to_string(r.matched) + "," + fraction + ",";
      if (r.has_next) {
        std::snprintf(fraction, sizeof fraction, "%.4f,%.4f", static_cast<double>(r.next_shift_x),
                      static_cast<double>(r.next_shift_y));
        t += fraction;
      } else {
        t += ",";
      }
    } else {
      t += ",,,";
    }
    t += "," + std::to_string(r.page_grains) + "," + summary_note(r) + "\n";
  }
  return t;
}

class progress_line {
 public:
  progress_line(std::FILE* console, std::int64_t total)
      : console_(console), total_(total), shown_(total > 1 && ::isatty(::fileno(console)) == 1) {}
  void clear() {
    if (shown_ && visible_) std::fputs("\r\033[K", console_);
    visible_ = false;
  }
  void show(std::int64_t done) {
    if (!shown_ || done >= total_) return;
    std::fprintf(console_, "[%lld of %lld file numbers]\r", static_cast<long long>(done),
                 static_cast<long long>(total_));
    std::fflush(console_);
    visible_ = true;
  }

 private:
  std::FILE* console_;
  std::int64_t total_;
  bool shown_;
  bool visible_ = false;
};

}  // namespace

// How the errors name the files tjmap-junctions writes ("cannot create the file").
constexpr std::string_view output_kind = "file";

std::int64_t max_grains_for_page() {
  return TJMAP_MAX_GRAINS;
}

std::int64_t max_segments_for_page() {
  return TJMAP_MAX_SEGMENTS;
}

void reconstruct_section(const std::string& ang_name, std::int32_t file_index,
                         const run_params& params, const junction_options& options, int threads,
                         section_result& out) {
  section_points points;
  out.s = section{};
  out.s.file_index = file_index;
  read_section(ang_name, params, options, threads, out.s, points);
  out.warnings = check_data_settings(out.s, points, params, options);
  for (const point_cause c : out.s.point_causes) ++out.not_indexed[static_cast<int>(c)];
  grain_settings g;
  g.threshold = options.threshold;
  g.min_size = options.min_size;
  g.threads = threads;
  reconstruct_grains(points, g, out.s);
  if (options.fill > 0) {
    out.filled = fill_not_indexed_points(points, g, options.fill, out.s);
  }
  junction_settings j;
  j.arm_length = options.arm.in_units(std::min(out.s.grid.x_step, out.s.grid.y_step));
  j.threads = threads;
  find_junctions(points, j, out.s);
  if (out.filled > 0) flag_filled_junctions(out.s, points.x0, points.y0);
  out.header = std::move(points.header);
  out.symmetry = points.symmetry;
  out.columns.phases = std::move(points.phases);
  out.columns.iq = std::move(points.iq);
  out.columns.ci = std::move(points.ci);
  out.columns.header = std::move(points.map_header);
}

void run_junctions(const junction_options& options, std::FILE* console) {
  const run_params params = read_run_params("input.txt");
  const section_grid grid = section_grid_of(params);
  const bool matched = params.tj_mode != 0;
  const int threads = options.threads > 0 ? options.threads : usable_cpus();
  const std::string& dir = options.out_dir;
  // The file numbers whose files this run writes, and the last one it reads: in
  // matched mode a range also reads the number after it, to match its last.
  const std::int32_t from = options.range ? options.range->first : params.first_index;
  const std::int32_t to = options.range ? options.range->second : params.last_index;
  if (options.range && (from < params.first_index || to > params.last_index)) {
    throw io_error("input.txt", 0,
                   "--range " + std::to_string(from) + "-" + std::to_string(to) +
                       " lies outside the run's file numbers " +
                       std::to_string(params.first_index) + " to " +
                       std::to_string(params.last_index));
  }
  const std::int32_t read_to = matched && options.range && to < params.last_index ? to + 1 : to;
  const bool writes_input = !options.range || from == params.first_index;
  // Tables of the run as a whole: "NAME.csv", or "NAME_AAA-BBB.csv" for a range.
  const auto run_table = [&](const std::string& name) {
    return options.range ? name + "_" + number_text(from) + "-" + number_text(to) + ".csv"
                         : name + ".csv";
  };
  const std::string summary_name = run_table("summary");
  // Matched mode: the series in 3-D; with a spacing its planes and energies too.
  std::vector<std::string> series_tables;
  if (matched) series_tables = {"grains3d", "lines"};
  if (matched && options.spacing) series_tables.insert(series_tables.end(), {"gbpd", "energies"});

  // The folder, and no output that exists already (without --force) or that is
  // one of the run's own input files.
  {
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    struct stat info {};
    if (::stat(dir.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
      throw io_error(dir, 0,
                     "cannot make the output folder" + (ec ? ": " + ec.message() : std::string()));
    }
  }
  std::vector<std::string> every_output;
  for (std::int32_t i = from; i <= to; ++i) {
    const output_names o = outputs_of(dir, i, options.point_grains);
    for (const std::string* name : {&o.map, &o.segments, &o.junctions, &o.grains, &o.points}) {
      if (!name->empty()) every_output.push_back(*name);
    }
    if (matched && options.spacing) every_output.push_back(o.planes);
  }
  if (writes_input) every_output.push_back(in_dir(dir, "input.txt"));
  every_output.push_back(in_dir(dir, summary_name));
  for (const std::string& table : series_tables) {
    every_output.push_back(in_dir(dir, run_table(table)));
  }
  // The run's own inputs, by device and inode, each looked up once.
  std::vector<std::pair<file_id, std::string>> inputs;
  const auto add_input = [&](const std::string& name) {
    file_id id;
    if (identify(name, id)) inputs.emplace_back(id, name);
  };
  add_input("input.txt");
  for (std::int32_t i = from; i <= read_to; ++i) {
    add_input(mapformat::series_map_name(params.ang_stem, i));
  }
  const auto before = [](const file_id& a, const file_id& b) {
    return std::tie(a.device, a.inode) < std::tie(b.device, b.inode);
  };
  std::sort(inputs.begin(), inputs.end(),
            [&](const auto& a, const auto& b) { return before(a.first, b.first); });
  for (const std::string& name : every_output) {
    struct stat info {};
    if (::stat(name.c_str(), &info) == 0) {
      const file_id id{info.st_dev, info.st_ino};
      const auto at =
          std::lower_bound(inputs.begin(), inputs.end(), id,
                           [&](const auto& a, const file_id& b) { return before(a.first, b); });
      if (at != inputs.end() && !before(id, at->first)) {
        throw io_error(
            name, 0,
            "is the run's input " + at->second + ": choose another output folder with --out");
      }
    }
    if (!options.force && ::lstat(name.c_str(), &info) == 0) {
      throw io_error(name, 0, "exists already: --force replaces it");
    }
  }

  const std::int64_t per_map =
      static_cast<std::int64_t>(grid.n_rows) * (grid.n_cols_odd + grid.n_cols_even) / 2;
  const bool large = per_map >= large_map_points;
  const int side_by_side = large ? 1 : threads;
  const int inner_threads = large ? threads : 1;
  if (!large) {
    // A series of small maps allocates and frees the same tables for every file
    // number: they are kept in the heap for the next one rather than mapped and
    // zeroed anew each time. (A large map's tables go back at once.)
    mallopt(M_MMAP_THRESHOLD, 16 << 20);
    mallopt(M_TRIM_THRESHOLD, 64 << 20);
  }

  const std::int64_t total = to >= from ? to - from + 1 : 0;
  progress_line progress(console, total);
  std::vector<summary_row> summary;
  bool warned = false;
  std::unique_ptr<section_result> held;  // matched mode: the section waiting for its next
  // Matched mode: the series as a whole, its tables written at the end.
  std::optional<series_3d> series;
  if (matched) series.emplace(series_3d_options{options.spacing, 5, {}});

  // Matches `top` with the next section: its junctions take their matches.
  const auto match_pair = [&](section& top, const phase_symmetry& symmetry, const section& bottom) {
    match_options m;
    m.threshold = options.threshold;
    m.max_shift = options.max_shift.in_units(top.grid.x_step);
    m.spacing = options.spacing;
    m.fit_radius = options.arm.in_units(std::min(top.grid.x_step, top.grid.y_step));
    m.disorientation = [&symmetry](const grain_record& a, const grain_record& b) {
      return grain_disorientation(symmetry, a, b);
    };
    return match_sections(top, bottom, m);
  };

  // The segment file and junction table of s, with its match in the next section
  // (matched mode; nullptr for the last file number, or in plain mode).
  const auto write_tables = [&](const section& s, const section* next, const section_match* match) {
    static const section_match no_match;
    if (match == nullptr) match = &no_match;
    const output_names o = outputs_of(dir, s.file_index, options.point_grains);
    section_tables t;
    t.segments = std::make_unique<page_output>(o.segments, std::size_t{1} << 18, output_kind);
    std::vector<segment_row> rows;
    if (!matched) {
      rows = plain_segment_rows(s);
    } else if (next != nullptr) {
      rows = matched_segment_rows(s, *next, *match);
    }
    write_segment_file(*t.segments, matched, rows, matched && next ? &match->shift : nullptr);
    t.junctions = std::make_unique<page_output>(o.junctions, std::size_t{1} << 18, output_kind);
    write_junction_table(*t.junctions, s, options.spacing ? &match->lines : nullptr);
    if (matched && options.spacing) {
      t.planes = std::make_unique<page_output>(o.planes, std::size_t{1} << 18, output_kind);
      write_plane_table(*t.planes, boundary_planes(s, *match));
    }
    t.drawn = static_cast<std::int64_t>(rows.size() / (matched ? 6 : 3));
    return t;
  };

  const auto write_section = [&](section_result& r, section_result* next) {
    const output_names o = outputs_of(dir, r.s.file_index, options.point_grains);
    section_match match;
    section_tables tables;
    if (!matched) {
      tables = r.tables ? std::move(*r.tables) : write_tables(r.s, nullptr, nullptr);
    } else if (next != nullptr) {
      if (next->match_with_previous) {
        // Matched while the next section was made.
        match = std::move(*next->match_with_previous);
        r.s.junctions = std::move(next->previous_junctions);
      } else {
        match = match_pair(r.s, r.symmetry, next->s);
      }
      tables = next->previous_tables ? std::move(*next->previous_tables)
                                     : write_tables(r.s, &next->s, &match);
    } else {
      tables = write_tables(r.s, nullptr, nullptr);
    }
    r.map_file->commit();
    tables.segments->commit();
    tables.junctions->commit();
    if (tables.planes) tables.planes->commit();
    r.grain_file->commit();
    if (r.point_file) r.point_file->commit();

    summary_row row;
    row.file_index = r.s.file_index;
    row.map = r.s.map_name;
    row.points = static_cast<std::int64_t>(r.s.point_grain.size());
    for (int c = 0; c < 5; ++c) row.not_indexed[c] = r.not_indexed[c];
    row.filled = r.filled;
    row.grains = static_cast<std::int64_t>(r.s.grains.size());
    row.junctions = static_cast<std::int64_t>(r.s.junctions.size());
    // The junctions the segment file holds: in matched mode only those matched
    // in the next section (none for the last file number).
    row.drawn = tables.drawn;
    for (const junction_record& j : r.s.junctions) {
      if (j.next_id != 0) ++row.matched;
    }
    if (matched && next != nullptr) {
      row.has_next = true;
      row.next_shift_x = match.shift.x;
      row.next_shift_y = match.shift.y;
    }
    row.page_grains = page_grain_count(r.s);
    row.segment_rows = tables.drawn * (matched ? 6 : 3);
    std::int64_t unindexed = 0;
    for (int c = 1; c < 5; ++c) unindexed += r.not_indexed[c];
    progress.clear();
    for (const std::string& w : r.warnings) {
      // Once a run: a series' maps share their unit.
      if (warned) break;
      std::fflush(console);
      std::fprintf(stderr, "tjmap-junctions: warning: %s: %s\n", r.s.map_name.c_str(), w.c_str());
      warned = true;
    }
    const std::string filled_text =
        options.fill > 0 ? ", " + std::to_string(r.filled) + " filled" : std::string();
    std::fprintf(console,
                 "%s: %lld points (%lld not indexed%s), %lld grains, %lld junctions, %lld drawn in "
                 "%s\n",
                 r.s.map_name.c_str(), static_cast<long long>(row.points),
                 static_cast<long long>(unindexed), filled_text.c_str(),
                 static_cast<long long>(row.grains), static_cast<long long>(row.junctions),
                 static_cast<long long>(row.drawn), o.segments.c_str());
    if (matched && next == nullptr && from == to) {
      // A run of one map in matched mode: nothing to match it with.
      std::int64_t plain_drawn = 0;
      for (const junction_record& j : r.s.junctions) plain_drawn += drawn_junction(j) ? 1 : 0;
      std::fprintf(console,
                   "%s: matched mode (tj_mode 1) and no next section: none of its junctions is "
                   "drawn; tj_mode 0 in input.txt draws %lld\n",
                   r.s.map_name.c_str(), static_cast<long long>(plain_drawn));
    }
    if (row.page_grains > max_grains_for_page()) {
      std::fprintf(console,
                   "%s: %lld grains, more than the %lld tjmap holds: tjmap stops at this map "
                   "(raise TJMAP_MAX_GRAINS, or --threshold)\n",
                   o.map.c_str(), static_cast<long long>(row.page_grains),
                   static_cast<long long>(max_grains_for_page()));
    }
    if (row.segment_rows > max_segments_for_page()) {
      std::fprintf(console,
                   "%s: %lld segment rows, more than the %lld tjmap reads: tjmap stops at this "
                   "map (raise TJMAP_MAX_SEGMENTS)\n",
                   o.segments.c_str(), static_cast<long long>(row.segment_rows),
                   static_cast<long long>(max_segments_for_page()));
    }
    if (series) series->add_section(r.s, matched && next != nullptr ? &match : nullptr, r.symmetry);
    summary.push_back(row);
    progress.show(static_cast<std::int64_t>(summary.size()));
  };

  // One section handed on in file number order.
  const auto hand_on = [&](std::unique_ptr<section_result> r) {
    if (!matched) {
      write_section(*r, nullptr);
      return;
    }
    if (held) write_section(*held, r.get());
    // The number after a range is read only to match the range's last.
    if (r->s.file_index <= to) {
      held = std::move(r);
    } else {
      held.reset();
    }
  };

  // Sections are made side by side, each with the files that need no other
  // section written to their temporary names, and handed on in file number order.
  struct made {
    std::unique_ptr<section_result> r;
  };
  // A series in matched mode: each section, once made, is matched by the maker
  // of the next one, on a copy of it (the sections themselves are only read
  // there), which also writes its segment file and junction table; its
  // junctions take the matches when it is written. The thread that commits in
  // file number order only renames and reports.
  const bool match_ahead = matched && !large;
  const std::int64_t pieces = read_to >= from ? read_to - from + 1 : 0;
  std::mutex made_lock;
  std::condition_variable made_signal;
  std::vector<section_result*> made_sections(static_cast<std::size_t>(pieces), nullptr);
  std::vector<std::uint8_t> made_state(static_cast<std::size_t>(pieces), 0);  // 1 made, 2 failed
  const auto publish = [&](std::int64_t piece, section_result* r) {
    {
      const std::lock_guard hold(made_lock);
      made_sections[static_cast<std::size_t>(piece)] = r;
      made_state[static_cast<std::size_t>(piece)] = r != nullptr ? 1 : 2;
    }
    made_signal.notify_all();
  };
  const auto make_section = [&](std::int64_t piece, made& slot) {
    const std::int32_t file_index = from + static_cast<std::int32_t>(piece);
    slot.r = std::make_unique<section_result>();
    section_result& r = *slot.r;
    reconstruct_section(mapformat::series_map_name(params.ang_stem, file_index), file_index, params,
                        options, inner_threads, r);
    if (match_ahead) {
      publish(piece, &r);
      if (piece > 0) {
        section_result* previous = nullptr;
        {
          std::unique_lock hold(made_lock);
          made_signal.wait(hold,
                           [&] { return made_state[static_cast<std::size_t>(piece - 1)] != 0; });
          previous = made_sections[static_cast<std::size_t>(piece - 1)];
        }
        if (previous != nullptr) {
          section top = previous->s;
          r.match_with_previous = match_pair(top, previous->symmetry, r.s);
          r.previous_tables = write_tables(top, &r.s, &*r.match_with_previous);
          r.previous_junctions = std::move(top.junctions);
        }
      }
    }
    if (file_index > to) return;  // read only to match the range's last
    const output_names o = outputs_of(dir, file_index, options.point_grains);
    // Small buffers for the maps of a series, many of which are in progress at once.
    const std::size_t buffer = large ? std::size_t{1} << 22 : std::size_t{1} << 18;
    r.map_file = std::make_unique<page_output>(o.map, buffer, output_kind);
    write_grain_map(*r.map_file, r.s, r.header, r.columns, params, options, inner_threads);
    r.grain_file = std::make_unique<page_output>(o.grains, buffer, output_kind);
    write_grain_table(*r.grain_file, r.s);
    if (options.point_grains) {
      r.point_file = std::make_unique<page_output>(o.points, buffer, output_kind);
      write_point_grains(*r.point_file, r.s);
    }
    if (!matched) r.tables = write_tables(r.s, nullptr, nullptr);
  };
  const auto make = [&](std::int64_t piece, made& slot) {
    try {
      make_section(piece, slot);
    } catch (...) {
      if (match_ahead) {
        const std::lock_guard hold(made_lock);
        if (made_state[static_cast<std::size_t>(piece)] == 0) {
          made_state[static_cast<std::size_t>(piece)] = 2;
        }
      }
      made_signal.notify_all();
      throw;
    }
  };
  if (pieces > 0) {
    ordered_work<made> work(side_by_side, large ? 1 : static_cast<std::size_t>(side_by_side), make);
    work.allow(pieces);
    for (std::int64_t i = 0; i < pieces; ++i) {
      made* slot = nullptr;
      try {
        slot = work.next();
      } catch (...) {
        progress.clear();
        throw;
      }
      if (slot == nullptr) break;
      hand_on(std::move(slot->r));
      work.release();
    }
  }
  if (held) write_section(*held, nullptr);
  progress.clear();

  std::unique_ptr<page_output> input_file;
  if (writes_input) {
    input_file =
        std::make_unique<page_output>(in_dir(dir, "input.txt"), std::size_t{1} << 16, output_kind);
    input_file->write(output_input_txt(params));
  }
  page_output summary_file(in_dir(dir, summary_name), std::size_t{1} << 16, output_kind);
  summary_file.write(summary_text(summary, matched));
  std::vector<std::unique_ptr<page_output>> series_files;
  for (const std::string& table : series_tables) {
    series_files.push_back(std::make_unique<page_output>(in_dir(dir, run_table(table)),
                                                         std::size_t{1} << 16, output_kind));
    page_output& out = *series_files.back();
    if (table == "grains3d") write_grain3d_table(out, *series);
    if (table == "lines") write_line_table(out, *series);
    if (table == "gbpd") write_plane_distribution(out, *series);
    if (table == "energies") write_energy_table(out, *series);
  }
  if (input_file) input_file->commit();
  summary_file.commit();
  for (const auto& file : series_files) file->commit();
}

}  // namespace tjmap::junctions
