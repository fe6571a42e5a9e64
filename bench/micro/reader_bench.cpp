// The free-format reader over map lines: numbers per second, from a file in the
// page cache (the whole read path: read(), lines, tokens, numbers) and from
// tokens alone.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "textin/free_format.hpp"
#include "textin/line_reader.hpp"

namespace {

constexpr int map_lines = 200000;

// Lines like those of an EBSD map: three angles, x, y and five more columns.
std::string map_line(std::uint64_t i) {
  // A line comes to 84 characters, as the angles stay below 360 and leave a blank in their ten
  // columns, so nothing is cut at 128.
  char line[128];
  // The multipliers scatter the angles while x and y walk a grid 3000 points wide: i = 3001 gives
  // x = 0.5 and y = 0.43301. The integer division i / 3000 keeps y the same along a row.
  std::snprintf(line, sizeof line, "%10.5f%10.5f%10.5f%13.5f%13.5f %6.1f  0.620  1  0  1.254\n",
                static_cast<double>(i * 7919 % 36000) / 100.0,
                static_cast<double>(i * 104729 % 18000) / 100.0,
                static_cast<double>(i * 1299709 % 36000) / 100.0,
                static_cast<double>(i % 3000) * 0.5, static_cast<double>(i / 3000) * 0.43301,
                180.0 + static_cast<double>(i % 2200) / 10.0);
  return line;
}

const std::filesystem::path& map_file() {
  // A local static is initialised once, on the first call, so the lines are written a single time
  // per process; out closes as the lambda returns, before the path is handed on.
  static const std::filesystem::path path = [] {
    const auto p = std::filesystem::temp_directory_path() / "tjmap_reader_bench.ang";
    std::ofstream out(p, std::ios::binary);
    for (int i = 0; i < map_lines; ++i) out << map_line(static_cast<std::uint64_t>(i));
    return p;
  }();
  return path;
}

void read_map_points(benchmark::State& state) {
  // Calling map_file() here keeps the writing of the file out of the timing.
  const std::string path = map_file().string();
  std::int64_t numbers = 0;
  for (auto _ : state) {
    // Opening the file anew in each pass restarts at the first line and puts that cost in the
    // result.
    tjmap::line_reader lines(path, tjmap::line_reader::open_mode::existing);
    tjmap::free_format_reader reader(lines, tjmap::dialect::data);
    float point[5];
    while (reader.read_reals(point, 5).ok()) {
      benchmark::DoNotOptimize(point);
      numbers += 5;
    }
  }
  // numbers already sums over the passes, so it is not multiplied by the iterations as the bytes
  // are.
  state.SetItemsProcessed(numbers);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(std::filesystem::file_size(map_file())));
}
BENCHMARK(read_map_points)->Unit(benchmark::kMillisecond);

void parse_real_tokens(benchmark::State& state) {
  std::vector<std::string> tokens;
  for (int i = 0; i < 4096; ++i) {
    char text[32];
    // The values lie between -300 and 1199.99, so signs and lengths vary: i = 1 gives -220.81.
    std::snprintf(text, sizeof text, "%.5f",
                  static_cast<double>(i * 7919 % 150000) / 100.0 - 300.0);
    tokens.emplace_back(text);
  }
  for (auto _ : state) {
    for (const std::string& token : tokens) {
      float value = 0;
      benchmark::DoNotOptimize(tjmap::detail::parse_real(token, tjmap::dialect::data, value));
      benchmark::DoNotOptimize(value);
    }
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(tokens.size()));
}
BENCHMARK(parse_real_tokens);

}  // namespace
