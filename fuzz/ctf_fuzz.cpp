// The channel text reader on arbitrary file bytes. Properties: the read ends in
// the map's points or in one error that names the file; a map read holds
// exactly XCells x YCells points with finite angles in radians and phases of
// the header (or -1, not indexed); blocks of any size, and chunks parsed on
// threads, give the same points and the same errors; a file and its CR LF twin
// read alike.
#include <bit>
#include <cmath>
#include <cstdint>
#include <string>

#include "harness.hpp"
#include "mapformat/map_reader.hpp"
#include "textin/io_error.hpp"

namespace tjmap::fuzz {
namespace {

const std::string file_name = "map.ctf";

std::string points_text(std::size_t block_points, const mapformat::map_read_options& options) {
  const auto in = mapformat::open_map(file_name, 1, options);
  const mapformat::map_header& h = in->header();
  check(h.n_cols >= 1 && h.n_rows >= 1, "a map without cells was accepted");
  check(h.x_step > 0 && h.y_step > 0, "a map without positive steps was accepted");
  std::string out = std::to_string(h.n_cols) + " " + std::to_string(h.n_rows) + " " +
                    std::to_string(h.phases.size()) + "\n";
  mapformat::map_block b;
  std::int64_t points = 0;
  while (const std::size_t n = in->read(b, block_points)) {
    check(n <= block_points, "a block larger than asked for");
    for (std::size_t i = 0; i < n; ++i) {
      for (const float v : {b.phi1[i], b.PHI[i], b.phi2[i]}) {
        check(std::isfinite(v), "an angle that is not finite");
        out += std::to_string(std::bit_cast<std::uint32_t>(v)) + " ";
      }
      check(b.phase[i] == -1 ||
                (b.phase[i] >= 1 && b.phase[i] <= static_cast<std::int32_t>(h.phases.size())),
            "a phase that names no phase of the header");
      out += std::to_string(b.phase[i]) + "\n";
    }
    points += static_cast<std::int64_t>(n);
  }
  check(points == h.points(), "a map read with other than XCells x YCells points");
  return out;
}

std::string outcome(std::size_t block_points, const mapformat::map_read_options& options = {}) {
  try {
    return points_text(block_points, options);
  } catch (const io_error& error) {
    return report_outcome(error, file_name);
  }
}

}  // namespace
}  // namespace tjmap::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace tjmap::fuzz;
  if (size < 1) return 0;
  // Byte 0 chooses the block size and the chunks of the threads; the rest is the file.
  const std::size_t block_points = 1 + data[0] % 8;
  const tjmap::mapformat::map_read_options threads{2, 0, std::size_t{16} + data[0] / 8 * 8};
  const std::string_view file(reinterpret_cast<const char*>(data) + 1, size - 1);
  const std::string whole = read_alike_with_crlf(
      file_name, file, [] { return outcome(1 << 16); },
      "a CR LF channel text file reads differently");
  const std::string in_blocks = read_alike_with_crlf(
      file_name, file, [&] { return outcome(block_points, threads); },
      "a CR LF channel text file reads differently");
  check(whole == in_blocks, "blocks of another size give other points");
  return 0;
}
