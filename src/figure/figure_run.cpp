#include "figure/figure_run.hpp"

#include <sys/mman.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <limits>
#include <memory>
#include <mutex>
#include <new>
#include <numbers>
#include <optional>
#include <stdexcept>
#include <system_error>
#include <unordered_map>

#include "angheader/ang_header.hpp"
#include "angheader/not_indexed.hpp"
#include "figure/boundary_types.hpp"
#include "figure/figure_files.hpp"
#include "figure/page_colour.hpp"
#include "figure/phase_colours.hpp"
#include "figure/point_pipeline.hpp"
#include "geometry/page_geometry.hpp"
#include "mapformat/ang_writer.hpp"
#include "mapformat/map_reader.hpp"
#include "mapin/chunked_points.hpp"
#include "mapin/map_points.hpp"
#include "parallel/cpu_set.hpp"
#include "parallel/ordered_work.hpp"
#include "params/data_names.hpp"
#include "program/program.hpp"
#include "program/progress_line.hpp"
#include "segments/segment_file.hpp"
#include "textin/file_counts.hpp"
#include "textin/input_copy.hpp"
#include "textin/io_error.hpp"
#include "textin/line_reader.hpp"

namespace tjmap {

namespace {

bool file_exists(const std::string& name) {
  struct stat info {};
  return ::stat(name.c_str(), &info) == 0;
}

// The colour of the points read one after the other, by their phase's slot;
// neighbours mostly share their angles and phase, so the last colour of each
// slot is kept.
class point_colours {
 public:
  explicit point_colours(const phase_plan& plan)
      : plan_(plan), page_(plan.page_colours()), last_(plan.phases.size()) {}

  // False when the point is left out.
  bool colour(std::uint8_t slot, const orient::euler_triple& e, std::uint32_t& pixel) {
    last_colour& l = last_[slot < last_.size() ? slot : 0];
    if (!(e.phi1 == l.angles.phi1 && e.PHI == l.angles.PHI && e.phi2 == l.angles.phi2) ||
        !l.valid) {
      l.angles = e;
      l.valid = true;
      rgb8 c{};
      l.drawn = !draws_no_dot(e) &&
                (plan_.page_colours() ? page_colour(e, c) : phase_point_colour(plan_, slot, e, c));
      l.pixel = opaque_pixel(c.red, c.green, c.blue);
    }
    pixel = l.pixel;
    return l.drawn;
  }

 private:
  struct last_colour {
    bool valid = false;
    orient::euler_triple angles{};
    bool drawn = false;
    std::uint32_t pixel = 0;
  };
  const phase_plan& plan_;
  bool page_;  // the page's colours for every point
  std::vector<last_colour> last_;
};

// The grains of the points read one after the other: each distinct orientation
// numbered from 1 as it first comes (+0 and -0 alike), neighbours mostly sharing
// the last one.
class grain_numbers {
 public:
  std::uint32_t number(const orient::euler_triple& e, std::uint8_t slot) {
    const key k{bits(e.phi1), bits(e.PHI), bits(e.phi2)};
    if (has_last_ && k == last_) return last_number_;
    const auto [at, added] =
        numbers_.try_emplace(k, static_cast<std::uint32_t>(numbers_.size() + 1));
    if (added) seen_.push_back({e, slot});
    last_ = k;
    has_last_ = true;
    last_number_ = at->second;
    return last_number_;
  }
  // Each number's orientation and slot, in number order.
  const std::vector<figure_grain>& seen() const { return seen_; }

 private:
  using key = std::array<std::uint32_t, 3>;
  struct key_hash {
    std::size_t operator()(const key& k) const {
      std::uint64_t h = k[0];
      h = h * 0x9E3779B97F4A7C15ull ^ k[1];
      h = h * 0x9E3779B97F4A7C15ull ^ k[2];
      return static_cast<std::size_t>(h ^ (h >> 29));
    }
  };
  static std::uint32_t bits(float v) {
    if (v == 0.0f) v = 0.0f;
    std::uint32_t b = 0;
    std::memcpy(&b, &v, sizeof b);
    return b;
  }
  std::unordered_map<key, std::uint32_t, key_hash> numbers_;
  std::vector<figure_grain> seen_;
  key last_{};
  bool has_last_ = false;
  std::uint32_t last_number_ = 0;
};

std::uint32_t background_pixel(const figure_options& options) {
  // A zero pixel has zero alpha, so cells left out stay transparent.
  if (!options.background) return 0;
  return opaque_pixel(options.background->red, options.background->green, options.background->blue);
}

// `draw_image` for PNG, `draw_vector` for the other formats.
// Cairo's vector surfaces copy the map's image while they draw it (a snapshot
// of the source, then its compressed stream), and cairo 1.16 does not survive
// running out of memory there: it writes a complete file, then crashes or frees
// twice as it lets go of the snapshot. So the room is asked for first, as address
// space taken and given back at once, and a lack of it is an ordinary "out of
// memory" before anything is drawn.
constexpr std::size_t vector_copies_of_image = 1;

void ensure_room(std::size_t bytes, const std::string& target) {
  if (bytes == 0) return;
  void* room =
      ::mmap(nullptr, bytes, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (room == MAP_FAILED) throw_out_of_memory(target, "drawing the figure");
  ::munmap(room, bytes);
}

void write_all_formats(const std::string& base_name, const figure_options& options,
                       const drawing& draw_image, const drawing& draw_vector,
                       const drawing& outline, const std::string& title, std::FILE* console,
                       const std::vector<figure_format>& formats, std::size_t image_bytes) {
  const drawing_bounds bounds = measure_drawing(outline);
  // Every format's file named (and none found there already) before any is written.
  std::vector<std::string> targets;
  targets.reserve(formats.size());
  for (const figure_format format : formats) {
    targets.push_back(figure_target(base_name, format_suffix(format), options));
  }
  for (std::size_t i = 0; i < formats.size(); ++i) {
    const figure_format format = formats[i];
    const std::string& target = targets[i];
    if (format != figure_format::png) ensure_room(vector_copies_of_image * image_bytes, target);
    in_step(target, "drawing the figure", [&] {
      write_drawing(target, format, format == figure_format::png ? draw_image : draw_vector, bounds,
                    options.dpi, title);
    });
    std::fprintf(console, "wrote %s\n", target.c_str());
  }
}

}  // namespace

// The file of a map's figure in `suffix`'s format: beside the map, or in
// --out's folder (made here). Throws io_error when it exists already and
// --force is not given.
std::string figure_target(const std::string& ang_name, std::string_view suffix,
                          const figure_options& options) {
  std::string target = make_figure_name(ang_name, suffix);
  if (!options.out_dir.empty()) {
    const std::string own = target.substr(target.rfind('/') + 1);
    std::error_code ec;
    std::filesystem::create_directories(options.out_dir, ec);
    if (!std::filesystem::is_directory(options.out_dir)) {
      throw io_error(options.out_dir, 0,
                     "cannot make the output folder" + (ec ? ": " + ec.message() : std::string()));
    }
    target = options.out_dir + (options.out_dir.back() == '/' ? "" : "/") + own;
  }
  struct stat info {};
  if (!options.force && ::lstat(target.c_str(), &info) == 0) {
    throw io_error(target, 0,
                   "exists already: --force replaces it, --out DIR writes the figures into "
                   "another folder");
  }
  return target;
}

namespace {

// A point made ready on a reading thread: classified, coloured, and its cell
// found when the first point's is known.
struct ready_point {
  map_point point;
  float phase;  // the phase index, for naming those of no phase of the header
  std::uint32_t pixel;
  std::int32_t column;
  std::int32_t row;
  not_indexed_cause cause;
  std::uint8_t slot;
  bool drawn;
  bool has_cell;  // column and row hold its cell
};

// What placing the points changes for every point lives on cache lines of its
// own, apart from the reading thread's data.
struct alignas(64) placing {
  placing(const cell_grid& grid, const figure_options& options, const phase_plan& plan)
      : cells(grid, options.y_up), colours(plan) {
    if (options.boundaries) grain_cells = std::make_unique<map_raster_builder>(grid, options.y_up);
  }

  // A point from the reading threads: at the cell they found, once the first
  // point, whose cell is the origin of theirs, is placed.
  void place(const ready_point& p) {
    if (!p.has_cell || cells.empty()) {
      place(p.point, p.drawn, p.pixel, p.slot);
      return;
    }
    if (p.drawn) {
      cells.paint_cell(p.column, p.row, p.pixel);
    } else {
      cells.leave_cell_empty(p.column, p.row);
    }
    if (grain_cells) {
      if (p.drawn) {
        grain_cells->paint_cell(p.column, p.row, numbers.number(p.point.angles, p.slot));
      } else {
        grain_cells->leave_cell_empty(p.column, p.row);
      }
    }
  }

  void place(const map_point& p, bool drawn, std::uint32_t pixel, std::uint8_t slot) {
    if (drawn) {
      cells.paint(p.x, p.y, pixel);
    } else {
      cells.leave_empty(p.x, p.y);
    }
    if (grain_cells) {
      if (drawn) {
        grain_cells->paint(p.x, p.y, numbers.number(p.angles, slot));
      } else {
        grain_cells->leave_empty(p.x, p.y);
      }
    }
  }

  map_raster_builder cells;
  point_colours colours;  // the reading in order's
  std::unique_ptr<map_raster_builder> grain_cells;
  grain_numbers numbers;
};

// Which points are not indexed, and the slot of those that are.
struct point_classes {
  not_indexed_rule rule;
  bool all_points;

  // Why the point is not indexed (none with all_points), and its slot.
  void classify(const phase_plan& plan, const map_record& record, not_indexed_cause& cause,
                std::uint8_t& slot) const {
    cause = all_points
                ? not_indexed_cause::none
                : rule.classify({{record.written.phi1, record.written.PHI, record.written.phi2},
                                 record.iq,
                                 record.ci,
                                 record.phase});
    slot = cause == not_indexed_cause::none ? plan.slot_of(record.phase) : not_indexed_slot;
  }
};

// What the reading of a map's points needs to know, whichever way they are read.
struct map_plan {
  const std::string& ang_name;
  const ang_header& header;
  const map_grid& grid;
  const phase_plan& plan;
  point_classes classes;
};

std::unique_ptr<placing> new_placing(const run_params& params, const figure_options& options,
                                     const map_plan& map) {
  std::unique_ptr<placing> state;
  try {
    state = std::make_unique<placing>(
        cell_grid{params.grid_type == 0, static_cast<double>(params.x_step),
                  static_cast<double>(params.y_step)},
        options, map.plan);
  } catch (const std::invalid_argument& error) {
    throw io_error("input.txt", 0, error.what());
  }
  if (map.grid.n_rows > 0 && map.grid.n_cols > 0) {
    state->cells.expect(map.grid.n_rows, map.grid.n_cols);
    if (state->grain_cells) state->grain_cells->expect(map.grid.n_rows, map.grid.n_cols);
  }
  return state;
}

// What the reading threads read for every point, copied to cache lines of its
// own: the calling thread's stack, which changes for every point placed, stays
// apart.
struct alignas(64) chunk_reading {
  chunk_reading(const map_plan& map, std::size_t chunk_bytes, const map_raster_builder& cells)
      : file(map.ang_name),
        data(file, map.header.header_lines, chunk_bytes),
        plan(map.plan),
        classes(map.classes),
        layout(layout_of({map.header.iq_column, map.header.ci_column, map.header.phase_column})),
        in_degrees(map.grid.unit == angle_unit::degrees) {
    // The first point gives the origin of the cells, when its x and y are finite.
    float v[record_layout::max_record_values];
    map_record first{};
    if (data.valid() && data.first_point(layout.values, v)) {
      make_record(v, layout, in_degrees, first);
      if (std::isfinite(first.point.x) && std::isfinite(first.point.y)) {
        origin = cells.origin_at(first.point.x, first.point.y);
      }
    }
  }

  void parse(std::int64_t c, detail::point_chunk<ready_point>& piece) const {
    // Neighbours mostly share their colour: each chunk keeps the last of each slot.
    point_colours colours(plan);
    map_record record{};
    detail::parse_chunk(data, c, layout.values, piece, [&](const float* v, ready_point& p) {
      make_record(v, layout, in_degrees, record);
      classes.classify(plan, record, p.cause, p.slot);
      p.point = record.point;
      p.phase = record.phase;
      p.pixel = 0;
      p.drawn = p.slot != not_indexed_slot && colours.colour(p.slot, record.point.angles, p.pixel);
      std::int64_t column = 0;
      std::int64_t row = 0;
      p.has_cell = origin && std::isfinite(p.point.x) && std::isfinite(p.point.y) &&
                   cell_of(*origin, p.point.x, p.point.y, column, row);
      p.column = static_cast<std::int32_t>(column);
      p.row = static_cast<std::int32_t>(row);
    });
  }

  const detail::offset_file file;
  const detail::chunked_data data;
  const phase_plan plan;
  const point_classes classes;
  const record_layout layout;
  const bool in_degrees;
  std::optional<cell_origin> origin;
};

// The survey of the angles as the file writes them, from the points' radians
// (a degree map's turned back into degrees).
struct unit_survey {
  explicit unit_survey(const map_grid& grid) : degrees(grid.unit == angle_unit::degrees) {}
  void add(const orient::euler_triple& a) {
    constexpr float to_degrees = static_cast<float>(180.0 / std::numbers::pi);
    const float written[3] = {degrees ? a.phi1 * to_degrees : a.phi1,
                              degrees ? a.PHI * to_degrees : a.PHI,
                              degrees ? a.phi2 * to_degrees : a.phi2};
    angles.add(written);
  }
  bool degrees;
  angle_unit_survey angles;
};

// The points parsed, classified and coloured on threads and placed here in file
// order; false when the map is to be read again in order (nothing of `out` or
// `place` is then to be kept).
bool read_on_threads(const map_plan& map, const figure_reading& reading, placing& place,
                     figure_map& out) {
  if (!detail::is_regular_file(map.ang_name)) return false;
  const auto chunks = std::make_unique<chunk_reading>(map, reading.chunk_bytes, place.cells);
  if (!chunks->data.valid()) return false;
  const std::int64_t n_chunks = chunks->data.chunks();
  const std::size_t threads = static_cast<std::size_t>(reading.threads);
  using chunk = detail::point_chunk<ready_point>;
  // Four chunks in flight per thread (some 1.5 MB each): on a busy machine a
  // thread held up on the chunk next in order does not hold up the others for long.
  std::unique_ptr<ordered_work<chunk>> work;
  try {
    work = std::make_unique<ordered_work<chunk>>(
        reading.threads, 4 * threads + 2,
        [&parser = *chunks](std::int64_t c, chunk& piece) { parser.parse(c, piece); });
  } catch (const std::system_error&) {
    return false;  // no thread to be had
  }
  work->allow(n_chunks);
  detail::chunk_points<ready_point> source(*work, n_chunks);
  try {
    // The points in tjmap's order, as the reading in order takes them.
    basic_point_sequence<ready_point, detail::chunk_points<ready_point>> points(source);
    ready_point p{};
    // Counted here, in this thread's own memory, and added to `out` at the end.
    not_indexed_counts counts;
    unit_survey survey(map.grid);
    std::vector<std::int64_t> by_phase(out.by_phase.size(), 0);
    for (std::int32_t j = 1; j <= map.grid.n_rows; ++j) {
      for (std::int32_t k = 1; k <= map.grid.n_cols; ++k) {
        points.next(p);
        survey.add(p.point.angles);
        counts.add(p.cause);
        if (p.slot != not_indexed_slot) ++by_phase[p.slot];
        if (map.plan.by_column && p.slot == map.plan.phases.size() - 1) {
          out.note_unknown_phase(p.phase);
        }
        place.place(p);
      }
      points.end_row(j, map.grid);
    }
    out.counts = counts;
    out.angles = survey.angles;
    out.by_phase = std::move(by_phase);
  } catch (const detail::chunks_exhausted&) {
    return false;
  } catch (const std::length_error&) {
    // A point the image cannot hold: the reading in order reports it, or a
    // failing read it meets first, as it always has.
    return false;
  }
  return true;
}

// The points parsed on this thread, coloured and placed on the pipeline's.
void read_in_order(const map_plan& map, placing& place, figure_map& out) {
  map_point_reader in(map.ang_name, line_reader::open_mode::existing, map.grid);
  in.skip_header(map.header.header_lines);
  in.set_extra_columns({map.header.iq_column, map.header.ci_column, map.header.phase_column});
  // The points in tjmap's order: the same points, the same errors.
  map_record_sequence points(in);

  point_pipeline pipeline([&place](const std::vector<figure_point>& batch) {
    for (const figure_point& p : batch) {
      std::uint32_t pixel = 0;
      const bool drawn =
          p.slot != not_indexed_slot && place.colours.colour(p.slot, p.point.angles, pixel);
      place.place(p.point, drawn, pixel, p.slot);
    }
  });
  map_record record{};
  unit_survey survey(map.grid);
  try {
    for (std::int32_t j = 1; j <= map.grid.n_rows && !pipeline.failed(); ++j) {
      for (std::int32_t k = 1; k <= map.grid.n_cols; ++k) {
        points.next(record);
        survey.add(record.point.angles);
        not_indexed_cause cause = not_indexed_cause::none;
        std::uint8_t slot = 0;
        map.classes.classify(map.plan, record, cause, slot);
        out.counts.add(cause);
        if (slot != not_indexed_slot) ++out.by_phase[slot];
        if (map.plan.by_column && slot == map.plan.phases.size() - 1) {
          out.note_unknown_phase(record.phase);
        }
        pipeline.push({record.point, slot});
      }
      points.end_row(j, map.grid);
    }
  } catch (...) {
    // Every point handed over stands before the line the reading failed at:
    // the placing's failure, if one of them fails, is the first in the file.
    const std::exception_ptr reading = std::current_exception();
    pipeline.finish();
    std::rethrow_exception(reading);
  }
  pipeline.finish();
  out.angles = survey.angles;
}

// A block of the points of a map of another format, read in order and
// classified and coloured on a thread.
struct other_block {
  mapformat::map_block points;
  std::vector<not_indexed_cause> causes;
  std::vector<std::uint8_t> slots;
  std::vector<std::uint8_t> drawn;
  std::vector<std::uint32_t> pixels;
};

// The points of a map of another format (channel text, HDF5) through its
// reader, row by row: the blocks read one after the other (the readers are no
// thread's but one's at a time), classified and coloured on `threads` threads,
// and placed here in order, as the reading in order takes an .ang's.
void read_other_format(mapformat::map_reader& in, const map_plan& map, int threads, placing& place,
                       figure_map& out) {
  constexpr std::size_t block_points = std::size_t{1} << 14;
  const auto total = static_cast<std::size_t>(in.header().points());
  const auto blocks = static_cast<std::int64_t>((total + block_points - 1) / block_points);
  std::mutex reading;
  std::condition_variable turn;
  std::int64_t next_block = 0;
  bool failed = false;
  const auto make = [&](std::int64_t c, other_block& b) {
    {
      std::unique_lock hold(reading);
      turn.wait(hold, [&] { return next_block == c || failed; });
      if (failed) throw std::runtime_error("an earlier block failed");
      try {
        in.read(b.points, block_points);
      } catch (...) {
        failed = true;
        turn.notify_all();
        throw;
      }
      ++next_block;
    }
    turn.notify_all();
    const std::size_t n = b.points.size();
    b.causes.resize(n);
    b.slots.resize(n);
    b.drawn.resize(n);
    b.pixels.resize(n);
    point_colours colours(map.plan);
    map_record record{};
    for (std::size_t i = 0; i < n; ++i) {
      const mapformat::map_block& p = b.points;
      record.point.angles = orient::euler_triple{p.phi1[i], p.PHI[i], p.phi2[i]};
      record.written = record.point.angles;
      record.point.x = p.x[i];
      record.point.y = p.y[i];
      record.iq = p.iq[i];
      record.ci = p.ci[i];
      record.phase = static_cast<float>(p.phase[i]);
      map.classes.classify(map.plan, record, b.causes[i], b.slots[i]);
      std::uint32_t pixel = 0;
      b.drawn[i] =
          b.slots[i] != not_indexed_slot && colours.colour(b.slots[i], record.point.angles, pixel);
      b.pixels[i] = pixel;
    }
  };
  ordered_work<other_block> work(std::max(threads, 1), static_cast<std::size_t>(threads + 2), make);
  work.allow(blocks);
  for (std::int64_t c = 0; c < blocks; ++c) {
    other_block* b = work.next();
    if (b == nullptr) break;
    const mapformat::map_block& p = b->points;
    for (std::size_t i = 0; i < p.size(); ++i) {
      out.counts.add(b->causes[i]);
      if (b->slots[i] != not_indexed_slot) ++out.by_phase[b->slots[i]];
      place.place(map_point{orient::euler_triple{p.phi1[i], p.PHI[i], p.phi2[i]}, p.x[i], p.y[i]},
                  b->drawn[i] != 0, b->pixels[i], b->slots[i]);
    }
    work.release();
  }
  work.abandon();
  // The reader's check of the map's end (no point more than its grid).
  mapformat::map_block rest;
  if (!failed) in.read(rest, 1);
}

}  // namespace

void figure_map::note_unknown_phase(float index) {
  constexpr std::size_t named = 8;
  // A phase index is an integer; anything else (NaN, beyond int32) is named -1.
  const std::int32_t i =
      index >= -2147483648.0f && index < 2147483648.0f ? static_cast<std::int32_t>(index) : -1;
  const auto at = std::lower_bound(unknown_phases.begin(), unknown_phases.end(), i);
  if (at != unknown_phases.end() && *at == i) return;
  if (unknown_phases.size() == named) {
    more_unknown_phases = true;
    if (i > unknown_phases.back()) return;
    unknown_phases.pop_back();
  }
  unknown_phases.insert(std::lower_bound(unknown_phases.begin(), unknown_phases.end(), i), i);
}

figure_map read_figure_map(const std::string& ang_name, const run_params& params,
                           const figure_options& options, const figure_reading& reading) {
  // A map of another format is read through its reader, in radians.
  std::unique_ptr<mapformat::map_reader> other;
  if (mapformat::is_other_map_format(ang_name)) {
    other = mapformat::open_map(ang_name);
  }
  const ang_header header =
      other ? mapformat::as_ang_header(other->header(), ang_name) : read_ang_header(ang_name);
  figure_map out;
  out.plan = plan_phases(header, options.phase_map, options.direction, options.key_colours);
  out.by_phase.assign(out.plan.phases.size(), 0);
  out.iq_asked_without_column = options.min_iq.has_value() && header.iq_column < 0;
  const map_grid grid = map_grid_of(params);
  const map_plan map{ang_name,
                     header,
                     grid,
                     out.plan,
                     {make_not_indexed_rule(header, other || params.in_radians != 0, options.min_ci,
                                            options.min_iq),
                      options.all_points}};
  if (other && (grid.grid != grid_kind::sqr || grid.n_cols != other->header().n_cols ||
                grid.n_rows != other->header().n_rows)) {
    throw io_error(ang_name, 0,
                   "the map is a SQR grid of " + std::to_string(other->header().n_rows) +
                       " rows x " + std::to_string(other->header().n_cols) +
                       " columns; input.txt says " + (grid.grid == grid_kind::sqr ? "SQR" : "HEX") +
                       " with n_rows " + std::to_string(grid.n_rows) + " x n_cols_even " +
                       std::to_string(grid.n_cols) + " (set grid_type 1 and these)");
  }
  std::unique_ptr<placing> state = new_placing(params, options, map);
  try {
    bool done = false;
    if (other) {
      read_other_format(*other, map, reading.threads, *state, out);
      done = true;
    }
    if (!done && reading.threads >= 2 && grid.n_rows > 0 && grid.n_cols > 0 &&
        static_cast<std::int64_t>(grid.n_rows) * grid.n_cols >= reading.min_points) {
      try {
        done = read_on_threads(map, reading, *state, out);
        out.parsed_on_threads = done;
      } catch (const std::bad_alloc&) {
        // No memory for the threads' chunks: read in order, as on one CPU.
      }
      if (!done) {
        out.counts = {};
        out.by_phase.assign(out.plan.phases.size(), 0);
        state.reset();
        state = new_placing(params, options, map);
      }
    }
    if (!done) read_in_order(map, *state, out);
    const bool radians = params.in_radians != 0;
    std::string contradiction = radians_contradiction(out.angles, radians);
    if (contradiction.empty() && !options.all_points) {
      indexing_settings settings;
      settings.radians = radians;
      settings.min_ci = options.min_ci;
      settings.min_iq = options.min_iq;
      std::int64_t points = 0;
      for (const std::int64_t n : out.counts.by_cause) points += n;
      contradiction = all_not_indexed(out.counts, points, out.angles, settings);
      if (!contradiction.empty()) contradiction += " (--all-points draws them as the page does)";
    }
    if (!contradiction.empty()) throw io_error(ang_name, 0, contradiction);
    out.unit_warning = degrees_doubt(out.angles, radians);
    if (state->cells.empty()) {
      throw io_error(ang_name, 0, "no map point with a finite x and y to draw");
    }
    out.raster = state->cells.finish(background_pixel(options));
    if (state->grain_cells) {
      out.grains = state->grain_cells->finish(0);
      out.grain_orientations = state->numbers.seen();
    }
    return out;
  } catch (const std::length_error& error) {
    throw io_error(ang_name, 0, error.what());
  }
}

std::vector<figure_segment> read_figure_segments(const std::string& txt_name,
                                                 const run_params& params) {
  std::vector<figure_segment> out;
  if (!file_exists(txt_name)) return out;
  const file_counts counts = count_file(txt_name, line_reader::open_mode::existing);
  const auto table = std::make_unique<segment_table>();
  if (read_segment_file(txt_name, counts, *table) == segment_status::too_many_segments) {
    throw io_error(txt_name, 0,
                   std::to_string(counts.lines - counts.header_lines) +
                       " segment rows, more than the " + std::to_string(max_segments) +
                       " a run can hold");
  }
  for_each_drawn_segment(
      page_layout_of(params).style, table->n_segments(), [&](std::int32_t i, segment_layer layer) {
        const segment_row& row = table->row(i);
        const segment_kind kind = layer == segment_layer::plain    ? segment_kind::plain
                                  : layer == segment_layer::bottom ? segment_kind::bottom
                                                                   : segment_kind::top;
        out.push_back({row.x1(), row.y1(), row.x2(), row.y2(), kind});
      });
  return out;
}

figure_style style_for(const figure_options& options, const std::string& ang_name) {
  figure_style style;
  style.map_width = options.map_width;
  style.font_size = options.font_size;
  style.halo = options.halo;
  style.key = options.key;
  style.scale_bar = options.scale_bar;
  style.units = utf8_shown(options.units);
  if (options.title) {
    style.title = utf8_shown(*options.title);
  } else {
    const std::size_t slash = ang_name.rfind('/');
    style.title = utf8_shown(slash == std::string::npos ? ang_name : ang_name.substr(slash + 1));
  }
  return style;
}

void write_key_only(const figure_options& options, std::FILE* console) {
  const std::string& target = options.key_only;
  const std::size_t dot = target.rfind('.');
  std::optional<figure_format> format;
  if (dot != std::string::npos) {
    const std::string suffix = target.substr(dot + 1);
    for (const figure_format f :
         {figure_format::pdf, figure_format::png, figure_format::svg, figure_format::eps}) {
      if (suffix == format_suffix(f)) format = f;
    }
  }
  if (!format) {
    throw io_error(target, 0, "the key's file name must end in .pdf, .png, .svg or .eps");
  }
  const figure_style style = style_for(options, "");
  const std::int32_t code = options.key_class;
  const orient::laue_setting* setting = orient::laue_setting_of_code(code);
  if (code == 43 && options.key_colours == key_style::page) {
    const drawing draw = [&style](cairo_t* cr) { draw_key(cr, style); };
    write_drawing(target, *format, draw, measure_drawing(draw), options.dpi, key_caption);
  } else {
    const std::string caption = std::string("IPF colours, ") + setting->symbol + " " +
                                orient::laue_system_name(setting->cls) +
                                (options.key_colours == key_style::balanced ? " (balanced)" : "");
    const drawing draw = [&](cairo_t* cr) {
      draw_code_key(cr, style, code, options.key_colours, caption);
    };
    write_drawing(target, *format, draw, measure_drawing(draw), options.dpi, caption);
  }
  std::fprintf(console, "wrote %s\n", target.c_str());
}

// The keys (or the phase map's legend) of a map, and the notes on its phases
// and on the points left out.
void describe_phases(const std::string& ang_name, const figure_map& read,
                     const figure_options& options, figure_content& content, std::FILE* console) {
  const phase_plan& plan = read.plan;
  const std::size_t header_phases = plan.phases.size() - (plan.by_column ? 1 : 0);
  for (std::size_t k = 0; k < header_phases; ++k) {
    const figure_phase& phase = plan.phases[k];
    if (!phase.known && !phase.label.empty()) {
      std::fprintf(console,
                   "%s: note: phase %s has no symmetry code of a Laue class: coloured "
                   "with the cubic key\n",
                   ang_name.c_str(), phase.label.c_str());
    }
  }
  const not_indexed_counts& counts = read.counts;
  if (counts.not_indexed() > 0) {
    std::string causes;
    const auto cause = [&](not_indexed_cause c, const char* what) {
      if (counts.of(c) == 0) return;
      causes += (causes.empty() ? "" : ", ") + std::to_string(counts.of(c)) + what;
    };
    cause(not_indexed_cause::angle_marker, " by their angles");
    cause(not_indexed_cause::negative_phase, " by a phase index below 0");
    cause(not_indexed_cause::low_ci, " by CI");
    cause(not_indexed_cause::low_iq, " by IQ");
    std::int64_t total = 0;
    for (const std::int64_t n : counts.by_cause) total += n;
    std::fprintf(console, "%s: note: %lld of %lld points not indexed, left out (%s)\n",
                 ang_name.c_str(), static_cast<long long>(counts.not_indexed()),
                 static_cast<long long>(total), causes.c_str());
  }
  if (read.iq_asked_without_column) {
    std::fprintf(console, "%s: note: the map has no IQ column: --min-iq tests nothing\n",
                 ang_name.c_str());
  }
  if (plan.by_column && read.by_phase.back() > 0) {
    std::string indices;
    for (const std::int32_t i : read.unknown_phases) {
      indices += (indices.empty() ? "" : ", ") + std::to_string(i);
    }
    if (read.more_unknown_phases) indices += ", ...";
    const std::int64_t n = read.by_phase.back();
    std::fprintf(console,
                 "%s: note: %lld indexed %s no phase of the header (phase index %s): coloured "
                 "with the cubic key\n",
                 ang_name.c_str(), static_cast<long long>(n),
                 n == 1 ? "point names" : "points name", indices.c_str());
  }
  if (plan.page_colours()) return;  // the page's key, as always
  const std::string towards = options.direction == sample_axis::z
                                  ? "the map normal"
                                  : std::string("sample ") + sample_axis_name(options.direction);
  // Phases with points, each once; a phase without points gets no key.
  for (std::size_t k = 0; k < plan.phases.size(); ++k) {
    const figure_phase& phase = plan.phases[k];
    if (read.by_phase[k] == 0 && plan.phases.size() > 1) continue;
    std::string label = phase.label.empty() ? std::string("map") : phase.label;
    if (options.phase_map) {
      content.swatches.push_back({phase.swatch, label});
      continue;
    }
    const orient::laue_setting* setting = orient::laue_setting_of_code(phase.symmetry_code);
    label += std::string(": ") +
             (setting != nullptr ? setting->symbol : orient::laue_class_name(phase.cls)) + " " +
             orient::laue_system_name(phase.cls) + (phase.known ? "" : " (taken as cubic)");
    content.keys.push_back({phase.cls, phase.known ? phase.symmetry_code : 43, label});
  }
  content.keys_caption = "IPF colours of " + towards + ", each phase by its Laue class" +
                         (plan.style == key_style::balanced ? " (balanced)" : "");
  content.key_colours = plan.style;
}

void run_figures(const figure_options& options, std::FILE* console) {
  const run_params params = read_run_params("input.txt");
  if (const char* message = failed_check_message(params)) throw io_error("input.txt", 0, message);
  std::vector<std::int32_t> numbers = options.file_numbers;
  if (numbers.empty()) {
    for (std::int32_t i = params.first_index; i <= params.last_index; ++i) numbers.push_back(i);
  }
  figure_reading reading;
  reading.threads = std::min(usable_cpus(), max_reading_threads);
  bool warned = false;
  progress_line progress(console, static_cast<std::int64_t>(numbers.size()));
  std::int64_t done = 0;
  for (const std::int32_t file_index : numbers) {
    progress.clear();
    // A FIFO or other non-regular input is read once, and every pass reads that.
    const input_copies copies;
    const std::string ang_name = mapformat::series_map_name(params.ang_stem, file_index);
    const std::string txt_name = make_data_name(params.txt_stem, file_index, ".txt");
    figure_content content;
    const figure_map read = in_step(ang_name, "reading the map", [&] {
      return read_figure_map(ang_name, params, options, reading);
    });
    if (!read.unit_warning.empty() && !warned) {
      // Once a run: a series' maps share their unit.
      progress.clear();
      std::fflush(console);
      std::fprintf(stderr, "tjmap-figure: warning: %s: %s\n", ang_name.c_str(),
                   read.unit_warning.c_str());
      warned = true;
    }
    const map_raster& map = read.raster;
    content.map = &map;
    if (options.boundary_types) {
      content.boundaries = typed_boundaries(read.grains.pixels, read.grains.width,
                                            read.grains.height, read.grain_orientations, read.plan);
      content.boundary_legend = true;
    } else if (options.boundaries) {
      content.boundaries =
          grain_boundaries(read.grains.pixels, read.grains.width, read.grains.height);
    }
    describe_phases(ang_name, read, options, content, console);
    const surface_ptr map_image = map_surface(map);
    content.map_image = map_image.get();
    if (options.segments) content.segments = read_figure_segments(txt_name, params);
    // The legends name the segments' layers: none without segments.
    content.matched = options.segments && params.tj_mode != 0 && !content.segments.empty();
    const figure_style style = style_for(options, ang_name);
    figure_content box = content;
    box.map_as_box = true;
    // The vector formats take a HEX map as one pixel per point; PNG is drawn from
    // the image as it is, which cairo samples directly.
    bool vector = false;
    for (const figure_format f : options.formats) vector = vector || f != figure_format::png;
    const std::optional<folded_raster> folded =
        vector ? fold_hex_rows(map) : std::optional<folded_raster>();
    const surface_ptr folded_image =
        folded ? folded_surface(*folded) : surface_ptr(nullptr, &cairo_surface_destroy);
    figure_content vector_content = content;
    if (folded) {
      vector_content.folded = &*folded;
      vector_content.folded_image = folded_image.get();
    }
    const drawing draw = [&](cairo_t* cr) { draw_figure(cr, content, style); };
    const drawing draw_vector = [&](cairo_t* cr) { draw_figure(cr, vector_content, style); };
    const drawing outline = [&](cairo_t* cr) { draw_figure(cr, box, style); };
    const std::size_t image_bytes = folded ? folded->pixels.size() * sizeof(std::uint32_t)
                                           : map.pixels.size() * sizeof(std::uint32_t);
    write_all_formats(ang_name, options, draw, draw_vector, outline, style.title, console,
                      options.formats, image_bytes);
    progress.show(++done);
  }
}

}  // namespace tjmap
