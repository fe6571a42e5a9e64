// tjmap's batch driver: the banner, the run parameters, and for each file number
// the line counts, the map, the segments and the page. It writes every console
// line; the modules it calls only return values and statuses.
#pragma once

#include <cstdio>

#include "main/run_settings.hpp"

namespace tjmap {

// The whole run, console lines on `console`, on the CPUs of the process's CPU
// affinity. Returns when the run ends by itself (including a failed check or a
// limit); throws io_error on an input/output error.
void run_batch(std::FILE* console);

// The same run on `cpus` CPUs, for tests that compare thread counts. With one or
// two, file numbers are handled one after the other and a map is read on the
// calling thread while its page is formatted and written on a second.
void run_batch(std::FILE* console, int cpus);

// The same run with the thresholds of `settings`, for tests and fuzzers that make
// the paths for many CPUs run on small maps and small machines.
void run_batch(std::FILE* console, const run_settings& settings);

}  // namespace tjmap
