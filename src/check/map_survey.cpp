#include "check/map_survey.hpp"
#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <limits>
#include <map>
#include <optional>
#include <set>
#include <system_error>
#include <vector>

#include "mapin/chunked_points.hpp"
#include "parallel/ordered_work.hpp"

#include "textin/file_counts.hpp"
#include "textin/free_format.hpp"
#include "textin/line_reader.hpp"
#include "textin/offset_file.hpp"

namespace tjmap {

namespace {

// A spacing found as the difference of two floats, to six significant digits:
// 0.8 - 0.4 gives 0.39999962, which is 0.4 as the file has it.
float tidy_spacing(float spacing) {
  // Zero, which stands for an unknown pitch, has no logarithm and is returned as it is; the
  // negated test catches NaN as well.
  if (!(spacing > 0) || !std::isfinite(spacing)) return spacing;
  // For 0.39999962 the exponent is -1 and the scale 10^6, so 399999.62 rounds to 400000 and comes
  // back as 0.4.
  const int exponent = static_cast<int>(std::floor(std::log10(static_cast<double>(spacing))));
  const double scale = std::pow(10.0, 5 - exponent);
  return static_cast<float>(std::round(static_cast<double>(spacing) * scale) / scale);
}

// Runs beyond this many are not kept: such data make no grid of rows anyway.
constexpr std::size_t max_runs = 1 << 16;

// Values a point takes: five, or through the last of IQ, CI and phase index.
constexpr int max_values = detail::max_chunk_values;

// How the data end: cleanly, or at the line where a read found no number or the file
// ended inside a point.
struct data_end {
  bool clean = true;
  std::int64_t stop_line = 0;
};

// The points of the lines that start in one chunk of the data.
struct survey_chunk {
  std::vector<char> text;
  std::vector<float> values;        // n per point (parsed on threads)
  std::vector<std::int32_t> lines;  // each point's line, counted from the chunk's first line
  std::int64_t line_count = 0;      // lines starting in the chunk; -1: stopped at a line
                                    // read_line_reals leaves, or a failed read
};

// The points of the data in chunks of whole lines, on threads for a regular file of
// at least min_bytes, else one chunk after the other on this thread; nothing when a
// line is one read_line_reals leaves (or a read fails): the survey is then done in
// order by the map reader's own reader.
template <class Add>
std::optional<data_end> feed_in_chunks(const std::string& name, std::int64_t header_lines, int n,
                                       const survey_options& options, const Add& add) {
  const detail::offset_file file(name);
  const std::int64_t size = file.size();
  if (size < 0) return std::nullopt;
  const int threads = size >= options.min_bytes ? options.threads : 1;
  if (threads <= 1 && !options.in_chunks) return std::nullopt;
  // In order, one chunk at a time: smaller ones keep the text held small.
  const std::size_t wanted_bytes = threads <= 1
                                       ? std::min(options.chunk_bytes, options.in_order_chunk_bytes)
                                       : options.chunk_bytes;
  const detail::chunked_data data(file, header_lines, wanted_bytes);
  if (data.empty()) return data_end{};
  if (!data.valid()) return std::nullopt;
  const std::int64_t chunks = data.chunks();
  std::int64_t line_base = header_lines;
  if (threads <= 1) {
    // Each point surveyed as it is parsed; a chunk left makes the survey start again.
    std::vector<char> text;
    for (std::int64_t c = 0; c < chunks; ++c) {
      const std::int64_t lines =
          detail::parse_chunk_lines(data, c, n, text, [&](const float* v, std::int64_t line) {
            add(v, line_base + line);
            return true;
          });
      if (lines < 0) return std::nullopt;
      line_base += lines;
    }
    return data_end{};
  }
  const std::size_t window =
      static_cast<std::size_t>(threads) + static_cast<std::size_t>(threads) / 2 + 1;
  std::optional<ordered_work<survey_chunk>> work;
  try {
    work.emplace(threads, window, [&](std::int64_t c, survey_chunk& out) {
      out.values.clear();
      out.lines.clear();
      out.line_count = detail::parse_chunk_lines(
          data, c, n, out.text, [&out, n](const float* v, std::int64_t line) {
            out.values.insert(out.values.end(), v, v + n);
            out.lines.push_back(static_cast<std::int32_t>(line));
            return true;
          });
    });
  } catch (const std::system_error&) {
    return std::nullopt;  // no thread to be had
  }
  work->allow(chunks);
  for (std::int64_t c = 0; c < chunks; ++c) {
    survey_chunk* piece = work->next();
    if (piece == nullptr || piece->line_count < 0) return std::nullopt;
    const float* v = piece->values.data();
    for (const std::int32_t line : piece->lines) {
      add(v, line_base + line);
      v += n;
    }
    line_base += piece->line_count;
    work->release();
  }
  return data_end{};
}

}  // namespace

bool is_unindexed_angle(float angle) {
  // The tolerance admits the marker written with fewer decimals: 12.5664 is 0.00003 away and
  // matches, 12.57 does not.
  return std::fabs(angle - unindexed_angle) <= 1e-4f;
}

map_header read_map_header(const std::string& name, std::int64_t header_lines) {
  line_reader file(name, line_reader::open_mode::existing);
  ang_header keys;
  std::string_view line;
  for (std::int64_t i = 0; i < header_lines && file.next_line(line); ++i) {
    read_ang_header_line(line, keys);
  }
  map_header header;
  if (keys.grid) header.grid = *keys.grid == ang_grid::sqr ? grid_kind::sqr : grid_kind::hex;
  header.grid_text = std::move(keys.grid_text);
  header.x_step = keys.x_step;
  header.y_step = keys.y_step;
  header.n_cols_odd = keys.n_cols_odd;
  header.n_cols_even = keys.n_cols_even;
  header.n_rows = keys.n_rows;
  return header;
}

namespace {

// The survey of the points `feed` hands over: feed(n, add) calls add(values, line) for
// every point (n values, and the line that ends it) and returns how the data end, or
// nothing when it gave up (the caller then feeds them again in order).
template <class Feed>
std::optional<map_survey> survey_points(const ang_header* columns,
                                        const std::optional<map_grid>& drawn, Feed feed) {
  map_survey s;
  // Where the next point lies on the drawn grid: row j, k points of it so far.
  std::int32_t row = 1;
  std::int32_t in_row = 0;
  bool skip_next = false;  // the extra point after an odd HEX row
  const auto is_drawn = [&]() {
    if (!drawn || drawn->n_cols <= 0) return true;
    if (skip_next) {
      skip_next = false;
      ++row;
      in_row = 0;
      return false;
    }
    if (row > drawn->n_rows) return false;
    if (++in_row == drawn->n_cols) {
      if (drawn->drops_point_after_row(row)) {
        skip_next = true;
      } else {
        ++row;
        in_row = 0;
      }
    }
    return true;
  };
  std::set<float> ys;
  float last_x = 0;
  // Values a point takes: five, or through the last of IQ, CI and phase index.
  int iq = -1, ci = -1, phase = -1;
  if (columns != nullptr) {
    const auto usable = [](int c) { return c >= 5 && c < max_values ? c : -1; };
    iq = usable(columns->iq_column);
    ci = usable(columns->ci_column);
    phase = usable(columns->phase_column);
  }
  const int n = std::max({5, iq + 1, ci + 1, phase + 1});
  ang_header rule_columns;
  rule_columns.iq_column = iq;
  rule_columns.ci_column = ci;
  rule_columns.phase_column = phase;
  const not_indexed_rule radian_rule = make_not_indexed_rule(rule_columns, true);
  const not_indexed_rule degree_rule = make_not_indexed_rule(rule_columns, false);
  struct phase_count {
    std::int32_t index = 0;
    std::int64_t* count = nullptr;  // in phase_points, whose entries stay where they are
  };
  phase_count last_phase[2];         // as radians, as degrees
  float last_angles[3] = {0, 0, 0};  // the angles of the point before
  const auto add = [&](const float* v, std::int64_t line) {
    ++s.points;
    const float x = v[3];
    const float y = v[4];
    bool finite = std::isfinite(x) && std::isfinite(y);
    bool unindexed = true;
    bool oriented = false;
    for (int i = 0; i < 3; ++i) {
      if (!std::isfinite(v[i])) finite = false;
      if (is_unindexed_angle(v[i])) continue;
      unindexed = false;
      const float magnitude = std::fabs(v[i]);
      if (magnitude > s.largest_angle) s.largest_angle = magnitude;
      if (magnitude > radians_bound) s.degrees = true;
      if (magnitude != 0) oriented = true;
    }
    if (unindexed) ++s.unindexed_points;
    const bool tallied = is_drawn();
    if (tallied) ++s.tallied_points;
    if (columns != nullptr && tallied) {
      point_quality q{{v[0], v[1], v[2]},
                      iq >= 0 ? v[iq] : 0.0f,
                      ci >= 0 ? v[ci] : 0.0f,
                      phase >= 0 ? v[phase] : 0.0f};
      if (ci >= 0 && std::isfinite(q.ci)) {
        s.ci_values.add(q.ci);
        if (q.ci >= 0 && q.ci < 0.1f) {
          float jump = 0;
          for (int i = 0; i < 3; ++i) jump = std::max(jump, std::fabs(v[i] - last_angles[i]));
          if (jump > 0.1f) ++s.ci_noise_as_radians;
          if (jump > 5.73f) ++s.ci_noise_as_degrees;
        }
      }
      std::copy_n(v, 3, last_angles);
      if (iq >= 0 && std::isfinite(q.iq)) s.iq_values.add(q.iq);
      // A phase index is an integer; one beyond int32 is counted under none.
      const float p = q.phase;
      const std::int32_t index = p >= -2147483648.0f && p < 2147483648.0f
                                     ? static_cast<std::int32_t>(p)
                                     : std::numeric_limits<std::int32_t>::min();
      for (const bool degrees : {false, true}) {
        point_tally& t = degrees ? s.as_degrees : s.as_radians;
        const not_indexed_cause cause = (degrees ? degree_rule : radian_rule).classify(q);
        t.counts.add(cause);
        if (cause == not_indexed_cause::none) {
          // Points of one phase come in long runs: the count of the last phase is at hand.
          phase_count& last = last_phase[degrees ? 1 : 0];
          if (last.count == nullptr || last.index != index) {
            last.index = index;
            last.count = &t.phase_points[index];
          }
          ++*last.count;
        }
      }
    }
    if (oriented) ++s.angle_points;
    if (!finite) {
      if (s.non_finite_points == 0) s.first_non_finite_line = line;
      ++s.non_finite_points;
    }
    if (std::isfinite(x) && std::isfinite(y)) {
      if (!s.has_extent) {
        s.x_min = s.x_max = x;
        s.y_min = s.y_max = y;
        s.has_extent = true;
      }
      s.x_min = std::min(s.x_min, x);
      s.x_max = std::max(s.x_max, x);
      s.y_min = std::min(s.y_min, y);
      s.y_max = std::max(s.y_max, y);
    }
    if (s.runs.size() == 1 && s.runs.back().y == y) {
      // The first row gives the spacing of the points along a row.
      const float dx = std::fabs(x - last_x);
      if (dx > 0 && (s.x_pitch == 0 || dx < s.x_pitch)) s.x_pitch = dx;
    }
    last_x = x;
    if (!s.runs.empty() && s.runs.back().y == y) {
      ++s.runs.back().points;
    } else if (s.runs.size() < max_runs) {
      s.runs.push_back({y, 1});
      ys.insert(y);
    } else {
      s.runs_overflow = true;
    }
  };
  const std::optional<data_end> end = feed(n, add);
  if (!end) return std::nullopt;
  s.clean_end = end->clean;
  s.stop_line = end->stop_line;
  s.x_pitch = tidy_spacing(s.x_pitch);
  s.distinct_y = static_cast<std::int64_t>(ys.size());
  float previous = 0;
  bool first = true;
  for (const float y : ys) {
    if (!first && y - previous > 0 && (s.y_pitch == 0 || y - previous < s.y_pitch)) {
      s.y_pitch = y - previous;
    }
    previous = y;
    first = false;
  }
  s.y_pitch = tidy_spacing(s.y_pitch);
  return s;
}

}  // namespace

map_survey survey_map(const std::string& name, std::int64_t header_lines, const ang_header* columns,
                      const survey_options& options) {
  if (options.threads > 1 || options.in_chunks) {
    std::optional<map_survey> s =
        survey_points(columns, options.drawn, [&](int n, const auto& add) {
          return feed_in_chunks(name, header_lines, n, options, add);
        });
    if (s) return *std::move(s);
  }
  return *survey_points(
      columns, options.drawn, [&](int n, const auto& add) -> std::optional<data_end> {
        line_reader file(name, line_reader::open_mode::existing);
        free_format_reader values(file, dialect::data);
        skip_header(values, name, header_lines);
        float v[max_values];
        for (;;) {
          const read_result result = values.read_reals(v, n);
          if (!result.ok()) {
            if (result.status != read_status::end_of_file || result.values_read > 0) {
              return data_end{false, result.line};
            }
            return data_end{};
          }
          add(v, result.line);
        }
      });
}

map_survey survey_other_map(mapformat::map_reader& in, const ang_header& columns) {
  return *survey_points(&columns, std::nullopt,
                        [&](int, const auto& add) -> std::optional<data_end> {
                          float v[max_values] = {};
                          mapformat::map_block b;
                          std::int64_t point = 0;
                          while (const std::size_t count = in.read(b, std::size_t{1} << 16)) {
                            for (std::size_t i = 0; i < count; ++i) {
                              v[0] = b.phi1[i];
                              v[1] = b.PHI[i];
                              v[2] = b.phi2[i];
                              v[3] = b.x[i];
                              v[4] = b.y[i];
                              if (columns.iq_column >= 5 && columns.iq_column < max_values) {
                                v[columns.iq_column] = b.iq[i];
                              }
                              if (columns.ci_column >= 5 && columns.ci_column < max_values) {
                                v[columns.ci_column] = b.ci[i];
                              }
                              if (columns.phase_column >= 5 && columns.phase_column < max_values) {
                                v[columns.phase_column] = static_cast<float>(b.phase[i]);
                              }
                              add(static_cast<const float*>(v), ++point);
                            }
                          }
                          return data_end{};
                        });
}

data_grid data_grid_of(const map_survey& s) {
  data_grid g;
  const std::size_t m = s.runs.size();
  if (m == 0) {
    g.irregular = "no point";
    return g;
  }
  if (s.runs_overflow || s.distinct_y != static_cast<std::int64_t>(m)) {
    g.irregular = "rows do not follow one another: a y value comes back after other rows";
    return g;
  }
  const std::int64_t first = s.runs[0].points;
  // A single run has no second row to compare with and counts as SQR.
  const std::int64_t second = m > 1 ? s.runs[1].points : first;
  // HEX when the second row is one point shorter, SQR when it is as long; every
  // later row but the last must follow the pattern, and the last may be short.
  const bool hex = m > 1 && second == first - 1 && second > 0;
  const auto expected = [&](std::size_t i) { return hex && i % 2 == 1 ? first - 1 : first; };
  for (std::size_t i = 0; i + 1 < m; ++i) {
    if (s.runs[i].points != expected(i)) {
      std::map<std::int64_t, int> lengths;
      for (const row_run& run : s.runs) ++lengths[run.points];
      g.irregular = "rows of varying length (";
      int shown = 0;
      for (auto it = lengths.rbegin(); it != lengths.rend() && shown < 4; ++it, ++shown) {
        if (shown > 0) g.irregular += ", ";
        g.irregular += std::to_string(it->first);
      }
      if (lengths.size() > 4) g.irregular += ", ...";
      g.irregular += " points)";
      return g;
    }
  }
  const std::int64_t last = s.runs[m - 1].points;
  if (last > expected(m - 1)) {
    g.irregular = "the last row holds " + std::to_string(last) + " points, more than the others";
    return g;
  }
  g.known = true;
  g.grid = hex ? grid_kind::hex : grid_kind::sqr;
  g.n_cols_odd = static_cast<std::int32_t>(first);
  g.n_cols_even = static_cast<std::int32_t>(hex ? first - 1 : first);
  const bool last_complete = last == expected(m - 1);
  g.n_rows = static_cast<std::int32_t>(last_complete ? m : m - 1);
  g.partial_points = last_complete ? 0 : last;
  return g;
}

// Counts the points that are read and dropped as well: 3 rows of 4 columns with a drop after rows
// 1 and 3 give 12 + 2 = 14.
std::int64_t points_read_by(const map_grid& grid) {
  std::int64_t points = 0;
  for (std::int32_t j = 1; j <= grid.n_rows; ++j) {
    points += std::max<std::int32_t>(grid.n_cols, 0);
    if (grid.drops_point_after_row(j)) ++points;
  }
  return std::max<std::int64_t>(points, 1);
}

float value_sample::quantile(double q) const {
  if (kept_.empty()) return std::numeric_limits<float>::quiet_NaN();
  std::vector<float> v = kept_;
  const auto k = static_cast<std::size_t>(std::lround(q * static_cast<double>(v.size() - 1)));
  std::nth_element(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(k), v.end());
  return v[k];
}

}  // namespace tjmap
