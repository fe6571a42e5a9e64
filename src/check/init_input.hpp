// tjmap-check --init: an input.txt for a series, from the header and the data of
// one of its maps and the files beside it, with a remark on every line.
#pragma once

#include <cstdio>
#include <optional>
#include <string>

namespace tjmap {

enum class sheet_fit { a4, letter, none };

struct init_options {
  std::string map_path;  // STEM_NNN.ang
  // tj_mode 1 (true) or 0, every segment green (false); by default 1 for a
  // series and 0 for a single map, which has no next section to match.
  std::optional<bool> matched;
  sheet_fit fit = sheet_fit::a4;
  bool force = false;  // replace an existing input.txt
  // For a map not named STEM_NNN.ang: make the symbolic link STEM_001.ang to it in
  // the working directory (STEM: its own name without the suffix) and use that.
  bool link = false;
  std::string output = "input.txt";
};

// Writes the input.txt; what it found goes to `out`, errors to `err`.
// Returns 0 when the file is written, 1 when it is not.
int init_input(const init_options& options, std::FILE* out, std::FILE* err);

}  // namespace tjmap
