/*
 * Turns the grain number of each map cell into a list of grain boundaries, and that list into
 * tables and statistics. find_boundaries collects the cell edges between different grains, sorts
 * them so that the edges of one pair lie together, then measures and classifies each run of edges.
 * Its records go to the boundary table or into a tally, and tallies can be added together. The
 * summary row and the histogram are written from a tally, the histogram beside the distribution
 * for random orientations. Parallel blocks write only to their own part of the results, so these
 * need no lock.
 */
#include "junctions/boundaries.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <numbers>

#include "angheader/ang_header.hpp"
#include "junctions/csv_text.hpp"
#include "junctions/grid_topology.hpp"
#include "junctions/junction_finder.hpp"
#include "junctions/parallel_rows.hpp"

namespace tjmap::junctions {

namespace {

void put_fixed(std::string& out, double v, int decimals) {
  put_fixed_text(out, v, decimals);
}

// The longest 64-bit value takes 20 characters with its sign, so the buffer has room to spare.
void put_int(std::string& out, std::int64_t v) {
  char buffer[24];
  const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, v);
  out.append(buffer, ec == std::errc() ? end : buffer);
}

// A cell edge shared by two grains, between grid corners lo < hi.
struct shared_edge {
  // g1 is the smaller grain number, so an edge gets the same pair whichever side it is found from;
  // grain 0 is filtered out before an edge is made.
  std::int32_t g1, g2;
  std::int64_t lo, hi;
  // The pair of grains comes first in the order, so sorting puts each boundary's edges in one run
  // and repeated edges next to each other.
  bool operator<(const shared_edge& o) const {
    if (g1 != o.g1) return g1 < o.g1;
    if (g2 != o.g2) return g2 < o.g2;
    if (lo != o.lo) return lo < o.lo;
    return hi < o.hi;
  }
  bool operator==(const shared_edge&) const = default;
};

// Corners by number: row -1 to n_rows + 1, column -1 to the longer row + 1.
struct corner_numbers {
  // Cells per row of the longer row plus 3, the number of columns from -1 to that row + 1; a
  // smaller width would give two corners the same number.
  std::int64_t width;
  // With width 13, corner j = 0, k = 2, type 0 is ((0 + 1) * 13 + 3) * 2 = 32. Neighbours in a row
  // differ by 2 and rows by 2 * width, which edge_length relies on.
  std::int64_t of(const vertex_ref& v) const {
    return ((static_cast<std::int64_t>(v.j) + 1) * width + (v.k + 1)) * 2 + v.type;
  }
  // Undoes of(): 32 gives type 0 and rest 16, then 16 / 13 - 1 = 0 for j and 16 % 13 - 1 = 2 for
  // k. The shift by 1 keeps the number from going negative at row or column -1, where division and
  // remainder would not invert it.
  vertex_ref at(std::int64_t id) const {
    vertex_ref v;
    v.type = static_cast<std::int32_t>(id % 2);
    const std::int64_t rest = id / 2;
    v.j = static_cast<std::int32_t>(rest / width) - 1;
    v.k = static_cast<std::int32_t>(rest % width) - 1;
    return v;
  }
};

// The length of the polyline p after each point is moved to the mean of the
// `h` points either side of it (fewer near the ends, which stay; a loop wraps).
double smoothed_length(const std::vector<point_xy>& p, bool loop, int h, std::vector<point_xy>& s) {
  const auto n = static_cast<std::int64_t>(p.size());  // a loop's first point is not repeated
  if (n < 2) return 0;
  s.resize(p.size());
  for (std::int64_t i = 0; i < n; ++i) {
    std::int64_t w = h;
    if (!loop) {
      // The window shrinks evenly on both sides, so the mean stays centred on the point. Five
      // points with h = 3 get w = 0, 1, 2, 1, 0, which leaves both ends in place.
      w = std::min<std::int64_t>({w, i, n - 1 - i});
    } else {
      // Keeps 2 * w + 1 within n, so that no point of a short loop is counted twice: four points
      // with h = 3 get w = 1.
      w = std::min<std::int64_t>(w, (n - 1) / 2);
    }
    point_xy sum;
    for (std::int64_t d = -w; d <= w; ++d) {
      // The remainder of a negative number is negative or zero in C++, so n is added before the
      // second remainder: i = 0, d = -1, n = 5 gives 4.
      const std::int64_t at = loop ? ((i + d) % n + n) % n : i + d;
      sum.x += p[static_cast<std::size_t>(at)].x;
      sum.y += p[static_cast<std::size_t>(at)].y;
    }
    const double count = static_cast<double>(2 * w + 1);
    s[static_cast<std::size_t>(i)] = {sum.x / count, sum.y / count};
  }
  double length = 0;
  // A loop has one more segment, from its last point back to the first; the remainder below closes
  // it.
  const std::int64_t segments = loop ? n : n - 1;
  for (std::int64_t i = 0; i < segments; ++i) {
    const point_xy& a = s[static_cast<std::size_t>(i)];
    const point_xy& b = s[static_cast<std::size_t>((i + 1) % n)];
    length += std::sqrt((b.x - a.x) * (b.x - a.x) + (b.y - a.y) * (b.y - a.y));
  }
  return length;
}

// The smoothed length of one boundary's edges [first, last).
// Working room for boundary_length, kept from one boundary to the next.
struct length_scratch {
  std::vector<std::int64_t> corners;
  std::vector<std::array<std::int32_t, 4>> at;
  std::vector<std::uint8_t> degree, used;
  std::vector<point_xy> line, smoothed;
};

// Treats the edges of one pair of grains as a small graph: the corners are its nodes, and each
// chain of edges through corners of degree 2 is one line. The edges must all belong to one pair,
// since the degree counts only them; where a third grain meets the boundary, the corner usually
// has degree 1 and the line ends there. The result is the sum of the smoothed lengths of all
// lines.
double boundary_length(const shared_edge* first, const shared_edge* last,
                       const grid_topology& topology, const corner_numbers& numbers, int h,
                       length_scratch& scratch) {
  std::vector<std::int64_t>& corners = scratch.corners;
  corners.clear();
  for (const shared_edge* e = first; e != last; ++e) {
    corners.push_back(e->lo);
    corners.push_back(e->hi);
  }
  // Sorted and without repeats, the corners get dense local indices by binary search, so the
  // arrays below are as large as this boundary and not the whole map.
  std::sort(corners.begin(), corners.end());
  corners.erase(std::unique(corners.begin(), corners.end()), corners.end());
  const auto local = [&](std::int64_t id) {
    return static_cast<std::size_t>(std::lower_bound(corners.begin(), corners.end(), id) -
                                    corners.begin());
  };
  const std::size_t n_edges = static_cast<std::size_t>(last - first);
  // Edges at each corner (a corner has at most 4).
  std::vector<std::array<std::int32_t, 4>>& at = scratch.at;
  // Entries left from an earlier boundary are not cleared; they do no harm because only the first
  // degree[i] entries of a corner are read, and degree is reset.
  at.resize(corners.size());
  std::vector<std::uint8_t>& degree = scratch.degree;
  degree.assign(corners.size(), 0);
  for (std::size_t e = 0; e < n_edges; ++e) {
    for (const std::int64_t c : {first[e].lo, first[e].hi}) {
      const std::size_t i = local(c);
      if (degree[i] < 4) at[i][degree[i]++] = static_cast<std::int32_t>(e);
    }
  }
  std::vector<std::uint8_t>& used = scratch.used;
  used.assign(n_edges, 0);
  std::vector<point_xy>& line = scratch.line;
  double total = 0;
  // Follows edges from corner `start` along edge `e` until a corner that is not
  // a plain link (degree other than 2) or the start again.
  const auto follow = [&](std::size_t start, std::size_t e) {
    line.clear();
    line.push_back(topology.position(numbers.at(corners[start])));
    std::size_t here = start;
    bool loop = false;
    while (true) {
      used[e] = 1;
      const std::size_t lo = local(first[e].lo), hi = local(first[e].hi);
      // The edge has two ends, so the next corner is the one we did not come from.
      here = lo == here ? hi : lo;
      // The start is not added a second time: smoothed_length closes a loop itself, and a repeated
      // point would pull the means towards it. This test comes before the degree test, so a loop
      // that begins and ends at a branching corner still counts as closed.
      if (here == start) {
        loop = true;
        break;
      }
      line.push_back(topology.position(numbers.at(corners[here])));
      if (degree[here] != 2) break;
      // A plain link has exactly two edges, and the line goes on along the one it did not arrive
      // by.
      const std::size_t a = static_cast<std::size_t>(at[here][0]);
      const std::size_t b = static_cast<std::size_t>(at[here][1]);
      const std::size_t next = a == e ? b : a;
      if (used[next]) break;
      e = next;
    }
    total += smoothed_length(line, loop, h, scratch.smoothed);
  };
  // Lines with ends go first. Starting one of them at a corner in its middle would cut it in two
  // and hold an extra corner fixed in the smoothing.
  for (std::size_t c = 0; c < corners.size(); ++c) {
    if (degree[c] == 2) continue;
    for (int k = 0; k < degree[c]; ++k) {
      const auto e = static_cast<std::size_t>(at[c][static_cast<std::size_t>(k)]);
      // A line marks its edges as used, so it is not followed again from its far end, nor from the
      // same corner when it comes back there.
      if (!used[e]) follow(c, e);
    }
  }
  // Edges still unused have degree 2 at both ends and so belong to closed rings, where the
  // starting corner makes no difference.
  for (std::size_t e = 0; e < n_edges; ++e) {
    if (!used[e]) follow(local(first[e].lo), e);  // a closed boundary
  }
  return total;
}

// The raw length of one cell edge, without smoothing. On a square grid the corner numbers alone
// tell the direction: a difference of 2 is one column, while one row is 2 * width, at least 8 with
// one column of cells. Other grids need the positions of both corners.
double edge_length(const shared_edge& e, const grid_topology& topology,
                   const corner_numbers& numbers) {
  if (!topology.grid().hex) {
    // SQR: an edge between corners of one row of corners runs along x.
    return e.hi - e.lo == 2 ? static_cast<double>(topology.grid().x_step)
                            : static_cast<double>(topology.grid().y_step);
  }
  const point_xy a = topology.position(numbers.at(e.lo));
  const point_xy b = topology.position(numbers.at(e.hi));
  return std::hypot(b.x - a.x, b.y - a.y);
}

// Angle 12.7 falls in bin 12; the clamp puts exactly 180 in the last bin, 179, and a slightly
// negative angle in bin 0.
std::size_t bin_of(double angle) {
  const double b = std::floor(angle);
  return static_cast<std::size_t>(std::clamp(b, 0.0, 179.0));
}

}  // namespace

// Reads all header lines before looking at the phases, as a phase's symmetry and lattice constants
// may come from different lines. Phases that lack either, are not of the high hexagonal class, or
// have a or c not above zero are left out, so each ratio is a positive number.
std::vector<std::pair<std::int32_t, double>> hexagonal_ratios(
    const std::vector<std::string>& header) {
  ang_header h;
  for (const std::string& line : header) read_ang_header_line(line, h);
  std::vector<std::pair<std::int32_t, double>> out;
  for (const ang_phase& p : h.phases) {
    orient::laue_class cls{};
    if (!p.has_symmetry || !p.has_lattice || !orient::laue_class_of_code(p.symmetry_code, cls)) {
      continue;
    }
    if (cls != orient::laue_class::hexagonal_high || !(p.lattice[0] > 0) || !(p.lattice[2] > 0)) {
      continue;
    }
    out.emplace_back(p.number,
                     static_cast<double>(p.lattice[2]) / static_cast<double>(p.lattice[0]));
    // With a single phase, the same ratio is entered under 0 as well, so cells numbered either way
    // find their twins.
    if (h.phases.size() == 1) out.emplace_back(0, out.back().second);  // index 0 of such maps
  }
  return out;
}

// Works in three stages: collect edges in parallel by rows, sort them by pair of grains, then
// measure and classify the boundaries in parallel. The sort fixes the numbering, so it does not
// depend on which thread finished first. Grain numbers must run from 1 to the size of s.grains,
// since they serve as indices.
std::vector<boundary_record> find_boundaries(
    const section& s, const phase_symmetry& symmetry,
    const std::vector<std::pair<std::int32_t, double>>& ratios, const boundary_settings& settings,
    int threads, int smoothing) {
  const section_grid& g = s.grid;
  const grid_topology topology(g, s.x.empty() ? 0.0f : s.x.front(),
                               s.y.empty() ? 0.0f : s.y.front());
  const std::int32_t cols = std::max(g.n_cols_odd, g.n_cols_even);
  const corner_numbers numbers{static_cast<std::int64_t>(cols) + 3};
  // A cell off the map gives 0, as a cell without a grain does, so the map's border makes no
  // boundary.
  const auto grain_at = [&](const cell_ref& c) -> std::int32_t {
    const std::int64_t i = topology.index(c.j, c.k);
    return i < 0 ? 0 : s.point_grain[static_cast<std::size_t>(i)];
  };
  // The shared edges, from the corners of blocks of rows: each edge from its
  // lower-numbered corner (every corner of a cell on the map is visited).
  constexpr std::int32_t block_rows = 64;
  // Rounded up over the n_rows + 1 rows of corners: 100 rows of cells have 101 rows of corners,
  // hence two blocks, 0 to 63 and 64 to 100.
  const std::int64_t n_blocks = (g.n_rows + 1 + block_rows - 1) / block_rows;
  std::vector<std::vector<shared_edge>> block_edges(static_cast<std::size_t>(n_blocks));
  for_each_block(threads, n_blocks, [&](std::int64_t b) {
    std::vector<shared_edge>& edges = block_edges[static_cast<std::size_t>(b)];
    std::array<cell_ref, 4> cells;
    const auto first = static_cast<std::int32_t>(b * block_rows);
    const std::int32_t end = std::min(g.n_rows + 1, first + block_rows);
    if (!g.hex) {
      // SQR: from each cell the edges to its right and upper neighbours; corner
      // (j, k) is the upper right of cell (j, k).
      const std::int32_t n = g.n_cols_even;
      // Cell rows are numbered from 1, so row 0 of the first block is skipped. The row above may
      // belong to the next block, but it is only read, and each edge is still found once, from its
      // left or lower cell.
      for (std::int32_t j = std::max(first, 1); j < std::min(end, g.n_rows + 1); ++j) {
        const std::int32_t* row =
            s.point_grain.data() + static_cast<std::size_t>(j - 1) * static_cast<std::size_t>(n);
        const std::int32_t* up = j < g.n_rows ? row + n : nullptr;
        for (std::int32_t k = 1; k <= n; ++k) {
          const std::int32_t a = row[k - 1];
          if (a == 0) continue;
          const std::int64_t corner = numbers.of({j, k, 0});
          if (k < n) {
            const std::int32_t c = row[k];
            if (c != 0 && c != a) {
              // The side between cells k and k + 1 runs from the corner one row down to this
              // cell's own corner, so lo < hi holds without a comparison.
              edges.push_back({std::min(a, c), std::max(a, c), numbers.of({j - 1, k, 0}), corner});
            }
          }
          if (up != nullptr) {
            const std::int32_t c = up[k - 1];
            if (c != 0 && c != a) {
              edges.push_back({std::min(a, c), std::max(a, c), numbers.of({j, k - 1, 0}), corner});
            }
          }
        }
      }
      return;
    }
    for (std::int32_t j = first; j < end; ++j) {
      for (std::int32_t k = g.hex ? -1 : 0; k <= cols + (g.hex ? 1 : 0); ++k) {
        for (std::int32_t type = 0; type < (g.hex ? 2 : 1); ++type) {
          const vertex_ref v{j, k, type};
          const int count = topology.vertex_cells(v, cells);
          for (int i = 0; i < count; ++i) {
            const std::int32_t a = grain_at(cells[static_cast<std::size_t>(i)]);
            const std::int32_t c = grain_at(cells[static_cast<std::size_t>((i + 1) % count)]);
            if (a == 0 || c == 0 || a == c) continue;
            // Cells i and i + 1 around a corner share the edge that leads to across(v, i). Both
            // ends of the edge see it, and the test p < q keeps it from one end only.
            const std::int64_t p = numbers.of(v), q = numbers.of(topology.across(v, i));
            if (p < q) edges.push_back({std::min(a, c), std::max(a, c), p, q});
          }
        }
      }
    }
  });
  std::vector<shared_edge> edges;
  {
    std::size_t n = 0;
    for (const auto& e : block_edges) n += e.size();
    edges.reserve(n);
    for (auto& e : block_edges) {
      edges.insert(edges.end(), e.begin(), e.end());
      // Swapping with an empty vector frees the block's memory at once, so the edges are not held
      // twice until the end of the copy.
      std::vector<shared_edge>().swap(e);
    }
  }
  {
    // Grouped by grain_1 in one counting pass, then each group sorted: the
    // order of a full sort, in about linear time.
    std::vector<std::size_t> start(s.grains.size() + 2, 0);
    // Counting at g1 + 1 makes the running sum give the first position of each group. With three
    // grains and g1 = 1, 1, 3, start becomes 0, 0, 2, 2, 3: grain 1 has [0, 2), grain 2 nothing,
    // grain 3 [2, 3).
    for (const shared_edge& e : edges) ++start[static_cast<std::size_t>(e.g1) + 1];
    for (std::size_t i = 1; i < start.size(); ++i) start[i] += start[i - 1];
    std::vector<shared_edge> grouped(edges.size());
    {
      // A copy, because placing the edges moves these positions forward, while start is still
      // needed as the limits of the groups to sort.
      std::vector<std::size_t> at(start.begin(), start.end() - 1);
      for (const shared_edge& e : edges) grouped[at[static_cast<std::size_t>(e.g1)]++] = e;
    }
    edges = std::move(grouped);
    for (std::size_t group = 0; group + 1 < start.size(); ++group) {
      std::sort(edges.begin() + static_cast<std::ptrdiff_t>(start[group]),
                edges.begin() + static_cast<std::ptrdiff_t>(start[group + 1]));
    }
  }
  // Needs the sorted order, as unique removes only neighbouring repeats; a repeated edge would
  // count twice in edges and staircase and raise the degree of its corners.
  edges.erase(std::unique(edges.begin(), edges.end()), edges.end());

  // The CSL table is the same for every section: made once.
  static const std::vector<special_misorientation> csl = cubic_csl_table(29);
  std::vector<std::pair<std::int32_t, std::vector<special_misorientation>>> hex_twins;
  hex_twins.reserve(ratios.size());
  for (const auto& [phase, ratio] : ratios) hex_twins.emplace_back(phase, hexagonal_twins(ratio));

  // The first edge of each pair of grains, with the number of edges as a closing entry, so
  // boundary n is [starts[n], starts[n + 1]). Pairs (1,2), (1,2), (1,5) give 0, 2, 3 and two
  // boundaries; without edges there is just one entry and the result is empty.
  std::vector<std::size_t> starts;
  for (std::size_t i = 0; i < edges.size(); ++i) {
    if (i == 0 || edges[i].g1 != edges[i - 1].g1 || edges[i].g2 != edges[i - 1].g2) {
      starts.push_back(i);
    }
  }
  starts.push_back(edges.size());
  std::vector<boundary_record> out(starts.size() - 1);
  constexpr std::size_t block_boundaries = 256;
  const auto n_boundary_blocks =
      static_cast<std::int64_t>((out.size() + block_boundaries - 1) / block_boundaries);
  for_each_block(threads, n_boundary_blocks, [&](std::int64_t block) {
    const std::size_t from = static_cast<std::size_t>(block) * block_boundaries;
    const std::size_t to = std::min(out.size(), from + block_boundaries);
    // One per block, so threads do not share it, yet its memory is reused for up to 256
    // boundaries.
    length_scratch scratch;
    for (std::size_t n = from; n < to; ++n) {
      const std::size_t i = starts[n], end = starts[n + 1];
      boundary_record& b = out[n];
      b.id = static_cast<std::int32_t>(n) + 1;
      b.grain_1 = edges[i].g1;
      b.grain_2 = edges[i].g2;
      const grain_record& ga = s.grains[static_cast<std::size_t>(b.grain_1 - 1)];
      const grain_record& gb = s.grains[static_cast<std::size_t>(b.grain_2 - 1)];
      b.phase_1 = ga.phase;
      b.phase_2 = gb.phase;
      b.edges = static_cast<std::int64_t>(end - i);
      for (std::size_t e = i; e < end; ++e) b.staircase += edge_length(edges[e], topology, numbers);
      b.length = boundary_length(edges.data() + i, edges.data() + end, topology, numbers, smoothing,
                                 scratch);
      const orient::laue_class ca = symmetry.class_of(b.phase_1);
      const orient::laue_class cb = symmetry.class_of(b.phase_2);
      b.m = disorientation_of(ca, to_double(ga.orientation), cb, to_double(gb.orientation));
      // The angle as every other table of the run gives it.
      b.m.angle = grain_disorientation(symmetry, ga, gb);
      // The limit itself counts as high angle: with 15 degrees, 14.9 is low and 15.0 is not.
      b.low_angle = b.m.angle < settings.low_angle;
      if (ca == cb && ca == orient::laue_class::cubic_high) {
        // Sigma 1 is tried before the table, so a nearly aligned pair is not given a higher sigma.
        // It is independent of low_angle, which has its own limit. Two different phases of the
        // cubic class are tested too, unlike the hexagonal twins.
        if (b.m.angle <= settings.criterion.tolerance(1)) {
          b.sigma = 1;
          b.csl = "1";
        } else if (const special_misorientation* e =
                       nearest_csl(b.m, csl, settings.criterion, settings.max_sigma)) {
          b.sigma = e->sigma;
          b.csl = e->name;
          if (e->sigma == 3) b.twin = "{111}";
        }
      } else if (ca == cb && ca == orient::laue_class::hexagonal_high && b.phase_1 == b.phase_2) {
        for (const auto& [phase, twins] : hex_twins) {
          if (phase != b.phase_1) continue;
          if (const special_misorientation* t = nearest_twin(b.m, twins, settings.twin_tolerance)) {
            b.twin = t->name;
          }
          break;
        }
      }
    }
  });
  return out;
}

// The column order must match the order in which write_boundary_table appends its values.
std::string boundary_csv_header() {
  return "id,grain_1,grain_2,phase_1,phase_2,length,edges,angle,axis_1,axis_2,axis_3,sigma,twin,"
         "low_angle,staircase,csl\n";
}

// Gathers rows in one string and passes it on whenever it grows beyond 1 MiB, which bounds the
// memory for large tables. The last write carries the remainder, or just the header if there are
// no boundaries.
void write_boundary_table(page_output& out, const std::vector<boundary_record>& boundaries) {
  std::string text = boundary_csv_header();
  for (const boundary_record& b : boundaries) {
    for (const std::int64_t v :
         {std::int64_t{b.id}, std::int64_t{b.grain_1}, std::int64_t{b.grain_2},
          std::int64_t{b.phase_1}, std::int64_t{b.phase_2}}) {
      put_int(text, v);
      text += ',';
    }
    put_fixed(text, b.length, 4);
    text += ',';
    put_int(text, b.edges);
    text += ',';
    put_fixed(text, b.m.angle, 3);
    for (const double a : b.m.axis) {
      text += ',';
      // A component that would round to zero at six decimals is replaced by plain 0, so -0.0000002
      // is not written with a minus sign.
      put_fixed(text, std::fabs(a) < 5e-7 ? 0.0 : a, 6);
    }
    text += ',';
    put_int(text, b.sigma);
    text += ',';
    text += b.twin;
    text += b.low_angle ? ",1," : ",0,";
    put_fixed(text, b.staircase, 4);
    text += ',';
    text += b.csl;
    text += '\n';
    if (text.size() > (1u << 20)) {
      out.write(text);
      text.clear();
    }
  }
  out.write(text);
}

// The kinds overlap and must not be summed as a whole: low_angle and high_angle together make up
// all, but a cubic sigma 3 boundary is also counted under its twin name. Sigma 0 and sigma 1 go
// into none of the CSL kinds.
void boundary_tally::add(const boundary_record& b, const phase_symmetry& symmetry) {
  const auto put = [&](kind& k) {
    ++k.count;
    k.length += b.length;
  };
  put(all);
  put(b.low_angle ? low_angle : high_angle);
  if (b.sigma == 3) {
    put(sigma3);
  } else if (b.sigma == 9) {
    put(sigma9);
  } else if (b.sigma == 27) {
    put(sigma27);
  } else if (b.sigma > 1) {
    put(other_csl);
  }
  if (!b.twin.empty()) put(twins[b.twin]);
  const orient::laue_class ca = symmetry.class_of(b.phase_1), cb = symmetry.class_of(b.phase_2);
  // A pair of different classes has no single random distribution to compare with, so it is
  // counted above but left out of the angle bins.
  if (ca == cb) {
    std::vector<kind>& bins = angles[ca];
    if (bins.empty()) bins.resize(180);
    put(bins[bin_of(b.m.angle)]);
  }
}

// Adds counts and lengths, not fractions, so fractions worked out later from the sum are weighted
// by length. Twin names and classes that this tally lacks are created on the way.
void boundary_tally::add(const boundary_tally& other) {
  const auto sum = [](kind& a, const kind& b) {
    a.count += b.count;
    a.length += b.length;
  };
  sum(all, other.all);
  sum(low_angle, other.low_angle);
  sum(high_angle, other.high_angle);
  sum(sigma3, other.sigma3);
  sum(sigma9, other.sigma9);
  sum(sigma27, other.sigma27);
  sum(other_csl, other.other_csl);
  for (const auto& [name, k] : other.twins) sum(twins[name], k);
  for (const auto& [cls, bins] : other.angles) {
    std::vector<kind>& mine = angles[cls];
    if (mine.empty()) mine.resize(180);
    for (std::size_t i = 0; i < bins.size(); ++i) sum(mine[i], bins[i]);
  }
}

std::string boundary_summary_header() {
  return "file,boundaries,length,low_angle,low_angle_fraction,high_angle,high_angle_fraction,"
         "sigma3,sigma3_fraction,sigma9,sigma9_fraction,sigma27,sigma27_fraction,other_csl,"
         "other_csl_fraction,twins,mean_ecd,mean_ecd_merged\n";
}

// The fractions are shares of boundary length, not of number: 4 sigma 3 boundaries with length 50
// out of 200 give 4,0.250000. With no length at all they are written as 0. A mean diameter that is
// not above zero leaves its column empty, so the row keeps its number of columns.
std::string boundary_summary_row(const std::string& label, const boundary_tally& t, double mean_ecd,
                                 double mean_ecd_merged) {
  std::string r = label + ",";
  put_int(r, t.all.count);
  r += ',';
  put_fixed(r, t.all.length, 4);
  for (const boundary_tally::kind* k :
       {&t.low_angle, &t.high_angle, &t.sigma3, &t.sigma9, &t.sigma27, &t.other_csl}) {
    r += ',';
    put_int(r, k->count);
    r += ',';
    put_fixed(r, t.all.length > 0 ? k->length / t.all.length : 0.0, 6);
  }
  // Each twin type: name:count:length_fraction, joined by spaces.
  r += ',';
  bool first = true;
  // Twin names come in the map's sorted order, so equal tallies give equal text; an entry looks
  // like {111}:4:0.250000.
  for (const auto& [name, k] : t.twins) {
    if (!first) r += ' ';
    first = false;
    r += name + ":";
    put_int(r, k.count);
    r += ':';
    put_fixed(r, t.all.length > 0 ? k.length / t.all.length : 0.0, 6);
  }
  r += ',';
  if (mean_ecd > 0) put_fixed(r, mean_ecd, 4);
  r += ',';
  if (mean_ecd_merged > 0) put_fixed(r, mean_ecd_merged, 4);
  r += '\n';
  return r;
}

// For each angle, counts the share of axes for which no symmetry rotation gives a smaller angle,
// and weights it by how common that angle is among random rotations. The cost grows with axes
// times rotations for each of the three angles in a bin.
std::vector<double> random_angle_distribution(orient::laue_class cls, int axes) {
  // Axes spread over the sphere by a golden-angle spiral.
  std::vector<quat_d> axis(static_cast<std::size_t>(axes));
  const double golden = std::numbers::pi * (3 - std::sqrt(5.0));
  for (int i = 0; i < axes; ++i) {
    // Equal steps in z cut the sphere into bands of equal area, so each axis has the same weight;
    // the half step keeps the points off the poles.
    const double z = 1 - (2 * i + 1) / static_cast<double>(axes);
    const double r = std::sqrt(1 - z * z), t = golden * i;
    axis[static_cast<std::size_t>(i)] = {0, r * std::cos(t), r * std::sin(t), z};
  }
  const int n_rot = orient::laue_rotation_count(cls);
  const orient::quaternion* table = orient::laue_rotation_quaternions(cls);
  std::vector<quat_d> rot;
  for (int i = 1; i < n_rot; ++i) rot.push_back(to_double(table[i]));
  // Three-point Gauss-Legendre along the angle in each bin.
  const double nodes[3] = {-std::sqrt(0.6), 0, std::sqrt(0.6)};
  const double weights[3] = {5.0 / 9, 8.0 / 9, 5.0 / 9};
  std::vector<double> out(180, 0.0);
  // One degree is added so that rounding cannot drop the bin holding the largest angle; with 62.8
  // degrees, bins 0 to 63 are worked out and the rest stay zero.
  const double top =
      static_cast<double>(orient::laue_max_disorientation(cls)) * 180 / std::numbers::pi + 1;
  double total = 0;
  for (int b = 0; b < 180 && b < top; ++b) {
    double sum = 0;
    for (int n = 0; n < 3; ++n) {
      const double t = (b + 0.5 + 0.5 * nodes[n]) * std::numbers::pi / 180;
      const double c = std::cos(t / 2), h = std::sin(t / 2);
      int inside = 0;
      for (const quat_d& a : axis) {
        const quat_d q{c, h * a.x, h * a.y, h * a.z};
        bool least = true;
        for (const quat_d& r : rot) {
          // This is the scalar part of r times q, the cosine of half its angle, so a larger
          // absolute value means a smaller rotation. Multiplying on one side is enough, since r1 q
          // r2 has the same angle as r2 r1 q and the rotations form a group. The small margin
          // keeps ties, which rounding could otherwise reject.
          if (std::fabs(r.w * q.w - r.x * q.x - r.y * q.y - r.z * q.z) > c + 1e-12) {
            least = false;
            break;
          }
        }
        inside += least ? 1 : 0;
      }
      const double share = static_cast<double>(inside) / axes;
      sum += weights[n] * 0.5 * (1 - std::cos(t)) / std::numbers::pi * n_rot * share;
    }
    out[static_cast<std::size_t>(b)] = sum * 0.5 * std::numbers::pi / 180;  // the bin's half width
    total += out[static_cast<std::size_t>(b)];
  }
  // Scaling the bins to a sum of 1 makes them comparable with the measured fractions; constant
  // factors in the sums above cancel here.
  if (total > 0) {
    for (double& v : out) v /= total;
  }
  return out;
}

// Each class is measured against its own totals, so the fractions of different classes do not add
// up to one common whole. The random distribution is computed anew for each class on every call,
// which is the slow part.
std::string misorientation_histogram(const boundary_tally& t) {
  std::string text =
      "class,bin_start,bin_end,count,number_fraction,length,length_fraction,random_fraction\n";
  for (const auto& [cls, bins] : t.angles) {
    const std::vector<double> random = random_angle_distribution(cls);
    std::int64_t count = 0;
    double length = 0;
    for (const boundary_tally::kind& k : bins) {
      count += k.count;
      length += k.length;
    }
    const double top =
        static_cast<double>(orient::laue_max_disorientation(cls)) * 180 / std::numbers::pi;
    // Stops after the bin that holds the largest angle: with 62.8 degrees the last row is 62 to
    // 63. Empty bins below it are still written, so each class has a complete series of rows.
    for (std::size_t b = 0; b < bins.size() && static_cast<double>(b) < top; ++b) {
      text += orient::laue_class_name(cls);
      text += ',';
      put_int(text, static_cast<std::int64_t>(b));
      text += ',';
      put_int(text, static_cast<std::int64_t>(b + 1));
      text += ',';
      put_int(text, bins[b].count);
      text += ',';
      put_fixed(text,
                count > 0 ? static_cast<double>(bins[b].count) / static_cast<double>(count) : 0.0,
                6);
      text += ',';
      put_fixed(text, bins[b].length, 4);
      text += ',';
      put_fixed(text, length > 0 ? bins[b].length / length : 0.0, 6);
      text += ',';
      put_fixed(text, random[b], 6);
      text += '\n';
    }
  }
  return text;
}

}  // namespace tjmap::junctions
