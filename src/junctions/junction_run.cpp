#include "junctions/junction_run.hpp"

#include <malloc.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <new>
#include <optional>
#include <string_view>
#include <system_error>

#include "junctions/data_settings.hpp"
#include "junctions/fill.hpp"
#include "junctions/grains.hpp"
#include "junctions/junction_finder.hpp"
#include "junctions/output_folder.hpp"
#include "junctions/run_outputs.hpp"
#include "junctions/section_files.hpp"
#include "junctions/series_3d.hpp"
#include "junctions/series_files.hpp"
#include "junctions/signal_gate.hpp"
#include "mapformat/map_reader.hpp"
#include "parallel/cpu_set.hpp"
#include "parallel/ordered_work.hpp"
#include "params/data_names.hpp"
#include "program/program.hpp"
#include "program/progress_line.hpp"
#include "textin/input_copy.hpp"
#include "textin/io_error.hpp"

namespace tjmap::junctions {

namespace {

// From this many points a map is reconstructed on all threads, one at a time.
constexpr std::int64_t large_map_points = 250000;

// What the run does, from input.txt and the command line.
struct run_plan {
  run_params params;
  section_grid grid;
  bool matched = false;
  // The file numbers whose files this run writes, and the last one it reads: in
  // matched mode a range also reads the number after it, to match its last.
  std::int32_t from = 0, to = 0, read_to = 0;
  bool writes_input = false;  // the folder's input.txt (not by a later range)
  std::string summary_name;
  std::string boundary_summary_name, histogram_name;  // the boundary character of the run
  // Matched mode: the tables of the series as a whole (with a spacing its
  // planes and energies too), by kind and file name.
  std::vector<std::pair<std::string, std::string>> series_tables;
  bool planes = false;       // planes_NNN.csv
  bool large = false;        // maps made one at a time, each on every thread
  int side_by_side = 1;      // sections made at once
  int inner_threads = 1;     // threads of one section
  bool match_ahead = false;  // a section is matched with the one before by its maker
  std::int64_t pieces = 0;   // file numbers read, from `from` on

  std::int32_t file_index(std::int64_t piece) const {
    return from + static_cast<std::int32_t>(piece);
  }
};

run_plan plan_run(const junction_options& options) {
  run_plan p;
  p.params = read_run_params("input.txt");
  p.grid = section_grid_of(p.params);
  p.matched = p.params.tj_mode != 0;
  p.from = options.range ? options.range->first : p.params.first_index;
  p.to = options.range ? options.range->second : p.params.last_index;
  if (options.range && (p.from < p.params.first_index || p.to > p.params.last_index)) {
    throw io_error("input.txt", 0,
                   "--range " + std::to_string(p.from) + "-" + std::to_string(p.to) +
                       " lies outside the run's file numbers " +
                       std::to_string(p.params.first_index) + " to " +
                       std::to_string(p.params.last_index));
  }
  p.read_to = p.matched && options.range && p.to < p.params.last_index ? p.to + 1 : p.to;
  p.writes_input = !options.range || p.from == p.params.first_index;
  // Tables of the run as a whole: "NAME.csv", or "NAME_AAA-BBB.csv" for a range.
  const auto run_table = [&](const std::string& name) {
    return options.range ? name + "_" + number_text(p.from) + "-" + number_text(p.to) + ".csv"
                         : name + ".csv";
  };
  p.summary_name = run_table("summary");
  p.boundary_summary_name = run_table("boundary_summary");
  p.histogram_name = run_table("misorientation");
  std::vector<std::string> kinds;
  if (p.matched) kinds = {"grains3d", "lines"};
  if (p.matched && options.spacing) kinds.insert(kinds.end(), {"gbpd", "energies"});
  for (const std::string& kind : kinds) p.series_tables.emplace_back(kind, run_table(kind));
  p.planes = p.matched && options.spacing.has_value();
  const int threads = options.threads > 0 ? options.threads : usable_cpus();
  const std::int64_t per_map =
      static_cast<std::int64_t>(p.grid.n_rows) * (p.grid.n_cols_odd + p.grid.n_cols_even) / 2;
  p.large = per_map >= large_map_points;
  p.side_by_side = p.large ? 1 : threads;
  p.inner_threads = p.large ? threads : 1;
  p.match_ahead = p.matched && !p.large;
  p.pieces = p.read_to >= p.from ? p.read_to - p.from + 1 : 0;
  return p;
}

// Every file the run may write, and its own input files.
std::vector<std::string> run_outputs(const run_plan& plan, const junction_options& options) {
  std::vector<std::string> out;
  for (std::int32_t i = plan.from; i <= plan.to; ++i) {
    const output_names o = outputs_of(options.out_dir, i, options.point_grains, options.kam);
    for (const std::string* name :
         {&o.map, &o.segments, &o.junctions, &o.grains, &o.points, &o.boundaries, &o.kam}) {
      if (!name->empty()) out.push_back(*name);
    }
    if (plan.planes) out.push_back(o.planes);
  }
  if (plan.writes_input) out.push_back(in_folder(options.out_dir, "input.txt"));
  out.push_back(in_folder(options.out_dir, plan.summary_name));
  out.push_back(in_folder(options.out_dir, plan.boundary_summary_name));
  out.push_back(in_folder(options.out_dir, plan.histogram_name));
  for (const auto& table : plan.series_tables) {
    out.push_back(in_folder(options.out_dir, table.second));
  }
  return out;
}

std::vector<std::string> run_inputs(const run_plan& plan) {
  std::vector<std::string> in{"input.txt"};
  for (std::int32_t i = plan.from; i <= plan.read_to; ++i) {
    in.push_back(mapformat::series_map_name(plan.params.ang_stem, i));
  }
  return in;
}

// The stages of one section, each with what it takes and gives.

// read section -> grains -> junctions.
void read_stage(const std::string& ang_name, const run_params& params,
                const junction_options& options, int threads, section_result& out,
                section_points& points) {
  // A map that is no regular file (a FIFO, a pipe) is read once, into a private
  // copy that every reading of it below reads.
  const input_copies copies;
  read_section(ang_name, params, options, threads, out.s, points);
  out.warnings = check_data_settings(out.s, points, params, options);
  for (const point_cause c : out.s.point_causes) ++out.not_indexed[static_cast<int>(c)];
}

// grains, and with --fill the clean-up of points not indexed (which rebuilds them).
void grains_stage(section_points& points, const junction_options& options, int threads,
                  section_result& out) {
  section& s = out.s;
  grain_settings g;
  g.threshold = options.threshold;
  // Any minimum above the map's points merges what the map's points + 1 does.
  g.min_size = std::min<std::int64_t>(options.min_size,
                                      static_cast<std::int64_t>(s.point_causes.size()) + 1);
  g.threads = threads;
  reconstruct_grains(points, g, s);
  if (options.fill > 0) out.filled = fill_not_indexed_points(points, g, options.fill, s);
}

// An arm follows a boundary, which no map makes longer than four steps a point;
// a longer arm means what that length does.
double arm_length(const junction_options& options, const section_grid& grid) {
  const double points = static_cast<double>(grid.n_rows) * grid.n_cols_odd;
  const double longest = std::min(4 * points, double{1 << 28}) * grid.step();
  return std::min(options.arm.in_units(grid.step()), longest);
}

// boundaries: the boundary character and the grains' statistics, while the
// points' orientations are at hand.
void boundaries_stage(const section_points& points, const junction_options& options, int threads,
                      section_result& out) {
  boundary_settings b;
  b.low_angle = options.low_angle;
  b.criterion.exponent = options.sigma_exponent;
  b.twin_tolerance = options.twin_tolerance;
  out.boundary_list =
      find_boundaries(out.s, points.symmetry, hexagonal_ratios(points.header), b, threads);
  for (const boundary_record& one : out.boundary_list) out.boundaries.add(one, points.symmetry);
  out.grain_statistics =
      grain_statistics(out.s, points, out.boundary_list, options.kam, out.point_kam, threads);
}

void junctions_stage(const section_points& points, const junction_options& options, int threads,
                     section& s) {
  junction_settings j;
  j.arm_length = arm_length(options, s.grid);
  j.threads = threads;
  find_junctions(points, j, s);
}

}  // namespace

void reconstruct_section(const std::string& ang_name, std::int32_t file_index,
                         const run_params& params, const junction_options& options, int threads,
                         section_result& out) {
  section_points points;
  out.s = section{};
  out.s.file_index = file_index;
  read_stage(ang_name, params, options, threads, out, points);
  grains_stage(points, options, threads, out);
  junctions_stage(points, options, threads, out.s);
  if (out.filled > 0) flag_filled_junctions(out.s, points.x0, points.y0);
  boundaries_stage(points, options, threads, out);
  out.header = std::move(points.header);
  out.symmetry = points.symmetry;
  out.columns.phases = std::move(points.phases);
  out.columns.iq = std::move(points.iq);
  out.columns.ci = std::move(points.ci);
  out.columns.header = std::move(points.map_header);
}

namespace {

// match: `top`'s junctions take their matches in the next section.
section_match match_stage(section& top, const phase_symmetry& symmetry, const section& bottom,
                          const junction_options& options) {
  match_options m;
  m.threshold = options.threshold;
  // No shift beyond the map's diagonal can mean more than the diagonal does.
  const section_grid& g = top.grid;
  const double diagonal =
      std::hypot(static_cast<double>(g.n_cols_odd) * static_cast<double>(g.x_step),
                 static_cast<double>(g.n_rows) * static_cast<double>(g.y_step));
  m.max_shift = std::min(options.max_shift.in_units(g.x_step), diagonal);
  m.spacing = options.spacing;
  m.fit_radius = arm_length(options, g);
  m.disorientation = [&symmetry](const grain_record& a, const grain_record& b) {
    return grain_disorientation(symmetry, a, b);
  };
  return match_sections(top, bottom, m);
}

// write: the files of a section that need no other section, to their
// temporary names, every byte written out.
void write_own_files(const run_plan& plan, const junction_options& options, int threads,
                     section_result& r) {
  const output_names o =
      outputs_of(options.out_dir, r.s.file_index, options.point_grains, options.kam);
  // Small buffers for the maps of a series, many of which are in progress at once.
  const std::size_t buffer = plan.large ? std::size_t{1} << 22 : std::size_t{1} << 18;
  r.map_file = new_output(o.map, buffer);
  write_grain_map(*r.map_file, r.s, r.header, r.columns, plan.params, options, threads);
  r.map_file->write_out();
  r.grain_file = new_output(o.grains, buffer);
  const grain_statistics_columns extra{&r.grain_statistics, options.kam, options.merge_twins};
  write_grain_table(*r.grain_file, r.s, &extra);
  r.grain_file->write_out();
  r.boundary_file = new_output(o.boundaries, buffer);
  write_boundary_table(*r.boundary_file, r.boundary_list);
  r.boundary_file->write_out();
  if (options.kam) {
    r.kam_file = new_output(o.kam, buffer);
    write_point_kam(*r.kam_file, r.point_kam);
    r.kam_file->write_out();
  }
  if (options.point_grains) {
    r.point_file = new_output(o.points, buffer);
    write_point_grains(*r.point_file, r.s);
    r.point_file->write_out();
  }
}

// write: the segment file and junction table of s, with its match in the next
// section (matched mode; nullptr for the last file number, or in plain mode).
section_tables write_tables(const run_plan& plan, const junction_options& options, const section& s,
                            const section* next, const section_match* match,
                            const std::vector<boundary_record>& boundaries) {
  static const section_match no_match;
  if (match == nullptr) match = &no_match;
  const output_names o = outputs_of(options.out_dir, s.file_index, options.point_grains);
  section_tables t;
  t.segments = new_output(o.segments, std::size_t{1} << 18);
  std::vector<segment_row> rows;
  if (!plan.matched) {
    rows = plain_segment_rows(s);
  } else if (next != nullptr) {
    rows = matched_segment_rows(s, *next, *match);
  }
  write_segment_file(*t.segments, plan.matched, rows,
                     plan.matched && next ? &match->shift : nullptr);
  t.segments->write_out();
  t.junctions = new_output(o.junctions, std::size_t{1} << 18);
  write_junction_table(*t.junctions, s, options.spacing ? &match->lines : nullptr);
  t.junctions->write_out();
  if (plan.planes) {
    t.planes = new_output(o.planes, std::size_t{1} << 18);
    t.plane_rows = boundary_planes(s, *match, boundaries);
    write_plane_table(*t.planes, t.plane_rows);
    t.planes->write_out();
  }
  t.drawn = static_cast<std::int64_t>(rows.size() / (plan.matched ? 6 : 3));
  return t;
}

// Matched mode: each section, once made, handed to the maker of the next one.
class section_handoff {
 public:
  // For the pieces from `first` on; the one before `first`, if any, is given.
  section_handoff(std::int64_t first, std::int64_t pieces, const section_result* before_first)
      : first_(first),
        states_(static_cast<std::size_t>(pieces - first + 1), state::waiting),
        sections_(states_.size(), nullptr) {
    states_[0] = before_first != nullptr ? state::made : state::failed;
    sections_[0] = before_first;
  }

  // Piece `piece` made (its section) or failed (nullptr); only its first word counts.
  void give(std::int64_t piece, const section_result* r) {
    {
      const std::lock_guard hold(lock_);
      const std::size_t at = slot(piece);
      if (states_[at] != state::waiting) return;
      states_[at] = r != nullptr ? state::made : state::failed;
      sections_[at] = r;
    }
    given_.notify_all();
  }

  // The section of piece `piece`, once given; nullptr when it failed.
  const section_result* take(std::int64_t piece) {
    std::unique_lock hold(lock_);
    const std::size_t at = slot(piece);
    given_.wait(hold, [&] { return states_[at] != state::waiting; });
    return sections_[at];
  }

 private:
  enum class state : std::uint8_t { waiting, made, failed };
  std::size_t slot(std::int64_t piece) const {
    return static_cast<std::size_t>(piece - first_ + 1);
  }

  std::int64_t first_;
  std::mutex lock_;
  std::condition_variable given_;
  std::vector<state> states_;
  std::vector<const section_result*> sections_;
};

// The step a piece is at, for the report of a failure for want of memory or of
// a thread: the file and what was being done with it.
struct piece_step {
  std::string file;
  const char* doing = "";
  void at(std::string name, const char* what) {
    file = std::move(name);
    doing = what;
  }
};

// Makes piece `piece` on `threads` threads into `r`: read section -> grains ->
// junctions, in matched mode the match with the section before (from
// `handoff`), and the files that need no later section. The caller keeps `r`
// even when this throws: the maker of the next piece may be reading it.
void make_piece(const run_plan& plan, const junction_options& options, std::int64_t piece,
                int threads, section_handoff& handoff, std::unique_ptr<section_result>& r,
                piece_step& step) {
  try {
    const std::int32_t file_index = plan.file_index(piece);
    const std::string ang_name = mapformat::series_map_name(plan.params.ang_stem, file_index);
    step.at(ang_name, "reading it and finding its grains and junctions");
    r = std::make_unique<section_result>();
    reconstruct_section(ang_name, file_index, plan.params, options, threads, *r);
    if (plan.match_ahead) {
      handoff.give(piece, r.get());
      step.at(ang_name, "matching the section before with it");
      if (const section_result* previous = handoff.take(piece - 1)) {
        // Matched on a copy: the section before is only read here.
        section top = previous->s;
        r->match_with_previous = match_stage(top, previous->symmetry, r->s, options);
        r->previous_tables = write_tables(plan, options, top, &r->s, &*r->match_with_previous,
                                          previous->boundary_list);
        r->previous_junctions = std::move(top.junctions);
      }
    }
    if (file_index > plan.to) return;  // read only to match the range's last
    step.at(ang_name, "writing its files");
    write_own_files(plan, options, threads, *r);
    if (!plan.matched) {
      r->tables = write_tables(plan, options, r->s, nullptr, nullptr, r->boundary_list);
    }
  } catch (...) {
    if (plan.match_ahead) handoff.give(piece, nullptr);
    throw;
  }
}

// write, in file number order: each section's set of files renamed into place
// as one, its console line and its summary row; at the end the folder's
// input.txt and summary for the file numbers written.
class series_output {
 public:
  series_output(const run_plan& plan, const junction_options& options, std::FILE* console,
                signal_gate& gate)
      : plan_(plan),
        options_(options),
        console_(console),
        gate_(gate),
        progress_(console, plan.to >= plan.from ? plan.to - plan.from + 1 : 0) {
    if (plan.matched) series_.emplace(series_3d_options{options.spacing, 5, {}});
  }

  // The section waiting for the next one (matched mode), or nullptr.
  const section_result* held() const { return held_.get(); }

  // Piece after piece, in order.
  void hand_on(std::unique_ptr<section_result> r) {
    if (!plan_.matched) {
      commit(*r, nullptr);
      return;
    }
    std::unique_ptr<section_result> top = std::move(held_);
    if (top) commit(*top, r.get());
    // The number after a range is read only to match the range's last.
    if (r->s.file_index <= plan_.to) held_ = std::move(r);
  }

  // After the last piece, or a failure: the section waiting is the last, then
  // the folder's input.txt and summary (if any file number was written).
  void finish(bool failed) {
    progress_.clear();
    try {
      if (held_) {
        std::unique_ptr<section_result> last = std::move(held_);
        commit(*last, nullptr);
      }
      if (failed && summary_.empty()) return;
      run_params kept = plan_.params;
      if (failed) kept.last_index = summary_.back().file_index;
      std::unique_ptr<page_output> input_file;
      if (plan_.writes_input) {
        input_file = new_output(in_folder(options_.out_dir, "input.txt"), std::size_t{1} << 16);
        input_file->write(output_input_txt(kept));
      }
      const auto summary_file =
          new_output(in_folder(options_.out_dir, plan_.summary_name), std::size_t{1} << 16);
      summary_file->write(summary_text(summary_, plan_.matched));
      std::vector<page_output*> set{summary_file.get()};
      if (input_file) set.insert(set.begin(), input_file.get());
      // The boundary character of the file numbers written, and of them all.
      const auto boundary_summary_file = new_output(
          in_folder(options_.out_dir, plan_.boundary_summary_name), std::size_t{1} << 16);
      boundary_summary_file->write(
          boundary_rows_ +
          boundary_summary_row(
              "all", run_boundaries_,
              run_grains_ > 0 ? run_ecd_ / static_cast<double>(run_grains_) : 0,
              run_parents_ > 0 ? run_parent_ecd_ / static_cast<double>(run_parents_) : 0));
      const auto histogram_file =
          new_output(in_folder(options_.out_dir, plan_.histogram_name), std::size_t{1} << 16);
      histogram_file->write(misorientation_histogram(run_boundaries_));
      set.push_back(boundary_summary_file.get());
      set.push_back(histogram_file.get());
      // The series as a whole, of the file numbers written.
      std::vector<std::unique_ptr<page_output>> series_files;
      for (const auto& [kind, name] : plan_.series_tables) {
        series_files.push_back(new_output(in_folder(options_.out_dir, name), std::size_t{1} << 16));
        page_output& table = *series_files.back();
        if (kind == "grains3d") write_grain3d_table(table, *series_);
        if (kind == "lines") write_line_table(table, *series_);
        if (kind == "gbpd") write_plane_distribution(table, *series_);
        if (kind == "energies") write_energy_table(table, *series_);
        set.push_back(&table);
      }
      commit_set(set, gate_.commit_lock());
    } catch (const std::exception& e) {
      if (!failed) throw;
      // The first failure is the one reported; this one is noted.
      std::fflush(console_);
      std::fprintf(stderr,
                   "tjmap-junctions: note: the folder's input.txt and %s for the file numbers "
                   "written were not written: %s\n",
                   plan_.summary_name.c_str(), e.what());
    }
  }

 private:
  void commit(section_result& r, section_result* next) {
    const output_names o = outputs_of(options_.out_dir, r.s.file_index, options_.point_grains);
    section_match match;
    section_tables tables;
    if (!plan_.matched) {
      tables = r.tables ? std::move(*r.tables)
                        : write_tables(plan_, options_, r.s, nullptr, nullptr, r.boundary_list);
    } else if (next != nullptr) {
      if (next->match_with_previous) {
        // Matched while the next section was made.
        match = std::move(*next->match_with_previous);
        r.s.junctions = std::move(next->previous_junctions);
      } else {
        match = match_stage(r.s, r.symmetry, next->s, options_);
      }
      tables = next->previous_tables
                   ? std::move(*next->previous_tables)
                   : write_tables(plan_, options_, r.s, &next->s, &match, r.boundary_list);
    } else {
      tables = write_tables(plan_, options_, r.s, nullptr, nullptr, r.boundary_list);
    }
    std::vector<page_output*> set{r.map_file.get(), tables.segments.get(), tables.junctions.get()};
    if (tables.planes) set.push_back(tables.planes.get());
    set.push_back(r.grain_file.get());
    if (r.point_file) set.push_back(r.point_file.get());
    set.push_back(r.boundary_file.get());
    if (r.kam_file) set.push_back(r.kam_file.get());
    commit_set(set, gate_.commit_lock());
    tally_boundaries(r);
    report(r, next, match, tables, o);
  }

  // A committed file number's boundaries into the summaries.
  void tally_boundaries(const section_result& r) {
    boundary_rows_ +=
        boundary_summary_row(std::to_string(r.s.file_index), r.boundaries,
                             mean_ecd(r.grain_statistics), mean_parent_ecd(r.grain_statistics));
    run_boundaries_.add(r.boundaries);
    for (std::size_t g = 0; g < r.grain_statistics.size(); ++g) {
      run_ecd_ += r.grain_statistics[g].ecd;
      ++run_grains_;
      if (r.grain_statistics[g].parent == static_cast<std::int32_t>(g + 1)) {
        run_parent_ecd_ += r.grain_statistics[g].parent_ecd;
        ++run_parents_;
      }
    }
  }

  void report(const section_result& r, const section_result* next, const section_match& match,
              const section_tables& tables, const output_names& o) {
    const std::int64_t drawn = tables.drawn;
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
    row.drawn = drawn;
    for (const junction_record& j : r.s.junctions) {
      if (j.next_id != 0) ++row.matched;
    }
    if (plan_.matched && next != nullptr) {
      row.has_next = true;
      row.next_shift_x = match.shift.x;
      row.next_shift_y = match.shift.y;
    }
    row.page_grains = page_grain_count(r.s);
    row.segment_rows = drawn * (plan_.matched ? 6 : 3);
    std::int64_t unindexed = 0;
    for (int c = 1; c < 5; ++c) unindexed += r.not_indexed[c];
    progress_.clear();
    for (const std::string& w : r.warnings) {
      // Once a run: a series' maps share their unit.
      if (warned_) break;
      std::fflush(console_);
      std::fprintf(stderr, "tjmap-junctions: warning: %s: %s\n", r.s.map_name.c_str(), w.c_str());
      warned_ = true;
    }
    const std::string filled_text =
        options_.fill > 0 ? ", " + std::to_string(r.filled) + " filled" : std::string();
    std::fprintf(console_,
                 "%s: %lld points (%lld not indexed%s), %lld grains, %lld junctions, %lld drawn in "
                 "%s\n",
                 r.s.map_name.c_str(), static_cast<long long>(row.points),
                 static_cast<long long>(unindexed), filled_text.c_str(),
                 static_cast<long long>(row.grains), static_cast<long long>(row.junctions),
                 static_cast<long long>(row.drawn), o.segments.c_str());
    if (plan_.matched && next == nullptr && plan_.from == plan_.to) {
      // A run of one map in matched mode: nothing to match it with.
      std::int64_t plain_drawn = 0;
      for (const junction_record& j : r.s.junctions) plain_drawn += drawn_junction(j) ? 1 : 0;
      std::fprintf(console_,
                   "%s: matched mode (tj_mode 1) and no next section: none of its junctions is "
                   "drawn; tj_mode 0 in input.txt draws %lld\n",
                   r.s.map_name.c_str(), static_cast<long long>(plain_drawn));
    }
    if (row.page_grains > max_grains_for_page()) {
      std::fprintf(console_,
                   "%s: %lld grains, more than the %lld tjmap holds: tjmap stops at this map "
                   "(raise TJMAP_MAX_GRAINS, or --threshold)\n",
                   o.map.c_str(), static_cast<long long>(row.page_grains),
                   static_cast<long long>(max_grains_for_page()));
    }
    if (row.segment_rows > max_segments_for_page()) {
      std::fprintf(console_,
                   "%s: %lld segment rows, more than the %lld tjmap reads: tjmap stops at this "
                   "map (raise TJMAP_MAX_SEGMENTS)\n",
                   o.segments.c_str(), static_cast<long long>(row.segment_rows),
                   static_cast<long long>(max_segments_for_page()));
    }
    if (series_) {
      series_->add_section(r.s, plan_.matched && next != nullptr ? &match : nullptr, r.symmetry,
                           r.boundary_list, tables.planes ? &tables.plane_rows : nullptr);
    }
    summary_.push_back(row);
    progress_.show(static_cast<std::int64_t>(summary_.size()));
  }

  const run_plan& plan_;
  const junction_options& options_;
  std::FILE* console_;
  signal_gate& gate_;
  progress_line progress_;
  std::vector<summary_row> summary_;
  // The boundary character: one summary row per file number, and the run's.
  std::string boundary_rows_ = boundary_summary_header();
  boundary_tally run_boundaries_;
  double run_ecd_ = 0, run_parent_ecd_ = 0;  // sums over the run's grains and parents
  std::int64_t run_grains_ = 0, run_parents_ = 0;
  bool warned_ = false;                   // a warning on the data is given once a run
  std::optional<series_3d> series_;       // matched mode: the series as a whole
  std::unique_ptr<section_result> held_;  // matched mode: the section waiting for its next
};

// The run's failure: one for want of memory or of a thread reported with the
// file and the step.
[[noreturn]] void fail(const std::exception_ptr& failure, const piece_step& step) {
  try {
    std::rethrow_exception(failure);
  } catch (const std::bad_alloc&) {
    throw_out_of_memory(step.file, step.doing);
  } catch (const std::system_error& error) {
    throw_no_thread(step.file, step.doing, error.code().value());
  }
}

// A failure for want of memory or of a thread, which fewer threads may not meet.
bool for_want_of_resources(const std::exception_ptr& failure) {
  try {
    std::rethrow_exception(failure);
  } catch (const std::bad_alloc&) {
    return true;
  } catch (const std::system_error&) {
    return true;
  } catch (...) {
    return false;
  }
}

// Makes the pieces side by side and hands them on in order. Work ahead of its
// turn never decides the outcome: when a piece fails, every piece ahead of it
// is released (its temporary files removed, its memory freed) and the piece is
// made again in its turn on one thread, as a run on one thread makes it, with
// only the section before it held; that failure, if it fails again, is the
// run's. The pieces after it are then made side by side afresh.
void make_in_order(const run_plan& plan, const junction_options& options, series_output& out) {
  struct made {
    std::unique_ptr<section_result> r;
  };
  // Each piece's step, written by its maker only.
  std::vector<piece_step> steps(static_cast<std::size_t>(plan.pieces));
  std::int64_t next = 0;
  bool one_at_a_time = false;  // no threads to be had
  while (next < plan.pieces) {
    std::exception_ptr failure;
    if (!one_at_a_time) {
      const std::int64_t first = next;
      section_handoff handoff(first, plan.pieces, out.held());
      std::unique_ptr<ordered_work<made>> work;
      try {
        work = std::make_unique<ordered_work<made>>(
            plan.side_by_side, static_cast<std::size_t>(plan.side_by_side),
            [&](std::int64_t piece, made& slot) {
              make_piece(plan, options, first + piece, plan.inner_threads, handoff, slot.r,
                         steps[static_cast<std::size_t>(first + piece)]);
            });
      } catch (const std::system_error&) {
        one_at_a_time = true;
      }
      if (work) {
        work->allow(plan.pieces - first);
        for (; next < plan.pieces; ++next) {
          made* slot = nullptr;
          try {
            slot = work->next();
          } catch (...) {
            failure = std::current_exception();
            break;
          }
          out.hand_on(std::move(slot->r));
          work->release();
        }
        if (!failure) break;
        // Alone already: nothing was ahead of it, nor did it share its threads.
        if (plan.side_by_side == 1 &&
            (plan.inner_threads == 1 || !for_want_of_resources(failure))) {
          fail(failure, steps[static_cast<std::size_t>(next)]);
        }
      }
    }  // the work ahead released
    // What it held goes back to the system before the piece is made again.
    malloc_trim(0);
    section_handoff handoff(next, next + 1, out.held());
    std::unique_ptr<section_result> in_turn;
    piece_step& step = steps[static_cast<std::size_t>(next)];
    try {
      make_piece(plan, options, next, 1, handoff, in_turn, step);
    } catch (...) {
      fail(std::current_exception(), step);
    }
    out.hand_on(std::move(in_turn));
    ++next;
  }
}

}  // namespace

void run_junctions(const junction_options& options, std::FILE* console) {
  const run_plan plan = plan_run(options);
  // Made before any thread and any file, so that every thread holds back the
  // signals; a signal removes the folder's lock too.
  std::atomic<output_folder*> locked{nullptr};
  signal_gate gate([&locked] {
    if (output_folder* f = locked.load()) f->unlock();
  });
  std::optional<output_folder> folder;
  {
    const std::lock_guard hold(gate.commit_lock());
    folder.emplace(options.out_dir);
    locked.store(&*folder);
  }
  // The lock goes with the run, whichever way it ends.
  struct unlock_at_end {
    signal_gate& gate;
    output_folder& folder;
    std::atomic<output_folder*>& locked;
    ~unlock_at_end() {
      const std::lock_guard hold(gate.commit_lock());
      folder.unlock();
      locked.store(nullptr);
    }
  } unlock{gate, *folder, locked};
  folder->check_outputs(run_outputs(plan, options), run_inputs(plan), options.force);
  if (!plan.large) {
    // A series of small maps allocates and frees the same tables for every file
    // number: they are kept in the heap for the next one rather than mapped and
    // zeroed anew each time. (A large map's tables go back at once.)
    mallopt(M_MMAP_THRESHOLD, 16 << 20);
    mallopt(M_TRIM_THRESHOLD, 64 << 20);
  }
  series_output out(plan, options, console, gate);
  try {
    make_in_order(plan, options, out);  // read section -> grains -> junctions -> match -> write
  } catch (...) {
    out.finish(true);
    throw;
  }
  out.finish(false);
}

}  // namespace tjmap::junctions
