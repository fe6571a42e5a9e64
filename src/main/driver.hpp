// The batch driver: banner, run parameters, and for each file number the line
// counts, the map, the segments and the page.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

namespace tjmap {

// Longest map or segment file name; longer names keep their first bytes.
inline constexpr std::size_t max_data_name_length = 80;

// stem + "_" + the three digits + suffix, cut to 80 bytes, without trailing blanks.
std::string make_data_name(std::string_view stem, std::int32_t file_index, std::string_view suffix);

// The whole run, console lines on `console`. Returns when the run ends by itself
// (including a failed check or a limit); throws io_error on an input/output error.
void run_batch(std::FILE* console);

}  // namespace tjmap
