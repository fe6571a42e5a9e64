#include "junctions/section_match.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <numbers>
#include <stdexcept>
#include <unordered_map>
#include <utility>

namespace tjmap::junctions {

namespace {

double wide(float v) {
  return static_cast<double>(v);
}

// At most this many point comparisons for the shift estimate; beyond it the
// top section is sampled on a coarser lattice of rows and columns.
constexpr std::int64_t shift_comparison_budget = 8'000'000;

// Where every row of a grid starts in the grid order of its points.
class grid_rows {
 public:
  explicit grid_rows(const section_grid& grid) : grid_(grid) {
    start_.reserve(static_cast<std::size_t>(grid.n_rows) + 1);
    std::int64_t at = 0;
    for (std::int32_t r = 0; r < grid.n_rows; ++r) {
      start_.push_back(at);
      at += grid.row_length(r + 1);
    }
    start_.push_back(at);
  }

  std::int64_t points() const { return start_.back(); }
  std::int32_t rows() const { return grid_.n_rows; }
  std::int32_t length(std::int32_t row) const { return grid_.row_length(row + 1); }  // 0-based
  std::int64_t index(std::int32_t row, std::int32_t col) const {
    return start_[static_cast<std::size_t>(row)] + col;
  }

  // Calls f(point, weight) for the bottom points that the top point (row, col)
  // falls on when moved by (dx, dy) whole steps: one point of weight 2, or on HEX
  // with an odd number of rows the two points half a step either side, weight 1
  // each.
  template <class F>
  void for_moved(std::int32_t row, std::int32_t col, std::int32_t dx, std::int32_t dy,
                 F&& f) const {
    const std::int32_t r = row + dy;
    if (r < 0 || r >= grid_.n_rows) return;
    const std::int32_t n = length(r);
    if (!grid_.hex || dy % 2 == 0) {
      const std::int32_t c = col + dx;
      if (c >= 0 && c < n) f(index(r, c), 2);
      return;
    }
    // 0-based odd rows stand half a step to the right of the even ones.
    const std::int32_t left = row % 2 == 0 ? col + dx - 1 : col + dx;
    for (const std::int32_t c : {left, left + 1}) {
      if (c >= 0 && c < n) f(index(r, c), 1);
    }
  }

 private:
  const section_grid& grid_;
  std::vector<std::int64_t> start_;
};

// Whether grain a of the top section and grain b of the bottom one have one
// phase and orientations within the threshold; each pair is decided once.
class orientation_agreement {
 public:
  orientation_agreement(const section& top, const section& bottom, const match_options& options)
      : top_(top), bottom_(bottom), options_(options), n_bottom_(bottom.grains.size()) {
    const std::size_t pairs = top.grains.size() * n_bottom_;
    if (n_bottom_ > 0 && pairs / n_bottom_ == top.grains.size() && pairs <= dense_pairs) {
      dense_.assign((pairs + 3) / 4, 0);
    }
  }

  bool agree(std::int32_t a, std::int32_t b) {
    // Neighbouring points mostly ask for the same pair.
    if (a == last_a_ && b == last_b_) return last_same_;
    last_a_ = a;
    last_b_ = b;
    last_same_ = known(a, b);
    return last_same_;
  }

 private:
  // Pairs of grains held two bits each (asked, agree) while the table stays
  // within 1 MiB; more grains than that are looked up in a hash map.
  static constexpr std::size_t dense_pairs = std::size_t{1} << 22;

  bool known(std::int32_t a, std::int32_t b) {
    if (!dense_.empty()) {
      const std::size_t pair =
          static_cast<std::size_t>(a - 1) * n_bottom_ + static_cast<std::size_t>(b - 1);
      std::uint8_t& byte = dense_[pair / 4];
      const unsigned shift = static_cast<unsigned>(pair % 4) * 2;
      const unsigned bits = (static_cast<unsigned>(byte) >> shift) & 3u;
      if (bits != 0) return bits == 3u;
      const bool same = decide(a, b);
      byte = static_cast<std::uint8_t>(byte | ((same ? 3u : 1u) << shift));
      return same;
    }
    const std::uint64_t key = (static_cast<std::uint64_t>(static_cast<std::uint32_t>(a)) << 32) |
                              static_cast<std::uint32_t>(b);
    const auto it = sparse_.find(key);
    if (it != sparse_.end()) return it->second;
    const bool same = decide(a, b);
    sparse_.emplace(key, same);
    return same;
  }

  bool decide(std::int32_t a, std::int32_t b) const {
    const grain_record& ga = top_.grains[static_cast<std::size_t>(a - 1)];
    const grain_record& gb = bottom_.grains[static_cast<std::size_t>(b - 1)];
    return ga.phase == gb.phase && options_.disorientation(ga, gb) < options_.threshold;
  }

  std::int32_t last_a_ = 0, last_b_ = 0;
  bool last_same_ = false;
  const section& top_;
  const section& bottom_;
  const match_options& options_;
  std::size_t n_bottom_;
  std::vector<std::uint8_t> dense_;
  std::unordered_map<std::uint64_t, bool> sparse_;
};

// Columns [begin, end) of a row that hold one grain.
struct grain_run {
  std::int32_t begin = 0, end = 0;
  std::int32_t grain = 0;
};

// Sums of the overlaps of pairs of runs (top columns moved by the offset against
// bottom columns) at every offset of [lo, hi], gathered as ramps. The overlap of
// [a, e) moved by off with [B, E) is ramp(off - (B - e)) - ramp(off - (B - a))
// - ramp(off - (E - e)) + ramp(off - (E - a)), ramp(x) = max(x, 0): each ramp adds
// to the value at lo and to the slope from its start on.
class overlap_ramps {
 public:
  explicit overlap_ramps(std::int32_t offsets)
      : slope_change_(static_cast<std::size_t>(offsets), 0) {}

  void clear(std::int32_t lo, std::int32_t hi) {
    lo_ = lo;
    hi_ = hi;
    at_lo_ = 0;
    slope_ = 0;
    std::fill(slope_change_.begin(), slope_change_.end(), 0);
  }

  void add_overlap(const grain_run& top, const grain_run& bottom) {
    add_ramp(bottom.begin - top.end, 1);
    add_ramp(bottom.begin - top.begin, -1);
    add_ramp(bottom.end - top.end, -1);
    add_ramp(bottom.end - top.begin, 1);
  }

  // Adds the value at every offset lo + i to out[i].
  void sum_into(std::vector<std::int64_t>& out) const {
    std::int64_t value = at_lo_;
    std::int64_t slope = slope_;
    for (std::int32_t i = 0; i <= hi_ - lo_; ++i) {
      if (i > 0) {
        slope += slope_change_[static_cast<std::size_t>(i)];
        value += slope;
      }
      out[static_cast<std::size_t>(i)] += value;
    }
  }

 private:
  // c * ramp(off - s): from off = s on it rises by c a step.
  void add_ramp(std::int32_t s, std::int64_t c) {
    if (s <= lo_) {
      at_lo_ += c * (lo_ - s);
      slope_ += c;
    } else if (s < hi_) {
      slope_change_[static_cast<std::size_t>(s - lo_) + 1] += c;
    }
  }

  std::int32_t lo_ = 0, hi_ = 0;
  std::int64_t at_lo_ = 0;                  // the sum at lo
  std::int64_t slope_ = 0;                  // its rise from lo to lo + 1, before the changes
  std::vector<std::int64_t> slope_change_;  // [i]: the change of the rise from lo + i - 1 to lo + i
};

void check_same_grid(const section& top, const section& bottom) {
  const section_grid& a = top.grid;
  const section_grid& b = bottom.grid;
  if (a.hex != b.hex || a.n_rows != b.n_rows || a.n_cols_odd != b.n_cols_odd ||
      a.n_cols_even != b.n_cols_even) {
    throw std::invalid_argument("match_sections: the sections' grids differ");
  }
  const grid_rows rows(a);
  if (top.point_grain.size() != static_cast<std::size_t>(rows.points()) ||
      bottom.point_grain.size() != static_cast<std::size_t>(rows.points())) {
    throw std::invalid_argument("match_sections: a section's points do not fill its grid");
  }
}

std::int32_t whole_steps(double length, double step, std::int32_t most) {
  if (!(step > 0) || !(length >= 0)) return 0;
  // A length of exactly N steps given in map units is N steps, whatever the rounding.
  const double steps = std::floor(length / step + 1e-6);
  return steps < most ? static_cast<std::int32_t>(steps) : most;
}

section_shift shift_at(std::int32_t dx, std::int32_t dy, const section_grid& grid) {
  section_shift s;
  s.steps_x = dx;
  s.steps_y = dy;
  s.x = static_cast<float>(dx * static_cast<double>(grid.x_step));
  s.y = static_cast<float>(dy * static_cast<double>(grid.y_step));
  return s;
}

// Counter-clockwise angle from a to b, degrees in [0, 360).
double turn(double a, double b) {
  double t = std::fmod(b - a, 360.0);
  if (t < 0) t += 360.0;
  return t;
}

struct vec3 {
  double x = 0, y = 0, z = 0;
};

double dot(const vec3& a, const vec3& b) {
  return a.x * b.x + a.y * b.y + a.z * b.z;
}
vec3 cross(const vec3& a, const vec3& b) {
  return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
vec3 unit(const vec3& v) {
  const double n = std::sqrt(dot(v, v));
  return n > 0 ? vec3{v.x / n, v.y / n, v.z / n} : vec3{};
}

// The trace direction of a boundary (degrees in the section) turned into the
// plane across the line: the boundary holds both, so this is its direction away
// from the line.
vec3 across(double degrees, const vec3& line) {
  const double r = degrees * std::numbers::pi / 180.0;
  const vec3 a{std::cos(r), std::sin(r), 0};
  const double along = dot(a, line);
  return unit({a.x - along * line.x, a.y - along * line.y, a.z - along * line.z});
}

// The eigenvector of the smallest eigenvalue of the symmetric matrix m (Jacobi
// rotations; m is destroyed).
vec3 least_axis(std::array<std::array<double, 3>, 3> m) {
  std::array<std::array<double, 3>, 3> v{{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}};
  for (int sweep = 0; sweep < 50; ++sweep) {
    const double off = m[0][1] * m[0][1] + m[0][2] * m[0][2] + m[1][2] * m[1][2];
    if (off < 1e-30) break;
    for (std::size_t p = 0; p < 2; ++p) {
      for (std::size_t q = p + 1; q < 3; ++q) {
        if (m[p][q] == 0) continue;
        const double theta = (m[q][q] - m[p][p]) / (2 * m[p][q]);
        const double t =
            (theta >= 0 ? 1.0 : -1.0) / (std::fabs(theta) + std::sqrt(theta * theta + 1));
        const double c = 1 / std::sqrt(t * t + 1), s = t * c;
        for (std::size_t k = 0; k < 3; ++k) {
          const double a = m[k][p], b = m[k][q];
          m[k][p] = c * a - s * b;
          m[k][q] = s * a + c * b;
        }
        for (std::size_t k = 0; k < 3; ++k) {
          const double a = m[p][k], b = m[q][k];
          m[p][k] = c * a - s * b;
          m[q][k] = s * a + c * b;
        }
        for (std::size_t k = 0; k < 3; ++k) {
          const double a = v[k][p], b = v[k][q];
          v[k][p] = c * a - s * b;
          v[k][q] = s * a + c * b;
        }
      }
    }
  }
  std::size_t least = 0;
  for (std::size_t k = 1; k < 3; ++k) {
    if (m[k][k] < m[least][least]) least = k;
  }
  return unit({v[0][least], v[1][least], v[2][least]});
}

// The midpoints of the grid edges between grains a and b within `radius` of
// (cx, cy), at depth z, moved by (-sx, -sy); returns how many were added.
int boundary_points(const section& s, const grid_rows& rows, std::int32_t a, std::int32_t b,
                    double cx, double cy, double radius, double z, double sx, double sy,
                    std::vector<vec3>& out) {
  if (s.x.empty()) return 0;
  const section_grid& g = s.grid;
  const double x0 = wide(s.x[0]), y0 = wide(s.y[0]);
  const double xs = wide(g.x_step), ys = wide(g.y_step);
  const auto r0 = static_cast<std::int32_t>(std::max(0.0, std::floor((cy - radius - y0) / ys) - 1));
  const auto r1 = static_cast<std::int32_t>(
      std::min<double>(rows.rows() - 1, std::ceil((cy + radius - y0) / ys) + 1));
  const auto c0 = static_cast<std::int32_t>(std::floor((cx - radius - x0) / xs) - 1);
  const auto c1 = static_cast<std::int32_t>(std::ceil((cx + radius - x0) / xs) + 1);
  const double r2 = radius * radius;
  int added = 0;
  for (std::int32_t r = r0; r <= r1; ++r) {
    const std::int32_t n = rows.length(r);
    for (std::int32_t c = std::max(0, c0); c <= std::min(n - 1, c1); ++c) {
      const std::int64_t p = rows.index(r, c);
      const std::int32_t gp = s.point_grain[static_cast<std::size_t>(p)];
      if (gp != a && gp != b) continue;
      const std::int32_t other = gp == a ? b : a;
      // The neighbours later in grid order: right, and above (HEX: the two above).
      std::array<std::int64_t, 3> next{-1, -1, -1};
      if (c + 1 < n) next[0] = rows.index(r, c + 1);
      if (r + 1 < rows.rows()) {
        const std::int32_t m = rows.length(r + 1);
        if (!g.hex) {
          if (c < m) next[1] = rows.index(r + 1, c);
        } else {
          const std::int32_t e = r % 2 == 1 ? 1 : 0;
          if (c - 1 + e >= 0 && c - 1 + e < m) next[1] = rows.index(r + 1, c - 1 + e);
          if (c + e < m) next[2] = rows.index(r + 1, c + e);
        }
      }
      for (const std::int64_t q : next) {
        if (q < 0 || s.point_grain[static_cast<std::size_t>(q)] != other) continue;
        const double mx =
            (wide(s.x[static_cast<std::size_t>(p)]) + wide(s.x[static_cast<std::size_t>(q)])) / 2;
        const double my =
            (wide(s.y[static_cast<std::size_t>(p)]) + wide(s.y[static_cast<std::size_t>(q)])) / 2;
        if ((mx - cx) * (mx - cx) + (my - cy) * (my - cy) > r2) continue;
        out.push_back({mx - sx, my - sy, z});
        ++added;
      }
    }
  }
  return added;
}

// The junction line from the three boundaries fitted as planes through their
// traces in both sections; false when a boundary has too few points in either.
bool fitted_line(const section& top, const section& bottom, const grid_rows& rows,
                 const junction_record& t, const junction_record& b,
                 const std::array<std::int8_t, 3>& next_grain, const section_shift& shift,
                 double spacing, double radius, vec3& line) {
  std::array<std::array<double, 3>, 3> sum{};
  std::vector<vec3> points;
  for (std::size_t k = 0; k < 3; ++k) {
    points.clear();
    const std::int32_t ta = t.grains[k], tb = t.grains[(k + 1) % 3];
    const std::int32_t ba = b.grains[static_cast<unsigned char>(next_grain[k])];
    const std::int32_t bb = b.grains[static_cast<unsigned char>(next_grain[(k + 1) % 3])];
    if (boundary_points(top, rows, ta, tb, wide(t.x), wide(t.y), radius, 0, 0, 0, points) < 2) {
      return false;
    }
    if (boundary_points(bottom, rows, ba, bb, wide(b.x), wide(b.y), radius, spacing, wide(shift.x),
                        wide(shift.y), points) < 2) {
      return false;
    }
    vec3 mean{};
    for (const vec3& p : points) mean = {mean.x + p.x, mean.y + p.y, mean.z + p.z};
    const double n = static_cast<double>(points.size());
    mean = {mean.x / n, mean.y / n, mean.z / n};
    std::array<std::array<double, 3>, 3> cov{};
    for (const vec3& p : points) {
      const std::array<double, 3> d = {p.x - mean.x, p.y - mean.y, p.z - mean.z};
      for (std::size_t i = 0; i < 3; ++i) {
        for (std::size_t j = 0; j < 3; ++j) cov[i][j] += d[i] * d[j];
      }
    }
    const vec3 normal = least_axis(cov);
    const std::array<double, 3> nv = {normal.x, normal.y, normal.z};
    for (std::size_t i = 0; i < 3; ++i) {
      for (std::size_t j = 0; j < 3; ++j) sum[i][j] += nv[i] * nv[j];
    }
  }
  line = least_axis(sum);
  if (line.z < 0) line = {-line.x, -line.y, -line.z};
  return line.z > 0;
}

junction_line line_of(const junction_record& t, const junction_record& b,
                      const std::array<std::int8_t, 3>& next_arm, const vec3& line) {
  junction_line out;
  out.direction = {static_cast<float>(line.x), static_cast<float>(line.y),
                   static_cast<float>(line.z)};
  // Both traces of each boundary, brought across the line and averaged.
  std::array<double, 3> angle{};
  const vec3 u = unit(cross(line, std::fabs(line.z) < 0.9 ? vec3{0, 0, 1} : vec3{1, 0, 0}));
  const vec3 v = cross(line, u);
  for (std::size_t k = 0; k < 3; ++k) {
    const vec3 p = across(static_cast<double>(t.arms[k].direction), line);
    const vec3 q = across(
        static_cast<double>(b.arms[static_cast<unsigned char>(next_arm[k])].direction), line);
    const vec3 m{p.x + q.x, p.y + q.y, p.z + q.z};
    angle[k] = std::atan2(dot(m, v), dot(m, u)) * 180.0 / std::numbers::pi;
  }
  // The grains stand counter-clockwise around the junction (seen with the line
  // towards the viewer): grains[k] holds the turn from arm k-1 to arm k.
  for (std::size_t k = 0; k < 3; ++k) {
    out.true_dihedral[k] = static_cast<float>(turn(angle[(k + 2) % 3], angle[k]));
  }
  out.valid = true;
  return out;
}

// The six orders of three things.
constexpr std::array<std::array<std::int8_t, 3>, 6> orders = {
    {{0, 1, 2}, {0, 2, 1}, {1, 0, 2}, {1, 2, 0}, {2, 0, 1}, {2, 1, 0}}};

}  // namespace

double cubic_disorientation(const grain_record& ga, const grain_record& gb) {
  const orient::euler_triple& a = ga.mean;
  const orient::euler_triple& b = gb.mean;
  static const auto table = [] {
    std::pair<orient::symop_table, std::int32_t> t{};
    orient::get_symop(3, t.first, t.second);
    return t;
  }();
  orient::orientation_matrix dg{};
  orient::vector3 axis{};
  float angle = 0;
  orient::disg(table.first, table.second, a, b, dg, axis, angle);
  return static_cast<double>(angle) * 180.0 / std::numbers::pi;
}

section_shift estimate_shift(const section& top, const section& bottom,
                             const match_options& options) {
  check_same_grid(top, bottom);
  const section_grid& grid = top.grid;
  const grid_rows rows(grid);
  // No shift of a whole row or column or more leaves the maps overlapping.
  const std::int32_t reach_x =
      whole_steps(options.max_shift, static_cast<double>(grid.x_step), grid.n_cols_odd);
  const std::int32_t reach_y =
      whole_steps(options.max_shift, static_cast<double>(grid.y_step), grid.n_rows);

  std::vector<std::pair<std::int32_t, std::int32_t>> shifts;
  for (std::int32_t dy = -reach_y; dy <= reach_y; ++dy) {
    for (std::int32_t dx = -reach_x; dx <= reach_x; ++dx) shifts.emplace_back(dx, dy);
  }
  // Nearest to no shift first, so that among equals the smallest shift wins.
  std::stable_sort(shifts.begin(), shifts.end(), [](const auto& a, const auto& b) {
    return a.first * a.first + a.second * a.second < b.first * b.first + b.second * b.second;
  });

  const std::int64_t work = rows.points() * static_cast<std::int64_t>(shifts.size());
  std::int32_t stride = 1;
  while (work / (static_cast<std::int64_t>(stride) * stride) > shift_comparison_budget) ++stride;

  // Each row as runs of one grain: a run of the top row and the part of a run
  // of the bottom row it falls on share one pair of grains, counted at once.
  const auto runs_of = [&](const section& sec) {
    std::vector<std::vector<grain_run>> out(static_cast<std::size_t>(rows.rows()));
    for (std::int32_t r = 0; r < rows.rows(); ++r) {
      const std::int32_t n = rows.length(r);
      std::vector<grain_run>& list = out[static_cast<std::size_t>(r)];
      for (std::int32_t c = 0; c < n;) {
        const std::int32_t g = sec.point_grain[static_cast<std::size_t>(rows.index(r, c))];
        std::int32_t e = c + 1;
        while (e < n && sec.point_grain[static_cast<std::size_t>(rows.index(r, e))] == g) ++e;
        list.push_back({c, e, g});
        c = e;
      }
    }
    return out;
  };
  const std::vector<std::vector<grain_run>> top_runs = runs_of(top);
  const std::vector<std::vector<grain_run>> bottom_runs = runs_of(bottom);
  // The columns c of [from, to) that the sampling lattice takes (c % stride == 0).
  const auto sampled = [stride](std::int32_t from, std::int32_t to) -> std::int64_t {
    if (to <= from) return 0;
    if (stride == 1) return to - std::max(from, 0);  // every column, no division
    const auto up = [stride](std::int32_t v) {       // the sampled columns below v, v >= 0
      return static_cast<std::int64_t>((v + stride - 1) / stride);
    };
    return up(to) - up(std::max(from, 0));
  };

  orientation_agreement agreement(top, bottom, options);
  // The counts of every shift, gathered row pair by row pair: a pair of runs is
  // visited once for all the column offsets it overlaps at.
  const std::int32_t width = 2 * reach_x + 1;
  std::vector<section_shift> totals;
  totals.reserve(static_cast<std::size_t>(width) * static_cast<std::size_t>(2 * reach_y + 1));
  for (std::int32_t dy = -reach_y; dy <= reach_y; ++dy) {
    for (std::int32_t dx = -reach_x; dx <= reach_x; ++dx) totals.push_back(shift_at(dx, dy, grid));
  }
  std::vector<std::int64_t> compared_at(static_cast<std::size_t>(width) + 1);
  std::vector<std::int64_t> agreeing_at(static_cast<std::size_t>(width) + 1);
  overlap_ramps compared_ramps(width + 1), agreeing_ramps(width + 1);
  for (std::int32_t dy = -reach_y; dy <= reach_y; ++dy) {
    for (std::int32_t r = 0; r < rows.rows(); r += stride) {
      const std::int32_t rb = r + dy;
      if (rb < 0 || rb >= rows.rows()) continue;
      const std::vector<grain_run>& below = bottom_runs[static_cast<std::size_t>(rb)];
      // Top column c falls on bottom column c + dx (weight 2), or on HEX with an
      // odd dy on the two bottom columns half a step either side (weight 1):
      // column offsets dx + base and dx + base + 1.
      std::int32_t base = 0;
      int n_offsets = 1;
      std::int64_t weight = 2;
      if (grid.hex && dy % 2 != 0) {
        // 0-based odd rows stand half a step to the right of the even ones.
        base = r % 2 == 0 ? -1 : 0;
        n_offsets = 2;
        weight = 1;
      }
      const std::int32_t lo = -reach_x + base, hi = reach_x + base + n_offsets - 1;
      std::fill(compared_at.begin(), compared_at.end(), 0);
      std::fill(agreeing_at.begin(), agreeing_at.end(), 0);
      // Every column sampled: the overlap of two runs as a function of the offset
      // is a trapezoid, the sum of four ramps, each added in constant time.
      compared_ramps.clear(lo, hi);
      agreeing_ramps.clear(lo, hi);
      std::size_t at = 0;  // the first bottom run that may overlap
      for (const grain_run& t : top_runs[static_cast<std::size_t>(r)]) {
        if (t.grain == 0) continue;
        while (at < below.size() && below[at].end <= t.begin + lo) ++at;
        for (std::size_t k = at; k < below.size() && below[k].begin < t.end + hi; ++k) {
          const grain_run& b = below[k];
          if (b.grain == 0) continue;
          // The offsets at which the two runs overlap.
          const std::int32_t first = std::max(lo, b.begin - t.end + 1);
          const std::int32_t last = std::min(hi, b.end - t.begin - 1);
          if (first > last) continue;
          const bool same = agreement.agree(t.grain, b.grain);
          if (stride == 1) {
            compared_ramps.add_overlap(t, b);
            if (same) agreeing_ramps.add_overlap(t, b);
            continue;
          }
          for (std::int32_t off = first; off <= last; ++off) {
            const std::int32_t u = std::max(t.begin + off, b.begin);
            const std::int32_t v = std::min(t.end + off, b.end);
            const std::int64_t count = sampled(u - off, v - off);
            compared_at[static_cast<std::size_t>(off - lo)] += count;
            if (same) agreeing_at[static_cast<std::size_t>(off - lo)] += count;
          }
        }
      }
      if (stride == 1) {
        compared_ramps.sum_into(compared_at);
        agreeing_ramps.sum_into(agreeing_at);
      }
      section_shift* row_totals =
          totals.data() + static_cast<std::size_t>(dy + reach_y) * static_cast<std::size_t>(width);
      for (std::int32_t dx = -reach_x; dx <= reach_x; ++dx) {
        section_shift& total = row_totals[dx + reach_x];
        for (int o = 0; o < n_offsets; ++o) {
          const auto i = static_cast<std::size_t>(dx + base + o - lo);
          total.compared += weight * compared_at[i];
          total.agreeing += weight * agreeing_at[i];
        }
      }
    }
  }

  section_shift best = shift_at(0, 0, grid);
  bool have_best = false;
  for (const auto& [dx, dy] : shifts) {
    const section_shift& s =
        totals[static_cast<std::size_t>(dy + reach_y) * static_cast<std::size_t>(width) +
               static_cast<std::size_t>(dx + reach_x)];
    if (s.compared == 0) continue;
    // A larger share of agreeing points wins; compared as whole numbers.
    if (!have_best || s.agreeing * best.compared > best.agreeing * s.compared) {
      best = s;
      have_best = true;
    }
  }
  return best;
}

section_match match_sections(section& top, const section& bottom, const match_options& options) {
  section_match result;
  result.shift = estimate_shift(top, bottom, options);
  const section_shift& shift = result.shift;
  const section_grid& grid = top.grid;
  const grid_rows rows(grid);

  // Grains that overlap at the shift, per top grain, and which of them agree.
  std::vector<std::vector<std::int32_t>> overlapping(top.grains.size());
  for (std::int32_t r = 0; r < rows.rows(); ++r) {
    const std::int32_t n = rows.length(r);
    for (std::int32_t c = 0; c < n; ++c) {
      const std::int32_t a = top.point_grain[static_cast<std::size_t>(rows.index(r, c))];
      if (a == 0) continue;
      rows.for_moved(r, c, shift.steps_x, shift.steps_y, [&](std::int64_t q, std::int32_t) {
        const std::int32_t b = bottom.point_grain[static_cast<std::size_t>(q)];
        if (b == 0) return;
        auto& list = overlapping[static_cast<std::size_t>(a - 1)];
        if (std::find(list.begin(), list.end(), b) == list.end()) list.push_back(b);
      });
    }
  }
  orientation_agreement agreement(top, bottom, options);
  std::vector<std::vector<std::int32_t>> same(top.grains.size());
  for (std::size_t a = 0; a < overlapping.size(); ++a) {
    for (const std::int32_t b : overlapping[a]) {
      if (agreement.agree(static_cast<std::int32_t>(a + 1), b)) same[a].push_back(b);
    }
    if (!same[a].empty()) ++result.grains_matched;
  }
  const auto one_grain = [&](std::int32_t a, std::int32_t b) {
    if (a <= 0 || b <= 0 || static_cast<std::size_t>(a) > same.size()) return false;
    const auto& list = same[static_cast<std::size_t>(a - 1)];
    return std::find(list.begin(), list.end(), b) != list.end();
  };

  // The bottom junctions in square buckets of the search radius.
  // A junction's place on the grid is uncertain by about half a step in each
  // section, so a junction that moves max_shift may be measured a little
  // farther: the search reaches half a step beyond.
  const double radius = options.max_shift + 0.5 * static_cast<double>(grid.x_step);
  const double reach2 = radius * radius * (1 + 1e-9);
  const double cell = std::max({radius, static_cast<double>(grid.x_step), 1e-9});
  const auto key = [](std::int64_t i, std::int64_t j) { return (i << 32) ^ (j & 0xffffffff); };
  std::unordered_map<std::int64_t, std::vector<std::size_t>> buckets;
  for (std::size_t k = 0; k < bottom.junctions.size(); ++k) {
    const auto i = static_cast<std::int64_t>(std::floor(wide(bottom.junctions[k].x) / cell));
    const auto j = static_cast<std::int64_t>(std::floor(wide(bottom.junctions[k].y) / cell));
    buckets[key(i, j)].push_back(k);
  }

  struct choice {
    std::int64_t bottom = -1;  // index into bottom.junctions; -1 none
    double distance2 = 0;
    bool tie = false;  // another candidate as near, or one whose grains fit in several ways
    std::array<std::int8_t, 3> order{};
  };
  std::vector<choice> chosen(top.junctions.size());
  // Per bottom junction: the nearest top junction that has it as a candidate.
  std::vector<std::int64_t> nearest_top(bottom.junctions.size(), -1);
  std::vector<double> nearest_top_d2(bottom.junctions.size(), 0);
  std::vector<char> nearest_top_tie(bottom.junctions.size(), 0);

  for (std::size_t t = 0; t < top.junctions.size(); ++t) {
    const junction_record& tj = top.junctions[t];
    const double x = wide(tj.x) + wide(shift.x);
    const double y = wide(tj.y) + wide(shift.y);
    const auto i0 = static_cast<std::int64_t>(std::floor(x / cell));
    const auto j0 = static_cast<std::int64_t>(std::floor(y / cell));
    choice& best = chosen[t];
    for (std::int64_t i = i0 - 1; i <= i0 + 1; ++i) {
      for (std::int64_t j = j0 - 1; j <= j0 + 1; ++j) {
        const auto found = buckets.find(key(i, j));
        if (found == buckets.end()) continue;
        for (const std::size_t k : found->second) {
          const junction_record& bj = bottom.junctions[k];
          const double ddx = wide(bj.x) - x, ddy = wide(bj.y) - y;
          const double d2 = ddx * ddx + ddy * ddy;
          if (d2 > reach2) continue;
          int fits = 0;
          std::array<std::int8_t, 3> order{};
          for (const auto& o : orders) {
            if (one_grain(tj.grains[0], bj.grains[o[0]]) &&
                one_grain(tj.grains[1], bj.grains[o[1]]) &&
                one_grain(tj.grains[2], bj.grains[o[2]])) {
              ++fits;
              order = o;
            }
          }
          if (fits == 0) continue;
          if (best.bottom < 0 || d2 < best.distance2) {
            best = {static_cast<std::int64_t>(k), d2, fits > 1, order};
          } else if (d2 == best.distance2) {
            best.tie = true;
          }
          if (fits == 1) {
            if (nearest_top[k] < 0 || d2 < nearest_top_d2[k]) {
              nearest_top[k] = static_cast<std::int64_t>(t);
              nearest_top_d2[k] = d2;
              nearest_top_tie[k] = 0;
            } else if (d2 == nearest_top_d2[k]) {
              nearest_top_tie[k] = 1;
            }
          }
        }
      }
    }
  }

  result.next_arm.assign(top.junctions.size(), {-1, -1, -1});
  result.next_grain.assign(top.junctions.size(), {-1, -1, -1});
  if (options.spacing) result.lines.assign(top.junctions.size(), junction_line{});
  for (std::size_t t = 0; t < top.junctions.size(); ++t) {
    junction_record& tj = top.junctions[t];
    tj.next_id = 0;
    tj.shift_x = 0;
    tj.shift_y = 0;
    const choice& c = chosen[t];
    if (c.bottom < 0) continue;
    const auto k = static_cast<std::size_t>(c.bottom);
    if (c.tie || nearest_top[k] != static_cast<std::int64_t>(t) || nearest_top_tie[k]) {
      ++result.ambiguous;
      continue;
    }
    const junction_record& bj = bottom.junctions[k];
    tj.next_id = bj.id;
    tj.shift_x = bj.x - tj.x;
    tj.shift_y = bj.y - tj.y;
    // Top arm m runs between grains m and m+1, which are bottom grains order[m]
    // and order[m+1]; the bottom arm between those two is the one numbered by the
    // first of them in the bottom's own cycle.
    for (std::size_t m = 0; m < 3; ++m) {
      const std::int8_t p = c.order[m], q = c.order[(m + 1) % 3];
      result.next_arm[t][m] = static_cast<std::int8_t>((p + 1) % 3 == q ? p : q);
    }
    result.next_grain[t] = c.order;
    ++result.matched;
    if (options.spacing) {
      const double dz = *options.spacing;
      vec3 line;
      if (!fitted_line(top, bottom, rows, tj, bj, c.order, shift, dz, options.fit_radius, line)) {
        // The junctions' own places.
        line = unit(
            {wide(bj.x) - wide(tj.x) - wide(shift.x), wide(bj.y) - wide(tj.y) - wide(shift.y), dz});
      }
      result.lines[t] = line_of(tj, bj, result.next_arm[t], line);
    }
  }
  for (auto& links : same) std::sort(links.begin(), links.end());
  result.grain_links = std::move(same);
  return result;
}

}  // namespace tjmap::junctions
