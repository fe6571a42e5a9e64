#include "junctions/fill.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <mutex>
#include <utility>
#include <vector>

#include "junctions/grains.hpp"
#include "junctions/grid_topology.hpp"
#include "junctions/parallel_rows.hpp"

namespace tjmap::junctions {

namespace {

// The grain more of p's neighbours hold than any other, or 0 for a tie or
// no neighbour in a grain.
std::int32_t majority_grain(const section& s, const grid_topology& t, std::int32_t j,
                            std::int32_t k) {
  const grid_topology::neighbour_votes v = t.grains_around(j, k, s.point_grain);
  // The most votes, and the most any other grain has: a tie takes nothing.
  std::int32_t best = 0;
  int most = 0, second = 0;
  for (int i = 0; i < v.kinds; ++i) {
    if (v.votes[i] > most) {
      second = most;
      most = v.votes[i];
      best = v.grains[i];
    } else if (v.votes[i] > second) {
      second = v.votes[i];
    }
  }
  return most > second ? best : 0;
}

}  // namespace

std::int64_t fill_not_indexed_points(section_points& points, const grain_settings& settings,
                                     int passes, section& s) {
  const grid_topology t(s.grid, points.x0, points.y0);
  const std::int32_t n_rows = s.grid.n_rows;
  std::int64_t filled = 0;
  std::vector<std::pair<std::int64_t, std::int32_t>> taken;  // (point, grain) of one pass
  std::mutex lock;
  for (int pass = 0; pass < passes; ++pass) {
    taken.clear();
    // Found on the previous pass's grains, then taken at once: the same on any
    // number of threads, and no point's choice depends on the order of the rows.
    for_row_blocks(settings.threads, n_rows, [&](std::int32_t first, std::int32_t end) {
      std::vector<std::pair<std::int64_t, std::int32_t>> found;
      for (std::int32_t j = first; j < end; ++j) {
        const std::int64_t start = t.row_start(j);
        const std::int32_t len = s.grid.row_length(j);
        for (std::int32_t k = 1; k <= len; ++k) {
          if (s.point_grain[static_cast<std::size_t>(start + k - 1)] != 0) continue;
          const std::int32_t g = majority_grain(s, t, j, k);
          if (g != 0) found.emplace_back(start + k - 1, g);
        }
      }
      const std::lock_guard hold(lock);
      taken.insert(taken.end(), found.begin(), found.end());
    });
    if (taken.empty()) break;
    for (const auto& [p, g] : taken) s.point_grain[static_cast<std::size_t>(p)] = g;
    filled += static_cast<std::int64_t>(taken.size());
  }
  if (filled == 0) return 0;
  // The grains made anew with every filled point indexed at its grain's mean
  // orientation and phase: pieces of one grain that a band of points not
  // indexed had cut apart meet across the filled points and join, and the
  // records (counts, centroids, neighbours, edges) hold the filled points.
  // The points keep their causes for the counts and the files.
  std::vector<point_cause> causes = s.point_causes;
  const bool phased = !points.phases.empty();
  for (std::size_t p = 0; p < s.point_grain.size(); ++p) {
    const std::int32_t g = s.point_grain[p];
    if (g == 0 || causes[p] == point_cause::indexed) continue;
    const grain_record& r = s.grains[static_cast<std::size_t>(g - 1)];
    points.orientations[p] = r.orientation;
    if (phased) points.phases[p] = r.phase;
    s.point_causes[p] = point_cause::indexed;
  }
  reconstruct_grains(points, settings, s);
  s.point_causes = std::move(causes);
  return filled;
}

void flag_filled_junctions(section& s, float x0, float y0) {
  const grid_topology t(s.grid, x0, y0);
  const auto ox = static_cast<double>(x0), oy = static_cast<double>(y0);
  const auto dx = static_cast<double>(s.grid.x_step), dy = static_cast<double>(s.grid.y_step);
  const double reach = std::max(dx, dy);
  for (junction_record& r : s.junctions) {
    const auto x = static_cast<double>(r.x), y = static_cast<double>(r.y);
    const auto row = static_cast<std::int32_t>(std::floor((y - oy) / dy + 0.5)) + 1;
    const auto col = static_cast<std::int32_t>(std::floor((x - ox) / dx + 0.5)) + 1;
    bool filled = false, left = false;
    for (std::int32_t j = row - 1; j <= row + 1; ++j) {
      for (std::int32_t k = col - 1; k <= col + 1; ++k) {
        const std::int64_t q = t.index(j, k);
        if (q < 0) continue;
        const auto p = static_cast<std::size_t>(q);
        if (s.point_causes[p] == point_cause::indexed) continue;
        const point_xy c = t.centre(j, k);
        if (std::hypot(c.x - x, c.y - y) > reach) continue;
        filled = filled || s.point_grain[p] != 0;
        left = left || s.point_grain[p] == 0;
      }
    }
    if (!filled && !left) continue;
    r.flags |= flag_filled;
    // A point the passes left (a tie) at the corner itself: the junction's
    // grains there are those most of its neighbours hold, as for a filled
    // point, so the junction is drawn.
    if (left) r.flags &= ~static_cast<std::uint32_t>(flag_not_indexed);
  }
}

}  // namespace tjmap::junctions
