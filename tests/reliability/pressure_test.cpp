// A run under resource pressure, end to end, against the same run on one CPU
// (taskset -c 0): a full file system and a limit of address space stop a run on
// every CPU at the file number where the run on one CPU stops, with the same
// console, status and pages, and no temporary page is left behind. Work done
// ahead of its turn must never change the outcome.
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "e2e/run_input.hpp"
#include "support/sanitizers.hpp"
#include "support/temp_dir.hpp"
#include "support/tool_run.hpp"

namespace tjmap::testing {
namespace {

namespace fs = std::filesystem;

int cpus() {
  cpu_set_t set;
  CPU_ZERO(&set);
  return ::sched_getaffinity(0, sizeof set, &set) == 0 ? CPU_COUNT(&set) : 1;
}

// A map of side x side points with a few grains, its points moved by n.
std::string series_map(int side, int n) {
  std::string text = "# map\n";
  for (int j = 0; j < side; ++j) {
    for (int i = 0; i < side; ++i) {
      text += std::to_string((i / 7 + j / 5) % 9 + 1) + " 0.5 0.25 " + std::to_string(i + n) + " " +
              std::to_string(j) + "\n";
    }
  }
  return text;
}

struct outcome {
  tool_result run;
  std::map<std::string, std::string> pages;  // and any temporary page, by name
};

outcome run_series(const fs::path& dir, const fs::path& pages_dir,
                   const std::vector<std::string>& prefix) {
  for (const auto& entry : fs::directory_iterator(pages_dir)) {
    const std::string name = entry.path().filename().string();
    if (name.starts_with("map_") || name.starts_with(".map_")) fs::remove(entry.path());
  }
  run_options options;
  options.prefix = prefix;
  outcome o;
  o.run = run_tool(dir, options);
  for (const auto& entry : fs::directory_iterator(pages_dir)) {
    const std::string name = entry.path().filename().string();
    if (name.starts_with("map_") || name.starts_with(".map_")) {
      o.pages[name] = read_file(entry.path());
    }
  }
  return o;
}

void expect_same(const outcome& all, const outcome& one, const std::string& what) {
  SCOPED_TRACE(what);
  EXPECT_EQ(all.run.exit_status, one.run.exit_status);
  EXPECT_EQ(all.run.out, one.run.out);
  EXPECT_EQ(all.run.err, one.run.err);
  std::vector<std::string> names_all;
  std::vector<std::string> names_one;
  for (const auto& [name, content] : all.pages) names_all.push_back(name);
  for (const auto& [name, content] : one.pages) names_one.push_back(name);
  EXPECT_EQ(names_all, names_one);
  EXPECT_TRUE(all.pages == one.pages) << "the pages differ";
  for (const auto& [name, content] : all.pages) {
    EXPECT_FALSE(name.starts_with(".map_")) << "a temporary page left behind: " << name;
  }
}

constexpr int series_length = 30;

// A file number of the series as the name rule writes it.
std::string three_digits(int n) {
  std::string digits = std::to_string(n);
  return std::string(digits.size() < 3 ? 3 - digits.size() : 0, '0') + digits;
}

void write_series(const temp_dir& dir, int side, const std::string& stem) {
  run_input().grid(side, side).files(1, series_length).set(ang_stem, stem).write_to(dir);
  for (int n = 1; n <= series_length; ++n) {
    const std::string digits = three_digits(n);
    dir.write(std::string("data/scan_") + digits + ".ang", series_map(side, n));
    dir.write(std::string("seg_") + digits + ".txt", "1 2 3 4 5 6 0 0 1 1\n");
  }
}

// The pages go to a small tmpfs, beside the maps, which stand there as
// symbolic links; it fills up part way through the series.
TEST(pressure, a_full_file_system_stops_where_one_cpu_stops) {
  if (cpus() < 3) GTEST_SKIP() << "fewer than 3 CPUs: the series runs one file number at a time";
  temp_dir dir;
  constexpr int side = 120;
  write_series(dir, side, "'small/scan'");
  const fs::path small = dir / "small";
  fs::create_directory(small);
  // Room for the links and about nine pages of some 1.7 MB each.
  if (::mount("tjmap-test", small.c_str(), "tmpfs", 0, "size=16m") != 0) {
    GTEST_SKIP() << "cannot mount a tmpfs here (" << std::strerror(errno)
                 << "): run as root to test a full file system";
  }
  struct unmount {
    fs::path path;
    ~unmount() { ::umount2(path.c_str(), MNT_DETACH); }
  } unmounted{small};
  for (int n = 1; n <= series_length; ++n) {
    const std::string digits = three_digits(n);
    fs::create_symlink(dir / "data" / (std::string("scan_") + digits + ".ang"),
                       small / (std::string("scan_") + digits + ".ang"));
  }
  const outcome one = run_series(dir.path(), small, {"taskset", "-c", "0"});
  ASSERT_EQ(one.run.exit_status, 1) << "the file system did not fill up: " << one.run.out;
  EXPECT_NE(one.run.err.find("No space left on device"), std::string::npos) << one.run.err;
  EXPECT_GT(one.pages.size(), 2u);
  EXPECT_LT(one.pages.size(), static_cast<std::size_t>(series_length));
  for (int trial = 1; trial <= 3; ++trial) {
    expect_same(run_series(dir.path(), small, {}), one, "all CPUs, trial " + std::to_string(trial));
  }
}

// Limits of address space from where one CPU cannot start to where the whole
// series goes through (prlimit --as in the child).
TEST(pressure, a_memory_limit_gives_what_it_gives_on_one_cpu) {
  if (tjmap::testing::sanitized) GTEST_SKIP() << "sanitizers reserve address space of their own";
  if (cpus() < 3) GTEST_SKIP() << "fewer than 3 CPUs: the series runs one file number at a time";
  temp_dir dir;
  write_series(dir, 100, "'data/scan'");
  const fs::path pages = dir / "data";
  for (const int megabytes : {32, 48, 64, 128, 512}) {
    const std::string limit = "--as=" + std::to_string(megabytes << 20);
    const outcome one = run_series(dir.path(), pages, {"prlimit", limit, "taskset", "-c", "0"});
    EXPECT_EQ(one.run.err.find("terminate called"), std::string::npos) << one.run.err;
    for (int trial = 1; trial <= 2; ++trial) {
      expect_same(run_series(dir.path(), pages, {"prlimit", limit}), one,
                  std::to_string(megabytes) + " MB, trial " + std::to_string(trial));
    }
  }
}

}  // namespace
}  // namespace tjmap::testing
