// Fixed-width numbers for the page: put_fixed fields per second, and whole dot
// lines ("newpath " x y " moveto 0 0 rlineto stroke") per second.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <string_view>
#include <vector>

#include "textout/fixed_format.hpp"

namespace {

// The fixed seed gives both benchmarks the same 8192 values, between 50 and 550, so that runs
// compare.
std::vector<float> page_coordinates() {
  std::vector<float> values(8192);
  std::uint32_t state = 12345;
  for (float& v : values) {
    state = state * 1664525u + 1013904223u;
    v = 50.0f + static_cast<float>(state >> 8) / static_cast<float>(1u << 24) * 500.0f;
  }
  return values;
}

void put_fixed_9_3(benchmark::State& state) {
  const std::vector<float> values = page_coordinates();
  // Room for the nine characters alone, with no terminator.
  char field[9];
  for (auto _ : state) {
    for (const float v : values) {
      tjmap::put_fixed(field, v, 9, 3);
      benchmark::DoNotOptimize(field);
    }
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(values.size()));
}
BENCHMARK(put_fixed_9_3);

void dot_lines(benchmark::State& state) {
  const std::vector<float> values = page_coordinates();
  constexpr std::string_view start = "newpath ";
  constexpr std::string_view end = " moveto 0 0 rlineto stroke\n";
  // Two values make one line of 8 + 18 + 27 = 53 bytes, so 4096 lines need 217088 bytes; a change
  // to either text or to the field width must keep this sum and the offsets below in step.
  std::vector<char> page(values.size() / 2 * (start.size() + 18 + end.size()));
  for (auto _ : state) {
    char* p = page.data();
    for (std::size_t i = 0; i + 1 < values.size(); i += 2) {
      std::memcpy(p, start.data(), start.size());
      tjmap::put_fixed(p + start.size(), values[i], 9, 3);
      tjmap::put_fixed(p + start.size() + 9, values[i + 1], 9, 3);
      std::memcpy(p + start.size() + 18, end.data(), end.size());
      p += start.size() + 18 + end.size();
    }
    // Letting the pointer escape keeps the compiler from dropping the stores.
    benchmark::DoNotOptimize(page.data());
  }
  // Two values go into one line, so half their number counts as items.
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(values.size() / 2));
}
BENCHMARK(dot_lines);

}  // namespace
