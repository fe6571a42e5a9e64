// How a run spreads over the CPUs it may use.
#pragma once

#include <cstddef>
#include <cstdint>

#include "mapin/orientation_map.hpp"
#include "postscript/ps_map.hpp"

namespace tjmap {

// tjmap takes every default but `cpus` (the CPUs of its affinity). Tests and
// fuzzers lower the thresholds and sizes so that the paths for many CPUs (a series
// side by side, a large map read and its page formatted on several threads) run
// on small maps and on a machine of one or two CPUs too.
struct run_settings {
  int cpus = 1;
  // From this many CPUs on, a series is handled several file numbers at a time.
  int side_by_side_min_cpus = 3;
  // From this many CPUs on, a map of at least large_map_points points is read,
  // and its page formatted, on several threads.
  int large_map_min_cpus = 3;
  std::int64_t large_map_points = parallel_map_points;
  std::size_t map_chunk_bytes = map_read_options{}.chunk_bytes;
  std::size_t page_block_bytes = ps_map_writer::default_block_bytes;
};

}  // namespace tjmap
