#include "parallel/cpu_set.hpp"

#include <sched.h>

#include <cstddef>
#include <cstdint>
#include <fstream>
#include <sstream>
#include <string_view>
#include <vector>

namespace tjmap {

namespace {

int affinity_cpus() {
  // Masks wider than cpu_set_t need a larger set; grow it until it fits.
  for (int cpus = CPU_SETSIZE; cpus <= (1 << 16); cpus *= 2) {
    cpu_set_t* set = CPU_ALLOC(static_cast<std::size_t>(cpus));
    if (set == nullptr) return 1;
    const std::size_t size = CPU_ALLOC_SIZE(static_cast<std::size_t>(cpus));
    CPU_ZERO_S(size, set);
    if (::sched_getaffinity(0, size, set) == 0) {
      const int count = CPU_COUNT_S(size, set);
      CPU_FREE(set);
      return count < 1 ? 1 : count;
    }
    CPU_FREE(set);
  }
  return 1;
}

// The first line of a small file, empty when it cannot be read.
std::string first_line(const std::string& path) {
  std::ifstream in(path);
  std::string line;
  std::getline(in, line);
  return line;
}

bool parse_count(std::string_view text, std::int64_t& value) {
  if (text.empty()) return false;
  bool negative = false;
  if (text[0] == '-') {
    negative = true;
    text.remove_prefix(1);
    if (text.empty()) return false;
  }
  std::int64_t parsed = 0;
  for (const char c : text) {
    if (c < '0' || c > '9' || parsed > (INT64_MAX - 9) / 10) return false;
    parsed = parsed * 10 + (c - '0');
  }
  value = negative ? -parsed : parsed;
  return true;
}

// Whole CPUs of a quota over a period, rounded up; nothing for no limit.
std::optional<std::int64_t> whole_cpus(std::int64_t quota, std::int64_t period) {
  if (quota <= 0 || period <= 0) return std::nullopt;
  return (quota + period - 1) / period;
}

// cgroup v2: "max 100000" (no limit) or "QUOTA PERIOD".
std::optional<std::int64_t> v2_quota(const std::string& dir) {
  std::istringstream fields(first_line(dir + "/cpu.max"));
  std::string quota_text;
  std::string period_text;
  fields >> quota_text >> period_text;
  std::int64_t quota = 0;
  std::int64_t period = 0;
  if (!parse_count(quota_text, quota) || !parse_count(period_text, period)) return std::nullopt;
  return whole_cpus(quota, period);
}

// cgroup v1: cpu.cfs_quota_us (-1: no limit) over cpu.cfs_period_us.
std::optional<std::int64_t> v1_quota(const std::string& dir) {
  std::int64_t quota = 0;
  std::int64_t period = 0;
  if (!parse_count(first_line(dir + "/cpu.cfs_quota_us"), quota) ||
      !parse_count(first_line(dir + "/cpu.cfs_period_us"), period)) {
    return std::nullopt;
  }
  return whole_cpus(quota, period);
}

// The smallest quota along `group` (a path from the hierarchy's root) and every
// group above it, the hierarchy's root included.
template <class Quota>
std::optional<std::int64_t> smallest_on_path(const std::string& hierarchy, std::string group,
                                             Quota quota_of) {
  std::optional<std::int64_t> smallest;
  for (;;) {
    while (!group.empty() && group.back() == '/') group.pop_back();
    if (const auto quota = quota_of(hierarchy + group)) {
      if (!smallest || *quota < *smallest) smallest = quota;
    }
    if (group.empty()) return smallest;
    const std::size_t slash = group.rfind('/');
    group.resize(slash == std::string::npos ? 0 : slash);
  }
}

bool names_controller(std::string_view controllers, std::string_view name) {
  while (!controllers.empty()) {
    const std::size_t comma = controllers.find(',');
    if (controllers.substr(0, comma) == name) return true;
    if (comma == std::string_view::npos) break;
    controllers.remove_prefix(comma + 1);
  }
  return false;
}

}  // namespace

std::optional<int> cpu_quota_cpus(const std::string& root) {
  std::string base = root;
  while (!base.empty() && base.back() == '/') base.pop_back();
  const std::string hierarchies = base + "/sys/fs/cgroup";
  std::ifstream groups(base + "/proc/self/cgroup");
  std::optional<std::int64_t> smallest;
  const auto take = [&smallest](std::optional<std::int64_t> quota) {
    if (quota && (!smallest || *quota < *smallest)) smallest = quota;
  };
  // Lines "ID:CONTROLLERS:PATH"; cgroup v2's has ID 0 and no controllers.
  std::string line;
  while (std::getline(groups, line)) {
    const std::size_t first = line.find(':');
    const std::size_t second = first == std::string::npos ? first : line.find(':', first + 1);
    if (second == std::string::npos) continue;
    const std::string_view controllers =
        std::string_view(line).substr(first + 1, second - first - 1);
    const std::string group = line.substr(second + 1);
    if (controllers.empty()) {
      take(smallest_on_path(hierarchies, group, v2_quota));
      take(smallest_on_path(hierarchies + "/unified", group, v2_quota));
    } else if (names_controller(controllers, "cpu")) {
      for (const char* mount : {"/cpu,cpuacct", "/cpuacct,cpu", "/cpu"}) {
        take(smallest_on_path(hierarchies + mount, group, v1_quota));
      }
    }
  }
  if (!smallest) return std::nullopt;
  return *smallest > (1 << 20) ? (1 << 20) : static_cast<int>(*smallest);
}

int usable_cpus() {
  const int cpus = affinity_cpus();
  const std::optional<int> quota = cpu_quota_cpus();
  return quota && *quota < cpus ? *quota : cpus;
}

}  // namespace tjmap
