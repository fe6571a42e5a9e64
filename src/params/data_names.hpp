// The names of the map and segment files of one file number.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace tjmap {

// stem + "_" + the file number as three digits + suffix, fitted to the name rule
// (its first 80 bytes, no trailing blanks). scan, 1, ".ang" gives scan_001.ang.
std::string make_data_name(std::string_view stem, std::int32_t file_index, std::string_view suffix);

}  // namespace tjmap
