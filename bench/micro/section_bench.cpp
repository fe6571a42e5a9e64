// tjmap-junctions' steps on one section of a series like bench/run's (SQR 200 x 200,
// 500 grains of one orientation each, ten columns a line): reading the map, the
// grains, the junctions and their arms, the shift estimate and the match with the
// next section. Each step is timed on its own, the earlier steps done once outside
// the timing, so that a change to one step shows in its own line.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "junctions/grains.hpp"
#include "junctions/junction_finder.hpp"
#include "junctions/section_match.hpp"
#include "junctions/section_reader.hpp"

namespace {

using namespace tjmap::junctions;

// Two map files are written to the temporary directory on first use, and each benchmark then works
// on what the steps before it produce: the reader fills a read_section_state, the grain step needs
// its points, the junction step needs the grains, and the shift and match steps need both sections
// finished. The wrappers read_into, grains_of and junctions_of fix the settings, so setup code and
// timed loops run the same work. The files and the finished sections sit in function-local
// statics, built once per process and shared by the benchmarks.
constexpr int side = 200;
constexpr int n_seeds = 500;
constexpr float step = 0.5f;

// These values must agree with the header and the point count that section_files writes: 200 rows
// of 200 points at a step of 0.5. Changing side or step here means changing the header text there
// as well.
tjmap::run_params series_params() {
  tjmap::run_params p;
  p.ang_stem = "scan";
  p.tj_mode = 1;
  p.txt_stem = "scan";
  p.first_index = 1;
  p.last_index = 2;
  p.grid_type = 1;
  p.x_step = step;
  p.y_step = step;
  p.n_rows = side;
  p.n_cols_odd = side;
  p.n_cols_even = side;
  p.x_scale = 5;
  p.y_scale = 5;
  return p;
}

// Two sections of one Voronoi microstructure: the second's seeds moved a little,
// as the next section of a series would show them.
const std::vector<std::string>& section_files() {
  // The static runs its lambda once, on the first call. That call tests 500 seeds against each of
  // 40,000 points, 20 million distances a map, so it has to happen outside a timed loop.
  static const std::vector<std::string> names = [] {
    std::mt19937_64 random(3);
    std::uniform_real_distribution<double> place(0, side * step), angle(0, 1), nudge(-0.4, 0.4);
    std::vector<std::array<double, 2>> seeds(n_seeds);
    std::vector<std::array<double, 3>> euler(n_seeds);
    for (int i = 0; i < n_seeds; ++i) {
      seeds[static_cast<std::size_t>(i)] = {place(random), place(random)};
      // Taking the cosine of the middle angle uniformly, rather than the angle itself, spreads the
      // orientations evenly: a draw of 0.5 gives acos(0), 90 degrees.
      euler[static_cast<std::size_t>(i)] = {
          360 * angle(random), std::acos(2 * angle(random) - 1) * 180 / M_PI, 360 * angle(random)};
    }
    std::vector<std::string> out;
    const auto dir = std::filesystem::temp_directory_path();
    for (int s = 0; s < 2; ++s) {
      const std::string name = (dir / ("tjmap_section_bench_" + std::to_string(s) + ".ang"));
      // The stream is closed at the end of each pass of the loop, so both maps are complete on
      // disk before their names are returned.
      std::ofstream file(name, std::ios::binary);
      file << "# GRID: SqrGrid\n# XSTEP: 0.50000\n# YSTEP: 0.50000\n# NCOLS_ODD: 200\n"
              "# NCOLS_EVEN: 200\n# NROWS: 200\n";
      char line[160];
      for (int r = 0; r < side; ++r) {
        for (int c = 0; c < side; ++c) {
          const double x = c * static_cast<double>(step), y = r * static_cast<double>(step);
          std::size_t best = 0;
          double best_d = 1e300;
          for (std::size_t i = 0; i < seeds.size(); ++i) {
            const double dx = seeds[i][0] - x, dy = seeds[i][1] - y;
            if (dx * dx + dy * dy < best_d) best_d = dx * dx + dy * dy, best = i;
          }
          std::snprintf(line, sizeof line,
                        "%10.5f%10.5f%10.5f%13.5f%13.5f %6.1f  0.432  1  0  0.373\n",
                        euler[best][0], euler[best][1], euler[best][2], x, y,
                        200.0 + static_cast<double>((r * 7 + c * 13) % 1600) / 10.0);
          file << line;
        }
      }
      out.push_back(name);
      // Moving the seeds after a map is written leaves the first map on the original seeds and the
      // second on seeds moved by at most 0.4 in x and in y, less than one step of 0.5.
      for (auto& seed : seeds) seed = {seed[0] + nudge(random), seed[1] + nudge(random)};
    }
    return out;
  }();
  return names;
}

struct read_section_state {
  section s;
  section_points points;
};

void read_into(int i, read_section_state& out) {
  read_section(section_files()[static_cast<std::size_t>(i)], series_params(), junction_options{}, 1,
               out.s, out.points);
}

// Needs the points that read_into filled, and leaves the grains in the same state for
// junctions_of. One thread keeps the figure that of serial work.
void grains_of(read_section_state& r) {
  grain_settings g;
  g.threads = 1;
  reconstruct_grains(r.points, g, r.s);
}

void junctions_of(read_section_state& r) {
  junction_settings j;
  j.arm_length = 4 * step;
  j.threads = 1;
  find_junctions(r.points, j, r.s);
}

// Both sections up to their junctions, once.
const std::vector<read_section_state>& reconstructed() {
  static const std::vector<read_section_state> sections = [] {
    std::vector<read_section_state> v(2);
    for (int i = 0; i < 2; ++i) {
      read_into(i, v[static_cast<std::size_t>(i)]);
      grains_of(v[static_cast<std::size_t>(i)]);
      junctions_of(v[static_cast<std::size_t>(i)]);
    }
    return v;
  }();
  return sections;
}

// The run's options: the grains' disorientation under their phase's symmetry.
match_options series_match(const phase_symmetry& symmetry) {
  match_options m;
  m.max_shift = 3 * step;
  m.fit_radius = 4 * step;
  m.disorientation = [&symmetry](const grain_record& a, const grain_record& b) {
    return grain_disorientation(symmetry, a, b);
  };
  return m;
}

void read_map(benchmark::State& state) {
  // Writes the files before the loop starts; otherwise the first timed pass would include
  // generating them.
  section_files();
  for (auto _ : state) {
    read_section_state r;
    read_into(0, r);
    benchmark::DoNotOptimize(r.s.x.data());
  }
  state.SetItemsProcessed(state.iterations() * side * side);
}
BENCHMARK(read_map)->Unit(benchmark::kMillisecond);

void grains(benchmark::State& state) {
  read_section_state read;
  read_into(0, read);
  for (auto _ : state) {
    // Every pass starts from the state before the step, not from its own earlier result. The copy
    // is inside the loop, so its cost is part of the time reported.
    read_section_state r = read;
    grains_of(r);
    benchmark::DoNotOptimize(r.s.grains.data());
  }
  state.SetItemsProcessed(state.iterations() * side * side);
}
BENCHMARK(grains)->Unit(benchmark::kMillisecond);

void junctions(benchmark::State& state) {
  read_section_state read;
  read_into(0, read);
  grains_of(read);
  for (auto _ : state) {
    read_section_state r = read;
    junctions_of(r);
    benchmark::DoNotOptimize(r.s.junctions.data());
  }
  state.SetItemsProcessed(state.iterations() * side * side);
}
BENCHMARK(junctions)->Unit(benchmark::kMillisecond);

void shift_estimate(benchmark::State& state) {
  // Reading both sections and finding their grains and junctions happens here, ahead of the loop,
  // if no earlier benchmark has done it.
  const auto& v = reconstructed();
  const match_options m = series_match(v[0].points.symmetry);
  for (auto _ : state) {
    const section_shift shift = estimate_shift(v[0].s, v[1].s, m);
    benchmark::DoNotOptimize(shift);
  }
  state.SetItemsProcessed(state.iterations() * side * side);
}
BENCHMARK(shift_estimate)->Unit(benchmark::kMillisecond);

void match(benchmark::State& state) {
  const auto& v = reconstructed();
  const match_options m = series_match(v[0].points.symmetry);
  for (auto _ : state) {
    // The shared sections are const, so each pass hands match_sections its own copy of the top
    // section; that copy is timed too.
    section top = v[0].s;
    const section_match result = match_sections(top, v[1].s, m);
    benchmark::DoNotOptimize(result.matched);
  }
  state.SetItemsProcessed(state.iterations() * side * side);
}
BENCHMARK(match)->Unit(benchmark::kMillisecond);

}  // namespace
