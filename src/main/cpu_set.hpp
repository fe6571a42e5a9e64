// The number of CPUs this process may run on.
#pragma once

namespace tjmap {

// The CPUs of the process's affinity mask (so taskset and a batch system's CPU
// allocation are honoured), at least 1.
int usable_cpus();

}  // namespace tjmap
