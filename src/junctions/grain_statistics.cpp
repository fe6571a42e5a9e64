#include "junctions/grain_statistics.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <numbers>
#include <numeric>

#include "junctions/csv_text.hpp"
#include "junctions/grid_topology.hpp"
#include "junctions/parallel_rows.hpp"

namespace tjmap::junctions {

namespace {

void put_fixed(std::string& out, double v, int decimals) {
  put_fixed_text(out, v, decimals);
}

std::int32_t root(std::vector<std::int32_t>& up, std::int32_t a) {
  while (up[static_cast<std::size_t>(a)] != a) {
    up[static_cast<std::size_t>(a)] = up[static_cast<std::size_t>(up[static_cast<std::size_t>(a)])];
    a = up[static_cast<std::size_t>(a)];
  }
  return a;
}

// cos(t / 4) for the least angle t of the class's rotations other than the
// identity: a rotation whose half-angle cosine is at least this is within t / 2,
// nearer the identity than any other rotation of the class, so it is its own
// disorientation.
float own_disorientation_cosine(orient::laue_class cls) {
  const orient::quaternion* q = orient::laue_rotation_quaternions(cls);
  const int n = orient::laue_rotation_count(cls);
  float nearest = -1;  // cos(t / 2) of the least rotation; none: every rotation is its own
  for (int i = 1; i < n; ++i) nearest = std::max(nearest, std::fabs(q[i].w));
  if (nearest < 0) return -1;
  const double t = 2 * std::acos(static_cast<double>(nearest));
  return static_cast<float>(std::cos(t / 4));
}

// The disorientation (radians) of orientation q from the mean m, of one class:
// from q m* itself where that is its own disorientation, else from q and the
// equivalent of m nearest q, which then stands for m (the points of a grain
// mostly share one of the equivalents).
float disorientation_from_mean(orient::laue_class cls, const orient::quaternion& q,
                               orient::quaternion& m, float near) {
  orient::quaternion d{};
  orient::qmul(q, {m.w, -m.x, -m.y, -m.z}, d);
  float w = std::fabs(d.w);
  if (w < near) {
    orient::laue_reduce(cls, q, m);
    orient::qmul(q, {m.w, -m.x, -m.y, -m.z}, d);
    w = std::fabs(d.w);
  }
  {
    const float r = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
    if (r < 0.125f * w) {
      // atan t by its series to t^7: within t^9 / 9 < 2e-9 for t below 1/8
      // (half-angles below 7.1 degrees, where a grain's points mostly are).
      const float t = r / w, t2 = t * t;
      return 2.0f * t * (1.0f - t2 * (1.0f / 3 - t2 * (1.0f / 5 - t2 * (1.0f / 7))));
    }
    return 2.0f * std::atan2(r, w);
  }
}

}  // namespace

std::vector<grain_statistic> grain_statistics(const section& s, const section_points& points,
                                              const std::vector<boundary_record>& boundaries,
                                              bool kam, std::vector<float>& point_kam,
                                              int threads) {
  const std::size_t n_grains = s.grains.size();
  std::vector<grain_statistic> out(n_grains);
  // Second moments about the centroid, and GOS, from the points.
  std::vector<double> sxx(n_grains, 0), syy(n_grains, 0), sxy(n_grains, 0), spread(n_grains, 0);
  std::vector<orient::laue_class> cls(n_grains);
  for (std::size_t g = 0; g < n_grains; ++g) cls[g] = points.symmetry.class_of(s.grains[g].phase);
  std::vector<float> near_limit(n_grains);
  for (std::size_t g = 0; g < n_grains; ++g) near_limit[g] = own_disorientation_cosine(cls[g]);
  // A point filled into a grain (--fill) has no orientation of its own: it counts
  // for the grain's shape, not for its spread.
  const auto measured = [&](std::size_t i) {
    return s.point_causes.empty() || s.point_causes[i] == point_cause::indexed;
  };
  std::vector<std::int64_t> indexed(n_grains, 0);
  // Each point's disorientation from its grain's mean, on blocks of points; summed
  // below in point order, so the sums do not depend on the threads.
  std::vector<float> from_mean(s.point_grain.size(), 0.0f);
  constexpr std::size_t block_points = 1 << 16;
  const auto n_blocks =
      static_cast<std::int64_t>((from_mean.size() + block_points - 1) / block_points);
  for_each_block(threads, n_blocks, [&](std::int64_t b) {
    const std::size_t first = static_cast<std::size_t>(b) * block_points;
    const std::size_t end = std::min(from_mean.size(), first + block_points);
    std::int32_t mean_of = 0;  // the grain whose mean `mean` is (an equivalent of)
    orient::quaternion mean{1, 0, 0, 0};
    for (std::size_t i = first; i < end; ++i) {
      const std::int32_t id = s.point_grain[i];
      if (id == 0 || !measured(i)) continue;
      const auto g = static_cast<std::size_t>(id - 1);
      if (id != mean_of) {
        mean = s.grains[g].orientation;
        mean_of = id;
      }
      from_mean[i] = disorientation_from_mean(cls[g], points.orientations[i], mean, near_limit[g]);
    }
  });
  for (std::size_t i = 0; i < s.point_grain.size(); ++i) {
    const std::int32_t id = s.point_grain[i];
    if (id == 0) continue;
    const auto g = static_cast<std::size_t>(id - 1);
    const grain_record& r = s.grains[g];
    const double dx = static_cast<double>(s.x[i]) - r.centroid_x;
    const double dy = static_cast<double>(s.y[i]) - r.centroid_y;
    sxx[g] += dx * dx;
    syy[g] += dy * dy;
    sxy[g] += dx * dy;
    if (measured(i)) {
      spread[g] += static_cast<double>(from_mean[i]);
      ++indexed[g];
    }
  }
  std::vector<float>().swap(from_mean);
  // A cell's own moments, so that a grain of one cell or one row is no line.
  const double cell_xx =
      static_cast<double>(s.grid.x_step) * static_cast<double>(s.grid.x_step) / 12;
  const double cell_yy =
      static_cast<double>(s.grid.y_step) * static_cast<double>(s.grid.y_step) / 12;
  for (std::size_t g = 0; g < n_grains; ++g) {
    const grain_record& r = s.grains[g];
    grain_statistic& o = out[g];
    o.ecd = 2 * std::sqrt(r.area / std::numbers::pi);
    const double n = static_cast<double>(std::max<std::int64_t>(r.points, 1));
    const double a = sxx[g] / n + cell_xx, b = syy[g] / n + cell_yy, c = sxy[g] / n;
    const double mid = (a + b) / 2, half = std::sqrt((a - b) * (a - b) / 4 + c * c);
    const double big = mid + half, small = std::max(mid - half, 1e-300);
    o.aspect_ratio = std::sqrt(big / small);
    double angle = 0.5 * std::atan2(2 * c, a - b) * 180 / std::numbers::pi;
    if (angle < 0) angle += 180;
    if (angle >= 180) angle -= 180;
    o.major_axis = half > 1e-12 * mid ? angle : 0.0;
    o.gos =
        indexed[g] > 0 ? spread[g] / static_cast<double>(indexed[g]) * 180 / std::numbers::pi : 0.0;
  }
  for (const boundary_record& b : boundaries) {
    out[static_cast<std::size_t>(b.grain_1 - 1)].perimeter += b.length;
    out[static_cast<std::size_t>(b.grain_2 - 1)].perimeter += b.length;
  }

  // Parents: grains joined across twin boundaries.
  std::vector<std::int32_t> up(n_grains + 1);
  std::iota(up.begin(), up.end(), 0);
  for (const boundary_record& b : boundaries) {
    if (b.twin.empty()) continue;
    const std::int32_t ra = root(up, b.grain_1), rb = root(up, b.grain_2);
    if (ra != rb) up[static_cast<std::size_t>(std::max(ra, rb))] = std::min(ra, rb);
  }
  std::vector<std::int64_t> parent_points(n_grains + 1, 0);
  std::vector<double> parent_area(n_grains + 1, 0);
  for (std::size_t g = 0; g < n_grains; ++g) {
    const std::int32_t p = root(up, static_cast<std::int32_t>(g + 1));
    out[g].parent = p;
    parent_points[static_cast<std::size_t>(p)] += s.grains[g].points;
    parent_area[static_cast<std::size_t>(p)] += s.grains[g].area;
  }
  for (grain_statistic& o : out) {
    o.parent_points = parent_points[static_cast<std::size_t>(o.parent)];
    o.parent_area = parent_area[static_cast<std::size_t>(o.parent)];
    o.parent_ecd = 2 * std::sqrt(o.parent_area / std::numbers::pi);
  }

  point_kam.clear();
  if (kam) {
    const grid_topology topology(s.grid, 0, 0);
    point_kam.assign(s.point_grain.size(), -1.0f);
    // Each point's value on blocks of rows (a point writes only its own), the
    // grains' means below in point order.
    constexpr std::int32_t block_rows = 16;
    const std::int64_t n_row_blocks = (s.grid.n_rows + block_rows - 1) / block_rows;
    for_each_block(threads, n_row_blocks, [&](std::int64_t b) {
      std::array<cell_ref, 6> near;
      const auto first = static_cast<std::int32_t>(b * block_rows) + 1;
      const std::int32_t end = std::min(s.grid.n_rows, first + block_rows - 1);
      for (std::int32_t j = first; j <= end; ++j) {
        for (std::int32_t k = 1; k <= s.grid.row_length(j); ++k) {
          const auto i = static_cast<std::size_t>(topology.index(j, k));
          const std::int32_t id = s.point_grain[i];
          if (id == 0 || !measured(i)) continue;
          const auto g = static_cast<std::size_t>(id - 1);
          const int m = topology.neighbours(j, k, near);
          double total = 0;
          int used = 0;
          for (int t = 0; t < m; ++t) {
            const std::int64_t other = topology.index(near[static_cast<std::size_t>(t)].j,
                                                      near[static_cast<std::size_t>(t)].k);
            if (other < 0 || s.point_grain[static_cast<std::size_t>(other)] != id ||
                !measured(static_cast<std::size_t>(other))) {
              continue;
            }
            orient::quaternion o = points.orientations[static_cast<std::size_t>(other)];
            total += static_cast<double>(
                disorientation_from_mean(cls[g], points.orientations[i], o, near_limit[g]));
            ++used;
          }
          if (used > 0) point_kam[i] = static_cast<float>(total / used * 180 / std::numbers::pi);
        }
      }
    });
    std::vector<double> sum(n_grains, 0);
    std::vector<std::int64_t> count(n_grains, 0);
    for (std::size_t i = 0; i < point_kam.size(); ++i) {
      if (point_kam[i] < 0) continue;
      const auto g = static_cast<std::size_t>(s.point_grain[i] - 1);
      sum[g] += static_cast<double>(point_kam[i]);
      ++count[g];
    }
    for (std::size_t g = 0; g < n_grains; ++g) {
      if (count[g] > 0) out[g].kam = sum[g] / static_cast<double>(count[g]);
    }
  }
  return out;
}

double mean_ecd(const std::vector<grain_statistic>& statistics) {
  if (statistics.empty()) return 0;
  double sum = 0;
  for (const grain_statistic& g : statistics) sum += g.ecd;
  return sum / static_cast<double>(statistics.size());
}

double mean_parent_ecd(const std::vector<grain_statistic>& statistics) {
  double sum = 0;
  std::int64_t n = 0;
  for (std::size_t g = 0; g < statistics.size(); ++g) {
    if (statistics[g].parent != static_cast<std::int32_t>(g + 1)) continue;
    sum += statistics[g].parent_ecd;
    ++n;
  }
  return n > 0 ? sum / static_cast<double>(n) : 0;
}

std::string grain_statistics_header(const grain_statistics_columns& columns) {
  std::string h = ",ecd,perimeter,aspect_ratio,major_axis,gos";
  if (columns.kam) h += ",kam";
  if (columns.parents) h += ",parent,parent_points,parent_area,parent_ecd";
  return h;
}

void put_grain_statistics(std::string& row, const grain_statistics_columns& columns,
                          std::int32_t grain_id) {
  const grain_statistic& g = (*columns.statistics)[static_cast<std::size_t>(grain_id - 1)];
  for (const auto& [v, d] :
       {std::pair{g.ecd, 4}, std::pair{g.perimeter, 4}, std::pair{g.aspect_ratio, 4},
        std::pair{g.major_axis, 2}, std::pair{g.gos, 3}}) {
    row += ',';
    put_fixed(row, v, d);
  }
  if (columns.kam) {
    row += ',';
    if (g.kam >= 0) put_fixed(row, g.kam, 3);
  }
  if (columns.parents) {
    row += ',' + std::to_string(g.parent) + ',' + std::to_string(g.parent_points) + ',';
    put_fixed(row, g.parent_area, 4);
    row += ',';
    put_fixed(row, g.parent_ecd, 4);
  }
}

void write_point_kam(page_output& out, const std::vector<float>& point_kam) {
  std::string text;
  for (const float v : point_kam) {
    if (v < 0) {
      text += "-1\n";
    } else {
      put_fixed(text, static_cast<double>(v), 4);
      text += '\n';
    }
    if (text.size() > (1u << 20)) {
      out.write(text);
      text.clear();
    }
  }
  out.write(text);
}

}  // namespace tjmap::junctions
