// ipf_colour and laue_ipf_colour: colours per second for random orientations.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "colour/ipf_colour.hpp"
#include "colour/laue_colour.hpp"

namespace {

// Times two colouring calls on 4096 pseudo-random orientations that are built before the timed
// loop, so their generation costs nothing in the result. The first benchmark hands Euler angles
// straight to its call. The second converts them to matrices during setup and takes the Laue class
// from the benchmark argument. Both start the same generator from the same seed, so they colour
// the same orientations.
void ipf_colours(benchmark::State& state) {
  std::vector<orient::euler_triple> triples;
  std::uint32_t s = 3;
  const auto next = [&s] {
    s = s * 1664525u + 1013904223u;
    // The top 24 bits fit a float exactly, so the quotient stays below 1 before it is scaled to a
    // full turn in radians.
    return static_cast<float>(s >> 8) / static_cast<float>(1u << 24) * 6.2831855f;
  };
  for (int i = 0; i < 4096; ++i) triples.push_back({next(), next() / 2, next()});
  for (auto _ : state) {
    for (const auto& t : triples) {
      float red = 0;
      float green = 0;
      float blue = 0;
      tjmap::ipf_colour(t, red, green, blue);
      benchmark::DoNotOptimize(red);
      benchmark::DoNotOptimize(green);
      benchmark::DoNotOptimize(blue);
    }
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(triples.size()));
}
BENCHMARK(ipf_colours);

// The key of one Laue class for the map normal, from the orientation matrix.
void laue_ipf_colours(benchmark::State& state) {
  const auto cls = static_cast<orient::laue_class>(state.range(0));
  std::vector<orient::orientation_matrix> matrices;
  std::uint32_t s = 3;
  const auto next = [&s] {
    s = s * 1664525u + 1013904223u;
    return static_cast<float>(s >> 8) / static_cast<float>(1u << 24) * 6.2831855f;
  };
  for (int i = 0; i < 4096; ++i) {
    orient::orientation_matrix g{};
    // Braced initialisers are evaluated left to right, which fixes which draw becomes which angle;
    // the halved middle one spans half a turn.
    orient::etog({next(), next() / 2, next()}, g);
    matrices.push_back(g);
  }
  const orient::vector3 normal{0.0f, 0.0f, 1.0f};
  for (auto _ : state) {
    for (const auto& g : matrices) {
      tjmap::rgb_colour c{};
      tjmap::laue_ipf_colour(cls, g, normal, c);
      benchmark::DoNotOptimize(c);
    }
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(matrices.size()));
  state.SetLabel(orient::laue_class_name(cls));
}
BENCHMARK(laue_ipf_colours)
    ->Arg(static_cast<std::int64_t>(orient::laue_class::cubic_high))
    ->Arg(static_cast<std::int64_t>(orient::laue_class::hexagonal_high))
    ->Arg(static_cast<std::int64_t>(orient::laue_class::cubic_low));

}  // namespace
