#include "junctions/junction_finder.hpp"

#include <algorithm>
#include <cmath>
#include <mutex>
#include <vector>

#include "junctions/crystal_symmetry.hpp"
#include "junctions/grid_topology.hpp"
#include "junctions/parallel_rows.hpp"

namespace tjmap::junctions {

namespace {

constexpr double pi = 3.14159265358979323846;
// Rounds of the joint fit of a junction's place and arms; it settles in a few.
constexpr int fit_rounds = 8;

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

class finder {
 public:
  finder(const section& s, const section_points& points, double arm_length,
         const std::vector<std::int32_t>& filled)
      : s_(s),
        symmetry_(points.symmetry),
        t_(s.grid, points.x0, points.y0),
        arm_(arm_length),
        filled_(filled) {
    step_ = static_cast<double>(std::min(s.grid.x_step, s.grid.y_step));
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

  // Follows the boundary between a and b from corner v along its edge i.
  arm_trace trace(vertex_ref v, int i, std::int32_t a, std::int32_t b, point_xy origin) const {
    arm_trace out;
    const int most_steps = static_cast<int>(4 * arm_ / step_) + 16;
    for (int steps = 0; steps < most_steps; ++steps) {
      const vertex_ref next = t_.across(v, i);
      const point_xy pc = t_.position(v), pn = t_.position(next);
      const point_xy mid{(pc.x + pn.x) * 0.5, (pc.y + pn.y) * 0.5};
      if (std::hypot(mid.x - origin.x, mid.y - origin.y) > arm_) return out;
      out.points.push_back(mid);
      std::int32_t g[4];
      const int n = grains_around(next, g);
      const double reach = std::hypot(pn.x - origin.x, pn.y - origin.y);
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
        out.reach = reach;
        // The next junction's corner lies on the boundary too, and fixes the
        // direction of a short arm best.
        if (other && !off && !unindexed) out.points.push_back(pn);
        return out;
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
        out.reach = reach;
        return out;
      }
      v = next;
      i = found;
    }
    out.end = trace_end::unclear;
    out.reach = std::hypot(t_.position(v).x - origin.x, t_.position(v).y - origin.y);
    return out;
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

  void add_junctions(const vertex_ref& v, std::vector<junction_record>& out) const;

 private:
  void fill_arms(const vertex_ref& v, junction_record& r, const point_xy& origin, bool free_place,
                 int fixed_arm, const point_xy& twin) const;

  const section& s_;
  const phase_symmetry& symmetry_;
  grid_topology t_;
  double arm_;
  double step_;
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
        cell_ref around[6];
        int m = 0;
        around[m++] = {j, k - 1};
        around[m++] = {j, k + 1};
        if (!s.grid.hex) {
          around[m++] = {j - 1, k};
          around[m++] = {j + 1, k};
        } else {
          const std::int32_t e = grid_topology::hex_shift(j);
          around[m++] = {j + 1, k - 1 + e};
          around[m++] = {j + 1, k + e};
          around[m++] = {j - 1, k - 1 + e};
          around[m++] = {j - 1, k + e};
        }
        std::int32_t grains[6];
        int votes[6];
        int kinds = 0;
        for (int i = 0; i < m; ++i) {
          const std::int64_t q = t.index(around[i].j, around[i].k);
          if (q < 0) continue;
          const std::int32_t g = s.point_grain[static_cast<std::size_t>(q)];
          if (g == 0) continue;
          int at = 0;
          while (at < kinds && grains[at] != g) ++at;
          if (at == kinds) {
            grains[kinds] = g;
            votes[kinds++] = 0;
          }
          ++votes[at];
        }
        std::int32_t best = 0;
        int most = 0;
        for (int i = 0; i < kinds; ++i) {
          if (votes[i] > most || (votes[i] == most && grains[i] < best)) {
            most = votes[i];
            best = grains[i];
          }
        }
        filled[p] = best;
      }
    }
  });
  return filled;
}

// The direction (unit) of the line through `origin` nearest to the points, on
// their side; false without points.
bool principal_direction(const std::vector<point_xy>& points, const point_xy& origin, double& ux,
                         double& uy) {
  if (points.empty()) return false;
  double sxx = 0, sxy = 0, syy = 0, mx = 0, my = 0;
  for (const point_xy& q : points) {
    const double dx = q.x - origin.x, dy = q.y - origin.y;
    sxx += dx * dx;
    sxy += dx * dy;
    syy += dy * dy;
    mx += dx;
    my += dy;
  }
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
  return true;
}

double direction_degrees(double ux, double uy) {
  double d = std::atan2(uy, ux) * 180.0 / pi;
  if (d < 0) d += 360.0;
  if (d >= 360.0) d -= 360.0;
  return d;
}

void finder::fill_arms(const vertex_ref& v, junction_record& r, const point_xy& origin,
                       bool free_place, int fixed_arm, const point_xy& twin) const {
  arm_trace traces[3];
  for (int k = 0; k < 3; ++k) {
    if (k == fixed_arm) continue;
    const std::int32_t a = r.grains[k], b = r.grains[(k + 1) % 3];
    const int e = edge_between(v, a, b);
    if (e < 0) {
      traces[k].end = trace_end::unclear;
      continue;
    }
    traces[k] = trace(v, e, a, b, origin);
    if (traces[k].end == trace_end::edge) r.flags |= flag_edge;
    if (traces[k].end == trace_end::not_indexed) r.flags |= flag_not_indexed;
  }
  // The common point and the three directions, fitted in turn.
  point_xy p = origin;
  double ux[3] = {1, 1, 1}, uy[3] = {0, 0, 0};
  bool has[3] = {false, false, false};
  const double most_move = 0.5 * step_;
  for (int round = 0; round < (free_place ? fit_rounds : 1); ++round) {
    for (int k = 0; k < 3; ++k) has[k] = principal_direction(traces[k].points, p, ux[k], uy[k]);
    if (!free_place || !has[0] || !has[1] || !has[2]) break;
    double a11 = 0, a12 = 0, a22 = 0, b1 = 0, b2 = 0;
    for (int k = 0; k < 3; ++k) {
      const double nx = -uy[k], ny = ux[k];
      for (const point_xy& q : traces[k].points) {
        const double d = nx * q.x + ny * q.y;
        a11 += nx * nx;
        a12 += nx * ny;
        a22 += ny * ny;
        b1 += nx * d;
        b2 += ny * d;
      }
    }
    const double det = a11 * a22 - a12 * a12;
    if (!(std::fabs(det) > 1e-12 * (a11 + a22) * (a11 + a22))) break;
    point_xy next{(a22 * b1 - a12 * b2) / det, (a11 * b2 - a12 * b1) / det};
    const double mx = next.x - origin.x, my = next.y - origin.y;
    const double moved = std::hypot(mx, my);
    if (moved > most_move) {
      next = {origin.x + mx * most_move / moved, origin.y + my * most_move / moved};
    }
    const double change = std::hypot(next.x - p.x, next.y - p.y);
    p = next;
    if (change < 1e-6 * step_) {
      for (int k = 0; k < 3; ++k) has[k] = principal_direction(traces[k].points, p, ux[k], uy[k]);
      break;
    }
    if (round == fit_rounds - 1) {
      for (int k = 0; k < 3; ++k) has[k] = principal_direction(traces[k].points, p, ux[k], uy[k]);
    }
  }
  r.x = static_cast<float>(p.x);
  r.y = static_cast<float>(p.y);
  double dir[3] = {0, 0, 0};
  for (int k = 0; k < 3; ++k) {
    arm_record& arm = r.arms[k];
    const grain_record& ga = s_.grains[static_cast<std::size_t>(r.grains[k] - 1)];
    const grain_record& gb = s_.grains[static_cast<std::size_t>(r.grains[(k + 1) % 3] - 1)];
    arm.disorientation = static_cast<float>(grain_disorientation(symmetry_, ga, gb));
    double length = 0, dx = 1, dy = 0;
    if (k == fixed_arm) {
      const double tx = twin.x - p.x, ty = twin.y - p.y;
      length = std::hypot(tx, ty);
      if (length > 0) {
        dx = tx / length;
        dy = ty / length;
      }
    } else if (has[k]) {
      dx = ux[k];
      dy = uy[k];
      length = traces[k].end == trace_end::length ? arm_ : std::min(arm_, traces[k].reach);
    }
    dir[k] = direction_degrees(dx, dy);
    arm.direction = static_cast<float>(dir[k]);
    arm.length = static_cast<float>(length);
    arm.end_x = static_cast<float>(p.x + dx * length);
    arm.end_y = static_cast<float>(p.y + dy * length);
  }
  for (int k = 0; k < 3; ++k) {
    double d = dir[k] - dir[(k + 2) % 3];
    if (d < 0) d += 360.0;
    r.dihedral[k] = static_cast<float>(d);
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

void finder::add_junctions(const vertex_ref& v, std::vector<junction_record>& out) const {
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
    return;
  }
  // A quadruple point: ring A B C D. The diagonal pair of lesser disorientation
  // touches; the other two grains each get a junction on their side.
  const auto grain = [&](std::int32_t id) -> const grain_record& {
    return s_.grains[static_cast<std::size_t>(id - 1)];
  };
  const std::int32_t* g = c.ring;
  const double ac = grain_disorientation(symmetry_, grain(g[0]), grain(g[2]));
  const double bd = grain_disorientation(symmetry_, grain(g[1]), grain(g[3]));
  bool bd_touch = bd < ac;
  if (bd == ac) bd_touch = std::min(g[1], g[3]) < std::min(g[0], g[2]);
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
  }
}

}  // namespace

double grain_disorientation(const phase_symmetry& symmetry, const grain_record& a,
                            const grain_record& b) {
  return disorientation_degrees(symmetry, a.phase, a.mean, b.phase, b.mean);
}

void find_junctions(const section_points& points, const junction_settings& settings, section& out) {
  const std::vector<std::int32_t> filled =
      fill_not_indexed(out, grid_topology(out.grid, points.x0, points.y0), settings.threads);
  const finder f(out, points, settings.arm_length, filled);
  const grid_topology t(out.grid, points.x0, points.y0);
  const section_grid& grid = out.grid;
  std::vector<std::pair<std::int32_t, std::vector<junction_record>>> blocks;
  std::mutex lock;
  // Corners by rows of cells: corner row j lies above cell row j.
  for_row_blocks(settings.threads, grid.n_rows, [&](std::int32_t first, std::int32_t end) {
    std::vector<junction_record> found;
    for (std::int32_t j = first; j < end; ++j) {
      if (j >= grid.n_rows) continue;
      const std::int32_t len = grid.row_length(j);
      // Most corners lie inside one grain: passed over at a glance.
      const std::int32_t* row = filled.data() + t.row_start(j);
      const std::int32_t* up = filled.data() + t.row_start(j + 1);
      if (!grid.hex) {
        for (std::int32_t k = 1; k < len; ++k) {
          const std::int32_t g = row[k - 1];
          if (row[k] == g && up[k - 1] == g && up[k] == g) continue;
          f.add_junctions({j, k, 0}, found);
        }
      } else {
        const std::int32_t e = grid_topology::hex_shift(j);
        const std::int32_t up_len = grid.row_length(j + 1);
        for (std::int32_t k = 1; k <= len; ++k) {
          const std::int32_t g = row[k - 1];
          const std::int32_t ur = k + e, ul = k - 1 + e;  // columns of row j + 1
          const bool ur_same = ur <= up_len && up[ur - 1] == g;
          const bool ul_same = ul >= 1 && up[ul - 1] == g;
          if (!(ur_same && ul_same)) f.add_junctions({j, k, 0}, found);
          if (!(ur_same && k < len && row[k] == g)) f.add_junctions({j, k, 1}, found);
        }
      }
    }
    const std::lock_guard hold(lock);
    blocks.emplace_back(first, std::move(found));
  });
  std::sort(blocks.begin(), blocks.end(),
            [](const auto& a, const auto& b) { return a.first < b.first; });
  out.junctions.clear();
  for (auto& [first, found] : blocks) {
    for (junction_record& r : found) {
      r.id = static_cast<std::int32_t>(out.junctions.size() + 1);
      out.junctions.push_back(r);
    }
  }
}

}  // namespace tjmap::junctions
