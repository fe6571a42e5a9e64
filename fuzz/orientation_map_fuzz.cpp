// read_orientation_map on arbitrary map file bytes, counted as the driver counts
// them. Bytes 0 to 2 choose a small grid (rows and columns -1 to 64), the grid
// type and the angle unit; the rest is the file. The read ends in a filled map
// or one io_error whose report is one line naming the file; the CR LF twin of
// the file must give the same map or the same report. The map read on several
// threads, with chunks as small as one byte, must give the same map, grains,
// reported rows and report as read_orientation_map.
#include <bit>
#include <cmath>
#include <string>

#include "harness.hpp"
#include "mapin/orientation_map.hpp"
#include "textin/file_counts.hpp"
#include "textin/io_error.hpp"
#include "textin/line_reader.hpp"

namespace tjmap::fuzz {
namespace {

constexpr std::size_t config_bytes = 3;
constexpr std::int32_t max_side = 64;
const std::string file_name = "scan_001.ang";

std::string bits(float value) {
  return std::to_string(std::bit_cast<std::uint32_t>(value));
}

std::int64_t header_lines(const std::string& name) {
  const file_counts counts = count_file(name, line_reader::open_mode::create_missing);
  check(counts.header_lines >= 0 && counts.header_lines <= counts.lines,
        "more header lines than lines");
  return counts.header_lines;
}

// How the map is read: by read_orientation_map (threads 0) or on threads.
struct reader_setting {
  int threads;
  std::size_t chunk_bytes;
};

// The map, the grains and the rows reported as text, or the report of the failed read.
std::string outcome(const run_params& params, const reader_setting& reader) {
  static grain_table grains;  // large; made once
  map_table map(params.n_rows, params.n_cols_even);
  std::string rows;
  const map_rows_done rows_done = [&rows](std::int32_t r, std::int32_t n_grains) {
    rows += std::to_string(r) + ":" + std::to_string(n_grains) + " ";
  };
  try {
    const std::int64_t headers = header_lines(file_name);
    map_status status;
    if (reader.threads == 0) {
      status =
          read_orientation_map(file_name, headers, map_grid_of(params), map, grains, rows_done);
    } else {
      map_read_options options;
      options.threads = reader.threads;
      options.min_points = 0;
      options.chunk_bytes = reader.chunk_bytes;
      status = read_orientation_map(file_name, headers, map_grid_of(params), map, grains, rows_done,
                                    options);
    }
    check(status == map_status::done, "a map of at most 64 x 64 points reached the grain limit");
    std::string out = rows + "\n" + std::to_string(grains.n_grains()) + "\n";
    for (std::int32_t g = 1; g <= grains.n_grains(); ++g) {
      const auto& e = grains.angles(g);
      out += bits(e.phi1) + " " + bits(e.PHI) + " " + bits(e.phi2) + "\n";
    }
    for (std::int32_t j = 1; j <= map.rows(); ++j) {
      for (std::int32_t k = 1; k <= map.cols(); ++k) {
        const map_cell& cell = map.at(j, k);
        const bool filled = (j <= params.n_rows && k <= params.n_cols_even) || (j == 1 && k == 1);
        if (filled) {
          check(cell.grain >= 1 && cell.grain <= static_cast<float>(grains.n_grains()) &&
                    cell.grain == std::trunc(cell.grain),
                "a filled cell holds no grain number");
        }
        out += bits(cell.grain) + " " + bits(cell.x) + " " + bits(cell.y) + "\n";
      }
    }
    return out;
  } catch (const io_error& error) {
    return rows + "\n" + report_outcome(error, file_name);
  }
}

constexpr reader_setting parallel_readers[] = {{3, 1}, {2, 5}, {4, 64}};

}  // namespace
}  // namespace tjmap::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace tjmap::fuzz;
  std::uint8_t config[config_bytes] = {};
  for (std::size_t i = 0; i < config_bytes && i < size; ++i) config[i] = data[i];
  const std::string_view file =
      size > config_bytes ? std::string_view(reinterpret_cast<const char*>(data) + config_bytes,
                                             size - config_bytes)
                          : std::string_view();
  tjmap::run_params params;
  params.n_rows = config[0] % (max_side + 2) - 1;
  params.n_cols_even = config[1] % (max_side + 2) - 1;
  params.n_cols_odd = params.n_cols_even + 1;
  params.grid_type = config[2] & 1;
  params.in_radians = (config[2] >> 1) % 3;

  read_alike_with_crlf(
      file_name, file,
      [&] {
        const std::string sequential = outcome(params, {0, 0});
        for (const auto& reader : parallel_readers) {
          check(outcome(params, reader) == sequential,
                "the map read on threads differs from read_orientation_map");
        }
        return sequential;
      },
      "a CR LF map reads differently");
  return 0;
}
