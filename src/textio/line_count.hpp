// Line and header-line counts of the map and segment files.
#pragma once

#include <cstdint>
#include <string>

#include "textio/line_reader.hpp"

namespace tjmap {

// Header lines hold "#" somewhere in their first this many bytes.
inline constexpr std::size_t header_probe_length = 100;

// Number of lines from the reader's position to the end of the file.
std::int64_t count_lines(line_reader& file);

// Number of leading header lines among the first `n` lines: the first line
// without "#" in its first 100 bytes ends the count and is not counted.
std::int64_t count_header_lines(line_reader& file, std::int64_t n);

}  // namespace tjmap
