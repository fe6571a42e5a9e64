// tjmap's batch driver: the banner, the run parameters, and for each file number
// the line counts, the map, the segments and the page. It writes every console
// line; the modules it calls only return values and statuses.
#pragma once

#include <cstdio>

namespace tjmap {

// The whole run, console lines on `console`, on the CPUs of the process's CPU
// affinity. Returns when the run ends by itself (including a failed check or a
// limit); throws io_error on an input/output error.
void run_batch(std::FILE* console);

// The same run on `cpus` CPUs, for tests that compare thread counts: with 1 or 2
// everything is done one step after the other.
void run_batch(std::FILE* console, int cpus);

}  // namespace tjmap
