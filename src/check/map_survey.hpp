// What a map file holds, found in one pass over it without creating or writing
// anything: the keys of its header as acquisition systems write them, and the
// points of its data (how many, how they fall into rows, their spacing and
// extent, and whether their angles look like degrees or radians).
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "angheader/ang_header.hpp"
#include "angheader/not_indexed.hpp"
#include "mapformat/map_reader.hpp"
#include "params/run_params.hpp"

namespace tjmap {

// The grid keys of a map header ("# GRID: SqrGrid", "# XSTEP: 0.5", ...). Every
// key is optional: headers vary.
struct map_header {
  std::optional<grid_kind> grid;
  std::string grid_text;  // the GRID value as written, also when it is neither kind
  std::optional<float> x_step;
  std::optional<float> y_step;
  std::optional<std::int32_t> n_cols_odd;
  std::optional<std::int32_t> n_cols_even;
  std::optional<std::int32_t> n_rows;
};

// The grid keys of the first `header_lines` lines of the file `name`.
map_header read_map_header(const std::string& name, std::int64_t header_lines);

// Angles at or below this bound (2 pi + 0.01, for rounding) may be radians; an
// angle above it, other than the not-indexed marker 4 pi, means degrees.
inline constexpr float radians_bound = radian_angle_limit;
// Acquisition systems mark a point that was not indexed by three angles of 4 pi.
inline constexpr float unindexed_angle = 12.566371f;
bool is_unindexed_angle(float angle);

struct row_run {
  float y;              // the y shared by the run's points
  std::int64_t points;  // consecutive points with that y
};

// A bounded, evenly spaced sample of a map's values in file order: every value
// while there is room, then every second, every fourth, ... of them.
class value_sample {
 public:
  void add(float v) {
    if (seen_++ % stride_ != 0) return;
    kept_.push_back(v);
    if (kept_.size() < capacity) return;
    for (std::size_t i = 0; 2 * i < kept_.size(); ++i) kept_[i] = kept_[2 * i];
    kept_.resize(kept_.size() / 2);
    stride_ *= 2;
  }
  // The q-quantile (0 to 1) of the values kept; NaN without any.
  float quantile(double q) const;
  bool empty() const { return kept_.empty(); }

 private:
  static constexpr std::size_t capacity = std::size_t{1} << 18;
  std::vector<float> kept_;
  std::int64_t stride_ = 1;
  std::int64_t seen_ = 0;
};

// The points of a map by the rule for points not indexed, and the indexed points
// of each phase index, as they come out when the angles are taken in one unit.
struct point_tally {
  not_indexed_counts counts;
  std::map<std::int32_t, std::int64_t> phase_points;  // indexed points by phase index
};

struct map_survey {
  std::int64_t points = 0;  // complete points (five numbers) after the header
  std::vector<row_run> runs;
  bool runs_overflow = false;  // too many rows to keep: the data make no grid
  std::int64_t distinct_y = 0;
  bool has_extent = false;  // at least one point with finite x and y
  float x_min = 0, x_max = 0, y_min = 0, y_max = 0;
  float x_pitch = 0;              // smallest positive x spacing in the first row; 0 when unknown
  float y_pitch = 0;              // smallest positive spacing of the rows' y; 0 when unknown
  bool degrees = false;           // some angle is above radians_bound (not the marker)
  float largest_angle = 0;        // the largest angle magnitude, the marker left out
  std::int64_t angle_points = 0;  // points with some angle other than 0 and the marker
  std::int64_t unindexed_points = 0;  // points whose three angles are the marker
  // With the header's columns: the tally of the angles taken as radians and as
  // degrees (tally(degrees) is the one of the unit the data show).
  point_tally as_radians, as_degrees;
  // The points in those tallies: with survey_options::drawn, the points tjmap
  // draws of that grid (as tjmap-figure counts them), else every point.
  std::int64_t tallied_points = 0;
  const point_tally& tally(bool in_degrees) const { return in_degrees ? as_degrees : as_radians; }
  // With CI or IQ columns: their values, and the points with a CI from 0 to
  // below 0.1 (indexed by the default rule, but badly) whose angles differ from
  // the point's before them by more than 0.1 (as radians) or 5.73 (as degrees):
  // noise, not a grain of low CI.
  value_sample ci_values, iq_values;
  std::int64_t ci_noise_as_radians = 0, ci_noise_as_degrees = 0;
  std::int64_t ci_noise(bool in_degrees) const {
    return in_degrees ? ci_noise_as_degrees : ci_noise_as_radians;
  }
  std::int64_t non_finite_points = 0;
  std::int64_t first_non_finite_line = 0;
  // The data end cleanly, or the line where a read found no number or the file
  // ended inside a point.
  bool clean_end = true;
  std::int64_t stop_line = 0;
};

// How a survey reads. A regular file is cut into chunks of whole lines parsed by
// read_line_reals: with threads, side by side when the file holds at least min_bytes,
// else one after the other; the points are surveyed in order. At a line that would
// need the map reader itself (a point over two lines, no number) or a failed read,
// the survey is done again through that reader. Either way the survey is the same.
struct survey_options {
  int threads = 1;
  std::int64_t min_bytes = std::int64_t{16} << 20;  // tests lower it to reach the threads
  std::size_t chunk_bytes = std::size_t{1} << 20;
  std::size_t in_order_chunk_bytes = std::size_t{256} << 10;  // at most, on one thread
  bool in_chunks = true;  // false: on one thread, every line through the map reader
  // The run's grid: the tallies then count only the points tjmap draws, n_cols
  // of each of n_rows rows, not the extra point after each odd row of a HEX grid
  // (which tjmap reads past) nor the points after the last row.
  std::optional<map_grid> drawn;
};

// Reads every point after the `header_lines` header lines of the existing file
// `name`, angles as written, with the columns of `columns` (its header) where
// given. Throws io_error when the file cannot be read.
map_survey survey_map(const std::string& name, std::int64_t header_lines,
                      const ang_header* columns = nullptr, const survey_options& options = {});

// The same survey of a map of another format (channel text, HDF5), its points
// through `in` (angles in radians) with the columns of its .ang, `columns`.
// Throws io_error as the reader does.
map_survey survey_other_map(mapformat::map_reader& in, const ang_header& columns);

// The grid that the rows of the data make.
struct data_grid {
  bool known = false;  // the rows have the lengths of a SQR or a HEX grid
  grid_kind grid = grid_kind::sqr;
  std::int32_t n_cols_odd = 0;      // points of an odd-numbered row (HEX: n_cols_even + 1)
  std::int32_t n_cols_even = 0;     // points of an even-numbered row
  std::int32_t n_rows = 0;          // complete rows
  std::int64_t partial_points = 0;  // points of a last, incomplete row
  std::string irregular;            // why the rows make no grid, when !known
};

data_grid data_grid_of(const map_survey& survey);

// The points tjmap reads from a map of this grid: n_rows x n_cols, one more after
// every odd row on a HEX grid, and at least the first point.
std::int64_t points_read_by(const map_grid& grid);

}  // namespace tjmap
