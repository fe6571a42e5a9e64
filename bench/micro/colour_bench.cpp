// ipf_colour: colours per second for random orientations.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "colour/ipf_colour.hpp"

namespace {

// Each pass colours the same 4096 triples, drawn before the timed loop from a fixed seed.
void ipf_colours(benchmark::State& state) {
  std::vector<orient::euler_triple> triples;
  std::uint32_t s = 3;
  const auto next = [&s] {
    s = s * 1664525u + 1013904223u;
    // The top 24 bits fit a float exactly, so the quotient lies in [0, 1) and the angle below 2
    // pi.
    return static_cast<float>(s >> 8) / static_cast<float>(1u << 24) * 6.2831855f;
  };
  // A braced list is evaluated left to right, which fixes the draw each angle gets; the second is
  // halved to cover 0 to pi.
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

}  // namespace
