// The CPU quota read from a control-group file tree built in a temporary
// directory, as /proc/self/cgroup and /sys/fs/cgroup lay it out.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "parallel/cpu_set.hpp"
#include "support/temp_dir.hpp"

namespace tjmap {
namespace {

using file_list = std::vector<std::pair<std::string, std::string>>;

// Checks the CPU quota reader on control-group trees that the test writes itself. Each row of the
// table lists files and the expected count; the first test writes them under a new temporary root
// and passes that root to cpu_quota_cpus, which looks for proc and sys below it. The second test
// passes no root and so compares the machine's own quota with usable_cpus. No state is shared
// between rows.
struct quota_case {
  const char* what;
  file_list files;  // path under the root, content
  // No value means no limit. It compares unequal to any number, so a reader that returned 0 for
  // "no limit" would fail the row.
  std::optional<int> cpus;
};

// The expected count is quota divided by period, rounded up: 300001 / 100000 is just over 3 and
// gives 4, and 50000 / 100000 gives 1, not 0. Where a parent has a quota too, the smaller one
// counts: a parent at 200000 / 100000 above a group at "max" gives 2.
const quota_case quota_cases[] = {
    {"v2: one CPU's quota gives 1",
     {{"proc/self/cgroup", "0::/job\n"}, {"sys/fs/cgroup/job/cpu.max", "100000 100000\n"}},
     1},
    {"v2: 1.5 CPUs round up to 2",
     {{"proc/self/cgroup", "0::/job\n"}, {"sys/fs/cgroup/job/cpu.max", "150000 100000\n"}},
     2},
    {"v2: a little over 3 CPUs gives 4",
     {{"proc/self/cgroup", "0::/a/b\n"}, {"sys/fs/cgroup/a/b/cpu.max", "300001 100000\n"}},
     4},
    {"v2: \"max\" is no limit",
     {{"proc/self/cgroup", "0::/job\n"}, {"sys/fs/cgroup/job/cpu.max", "max 100000\n"}},
     std::nullopt},
    {"v2: a parent's smaller quota holds",
     {{"proc/self/cgroup", "0::/a/b\n"},
      {"sys/fs/cgroup/a/cpu.max", "200000 100000\n"},
      {"sys/fs/cgroup/a/b/cpu.max", "max 100000\n"}},
     2},
    {"v2: the group's own smaller quota holds",
     {{"proc/self/cgroup", "0::/a/b\n"},
      {"sys/fs/cgroup/a/cpu.max", "800000 100000\n"},
      {"sys/fs/cgroup/a/b/cpu.max", "50000 100000\n"}},
     1},
    {"v2 in the unified hierarchy of a hybrid layout",
     {{"proc/self/cgroup", "1:cpu,cpuacct:/\n0::/job\n"},
      {"sys/fs/cgroup/unified/job/cpu.max", "250000 100000\n"}},
     3},
    {"v1: quota over period, rounded up",
     {{"proc/self/cgroup", "4:memory:/x\n3:cpu,cpuacct:/slurm/job7\n"},
      {"sys/fs/cgroup/cpu,cpuacct/slurm/job7/cpu.cfs_quota_us", "250000\n"},
      {"sys/fs/cgroup/cpu,cpuacct/slurm/job7/cpu.cfs_period_us", "100000\n"}},
     3},
    {"v1: -1 is no limit",
     {{"proc/self/cgroup", "3:cpu,cpuacct:/job\n"},
      {"sys/fs/cgroup/cpu,cpuacct/job/cpu.cfs_quota_us", "-1\n"},
      {"sys/fs/cgroup/cpu,cpuacct/job/cpu.cfs_period_us", "100000\n"}},
     std::nullopt},
    {"v1: the cpu controller mounted alone",
     {{"proc/self/cgroup", "2:cpu:/job\n"},
      {"sys/fs/cgroup/cpu/job/cpu.cfs_quota_us", "100000\n"},
      {"sys/fs/cgroup/cpu/job/cpu.cfs_period_us", "100000\n"}},
     1},
    {"v1: a quota of another controller's line is not read",
     {{"proc/self/cgroup", "4:memory:/job\n"},
      {"sys/fs/cgroup/memory/job/cpu.cfs_quota_us", "100000\n"},
      {"sys/fs/cgroup/memory/job/cpu.cfs_period_us", "100000\n"}},
     std::nullopt},
    {"a group missing from the tree (another namespace): its root's quota holds",
     {{"proc/self/cgroup", "0::/elsewhere/job\n"}, {"sys/fs/cgroup/cpu.max", "400000 100000\n"}},
     4},
    {"garbage in the files is no limit",
     {{"proc/self/cgroup", "0::/job\n"}, {"sys/fs/cgroup/job/cpu.max", "lots 0x10\n"}},
     std::nullopt},
    {"a zero period is no limit",
     {{"proc/self/cgroup", "0::/job\n"}, {"sys/fs/cgroup/job/cpu.max", "100000 0\n"}},
     std::nullopt},
    {"no /proc/self/cgroup", {}, std::nullopt},
};

TEST(CpuQuota, ReadFromTheControlGroupTree) {
  for (const quota_case& c : quota_cases) {
    // A new directory for each row: files left over from an earlier row could otherwise supply a
    // quota, above all to the last row, which writes no file.
    const testing::temp_dir root;
    for (const auto& [name, content] : c.files) root.write(name, content);
    EXPECT_EQ(cpu_quota_cpus(root.path().string()), c.cpus) << c.what;
    // A root given with a trailing slash reads the same tree.
    EXPECT_EQ(cpu_quota_cpus(root.path().string() + "/"), c.cpus) << c.what;
  }
}

TEST(CpuQuota, UsableCpusNeverExceedTheQuotaOfThisMachine) {
  const int cpus = usable_cpus();
  EXPECT_GE(cpus, 1);
  // The machine may have no quota; then only the lower bound of one CPU is checked.
  if (const auto quota = cpu_quota_cpus()) {
    EXPECT_LE(cpus, *quota);
  }
}

}  // namespace
}  // namespace tjmap
