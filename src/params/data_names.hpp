// The names of the map and segment files of one file number.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace tjmap {

// stem + "_" + the file number as three digits + suffix, fitted to the name rule
// (its first 80 bytes, no trailing blanks). scan, 1, ".ang" gives scan_001.ang.
std::string make_data_name(std::string_view stem, std::int32_t file_index, std::string_view suffix);

// The name of a file made from a map file: the directory part of `ang_name`
// (through its last "/"), `prefix`, the file's own name up to its last "." (all
// of it when it has none), then `suffix`. The page is ("map_", ".ps"):
// scan_001.ang gives map_scan_001.ps; the figure takes "fig_".
std::string make_output_name(std::string_view ang_name, std::string_view prefix,
                             std::string_view suffix);

}  // namespace tjmap
