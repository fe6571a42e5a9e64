// The number of CPUs this process may use: its affinity mask, and the CPU time
// its control group may take.
#pragma once

#include <optional>
#include <string>

namespace tjmap {

// The CPUs of the process's affinity mask (so taskset and a batch system's CPU
// allocation are honoured), no more than the control group's CPU quota allows
// (cpu_quota_cpus), at least 1.
int usable_cpus();

// Threads that parse one large map, at most, in every program: more gain
// nothing on the memory's bandwidth, and every thread holds buffers.
inline constexpr int max_reading_threads = 16;

// The CPU quota of the process's control groups as whole CPUs, rounded up: the
// smallest quota / period of its cgroup v2 "cpu.max" or cgroup v1
// "cpu.cfs_quota_us" / "cpu.cfs_period_us" along the path from its group to the
// hierarchy's root; nothing when no group sets one. The files are looked up
// under `root` ("/" on a running system): <root>/proc/self/cgroup names the
// groups, <root>/sys/fs/cgroup holds the hierarchies.
std::optional<int> cpu_quota_cpus(const std::string& root = "/");

}  // namespace tjmap
