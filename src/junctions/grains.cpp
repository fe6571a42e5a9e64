#include "junctions/grains.hpp"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <memory>
#include <mutex>
#include <numbers>
#include <unordered_map>
#include <vector>

#include "junctions/crystal_symmetry.hpp"
#include "junctions/grid_topology.hpp"
#include "junctions/large_vectors.hpp"
#include "junctions/parallel_rows.hpp"

namespace tjmap::junctions {

namespace {

// Union-find over indices whose root is always the smallest index of its set.
class smallest_root_sets {
 public:
  explicit smallest_root_sets(std::int32_t* parent) : parent_(parent) {}
  std::int32_t find(std::int32_t i) const {
    while (parent_[i] != i) {
      const std::int32_t up = parent_[i];
      parent_[i] = parent_[up];
      i = up;
    }
    return i;
  }
  void unite(std::int32_t a, std::int32_t b) const {
    a = find(a);
    b = find(b);
    if (a == b) return;
    if (a < b) {
      parent_[b] = a;
    } else {
      parent_[a] = b;
    }
  }

 private:
  std::int32_t* parent_;
};

bool same_quat(const orient::quaternion& a, const orient::quaternion& b) {
  return a.w == b.w && a.x == b.x && a.y == b.y && a.z == b.z;
}

// Every pair of neighbouring points (p, q), p before q in grid order, both on the
// map: visit(p, q, i) with i the place of q among p's forward neighbours (SQR
// right, up; HEX right, upper left, upper right). Indices are counted along the
// rows, as this is the loop over every point of the map.
template <class Visit>
void for_neighbour_pairs(const grid_topology& t, std::int32_t first_row, std::int32_t end_row,
                         const Visit& visit) {
  const section_grid& g = t.grid();
  for (std::int32_t j = first_row; j < end_row; ++j) {
    const std::int32_t n = g.row_length(j);
    const std::int64_t start = t.row_start(j);
    const bool has_next = j < g.n_rows;
    const std::int32_t n_next = has_next ? g.row_length(j + 1) : 0;
    const std::int64_t next = has_next ? t.row_start(j + 1) : 0;
    // HEX: the next row's neighbours of column k are its columns k - 1 + e and k + e.
    const std::int32_t e = g.hex ? grid_topology::hex_shift(j) : 0;
    for (std::int32_t k = 1; k <= n; ++k) {
      const std::int64_t p = start + k - 1;
      if (k < n) visit(p, p + 1, 0);
      if (!has_next) continue;
      if (!g.hex) {
        if (k <= n_next) visit(p, next + k - 1, 1);
        continue;
      }
      const std::int32_t left = k - 1 + e;
      if (left >= 1 && left <= n_next) visit(p, next + left - 1, 1);
      if (left + 1 <= n_next) visit(p, next + left, 2);
    }
  }
}

// For every point p of rows [first_row, end_row) that wants(p), each of its
// neighbours q on the map: visit(p, q).
template <class Wants, class Visit>
void for_neighbours_of(const grid_topology& t, std::int32_t first_row, std::int32_t end_row,
                       const Wants& wants, const Visit& visit) {
  std::array<cell_ref, 6> around;
  for (std::int32_t j = first_row; j < end_row; ++j) {
    const std::int32_t n = t.grid().row_length(j);
    const std::int64_t start = t.row_start(j);
    for (std::int32_t k = 1; k <= n; ++k) {
      const std::int64_t p = start + k - 1;
      if (!wants(p)) continue;
      const int m = t.neighbours(j, k, around);
      for (int i = 0; i < m; ++i) {
        const cell_ref c = around[static_cast<std::size_t>(i)];
        const std::int64_t q = t.index(c.j, c.k);
        if (q >= 0) visit(p, q);
      }
    }
  }
}

// Points per block of the passes over every point.
constexpr std::size_t block_points = std::size_t{1} << 18;

// Calls work(begin, end) for the blocks of points 0..n-1 on up to `threads` threads.
template <class Work>
void for_point_blocks(int threads, std::size_t n, const Work& work) {
  const auto blocks = static_cast<std::int64_t>((n + block_points - 1) / block_points);
  for_each_block(threads, blocks, [&](std::int64_t b) {
    const std::size_t begin = static_cast<std::size_t>(b) * block_points;
    work(begin, std::min(n, begin + block_points));
  });
}

// A run of points of one grain within a block of points.
struct label_run {
  std::int32_t grain = 0;
  std::int64_t first = 0;        // its first point
  std::int64_t count = 0;        // its points
  std::int64_t first_core = -1;  // its first point with core[p] != 0, or -1
};

// Calls visit(run) for the runs of equal labels (0 left out) of every block of
// points, on threads: visit must be safe to call at once on several.
template <class Visit>
void for_label_runs(int threads, const std::vector<std::int32_t>& label, const std::uint8_t* core,
                    const Visit& visit) {
  for_point_blocks(threads, label.size(), [&](std::size_t begin, std::size_t end) {
    for (std::size_t p = begin; p < end;) {
      const std::int32_t g = label[p];
      std::size_t e = p + 1;
      while (e < end && label[e] == g) ++e;
      if (g != 0) {
        label_run r{g, static_cast<std::int64_t>(p), static_cast<std::int64_t>(e - p), -1};
        if (core != nullptr) {
          for (std::size_t q = p; q < e; ++q) {
            if (core[q] != 0) {
              r.first_core = static_cast<std::int64_t>(q);
              break;
            }
          }
        }
        visit(r);
      }
      p = e;
    }
  });
}

void add_to(std::int64_t& total, std::int64_t v) {
  std::atomic_ref<std::int64_t>(total).fetch_add(v, std::memory_order_relaxed);
}

// total = the smallest of total and v, where -1 stands for none yet.
void keep_first(std::int64_t& total, std::int64_t v) {
  std::atomic_ref<std::int64_t> t(total);
  std::int64_t now = t.load(std::memory_order_relaxed);
  while ((now < 0 || v < now) && !t.compare_exchange_weak(now, v, std::memory_order_relaxed)) {
  }
}

// Numbers the sets of `parent` (complete; roots are the smallest index) 1, 2,
// ... by their first point; points not indexed get 0. Returns the number of
// sets. On threads in blocks of points: every point's root (the sets only
// read) and the roots of each block counted, the roots numbered block after
// block, then every other point takes its root's number.
std::int32_t number_by_first_point(const std::vector<point_cause>& causes,
                                   const std::int32_t* parent, std::vector<std::int32_t>& label,
                                   int threads) {
  const std::size_t n = causes.size();
  const auto blocks = static_cast<std::int64_t>((n + block_points - 1) / block_points);
  const auto block_range = [&](std::int64_t b) {
    const std::size_t begin = static_cast<std::size_t>(b) * block_points;
    return std::make_pair(begin, std::min(n, begin + block_points));
  };
  std::vector<std::int32_t> roots(static_cast<std::size_t>(blocks), 0);
  for_each_block(threads, blocks, [&](std::int64_t b) {
    const auto [begin, end] = block_range(b);
    std::int32_t count = 0;
    for (std::size_t p = begin; p < end; ++p) {
      if (causes[p] != point_cause::indexed) {
        label[p] = 0;
        continue;
      }
      auto r = static_cast<std::int32_t>(p);
      while (parent[r] != r) r = parent[r];
      label[p] = r;
      if (static_cast<std::size_t>(r) == p) ++count;
    }
    roots[static_cast<std::size_t>(b)] = count;
  });
  std::int32_t total = 0;
  for (std::int32_t& r : roots) {
    const std::int32_t first = total;
    total += r;
    r = first;
  }
  for_each_block(threads, blocks, [&](std::int64_t b) {
    const auto [begin, end] = block_range(b);
    std::int32_t next = roots[static_cast<std::size_t>(b)];
    for (std::size_t p = begin; p < end; ++p) {
      if (causes[p] == point_cause::indexed && parent[p] == static_cast<std::int32_t>(p)) {
        label[p] = ++next;
      }
    }
  });
  for_each_block(threads, blocks, [&](std::int64_t b) {
    const auto [begin, end] = block_range(b);
    for (std::size_t p = begin; p < end; ++p) {
      if (causes[p] == point_cause::indexed && parent[p] != static_cast<std::int32_t>(p)) {
        label[p] = label[static_cast<std::size_t>(label[p])];
      }
    }
  });
  return total;
}

std::uint64_t pair_key(std::int32_t a, std::int32_t b) {
  return (static_cast<std::uint64_t>(static_cast<std::uint32_t>(a)) << 32) |
         static_cast<std::uint32_t>(b);
}

// Merges every grain below min_size into the neighbour it shares the longest
// boundary with (ties: the lower number), again and again until no grain below
// the size has an indexed neighbour; renumbers by first point. Returns the count.
std::int32_t merge_small_grains(const grid_topology& t, std::int64_t min_size, int threads,
                                std::int32_t n_grains, std::vector<std::int64_t> size,
                                std::vector<std::int32_t>& label) {
  while (true) {
    bool any_small = false;
    for (std::int32_t g = 1; g <= n_grains; ++g) {
      any_small = any_small || size[static_cast<std::size_t>(g)] < min_size;
    }
    if (!any_small) return n_grains;
    const auto small = [&](std::int32_t g) { return size[static_cast<std::size_t>(g)] < min_size; };

    // (small grain, neighbour) for every edge between them, found per block of
    // rows on several threads, then counted.
    constexpr std::int32_t rows_per_block = 64;
    const std::int32_t n_rows = t.grid().n_rows;
    const std::int64_t n_blocks = (n_rows + rows_per_block - 1) / rows_per_block;
    std::vector<std::vector<std::uint64_t>> found(static_cast<std::size_t>(n_blocks));
    for_each_block(threads, n_blocks, [&](std::int64_t b) {
      const auto first_row = static_cast<std::int32_t>(1 + b * rows_per_block);
      const std::int32_t end_row = std::min(n_rows + 1, first_row + rows_per_block);
      std::vector<std::uint64_t>& edges = found[static_cast<std::size_t>(b)];
      // Each edge of a small grain, seen from its own point.
      for_neighbours_of(
          t, first_row, end_row,
          [&](std::int64_t p) {
            const std::int32_t a = label[static_cast<std::size_t>(p)];
            return a != 0 && small(a);
          },
          [&](std::int64_t p, std::int64_t q) {
            const std::int32_t a = label[static_cast<std::size_t>(p)];
            const std::int32_t c = label[static_cast<std::size_t>(q)];
            if (c != a && c != 0) edges.push_back(pair_key(a, c));
          });
    });
    std::unordered_map<std::uint64_t, std::int64_t> shared;  // (small grain, neighbour) -> edges
    for (const auto& edges : found) {
      for (const std::uint64_t key : edges) ++shared[key];
    }
    if (shared.empty()) return n_grains;
    std::vector<std::int32_t> target(static_cast<std::size_t>(n_grains) + 1, 0);
    std::vector<std::int64_t> best(static_cast<std::size_t>(n_grains) + 1, 0);
    for (const auto& [key, edges] : shared) {
      const auto a = static_cast<std::int32_t>(key >> 32);
      const auto b = static_cast<std::int32_t>(key & 0xFFFFFFFFu);
      const auto ia = static_cast<std::size_t>(a);
      if (edges > best[ia] || (edges == best[ia] && b < target[ia])) {
        best[ia] = edges;
        target[ia] = b;
      }
    }
    std::vector<std::int32_t> parent(static_cast<std::size_t>(n_grains) + 1);
    for (std::size_t g = 0; g < parent.size(); ++g) parent[g] = static_cast<std::int32_t>(g);
    const smallest_root_sets sets(parent.data());
    for (std::int32_t g = 1; g <= n_grains; ++g) {
      if (target[static_cast<std::size_t>(g)] != 0) {
        sets.unite(g, target[static_cast<std::size_t>(g)]);
      }
    }
    // Renumber by first point. The grains are numbered by their first point,
    // so a merged set's first point is that of its smallest number, its root:
    // the sets take their numbers in the order of their roots.
    std::vector<std::int32_t> renumbered(static_cast<std::size_t>(n_grains) + 1, 0);
    std::int32_t next = 0;
    for (std::int32_t g = 1; g <= n_grains; ++g) {
      if (sets.find(g) == g) renumbered[static_cast<std::size_t>(g)] = ++next;
    }
    std::vector<std::int64_t> merged_size(static_cast<std::size_t>(next) + 1, 0);
    merged_size[0] = size[0];
    for (std::int32_t g = 1; g <= n_grains; ++g) {
      const auto i = static_cast<std::size_t>(g);
      renumbered[i] = renumbered[static_cast<std::size_t>(sets.find(g))];
      merged_size[static_cast<std::size_t>(renumbered[i])] += size[i];
    }
    for_point_blocks(threads, label.size(), [&](std::size_t begin, std::size_t end) {
      for (std::size_t p = begin; p < end; ++p) {
        label[p] = renumbered[static_cast<std::size_t>(label[p])];
      }
    });
    size = std::move(merged_size);
    n_grains = next;
  }
}

// Rows of one block of the grains' sums and neighbours: fixed, so that the sums
// are added in the same order on any number of threads.
constexpr std::int32_t rows_per_block = 64;

// The grain's cosine limit of the disorientation: joined below the threshold.
float cosine_limit(double threshold_degrees) {
  const double half = threshold_degrees * 0.5 * std::numbers::pi / 180.0;
  return static_cast<float>(std::cos(half));
}

// join: which neighbours are one grain, found on several threads; the sets
// united per block of rows, then across the blocks' seams, smallest index as
// every root. Returns each point's parent in the sets.
std::unique_ptr<std::int32_t[]> join_points(const grid_topology& t, const section_points& points,
                                            const grain_settings& settings, const section& out) {
  const std::size_t n = static_cast<std::size_t>(t.points());
  const std::vector<point_cause>& causes = out.point_causes;
  const bool phased = !points.phases.empty();
  const float cos_limit = cosine_limit(settings.threshold);
  const phase_symmetry& symmetry = points.symmetry;
  const orient::laue_class only_class = symmetry.class_of(0);
  // Not value-initialised: the threads fill it, each block's pages touched first there.
  std::unique_ptr<std::int32_t[]> parent_store(new std::int32_t[n]);
  std::int32_t* const parent = parent_store.get();
  advise_huge_pages({parent, n * sizeof(std::int32_t)});
  make_present(settings.threads, {{parent, n * sizeof(std::int32_t)}});
  const auto n_point_blocks = static_cast<std::int64_t>((n + block_points - 1) / block_points);
  for_each_block(settings.threads, n_point_blocks, [&](std::int64_t b) {
    const std::size_t begin = static_cast<std::size_t>(b) * block_points;
    const std::size_t end = std::min(n, begin + block_points);
    for (std::size_t p = begin; p < end; ++p) parent[p] = static_cast<std::int32_t>(p);
  });
  const auto joins = [&](std::int64_t p, std::int64_t q) {
    const auto ip = static_cast<std::size_t>(p), iq = static_cast<std::size_t>(q);
    if (causes[ip] != point_cause::indexed || causes[iq] != point_cause::indexed) return false;
    if (phased && points.phases[ip] != points.phases[iq]) return false;
    const orient::quaternion& a = points.orientations[ip];
    const orient::quaternion& b = points.orientations[iq];
    if (same_quat(a, b)) return true;
    const orient::laue_class cls = phased ? symmetry.class_of(points.phases[ip]) : only_class;
    return orient::laue_disorientation_cosine(cls, a, b) > cos_limit;
  };
  std::vector<std::vector<std::pair<std::int32_t, std::int32_t>>> seams;
  std::mutex seam_lock;
  const std::int32_t n_rows = out.grid.n_rows;
  for_row_blocks(settings.threads, n_rows, [&](std::int32_t first, std::int32_t end) {
    const smallest_root_sets sets(parent);
    std::vector<std::pair<std::int32_t, std::int32_t>> seam;
    const std::int64_t block_end = end <= n_rows ? t.row_start(end) : static_cast<std::int64_t>(n);
    for_neighbour_pairs(t, first, end, [&](std::int64_t p, std::int64_t q, int) {
      if (!joins(p, q)) return;
      if (q < block_end) {
        sets.unite(static_cast<std::int32_t>(p), static_cast<std::int32_t>(q));
      } else {
        seam.emplace_back(static_cast<std::int32_t>(p), static_cast<std::int32_t>(q));
      }
    });
    const std::lock_guard lock(seam_lock);
    seams.push_back(std::move(seam));
  });
  {
    const smallest_root_sets sets(parent);
    for (const auto& seam : seams) {
      for (const auto& [p, q] : seam) sets.unite(p, q);
    }
  }
  return parent_store;
}

// number: each grain by its first point in grid order, 0 for points not indexed.
std::int32_t number_grains(const grid_topology& t, const std::int32_t* parent,
                           const grain_settings& settings, section& out) {
  const std::size_t n = static_cast<std::size_t>(t.points());
  const std::vector<point_cause>& causes = out.point_causes;
  std::vector<std::int32_t>& label = out.point_grain;
  make_present(settings.threads, {reserve_large(label, n)});
  label.assign(n, 0);
  std::int32_t n_grains = number_by_first_point(causes, parent, label, settings.threads);

  return n_grains;
}

// merge small: the grains below the minimum size joined to their neighbours.
// Returns which points are of a grain that reached the size on its own.
std::vector<std::uint8_t> merge_small(const grid_topology& t, const grain_settings& settings,
                                      std::int32_t& n_grains, section& out) {
  const std::size_t n = static_cast<std::size_t>(t.points());
  std::vector<std::int32_t>& label = out.point_grain;
  // Points of grains that reached the size on their own average the orientation;
  // the pieces merged into a grain only take its number.
  std::vector<std::uint8_t> core;
  make_present(settings.threads, {reserve_large(core, n)});
  core.assign(n, 1);
  {
    std::vector<std::int64_t> size(static_cast<std::size_t>(n_grains) + 1, 0);
    for_label_runs(settings.threads, label, nullptr, [&](const label_run& r) {
      add_to(size[static_cast<std::size_t>(r.grain)], r.count);
    });
    size[0] = static_cast<std::int64_t>(n);
    for (std::size_t g = 1; g < size.size(); ++g) size[0] -= size[g];
    bool any_small = false;
    for (std::size_t g = 1; g < size.size(); ++g) {
      any_small = any_small || size[g] < settings.min_size;
    }
    if (any_small) {
      for_point_blocks(settings.threads, n, [&](std::size_t begin, std::size_t end) {
        for (std::size_t p = begin; p < end; ++p) {
          core[p] = size[static_cast<std::size_t>(label[p])] >= settings.min_size ? 1 : 0;
        }
      });
      n_grains = merge_small_grains(t, settings.min_size, settings.threads, n_grains,
                                    std::move(size), label);
    }
  }

  return core;
}

// records: each grain's points, place, phase and mean orientation.
void grain_records(const grid_topology& t, const section_points& points,
                   const std::vector<std::uint8_t>& core, std::int32_t n_grains,
                   const grain_settings& settings, section& out) {
  const std::size_t n = static_cast<std::size_t>(t.points());
  const bool phased = !points.phases.empty();
  const phase_symmetry& symmetry = points.symmetry;
  const orient::laue_class only_class = symmetry.class_of(0);
  const std::vector<std::int32_t>& label = out.point_grain;
  // The grains' records.
  const auto ng = static_cast<std::size_t>(n_grains);
  std::vector<grain_record>& grains = out.grains;
  grains.assign(ng, grain_record{});
  std::vector<std::int64_t> first_point(ng, -1), first_core(ng, -1);
  // The first point, the first of the grain's own size and the count of every
  // grain: the same on any number of threads.
  for_label_runs(settings.threads, label, core.data(), [&](const label_run& r) {
    const auto i = static_cast<std::size_t>(r.grain - 1);
    keep_first(first_point[i], r.first);
    if (r.first_core >= 0) keep_first(first_core[i], r.first_core);
    add_to(grains[i].points, r.count);
  });
  // Sums of places and of orientations brought next to the grain's first point,
  // per fixed block of rows and then block after block: the same sums on any
  // number of threads.
  struct grain_sum {
    std::int32_t grain = 0;
    double x = 0, y = 0;
    quat_d q{0, 0, 0, 0};
  };
  const std::int32_t n_rows = out.grid.n_rows;
  const std::int64_t n_blocks = (n_rows + rows_per_block - 1) / rows_per_block;
  std::vector<std::vector<grain_sum>> block_sums(static_cast<std::size_t>(n_blocks));
  for_each_block(settings.threads, n_blocks, [&](std::int64_t b) {
    const auto first_row = static_cast<std::int32_t>(1 + b * rows_per_block);
    const std::int32_t end_row = std::min(n_rows + 1, first_row + rows_per_block);
    const auto begin = static_cast<std::size_t>(t.row_start(first_row));
    const auto end = end_row <= n_rows ? static_cast<std::size_t>(t.row_start(end_row)) : n;
    std::vector<grain_sum>& sums = block_sums[static_cast<std::size_t>(b)];
    std::unordered_map<std::int32_t, std::size_t> where;
    std::int32_t last_grain = 0;
    std::size_t last_at = 0;
    orient::quaternion last_in{2, 0, 0, 0}, last_out{};
    for (std::size_t p = begin; p < end; ++p) {
      const std::int32_t g = label[p];
      if (g == 0) continue;
      if (g != last_grain) {
        const auto [it, added] = where.try_emplace(g, sums.size());
        if (added) sums.push_back(grain_sum{g, 0, 0, quat_d{0, 0, 0, 0}});
        last_grain = g;
        last_at = it->second;
        last_in = orient::quaternion{2, 0, 0, 0};
      }
      grain_sum& sum = sums[last_at];
      sum.x += static_cast<double>(out.x[p]);
      sum.y += static_cast<double>(out.y[p]);
      const auto i = static_cast<std::size_t>(g - 1);
      // Without a point of its own size the grain averages all its points.
      if (first_core[i] >= 0 && !core[p]) continue;
      const orient::quaternion& q = points.orientations[p];
      if (!same_quat(q, last_in)) {
        const std::int64_t ref = first_core[i] >= 0 ? first_core[i] : first_point[i];
        const orient::laue_class cls = phased ? symmetry.class_of(points.phases[p]) : only_class;
        last_in = q;
        last_out = q;
        orient::laue_reduce(cls, points.orientations[static_cast<std::size_t>(ref)], last_out);
      }
      sum.q.w += static_cast<double>(last_out.w);
      sum.q.x += static_cast<double>(last_out.x);
      sum.q.y += static_cast<double>(last_out.y);
      sum.q.z += static_cast<double>(last_out.z);
    }
  });
  std::vector<quat_d> sum(ng, quat_d{0, 0, 0, 0});
  std::vector<double> sx(ng, 0), sy(ng, 0);
  for (const std::vector<grain_sum>& sums : block_sums) {
    for (const grain_sum& g : sums) {
      const auto i = static_cast<std::size_t>(g.grain - 1);
      sx[i] += g.x;
      sy[i] += g.y;
      sum[i].w += g.q.w;
      sum[i].x += g.q.x;
      sum[i].y += g.q.y;
      sum[i].z += g.q.z;
    }
  }
  block_sums.clear();
  const double cell_area =
      static_cast<double>(out.grid.x_step) * static_cast<double>(out.grid.y_step);
  for (std::size_t i = 0; i < ng; ++i) {
    grain_record& r = grains[i];
    r.id = static_cast<std::int32_t>(i + 1);
    r.phase = phased ? points.phases[static_cast<std::size_t>(first_point[i])] : 0;
    r.area = static_cast<double>(r.points) * cell_area;
    r.centroid_x = sx[i] / static_cast<double>(r.points);
    r.centroid_y = sy[i] / static_cast<double>(r.points);
    // The sum is in the class's frame; the angles are written in the phase's setting.
    double phi1 = 0, PHI = 0, phi2 = 0;
    quat_to_euler(symmetry.in_setting(r.phase, sum[i]), phi1, PHI, phi2);
    r.mean = {static_cast<float>(phi1), static_cast<float>(PHI), static_cast<float>(phi2)};
    r.orientation = symmetry.orientation(r.phase, r.mean);
  }
}

// neighbours: each grain's neighbours, and whether it touches the map's edge or
// a point not indexed.
void grain_neighbours(const grid_topology& t, const grain_settings& settings, section& out) {
  const std::int32_t n_rows = out.grid.n_rows;
  const std::int64_t n_blocks = (n_rows + rows_per_block - 1) / rows_per_block;
  const std::size_t ng = out.grains.size();
  std::vector<grain_record>& grains = out.grains;
  const std::vector<std::int32_t>& label = out.point_grain;
  // Neighbours and edges, per block of rows on several threads.
  std::vector<std::uint64_t> pairs;
  std::vector<std::uint8_t> edge(ng, 0), beside_not_indexed(ng, 0);
  {
    std::vector<std::vector<std::uint64_t>> block_pairs(static_cast<std::size_t>(n_blocks));
    std::vector<std::vector<std::int32_t>> block_edges(static_cast<std::size_t>(n_blocks));
    for_each_block(settings.threads, n_blocks, [&](std::int64_t b) {
      const auto first_row = static_cast<std::int32_t>(1 + b * rows_per_block);
      const std::int32_t end_row = std::min(n_rows + 1, first_row + rows_per_block);
      std::vector<std::uint64_t>& found = block_pairs[static_cast<std::size_t>(b)];
      std::vector<std::int32_t>& edges = block_edges[static_cast<std::size_t>(b)];
      for_neighbour_pairs(t, first_row, end_row, [&](std::int64_t p, std::int64_t q, int) {
        const std::int32_t a = label[static_cast<std::size_t>(p)];
        const std::int32_t c = label[static_cast<std::size_t>(q)];
        if (a == c) return;
        if (a == 0 || c == 0) {
          const std::int32_t g = a != 0 ? a : c;
          if (edges.empty() || edges.back() != g) edges.push_back(g);
          return;
        }
        const std::uint64_t key = pair_key(std::min(a, c), std::max(a, c));
        if (found.empty() || found.back() != key) found.push_back(key);
      });
      std::sort(found.begin(), found.end());
      found.erase(std::unique(found.begin(), found.end()), found.end());
    });
    for (const auto& found : block_pairs) pairs.insert(pairs.end(), found.begin(), found.end());
    for (const auto& edges : block_edges) {
      for (const std::int32_t g : edges) beside_not_indexed[static_cast<std::size_t>(g - 1)] = 1;
    }
  }
  std::sort(pairs.begin(), pairs.end());
  pairs.erase(std::unique(pairs.begin(), pairs.end()), pairs.end());
  for (const std::uint64_t key : pairs) {
    const auto a = static_cast<std::int32_t>(key >> 32);
    const auto b = static_cast<std::int32_t>(key & 0xFFFFFFFFu);
    grains[static_cast<std::size_t>(a - 1)].neighbours.push_back(b);
    grains[static_cast<std::size_t>(b - 1)].neighbours.push_back(a);
  }
  for (grain_record& r : grains) std::sort(r.neighbours.begin(), r.neighbours.end());
  // A grain with a cell on the map's border.
  const auto mark = [&](std::int32_t j, std::int32_t k) {
    const std::int32_t g = label[static_cast<std::size_t>(t.index(j, k))];
    if (g != 0) edge[static_cast<std::size_t>(g - 1)] = 1;
  };
  for (std::int32_t j = 1; j <= n_rows; ++j) {
    const std::int32_t len = out.grid.row_length(j);
    if (j == 1 || j == n_rows) {
      for (std::int32_t k = 1; k <= len; ++k) mark(j, k);
    } else {
      mark(j, 1);
      mark(j, len);
    }
  }
  for (std::size_t i = 0; i < ng; ++i) {
    grains[i].touches_edge = edge[i] != 0;
    grains[i].touches_not_indexed = beside_not_indexed[i] != 0;
  }
}

}  // namespace

void reconstruct_grains(const section_points& points, const grain_settings& settings,
                        section& out) {
  const grid_topology t(out.grid, points.x0, points.y0);
  std::int32_t n_grains = 0;
  {
    const std::unique_ptr<std::int32_t[]> parent = join_points(t, points, settings, out);
    n_grains = number_grains(t, parent.get(), settings, out);
  }
  const std::vector<std::uint8_t> core = merge_small(t, settings, n_grains, out);
  grain_records(t, points, core, n_grains, settings, out);
  grain_neighbours(t, settings, out);
}

}  // namespace tjmap::junctions
