// tjmap-check --convert: the .ang that tjmap's page reads, from a map of another
// format (channel text, HDF5), header and phases kept.
#pragma once

#include <cstdio>
#include <string>

namespace tjmap {

// Writes the .ang of map `map`: `output`, or by default the map's name with
// ".ang" for its suffix, beside it. An HDF5 file of several maps gives one .ang
// per map, STEM_001.ang, STEM_002.ang, ... (STEM: `output` or the map's name
// without its suffix). What it wrote goes to `out`, errors to `err`; returns 0
// when every file is written, 1 otherwise (an .ang in place before stays as it
// was, and no partial file is left).
int convert_map(const std::string& map, const std::string& output, bool force, std::FILE* out,
                std::FILE* err);

}  // namespace tjmap
