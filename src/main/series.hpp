// The file numbers of a series handled side by side, with everything a user can
// observe as when they are handled one after the other.
#pragma once

#include <cstddef>
#include <cstdio>

#include "main/run_settings.hpp"
#include "params/run_params.hpp"

namespace tjmap {

// File numbers handled at once, at most (each holds a page in progress).
inline constexpr int max_side_by_side = 24;

// File numbers read ahead of their turn or waiting for it, with `jobs` at once:
// each holds its page in its temporary file.
constexpr std::size_t series_window(int jobs) {
  return static_cast<std::size_t>(jobs) + static_cast<std::size_t>(jobs) / 2 + 1;
}

// Handles file numbers first_index..last_index of a run whose parameters passed
// their checks, several at once, when there are at least
// settings.side_by_side_min_cpus CPUs, at least two file numbers and memory for
// their tables; returns false (having done nothing) when they are better handled
// one after the other. Each file number ahead of its turn gets an equal share of
// the CPUs, so that a large map among few is still read and formatted on several.
//
// Each file number is read and its page written ahead of its turn, with its
// console lines kept and its page left in its temporary file. In its turn, when
// both input files are still the ones it read, its console lines are written and
// its page renamed into place; otherwise (a missing input file, which is created
// only in its turn, an error, a limit, or an input replaced by an earlier page) it
// is handled again in its turn, exactly as one after the other. A stop or an error
// removes the temporary pages of the later file numbers.
bool run_series_side_by_side(const run_params& params, const input_sources& sources,
                             const map_grid& grid, const page_layout& layout, std::FILE* console,
                             const run_settings& settings);

}  // namespace tjmap
