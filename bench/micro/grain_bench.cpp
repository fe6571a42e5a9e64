// The grain lookup with 10000 grains: filling the table, looking up known
// orientations in random order, and the same orientation again and again (the
// common case inside a grain).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "mapin/grain_table.hpp"

namespace {

// A multiplier one above a multiple of 4 and an odd increment give the generator its full period
// of 2^32, so no state comes back within these draws.
std::vector<orient::euler_triple> distinct_triples(int n) {
  std::vector<orient::euler_triple> triples;
  std::uint32_t state = 99;
  const auto next = [&state] {
    state = state * 1664525u + 1013904223u;
    return static_cast<float>(state >> 8) / static_cast<float>(1u << 24) * 6.2831855f;
  };
  for (int i = 0; i < n; ++i) triples.push_back({next(), next() / 2, next()});
  return triples;
}

void fill_10000_grains(benchmark::State& state) {
  const std::vector<orient::euler_triple> triples = distinct_triples(tjmap::max_grains);
  tjmap::grain_table grains;
  for (auto _ : state) {
    // Starting the table afresh inside the timed loop makes each pass add the grains again; the
    // cost of the start is part of the result.
    grains.start_grain_table(triples[0]);
    for (const auto& t : triples) benchmark::DoNotOptimize(grains.find_or_add_grain(t));
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * tjmap::max_grains);
}
BENCHMARK(fill_10000_grains);

void random_lookups(benchmark::State& state) {
  const std::vector<orient::euler_triple> triples = distinct_triples(tjmap::max_grains);
  tjmap::grain_table grains;
  grains.start_grain_table(triples[0]);
  // Filled before the timed loop, so the lookups below ask for orientations the table has already
  // been given.
  for (const auto& t : triples) grains.find_or_add_grain(t);
  std::vector<std::size_t> order(65536);
  std::uint32_t s = 7;
  for (std::size_t& i : order) {
    s = s * 1664525u + 1013904223u;
    // The low bits of such a generator repeat with short periods, so they are shifted out before
    // the remainder picks an index below triples.size().
    i = (s >> 8) % triples.size();
  }
  for (auto _ : state) {
    for (const std::size_t i : order)
      benchmark::DoNotOptimize(grains.find_or_add_grain(triples[i]));
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(order.size()));
}
BENCHMARK(random_lookups);

void repeated_lookups(benchmark::State& state) {
  const std::vector<orient::euler_triple> triples = distinct_triples(tjmap::max_grains);
  tjmap::grain_table grains;
  grains.start_grain_table(triples[0]);
  for (const auto& t : triples) grains.find_or_add_grain(t);
  // The index needs max_grains above 4321; it picks a triple from inside the list, not the one
  // that started the table.
  const orient::euler_triple same = triples[4321];
  for (auto _ : state) {
    for (int i = 0; i < 65536; ++i) benchmark::DoNotOptimize(grains.find_or_add_grain(same));
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * 65536);
}
BENCHMARK(repeated_lookups);

}  // namespace
