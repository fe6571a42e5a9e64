#include "junctions/junction_finder.hpp"

#include <algorithm>
#include <cmath>
#include <mutex>
#include <numbers>
#include <optional>
#include <utility>
#include <vector>

#include "junctions/crystal_symmetry.hpp"
#include "junctions/grid_topology.hpp"
#include "junctions/parallel_rows.hpp"

namespace tjmap::junctions {

namespace {

// Rounds of the joint fit of a junction's place and its boundaries' lines; it settles
// within about a dozen.
constexpr int fit_rounds = 16;

enum class trace_end { length, junction, edge, not_indexed, unclear };

struct arm_trace {
  std::vector<point_xy> points;  // midpoints of the boundary's edges
  trace_end end = trace_end::length;
  double reach = 0;  // distance from the origin to where the trace stopped early
};

// One corner's verdict.
struct corner {
  int kind = 0;  // 0 none, 3 triple, 4 quadruple
  bool not_indexed = false;
  std::int32_t ring[4] = {0, 0, 0, 0};  // the distinct grains counter-clockwise
};

struct point_sums;

class finder {
 public:
  finder(const section& s, const section_points& points, double arm_length,
         const std::vector<std::int32_t>& filled)
      : s_(s),
        symmetry_(points.symmetry),
        t_(s.grid, points.x0, points.y0),
        arm_(arm_length),
        filled_(filled) {
    step_ = s.grid.step();
    // The map's extent: the outer edges of its cells.
    const point_xy first = t_.centre(1, 1);
    const double x_step = static_cast<double>(s.grid.x_step);
    const double y_step = static_cast<double>(s.grid.y_step);
    double right = first.x + (s.grid.n_cols_odd - 1) * x_step;
    if (s.grid.hex) right = std::max(right, first.x + (s.grid.n_cols_even - 0.5) * x_step);
    low_ = {first.x - 0.5 * x_step, first.y - 0.5 * y_step};
    high_ = {right + 0.5 * x_step, first.y + (s.grid.n_rows - 0.5) * y_step};
  }

  const grid_topology& topology() const { return t_; }

  std::int32_t grain_at(const cell_ref& c) const {
    const std::int64_t i = t_.index(c.j, c.k);
    return i < 0 ? -1 : filled_[static_cast<std::size_t>(i)];
  }
  bool indexed_at(const cell_ref& c) const {
    const std::int64_t i = t_.index(c.j, c.k);
    return i >= 0 && s_.point_grain[static_cast<std::size_t>(i)] != 0;
  }

  int grains_around(const vertex_ref& v, std::int32_t g[4]) const {
    std::array<cell_ref, 4> cells;
    const int n = t_.vertex_cells(v, cells);
    for (int i = 0; i < n; ++i) g[i] = grain_at(cells[static_cast<std::size_t>(i)]);
    return n;
  }

  corner classify(const vertex_ref& v) const {
    corner c;
    std::int32_t g[4];
    const int n = grains_around(v, g);
    std::array<cell_ref, 4> cells;
    t_.vertex_cells(v, cells);
    int distinct = 0;
    std::int32_t seen[4];
    bool filled_in = false;  // a point not indexed, taken for its neighbours' grain here
    for (int i = 0; i < n; ++i) {
      if (g[i] > 0 && !indexed_at(cells[static_cast<std::size_t>(i)])) filled_in = true;
    }
    for (int i = 0; i < n; ++i) {
      if (g[i] < 0) return c;
      if (g[i] == 0) {
        c.not_indexed = true;
        continue;
      }
      bool found = false;
      for (int d = 0; d < distinct; ++d) found = found || seen[d] == g[i];
      if (!found) seen[distinct++] = g[i];
    }
    if (distinct < 3) return c;
    if (n == 4 && distinct == 3 && !c.not_indexed && ((g[0] == g[2]) || (g[1] == g[3]))) {
      return c;  // a grain touching itself across the corner
    }
    // The ring: the cells in order, repeats and points not indexed dropped.
    int m = 0;
    for (int i = 0; i < n; ++i) {
      if (g[i] == 0) continue;
      if (m > 0 && c.ring[m - 1] == g[i]) continue;
      c.ring[m++] = g[i];
    }
    if (m > distinct) --m;  // the last repeats the first
    c.kind = distinct;
    c.not_indexed = c.not_indexed || filled_in;
    return c;
  }

  // The steps a trace up to `length` takes at most.
  int most_steps(double length) const { return static_cast<int>(4 * length / step_) + 16; }

  // Follows the boundary between a and b from corner v along its edge i, up to
  // `length` from origin. With `within`, also the trace up to the shorter
  // `within_length`, as a trace of that length would give it.
  arm_trace trace(vertex_ref v, int i, std::int32_t a, std::int32_t b, point_xy origin,
                  double length, arm_trace* within = nullptr, double within_length = 0) const {
    arm_trace out;
    const int steps_within = within != nullptr ? most_steps(within_length) : 0;
    bool settled = within == nullptr;
    // Ends the shorter trace: early, or as the whole one ends.
    const auto settle = [&](trace_end end, double reach) {
      if (settled) return;
      within->points = out.points;
      within->end = end;
      within->reach = reach;
      settled = true;
    };
    const auto finish = [&]() -> arm_trace {
      if (!settled) *within = out;
      return out;
    };
    const int steps_most = most_steps(length);
    for (int steps = 0; steps < steps_most; ++steps) {
      if (!settled && steps >= steps_within) {
        settle(trace_end::unclear,
               std::hypot(t_.position(v).x - origin.x, t_.position(v).y - origin.y));
      }
      const vertex_ref next = t_.across(v, i);
      const point_xy pc = t_.position(v), pn = t_.position(next);
      const point_xy mid{(pc.x + pn.x) * 0.5, (pc.y + pn.y) * 0.5};
      const double mx = mid.x - origin.x, my = mid.y - origin.y;
      if (!settled && mx * mx + my * my > within_length * within_length) {
        settle(trace_end::length, 0);
      }
      if (mx * mx + my * my > length * length) return finish();
      out.points.push_back(mid);
      std::int32_t g[4];
      const int n = grains_around(next, g);
      const auto reach = [&] { return std::hypot(pn.x - origin.x, pn.y - origin.y); };
      bool off = false, unindexed = false, other = false;
      for (int c = 0; c < n; ++c) {
        if (g[c] == a || g[c] == b) continue;
        if (g[c] < 0) {
          off = true;
        } else if (g[c] == 0) {
          unindexed = true;
        } else {
          other = true;
        }
      }
      if (off || unindexed || other) {
        out.end = off ? trace_end::edge : unindexed ? trace_end::not_indexed : trace_end::junction;
        out.reach = reach();
        // The next junction's corner lies on the boundary too, and fixes the
        // direction of a short arm best.
        if (other && !off && !unindexed) out.points.push_back(pn);
        return finish();
      }
      int found = -1, count = 0;
      for (int c = 0; c < n; ++c) {
        const std::int32_t x = g[c], y = g[(c + 1) % n];
        if (!((x == a && y == b) || (x == b && y == a))) continue;
        if (t_.across(next, c) == v) continue;
        found = c;
        ++count;
      }
      if (count != 1) {
        out.end = trace_end::unclear;
        out.reach = reach();
        return finish();
      }
      v = next;
      i = found;
    }
    out.end = trace_end::unclear;
    out.reach = std::hypot(t_.position(v).x - origin.x, t_.position(v).y - origin.y);
    return finish();
  }

  // The edge of corner v between grains a and b, or -1.
  int edge_between(const vertex_ref& v, std::int32_t a, std::int32_t b) const {
    std::int32_t g[4];
    const int n = grains_around(v, g);
    for (int c = 0; c < n; ++c) {
      const std::int32_t x = g[c], y = g[(c + 1) % n];
      if ((x == a && y == b) || (x == b && y == a)) return c;
    }
    return -1;
  }

  void add_junctions(const vertex_ref& v, std::vector<junction_record>& out,
                     std::vector<vertex_ref>& corners) const;
  // Reconsiders junctions a short boundary apart (see settle_pair); corners[i]
  // is the grid corner junctions[i] was found at.
  void settle_short_boundaries(std::vector<junction_record>& junctions,
                               const std::vector<vertex_ref>& corners) const;
  // The boundaries' lines that settle which grains touch are fitted over this
  // length, longer than the arms: their crossings then lie closer to the truth.
  double decision_length() const { return std::max(arm_, 16 * step_); }
  bool settle_pair(junction_record& first, const vertex_ref& first_at, junction_record& second,
                   const vertex_ref& second_at, double reach) const;
  // At a quadruple point with ring g: true when the lines of its four boundaries
  // say g[1] and g[3] touch, false for g[0] and g[2]; nullopt when they cannot tell.
  std::optional<bool> lines_pair(const vertex_ref& v, const std::int32_t g[4]) const;

 private:
  void fill_arms(const vertex_ref& v, junction_record& r, const point_xy& origin, bool free_place,
                 int fixed_arm, const point_xy& twin) const;
  // The place (fitted with a free place, else `origin`), the arms from it and
  // the flags of a fit that is not sound.
  void fit_arms(const arm_trace traces[3], const arm_trace place_traces[3], const point_xy& origin,
                bool free_place, int fixed_arm, const point_xy& twin, junction_record& r) const;
  // Whether the lines of the boundaries' straight points (sums[0..2], about
  // origin) cross at p (see fit_arms).
  bool lines_meet_at(const point_sums* sums, const point_xy& origin, const point_xy& p) const;

  const section& s_;
  const phase_symmetry& symmetry_;
  grid_topology t_;
  double arm_;
  double step_;
  point_xy low_, high_;  // the map's extent
  const std::vector<std::int32_t>& filled_;
};

// The grains of the points with a point not indexed taken, for finding the
// junctions only, for the grain most of its indexed neighbours hold (ties: the
// lowest number): a junction whose corner holds such a point is still found
// (and flagged), rather than lost among points not indexed.
std::vector<std::int32_t> fill_not_indexed(const section& s, const grid_topology& t, int threads) {
  std::vector<std::int32_t> filled = s.point_grain;
  const std::int32_t n_rows = s.grid.n_rows;
  for_row_blocks(threads, n_rows, [&](std::int32_t first, std::int32_t end) {
    for (std::int32_t j = first; j < end; ++j) {
      const std::int32_t len = s.grid.row_length(j);
      for (std::int32_t k = 1; k <= len; ++k) {
        const auto p = static_cast<std::size_t>(t.index(j, k));
        if (s.point_grain[p] != 0) continue;
        const grid_topology::neighbour_votes v = t.grains_around(j, k, s.point_grain);
        std::int32_t best = 0;
        int most = 0;
        for (int i = 0; i < v.kinds; ++i) {
          if (v.votes[i] > most || (v.votes[i] == most && v.grains[i] < best)) {
            most = v.votes[i];
            best = v.grains[i];
          }
        }
        filled[p] = best;
      }
    }
  });
  return filled;
}

// The direction (unit) of the line through a point nearest to points whose sums
// about it are sxx, sxy, syy (of squares and products) and mx, my (of offsets),
// on their side.
void direction_from_sums(double sxx, double sxy, double syy, double mx, double my, double& ux,
                         double& uy) {
  // The eigenvector of the larger eigenvalue of [sxx sxy; sxy syy], from the
  // better conditioned of its two forms.
  const double half = 0.5 * (sxx - syy);
  const double largest = 0.5 * (sxx + syy) + std::sqrt(half * half + sxy * sxy);
  double vx = largest - syy, vy = sxy;
  if (sxx < syy) {
    vx = sxy;
    vy = largest - sxx;
  }
  const double norm = std::sqrt(vx * vx + vy * vy);
  if (!(norm > 0)) {
    vx = mx;
    vy = my;
  }
  const double n2 = std::sqrt(vx * vx + vy * vy);
  ux = n2 > 0 ? vx / n2 : 1.0;
  uy = n2 > 0 ? vy / n2 : 0.0;
  if (ux * mx + uy * my < 0) {
    ux = -ux;
    uy = -uy;
  }
}

// The sums of a trace's points about a fixed point o, from which those about
// any other point follow at once (for the rounds of a junction's place).
struct point_sums {
  double n = 0, x = 0, y = 0, xx = 0, xy = 0, yy = 0;

  // The first `count` points (all by default).
  point_sums(const std::vector<point_xy>& points, const point_xy& o,
             std::size_t count = static_cast<std::size_t>(-1)) {
    count = std::min(count, points.size());
    for (std::size_t i = 0; i < count; ++i) {
      const point_xy& q = points[i];
      const double dx = q.x - o.x, dy = q.y - o.y;
      n += 1;
      x += dx;
      y += dy;
      xx += dx * dx;
      xy += dx * dy;
      yy += dy * dy;
    }
  }

  // The direction (unit) of the line through o + (dx, dy) nearest to the points,
  // on their side; false without points.
  bool direction_about(double dx, double dy, double& ux, double& uy) const {
    if (n == 0) return false;
    direction_from_sums(xx - 2 * dx * x + n * dx * dx, xy - dx * y - dy * x + n * dx * dy,
                        yy - 2 * dy * y + n * dy * dy, x - n * dx, y - n * dy, ux, uy);
    return true;
  }
};

// The direction (unit) of the line through `origin` nearest to the points, on
// their side; false without points.
bool principal_direction(const std::vector<point_xy>& points, const point_xy& origin, double& ux,
                         double& uy) {
  return point_sums(points, origin).direction_about(0, 0, ux, uy);
}

// How many of a trace's points, from the first, follow one straight line: the
// first point more than `off` from the line fitted to those before it (at least
// four) ends them, where the boundary turns or bends away.
std::size_t straight_prefix(const std::vector<point_xy>& points, double off) {
  if (points.empty()) return 0;
  const point_xy o = points.front();
  double n = 0, sx = 0, sy = 0, sxx = 0, sxy = 0, syy = 0;
  for (std::size_t i = 0; i < points.size(); ++i) {
    const double dx = points[i].x - o.x, dy = points[i].y - o.y;
    if (n >= 4) {
      const double cx = sx / n, cy = sy / n;
      double ux = 1, uy = 0;
      direction_from_sums(sxx - n * cx * cx, sxy - n * cx * cy, syy - n * cy * cy, dx - cx, dy - cy,
                          ux, uy);
      if (std::fabs((dx - cx) * uy - (dy - cy) * ux) > off) return i;
    }
    n += 1;
    sx += dx;
    sy += dy;
    sxx += dx * dx;
    sxy += dx * dy;
    syy += dy * dy;
  }
  return points.size();
}

// A boundary near a junction as a straight line: a point on it and its unit
// direction, pointing away from the junction.
struct boundary_line {
  point_xy p;
  double ux = 1, uy = 0;
};

// The line fitted to the points (through their centroid), pointing away from
// `from`; false with fewer than two points.
bool fit_line(const std::vector<point_xy>& points, const point_xy& from, boundary_line& out) {
  if (points.size() < 2) return false;
  point_xy c;
  for (const point_xy& q : points) {
    c.x += q.x;
    c.y += q.y;
  }
  c.x /= static_cast<double>(points.size());
  c.y /= static_cast<double>(points.size());
  if (!principal_direction(points, c, out.ux, out.uy)) return false;
  if (out.ux * (c.x - from.x) + out.uy * (c.y - from.y) < 0) {
    out.ux = -out.ux;
    out.uy = -out.uy;
  }
  out.p = c;
  return true;
}

bool intersect(const boundary_line& l, const boundary_line& m, point_xy& at) {
  const double cross = l.ux * m.uy - l.uy * m.ux;
  if (!(std::fabs(cross) > 1e-3)) return false;  // nearly parallel
  const double s = ((m.p.x - l.p.x) * m.uy - (m.p.y - l.p.y) * m.ux) / cross;
  at = {l.p.x + s * l.ux, l.p.y + s * l.uy};
  return true;
}

// Four grains A B C D in turn around a short boundary, and the lines of their
// four outer boundaries A|B, B|C, C|D, D|A. If A and C share the short boundary,
// its ends are the junctions ABC (where A|B meets B|C) and ACD (C|D meets D|A),
// and going from the first to the second leads from B's side to D's: the length
// of that step along B-to-D is returned, negative when the lines say B and D
// touch instead (the two crossings then lie the wrong way round). Calling it
// with the lines turned by one (bc, cd, da, ab) weighs B and D touching.
std::optional<double> short_boundary_length(const boundary_line& ab, const boundary_line& bc,
                                            const boundary_line& cd, const boundary_line& da,
                                            point_xy& abc, point_xy& acd) {
  if (!intersect(ab, bc, abc) || !intersect(cd, da, acd)) return std::nullopt;
  const double bx = ab.ux + bc.ux, by = ab.uy + bc.uy;  // into B
  const double dx = cd.ux + da.ux, dy = cd.uy + da.uy;  // into D
  const double ex = dx - bx, ey = dy - by;
  const double norm = std::hypot(ex, ey);
  if (!(norm > 1e-6)) return std::nullopt;
  return ((acd.x - abc.x) * ex + (acd.y - abc.y) * ey) / norm;
}

double direction_degrees(double ux, double uy) {
  double d = std::atan2(uy, ux) * 180.0 / std::numbers::pi;
  if (d < 0) d += 360.0;
  if (d >= 360.0) d -= 360.0;
  return d;
}

// An arm of a junction being made: its two grains, direction and length.
struct new_arm {
  std::int32_t a = 0, b = 0;  // the grains either side
  double ux = 1, uy = 0;
  double length = 0;
};

// Junction r's place and arms: arm k from `at` along (ux, uy) for its length,
// between grains a and b of arms[k]; and the dihedral angles between them. The
// arms stand counter-clockwise by construction: where the fitted directions come
// the other way round (arm k - 1 is met after arm k), the two arms of the
// smallest gap between them are joined at its middle, the least change that
// orders them. The dihedral angles are kept in hundredths of a degree that sum
// to 360 exactly; two arms within 5 degrees or an angle above 180 are flagged.
void place_arms(const section& s, const phase_symmetry& symmetry, const point_xy& at,
                const new_arm arms[3], junction_record& r) {
  r.x = static_cast<float>(at.x);
  r.y = static_cast<float>(at.y);
  double dir[3], ux[3], uy[3];
  for (int k = 0; k < 3; ++k) {
    dir[k] = direction_degrees(arms[k].ux, arms[k].uy);
    ux[k] = arms[k].ux;
    uy[k] = arms[k].uy;
  }
  const auto gap = [&](int k) {  // counter-clockwise from arm k - 1 to arm k
    double d = dir[k] - dir[(k + 2) % 3];
    if (d < 0) d += 360.0;
    return d;
  };
  if (gap(0) + gap(1) + gap(2) > 540.0) {
    // Going round the other way; the widest gap k is the narrowest backwards.
    int widest = 0;
    for (int k = 1; k < 3; ++k) {
      if (gap(k) > gap(widest)) widest = k;
    }
    const int before = (widest + 2) % 3;
    double middle = dir[widest] + 0.5 * (360.0 - gap(widest));
    if (middle >= 360.0) middle -= 360.0;
    for (const int k : {widest, before}) {
      dir[k] = middle;
      ux[k] = std::cos(middle * std::numbers::pi / 180.0);
      uy[k] = std::sin(middle * std::numbers::pi / 180.0);
    }
  }
  double close = 360.0;
  for (int k = 0; k < 3; ++k) {
    double d = std::fabs(dir[k] - dir[(k + 1) % 3]);
    if (d > 180.0) d = 360.0 - d;
    close = std::min(close, d);
  }
  if (close < 5.0) r.flags |= flag_close_arms;
  for (int k = 0; k < 3; ++k) {
    const new_arm& given = arms[k];
    arm_record& arm = r.arms[k];
    const grain_record& ga = s.grains[static_cast<std::size_t>(given.a - 1)];
    const grain_record& gb = s.grains[static_cast<std::size_t>(given.b - 1)];
    arm.disorientation = static_cast<float>(grain_disorientation(symmetry, ga, gb));
    arm.direction = static_cast<float>(dir[k]);
    arm.length = static_cast<float>(given.length);
    arm.end_x = static_cast<float>(at.x + ux[k] * given.length);
    arm.end_y = static_cast<float>(at.y + uy[k] * given.length);
  }
  long hundredths[3];
  hundredths[0] = std::lround(gap(0) * 100.0);
  hundredths[1] = std::lround(gap(1) * 100.0);
  hundredths[2] = 36000 - hundredths[0] - hundredths[1];
  if (hundredths[2] < 0) {  // the third gap rounds below nothing
    hundredths[hundredths[0] > hundredths[1] ? 0 : 1] += hundredths[2];
    hundredths[2] = 0;
  }
  for (int k = 0; k < 3; ++k) {
    r.dihedral[k] = static_cast<float>(static_cast<double>(hundredths[k]) / 100.0);
    if (hundredths[k] > 18000) r.flags |= flag_wide_angle;
  }
}

bool finder::lines_meet_at(const point_sums* sums, const point_xy& origin,
                           const point_xy& p) const {
  // Each boundary's own line: through its points' centroid.
  boundary_line lines[3];
  bool has[3];
  for (int k = 0; k < 3; ++k) {
    const point_sums& q = sums[k];
    has[k] = q.n >= 2;
    if (!has[k]) continue;
    const double cx = q.x / q.n, cy = q.y / q.n;
    q.direction_about(cx, cy, lines[k].ux, lines[k].uy);
    lines[k].p = {origin.x + cx, origin.y + cy};
  }
  const double not_parallel = std::sin(10.0 * std::numbers::pi / 180.0);
  int crossings = 0;
  for (int i = 0; i < 3; ++i) {
    const int j = (i + 1) % 3;
    if (!has[i] || !has[j]) continue;
    if (std::fabs(lines[i].ux * lines[j].uy - lines[i].uy * lines[j].ux) < not_parallel) continue;
    point_xy at;
    if (!intersect(lines[i], lines[j], at)) continue;
    if (std::hypot(at.x - p.x, at.y - p.y) > 2.0 * step_) return false;
    ++crossings;
  }
  return crossings >= 2;
}

void finder::fill_arms(const vertex_ref& v, junction_record& r, const point_xy& origin,
                       bool free_place, int fixed_arm, const point_xy& twin) const {
  // The arms' traces, and those the place is fitted to: with a free place, the
  // boundaries over the longer length of the lines that settle short boundaries,
  // whose straight course from further away fixes the place better than the
  // arms' few steps. The arms' directions are fitted over their own length.
  arm_trace traces[3], place_traces[3];
  for (int k = 0; k < 3; ++k) {
    if (k == fixed_arm) continue;
    const std::int32_t a = r.grains[k], b = r.grains[(k + 1) % 3];
    const int e = edge_between(v, a, b);
    if (e < 0) {
      traces[k].end = trace_end::unclear;
      continue;
    }
    if (free_place && decision_length() > arm_) {
      place_traces[k] = trace(v, e, a, b, origin, decision_length(), &traces[k], arm_);
    } else {
      traces[k] = trace(v, e, a, b, origin, arm_);
      place_traces[k] = traces[k];
    }
    if (traces[k].end == trace_end::edge) r.flags |= flag_edge;
    if (traces[k].end == trace_end::not_indexed) r.flags |= flag_not_indexed;
  }
  fit_arms(traces, place_traces, origin, free_place, fixed_arm, twin, r);
}

void finder::fit_arms(const arm_trace traces[3], const arm_trace place_traces[3],
                      const point_xy& origin, bool free_place, int fixed_arm, const point_xy& twin,
                      junction_record& r) const {
  // The common point and the three directions, fitted in turn.
  point_xy p = origin;
  double ux[3] = {1, 1, 1}, uy[3] = {0, 0, 0};
  bool has[3] = {false, false, false};
  const double most_move = 2.0 * step_;
  bool limited = false;
  // In turn: each boundary's line through the place, then the place nearest to
  // the three lines' points, each line weighted by its points. Sums about the
  // corner make each round's cost independent of the traces' lengths. A place
  // that ends at the limit of its move is flagged; it never leaves the map.
  if (free_place) {
    // Each boundary as far as it runs straight: beyond a bend its line says
    // nothing of where it meets the others.
    const auto straight = [&](int k) {
      const std::vector<point_xy>& all = place_traces[k].points;
      return point_sums(all, origin, straight_prefix(all, step_));
    };
    const point_sums sums[3] = {straight(0), straight(1), straight(2)};
    for (int round = 0; round < fit_rounds; ++round) {
      const double dx = p.x - origin.x, dy = p.y - origin.y;
      bool all = true;
      for (int k = 0; k < 3; ++k) all = sums[k].direction_about(dx, dy, ux[k], uy[k]) && all;
      if (!all) break;
      // The normal equations of the distances to the lines, about the corner.
      double a11 = 0, a12 = 0, a22 = 0, b1 = 0, b2 = 0;
      for (int k = 0; k < 3; ++k) {
        const double nx = -uy[k], ny = ux[k];
        const double d = nx * sums[k].x + ny * sums[k].y;
        a11 += sums[k].n * nx * nx;
        a12 += sums[k].n * nx * ny;
        a22 += sums[k].n * ny * ny;
        b1 += nx * d;
        b2 += ny * d;
      }
      const double det = a11 * a22 - a12 * a12;
      if (!(std::fabs(det) > 1e-12 * (a11 + a22) * (a11 + a22))) break;
      const double mx = (a22 * b1 - a12 * b2) / det, my = (a11 * b2 - a12 * b1) / det;
      point_xy next{origin.x + mx, origin.y + my};
      const double moved = std::hypot(mx, my);
      limited = moved > most_move;
      if (limited) {
        next = {origin.x + mx * most_move / moved, origin.y + my * most_move / moved};
      }
      // Never off the map: within the cells' outer edges.
      next.x = std::clamp(next.x, low_.x, high_.x);
      next.y = std::clamp(next.y, low_.y, high_.y);
      const double change = std::hypot(next.x - p.x, next.y - p.y);
      p = next;
      if (change < 1e-6 * step_) break;
    }
    // Beyond a step from the corner only where the lines say so: each pair of
    // the boundaries' own lines more than 10 degrees apart crosses within two
    // steps of the place, and two pairs at least do. A place the lines leave
    // free along them (two in one line, a T on the grid) or that curved
    // boundaries pull astray is taken back to a step from the corner.
    const double dx = p.x - origin.x, dy = p.y - origin.y, moved = std::hypot(dx, dy);
    if (moved > step_ && !lines_meet_at(sums, origin, p)) {
      p = {origin.x + dx * step_ / moved, origin.y + dy * step_ / moved};
      limited = false;
    }
  }
  if (limited) r.flags |= flag_at_limit;
  new_arm arms[3];
  for (int k = 0; k < 3; ++k) {
    new_arm& arm = arms[k];
    arm.a = r.grains[k];
    arm.b = r.grains[(k + 1) % 3];
    if (k == fixed_arm) {
      const double tx = twin.x - p.x, ty = twin.y - p.y;
      arm.length = std::hypot(tx, ty);
      if (arm.length > 0) {
        arm.ux = tx / arm.length;
        arm.uy = ty / arm.length;
      }
      continue;
    }
    // The arm stops where its boundary turns away from its line: the first
    // point more than a step off it ends the points it is fitted to, and the
    // line is fitted again to those before it.
    const std::vector<point_xy>& along = traces[k].points;
    has[k] = principal_direction(along, p, ux[k], uy[k]);
    if (!has[k]) continue;
    arm.length = traces[k].end == trace_end::length ? arm_ : std::min(arm_, traces[k].reach);
    std::size_t used = along.size();
    for (int pass = 0; pass < 3; ++pass) {
      std::size_t keep = used;
      for (std::size_t i = 0; i < used; ++i) {
        const double dx = along[i].x - p.x, dy = along[i].y - p.y;
        if (std::fabs(dx * uy[k] - dy * ux[k]) > step_) {
          keep = i;
          break;
        }
      }
      if (keep == used || keep == 0) break;
      used = keep;
      point_sums(along, p, used).direction_about(0, 0, ux[k], uy[k]);
      double reach = 0;
      for (std::size_t i = 0; i < used; ++i) {
        reach = std::max(reach, (along[i].x - p.x) * ux[k] + (along[i].y - p.y) * uy[k]);
      }
      arm.length = std::min(arm.length, reach);
    }
    arm.ux = ux[k];
    arm.uy = uy[k];
  }
  place_arms(s_, symmetry_, p, arms, r);
  // An arm that leaves its boundary: a point of it more than a step and a
  // quarter from the corner and from every midpoint of the boundary's edges
  // (about a step from the edges themselves).
  const point_xy corner_at = origin;
  for (int k = 0; k < 3 && (r.flags & flag_off_boundary) == 0; ++k) {
    if (k == fixed_arm || !has[k]) continue;
    const arm_record& arm = r.arms[k];
    const double length = static_cast<double>(arm.length);
    const double d = static_cast<double>(arm.direction) * std::numbers::pi / 180.0;
    const double cx = std::cos(d), cy = std::sin(d);
    const int samples = static_cast<int>(std::ceil(4.0 * length / step_));
    const double far2 = 1.5625 * step_ * step_;  // (1.25 steps) squared
    const auto within = [&](double x, double y, const point_xy& q) {
      return (x - q.x) * (x - q.x) + (y - q.y) * (y - q.y) <= far2;
    };
    for (int i = 0; i <= samples; ++i) {
      const double t = samples > 0 ? length * i / samples : 0.0;
      const double x = p.x + cx * t, y = p.y + cy * t;
      bool near = within(x, y, corner_at);
      // The longer trace the place was fitted to holds the arm's, and reaches
      // as far as an arm from a place that moved.
      for (const point_xy& q : place_traces[k].points) {
        if (near) break;
        near = within(x, y, q);
      }
      if (!near) {
        r.flags |= flag_off_boundary;
        break;
      }
    }
  }
}

// Rotates a ring of three so that the lowest number comes first.
void lowest_first(std::int32_t g[3]) {
  while (g[0] > g[1] || g[0] > g[2]) {
    const std::int32_t first = g[0];
    g[0] = g[1];
    g[1] = g[2];
    g[2] = first;
  }
}

std::optional<bool> finder::lines_pair(const vertex_ref& v, const std::int32_t g[4]) const {
  const point_xy at = t_.position(v);
  boundary_line lines[4];
  for (int i = 0; i < 4; ++i) {
    const arm_trace path = trace(v, i, g[i], g[(i + 1) % 4], at, decision_length());
    if (!fit_line(path.points, at, lines[i])) return std::nullopt;
  }
  point_xy first, second;
  const std::optional<double> ac =
      short_boundary_length(lines[0], lines[1], lines[2], lines[3], first, second);
  const std::optional<double> bd =
      short_boundary_length(lines[1], lines[2], lines[3], lines[0], first, second);
  if (!ac || !bd || !(std::fabs(*ac - *bd) > 0.01 * step_)) return std::nullopt;
  return *bd > *ac;
}

void finder::add_junctions(const vertex_ref& v, std::vector<junction_record>& out,
                           std::vector<vertex_ref>& corners) const {
  const corner c = classify(v);
  if (c.kind == 0) return;
  const point_xy at = t_.position(v);
  if (c.kind == 3) {
    junction_record r;
    for (int k = 0; k < 3; ++k) r.grains[k] = c.ring[k];
    lowest_first(r.grains);
    if (c.not_indexed) r.flags |= flag_not_indexed;
    fill_arms(v, r, at, true, -1, at);
    out.push_back(r);
    corners.push_back(v);
    return;
  }
  // A quadruple point: ring A B C D, one grain a cell. Which diagonal pair
  // touches is read from the four boundaries' lines (see short_boundary_length);
  // where they cross too near one point to tell, the pair of lesser
  // disorientation touches. The other two grains each get a junction on their side.
  const std::int32_t* g = c.ring;
  bool bd_touch = false;
  if (const std::optional<bool> lines = lines_pair(v, g)) {
    bd_touch = *lines;
  } else {
    const auto grain = [&](std::int32_t id) -> const grain_record& {
      return s_.grains[static_cast<std::size_t>(id - 1)];
    };
    const double ac = grain_disorientation(symmetry_, grain(g[0]), grain(g[2]));
    const double bd = grain_disorientation(symmetry_, grain(g[1]), grain(g[3]));
    bd_touch = bd < ac;
    if (bd == ac) bd_touch = std::min(g[1], g[3]) < std::min(g[0], g[2]);
  }
  // Separated pair s0, s2 (ring positions), touching pair t1, t3.
  const int s0 = bd_touch ? 0 : 1;
  std::array<cell_ref, 4> cells;
  t_.vertex_cells(v, cells);
  // The ring follows the cells here: four distinct grains, one per cell.
  const auto toward = [&](int i) {
    const point_xy centre =
        t_.centre(cells[static_cast<std::size_t>(i)].j, cells[static_cast<std::size_t>(i)].k);
    return point_xy{at.x + (centre.x - at.x) * 0.5, at.y + (centre.y - at.y) * 0.5};
  };
  const point_xy place[2] = {toward(s0), toward(s0 + 2)};
  for (int side = 0; side < 2; ++side) {
    const int s = s0 + 2 * side;  // the separated grain of this junction
    junction_record r;
    r.grains[0] = g[s];
    r.grains[1] = g[(s + 1) % 4];
    r.grains[2] = g[(s + 3) % 4];
    lowest_first(r.grains);
    r.flags |= flag_quadruple;
    // The arm between the two touching grains runs to the other junction.
    int fixed = 0;
    for (int k = 0; k < 3; ++k) {
      if (r.grains[k] != g[s] && r.grains[(k + 1) % 3] != g[s]) fixed = k;
    }
    fill_arms(v, r, place[side], false, fixed, place[1 - side]);
    out.push_back(r);
    corners.push_back(v);
  }
}

// A junction at `at` from its three arms, its grains counter-clockwise from the
// lowest number; false if the arms' order around it puts no grain between two
// neighbouring arms.
bool junction_from_arms(const section& s, const phase_symmetry& symmetry, const point_xy& at,
                        const new_arm arms[3], std::uint32_t flags, junction_record& r) {
  const double angle[3] = {direction_degrees(arms[0].ux, arms[0].uy),
                           direction_degrees(arms[1].ux, arms[1].uy),
                           direction_degrees(arms[2].ux, arms[2].uy)};
  // The arms by angle, counter-clockwise from +x.
  int order[3] = {0, 1, 2};
  if (angle[order[1]] < angle[order[0]]) std::swap(order[0], order[1]);
  if (angle[order[2]] < angle[order[1]]) std::swap(order[1], order[2]);
  if (angle[order[1]] < angle[order[0]]) std::swap(order[0], order[1]);
  // Grain k + 1 lies between arms order[k] and order[k + 1], counter-clockwise.
  const auto shared = [&](const new_arm& x, const new_arm& y) -> std::int32_t {
    if (x.a == y.a || x.a == y.b) return x.a;
    if (x.b == y.a || x.b == y.b) return x.b;
    return 0;
  };
  std::int32_t ring[3];
  for (int k = 0; k < 3; ++k) {
    ring[(k + 1) % 3] = shared(arms[order[k]], arms[order[(k + 1) % 3]]);
    if (ring[(k + 1) % 3] == 0) return false;
  }
  if (ring[0] == ring[1] || ring[1] == ring[2] || ring[0] == ring[2]) return false;
  // Arm order[k] runs between ring[k] and ring[k + 1].
  int first = 0;
  for (int k = 1; k < 3; ++k) {
    if (ring[k] < ring[first]) first = k;
  }
  r.flags = flags;
  new_arm ordered[3];
  for (int k = 0; k < 3; ++k) {
    const int from = (first + k) % 3;
    r.grains[k] = ring[from];
    ordered[k] = arms[order[from]];
  }
  place_arms(s, symmetry, at, ordered, r);
  return true;
}

// The direction of junction r's arm between grains a and b, and its length;
// false if it has none.
bool arm_of(const junction_record& r, std::int32_t a, std::int32_t b, double& ux, double& uy,
            double& length) {
  for (int k = 0; k < 3; ++k) {
    const std::int32_t x = r.grains[k], y = r.grains[(k + 1) % 3];
    if (!((x == a && y == b) || (x == b && y == a))) continue;
    const double d = static_cast<double>(r.arms[k].direction) * std::numbers::pi / 180.0;
    ux = std::cos(d);
    uy = std::sin(d);
    length = static_cast<double>(r.arms[k].length);
    return true;
  }
  return false;
}

// Two junctions a short boundary apart, ABD and BCD with B and D touching
// between them: on a grid the boundary may as well be the other one, A and C
// touching between junctions ABC and ACD. The lines of the four outer
// boundaries decide (see short_boundary_length); when they say A and C, the
// pair is replaced, at the crossings of those lines, keeping the outer arms.
// Returns whether it was.
bool finder::settle_pair(junction_record& first, const vertex_ref& first_at,
                         junction_record& second, const vertex_ref& second_at, double reach) const {
  std::int32_t a = 0, c = 0, b = 0, d = 0;
  for (const std::int32_t g : first.grains) {
    const bool in_second = g == second.grains[0] || g == second.grains[1] || g == second.grains[2];
    if (!in_second) {
      a = g;
    } else if (b == 0) {
      b = g;
    } else {
      d = g;
    }
  }
  for (const std::int32_t g : second.grains) {
    if (g != b && g != d) c = g;
  }
  if (a == 0 || b == 0 || d == 0 || c == 0 || a == c) return false;
  const auto line = [&](const vertex_ref& v, std::int32_t x, std::int32_t y, boundary_line& out) {
    const int e = edge_between(v, x, y);
    if (e < 0) return false;
    const point_xy at = t_.position(v);
    return fit_line(trace(v, e, x, y, at, decision_length()).points, at, out);
  };
  boundary_line ab, da, bc, cd;
  if (!line(first_at, a, b, ab) || !line(first_at, d, a, da) || !line(second_at, b, c, bc) ||
      !line(second_at, c, d, cd)) {
    return false;
  }
  point_xy abd, bcd, abc, acd;
  const std::optional<double> bd_length = short_boundary_length(bc, cd, da, ab, bcd, abd);
  const std::optional<double> ac_length = short_boundary_length(ab, bc, cd, da, abc, acd);
  if (!bd_length || !ac_length || !(*ac_length > *bd_length) || !(*ac_length > 0)) return false;
  const point_xy mid{0.5 * (static_cast<double>(first.x) + static_cast<double>(second.x)),
                     0.5 * (static_cast<double>(first.y) + static_cast<double>(second.y))};
  for (const point_xy& q : {abc, acd}) {
    if (!(std::hypot(q.x - mid.x, q.y - mid.y) <= reach)) return false;
  }
  const double tx = acd.x - abc.x, ty = acd.y - abc.y;
  const double between = std::hypot(tx, ty);
  if (!(between > 0)) return false;
  new_arm one[3], two[3];
  one[0] = {a, b, 0, 0, 0};
  one[1] = {b, c, 0, 0, 0};
  one[2] = {c, a, tx / between, ty / between, between};
  two[0] = {c, d, 0, 0, 0};
  two[1] = {d, a, 0, 0, 0};
  two[2] = {a, c, -tx / between, -ty / between, between};
  if (!arm_of(first, a, b, one[0].ux, one[0].uy, one[0].length) ||
      !arm_of(second, b, c, one[1].ux, one[1].uy, one[1].length) ||
      !arm_of(second, c, d, two[0].ux, two[0].uy, two[0].length) ||
      !arm_of(first, d, a, two[1].ux, two[1].uy, two[1].length)) {
    return false;
  }
  // The new pair is judged afresh.
  const std::uint32_t flags = (first.flags | second.flags) & ~unsound_fit;
  junction_record r1 = first, r2 = second;
  if (!junction_from_arms(s_, symmetry_, abc, one, flags, r1) ||
      !junction_from_arms(s_, symmetry_, acd, two, flags, r2)) {
    return false;
  }
  first = r1;
  second = r2;
  return true;
}

// Looks at every pair of junctions within 1.5 steps of each other that share
// two grains (neither from a quadruple point, settled where it is split), in
// order of the first's number, the nearest partner first, each junction
// replaced at most once.
void finder::settle_short_boundaries(std::vector<junction_record>& junctions,
                                     const std::vector<vertex_ref>& corners) const {
  const double reach = 1.5 * step_;
  if (junctions.size() < 2 || !(reach > 0)) return;
  // Junctions by square buckets of side `reach`.
  const auto bucket = [&](float v) {
    return static_cast<std::int64_t>(std::floor(static_cast<double>(v) / reach));
  };
  struct entry {
    std::int64_t bx, by;
    std::size_t at;
  };
  std::vector<entry> entries;
  entries.reserve(junctions.size());
  for (std::size_t i = 0; i < junctions.size(); ++i) {
    entries.push_back({bucket(junctions[i].x), bucket(junctions[i].y), i});
  }
  const auto before = [](const entry& l, const entry& r) {
    return l.bx != r.bx ? l.bx < r.bx : l.by != r.by ? l.by < r.by : l.at < r.at;
  };
  std::sort(entries.begin(), entries.end(), before);
  std::vector<char> settled(junctions.size(), 0);
  const auto shared_two = [](const junction_record& p, const junction_record& q) {
    int n = 0;
    for (const std::int32_t g : p.grains) {
      n += (g == q.grains[0] || g == q.grains[1] || g == q.grains[2]) ? 1 : 0;
    }
    return n == 2;
  };
  for (std::size_t i = 0; i < junctions.size(); ++i) {
    if (settled[i] || (junctions[i].flags & flag_quadruple) != 0) continue;
    const std::int64_t bx = bucket(junctions[i].x), by = bucket(junctions[i].y);
    std::size_t best = junctions.size();
    double nearest = reach;
    for (std::int64_t x = bx - 1; x <= bx + 1; ++x) {
      const entry lo{x, by - 1, 0};
      auto it = std::lower_bound(entries.begin(), entries.end(), lo, before);
      for (; it != entries.end() && it->bx == x && it->by <= by + 1; ++it) {
        const std::size_t o = it->at;
        if (o <= i || settled[o] || (junctions[o].flags & flag_quadruple) != 0) continue;
        const double dist = std::hypot(static_cast<double>(junctions[o].x - junctions[i].x),
                                       static_cast<double>(junctions[o].y - junctions[i].y));
        if (dist <= nearest && shared_two(junctions[i], junctions[o])) {
          if (dist < nearest || o < best) best = o;
          nearest = dist;
        }
      }
    }
    if (best == junctions.size()) continue;
    if (settle_pair(junctions[i], corners[i], junctions[best], corners[best], reach)) {
      settled[i] = 1;
      settled[best] = 1;
    }
  }
}

}  // namespace

double grain_disorientation(const phase_symmetry& symmetry, const grain_record& a,
                            const grain_record& b) {
  return disorientation_degrees(symmetry, a.phase, a.orientation, a.mean, b.phase, b.orientation,
                                b.mean);
}

void find_junctions(const section_points& points, const junction_settings& settings, section& out) {
  const std::vector<std::int32_t> filled =
      fill_not_indexed(out, grid_topology(out.grid, points.x0, points.y0), settings.threads);
  const finder f(out, points, settings.arm_length, filled);
  const grid_topology t(out.grid, points.x0, points.y0);
  const section_grid& grid = out.grid;
  struct block {
    std::int32_t first = 0;
    std::vector<junction_record> found;
    std::vector<vertex_ref> corners;
  };
  std::vector<block> blocks;
  std::mutex lock;
  // Corners by rows of cells: corner row j lies above cell row j.
  for_row_blocks(settings.threads, grid.n_rows, [&](std::int32_t first, std::int32_t end) {
    std::vector<junction_record> found;
    std::vector<vertex_ref> corners;
    for (std::int32_t j = first; j < end; ++j) {
      if (j >= grid.n_rows) continue;
      const std::int32_t len = grid.row_length(j);
      // Most corners lie inside one grain: passed over at a glance.
      const std::int32_t* row = filled.data() + t.row_start(j);
      const std::int32_t* up = filled.data() + t.row_start(j + 1);
      if (!grid.hex) {
        for (std::int32_t k = 1; k < len; ++k) {
          // A junction needs three grains: two of the four cells (a point not
          // indexed counts for none) hold the grain of one of the others.
          const std::int32_t a = row[k - 1], b = row[k], c = up[k], d = up[k - 1];
          const int repeats = (b == a || b <= 0) + (c == a || c == b || c <= 0) +
                              (d == a || d == b || d == c || d <= 0) + (a <= 0);
          if (repeats >= 2) continue;
          f.add_junctions({j, k, 0}, found, corners);
        }
      } else {
        const std::int32_t e = grid_topology::hex_shift(j);
        const std::int32_t up_len = grid.row_length(j + 1);
        // Three grains, one in each cell (on the map, indexed or filled in).
        const auto three = [](std::int32_t a, std::int32_t b, std::int32_t c) {
          return a > 0 && b > 0 && c > 0 && a != b && b != c && a != c;
        };
        for (std::int32_t k = 1; k <= len; ++k) {
          const std::int32_t g = row[k - 1];
          const std::int32_t ur = k + e, ul = k - 1 + e;  // columns of row j + 1
          const std::int32_t upper_right = ur <= up_len ? up[ur - 1] : -1;
          const std::int32_t upper_left = ul >= 1 ? up[ul - 1] : -1;
          if (three(g, upper_left, upper_right)) f.add_junctions({j, k, 0}, found, corners);
          if (k < len && three(g, upper_right, row[k])) f.add_junctions({j, k, 1}, found, corners);
        }
      }
    }
    const std::lock_guard hold(lock);
    blocks.push_back({first, std::move(found), std::move(corners)});
  });
  std::sort(blocks.begin(), blocks.end(),
            [](const block& a, const block& b) { return a.first < b.first; });
  out.junctions.clear();
  std::vector<vertex_ref> corners;
  for (block& b : blocks) {
    for (junction_record& r : b.found) {
      r.id = static_cast<std::int32_t>(out.junctions.size() + 1);
      out.junctions.push_back(r);
    }
    corners.insert(corners.end(), b.corners.begin(), b.corners.end());
  }
  f.settle_short_boundaries(out.junctions, corners);
}

}  // namespace tjmap::junctions
