// Counting the lines of a large file on several threads.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace tjmap {

// The number of lines of the regular file `name`, counted as count_lines counts
// them (a last line without a line feed counts when it holds a byte), by
// `threads` threads over parts of the file. Nothing when the file is not a
// regular file of at least `min_bytes` bytes, or a read fails: the caller then
// counts as usual, which also reports any error.
std::optional<std::int64_t> count_lines_in_parallel(const std::string& name, int threads,
                                                    std::int64_t min_bytes);

}  // namespace tjmap
