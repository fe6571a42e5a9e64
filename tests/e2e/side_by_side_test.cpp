// Runs on all CPUs against runs on one CPU (taskset -c 0, where tjmap handles
// everything one step after the other): the same exit status, console, error
// report and files, byte for byte, for series that go through, stop at a limit
// or an error, miss files, or read an earlier page as a later segment file, and
// for single maps large enough to be read on several threads.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sched.h>
#include <sys/inotify.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <set>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "e2e/run_input.hpp"
#include "support/page_compare.hpp"
#include "support/temp_dir.hpp"
#include "support/tool_run.hpp"

namespace tjmap::testing {
namespace {

namespace fs = std::filesystem;

// Counts the CPUs this process may use, not those of the machine, so a pinned test run counts as
// one. If the mask cannot be read the answer is 1, and the tests below are skipped.
int usable_cpus() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) != 0) return 1;
  return CPU_COUNT(&set);
}

// Every entry under `root`: files with their bytes, links with their target,
// directories as such.
std::map<std::string, std::string> contents(const fs::path& root) {
  std::map<std::string, std::string> out;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    const std::string name = fs::relative(entry.path(), root).string();
    // Links are tested first, because is_directory and reading both follow a link and would hide
    // that the entry is one.
    if (entry.is_symlink()) {
      out[name] = "link to " + fs::read_symlink(entry.path()).string();
    } else if (entry.is_directory()) {
      out[name] = "directory";
    } else {
      out[name] = read_file(entry.path());
    }
  }
  return out;
}

// Points of a rows x cols map: grains of a few columns each, angles in degrees.
std::string map_text(int rows, int cols, int distinct) {
  std::string text = "# a map\n";
  char line[96];
  for (int j = 0; j < rows; ++j) {
    for (int k = 0; k < cols; ++k) {
      // A grain covers 3 rows by 4 columns: rows 0 to 2 with columns 20 to 23 give g = 5, the next
      // four columns 6. The remainder keeps the number of grains at distinct or below.
      const int g = (j / 3 * 7 + k / 4) % distinct;
      // For g = 5 in column 20 of row 0 the line is 5.05 0.5 35.25 20.5 0.0 1 2. PHI is at least
      // 0.5, so no cell falls under the skip rule; the last two columns are more than the five a
      // point needs.
      std::snprintf(line, sizeof line, "%d.%02d %d.5 %d.25 %d.5 %d.0 1 2\n", g % 360, g % 97,
                    (g / 360) % 90, (g * 7) % 360, k, j);
      text += line;
    }
  }
  return text;
}

// Points of a rows x cols map, every one its own grain.
std::string distinct_map_text(int rows, int cols) {
  std::string text = "# a map\n";
  char line[96];
  for (int j = 0; j < rows; ++j) {
    for (int k = 0; k < cols; ++k) {
      const int g = j * cols + k;
      // Neighbouring points differ by 0.001 in the first angle: g = 12345 gives 12.345. The fixed
      // PHI of 1 keeps the point with g = 0 from being skipped.
      std::snprintf(line, sizeof line, "%d.%03d 1 2 %d.5 %d.0\n", g / 1000, g % 1000, k, j);
      text += line;
    }
  }
  return text;
}

std::string segment_text(int rows) {
  std::string text = "# segments\n";
  for (int i = 0; i < rows; ++i) {
    // Ten columns per row, of which the last four are the end points: row 0 goes from (0.5, 2.5)
    // to (1, 3).
    text += "1 2 3 4 5 6 " + std::to_string(i) + ".5 2.5 " + std::to_string(i + 1) + " 3\n";
  }
  return text;
}

std::string nnn(int i) {
  // Room for three digits and the terminator, so i must lie in 0 to 999; 1000 would be cut to 100.
  char digits[4];
  std::snprintf(digits, sizeof digits, "%03d", i);
  return digits;
}

struct series_case {
  const char* what;
  // Called once for each of the two directories, so it must write the same files both times. The
  // cases use lambdas without captures, which convert to this pointer type.
  void (*fill)(const temp_dir& dir);
  int exit_status;
  const char* shown;                      // in the console or the error report
  std::vector<const char*> absent_after;  // files the run must not leave
};

// rows and cols must fit the maps the case writes. The angles are read as degrees, and matched
// mode puts the legend on each page.
void input_for(const temp_dir& dir, int first, int last, int rows, int cols) {
  run_input()
      .set(ang_stem, "scan")
      .set(txt_stem, "seg")
      .set(tj_mode, "1")
      .files(first, last)
      .grid(rows, cols)
      .set(in_radians, "0")
      .write_to(dir);
}

void full_series(const temp_dir& dir, int first, int last) {
  for (int i = first; i <= last; ++i) {
    // The grains and the segment rows both depend on i, so data that reached another file number's
    // page would change it.
    dir.write("scan_" + nnn(i) + ".ang", map_text(12, 10, 5 + i));
    dir.write("seg_" + nnn(i) + ".txt", segment_text(6 + i));
  }
}

// In each case where a run stops early, the absent files include the page of the file number where
// it stopped and, where listed, later ones. A run that works ahead on several file numbers must
// not leave them either.
const series_case cases[] = {
    {"a series that goes through",
     [](const temp_dir& dir) {
       input_for(dir, 1, 12, 12, 10);
       full_series(dir, 1, 12);
     },
     0,
     "File scan_012.ang",
     {}},
    {"missing files: a segment file created in its turn, a map file ends the run",
     [](const temp_dir& dir) {
       input_for(dir, 1, 9, 12, 10);
       full_series(dir, 1, 9);
       fs::remove(dir / "seg_003.txt");
       fs::remove(dir / "scan_005.ang");
       fs::remove(dir / "scan_006.ang");  // never created: the run ends at 5
       // A missing segment file is created when its file number is handled, so its absence
       // afterwards shows that number 6 was not reached.
       fs::remove(dir / "seg_006.txt");
     },
     1,
     "scan_005.ang",
     {"scan_006.ang", "seg_006.txt", "map_scan_005.ps", "map_scan_006.ps"}},
    {"the grain limit at the fourth file number",
     [](const temp_dir& dir) {
       input_for(dir, 1, 8, 5, 2500);
       for (int i = 1; i <= 8; ++i) {
         // 5 * 2500 = 12500 points: all distinct in the fourth map, above the limit of 10000, and
         // at most 50 grains in the others.
         dir.write("scan_" + nnn(i) + ".ang",
                   i == 4 ? distinct_map_text(5, 2500) : map_text(5, 2500, 50));
         dir.write("seg_" + nnn(i) + ".txt", segment_text(12));
       }
     },
     0,
     "there are too many grains",
     {"map_scan_004.ps", "map_scan_005.ps", "map_scan_008.ps"}},
    {"text where a number is due in the third map",
     [](const temp_dir& dir) {
       input_for(dir, 1, 7, 12, 10);
       full_series(dir, 1, 7);
       dir.write("scan_003.ang", "# a map\n1 2 3 4 5\n1 2 3 four 5\n");
     },
     1,
     "scan_003.ang:3",
     {"map_scan_003.ps", "map_scan_004.ps"}},
    {"a short segment row in the sixth segment file",
     [](const temp_dir& dir) {
       input_for(dir, 1, 9, 12, 10);
       full_series(dir, 1, 9);
       // The second row has three of the ten values and the file ends there.
       dir.write("seg_006.txt", "# segments\n1 2 3 4 5 6 7 8 9 10\n1 2 3\n");
     },
     1,
     "seg_006.txt",
     {"map_scan_006.ps", "map_scan_007.ps"}},
    {"a segment file that is an earlier file number's page",
     [](const temp_dir& dir) {
       input_for(dir, 1, 6, 12, 10);
       full_series(dir, 1, 6);
       // An old page that reads as segments; the run replaces it before file 2 reads it.
       dir.write("map_scan_001.ps", segment_text(6));
       fs::remove(dir / "seg_002.txt");
       // The target is relative and so resolves inside each of the two directories. File number 2
       // must wait for page 1: read too early, the old text would pass as segments and the run
       // would not fail.
       fs::create_symlink("map_scan_001.ps", dir / "seg_002.txt");
     },
     1,
     "seg_002.txt",
     {"map_scan_002.ps", "map_scan_003.ps"}},
    {"a large map read on several threads",
     [](const temp_dir& dir) {
       // 520 * 500 = 260000 points, one per line.
       input_for(dir, 1, 1, 520, 500);
       dir.write("scan_001.ang", map_text(520, 500, 300));
       dir.write("seg_001.txt", segment_text(30));
     },
     0,
     "finding grains",
     {}},
    {"a large map with a point over two lines near its end",
     [](const temp_dir& dir) {
       input_for(dir, 1, 1, 520, 500);
       std::string text = map_text(520, 500, 300);
       // The search starts before the final newline and so finds the one that ends the last line
       // but one.
       const std::size_t last_line = text.rfind('\n', text.size() - 2);
       // The two searches find the second blank of the last line, behind PHI. The newline goes in
       // front of it, so phi2 and the rest move to a line of their own; the run still succeeds.
       text.insert(text.find(' ', text.find(' ', last_line + 1) + 1), "\n");
       dir.write("scan_001.ang", text);
       dir.write("seg_001.txt", segment_text(30));
     },
     0,
     "finding grains",
     {}},
    {"a large map whose segment file is a directory",
     [](const temp_dir& dir) {
       input_for(dir, 1, 1, 520, 500);
       dir.write("scan_001.ang", map_text(520, 500, 300));
       // The map is readable and the segment file is not, so the run must fail without leaving a
       // page.
       fs::create_directory(dir / "seg_001.txt");
     },
     1,
     "seg_001.txt",
     {"map_scan_001.ps"}},
    {"a large map with text where a number is due in its last row",
     [](const temp_dir& dir) {
       input_for(dir, 1, 1, 520, 500);
       std::string text = map_text(520, 500, 300);
       // The last line has 34 characters, so 40 from the end lies in the line before it: the end
       // of its Y value and the column after turn 519.0 1 into 519.x.x.
       text.replace(text.size() - 40, 3, "x.x");
       dir.write("scan_001.ang", text);
       dir.write("seg_001.txt", segment_text(30));
     },
     1,
     "scan_001.ang:",
     {"map_scan_001.ps"}},
};

TEST(side_by_side, runs_as_on_one_cpu) {
  // With fewer CPUs both runs would take the same path and the comparison would show nothing.
  if (usable_cpus() < 3) GTEST_SKIP() << "fewer than 3 CPUs: tjmap runs one step after the other";
  for (const series_case& c : cases) {
    SCOPED_TRACE(c.what);
    temp_dir all_cpus;
    temp_dir one_cpu;
    c.fill(all_cpus);
    c.fill(one_cpu);
    run_options pinned;
    // taskset limits the tool to CPU 0, which has to be among the CPUs this process may use.
    pinned.prefix = {"taskset", "-c", "0"};
    const tool_result expected = run_tool(one_cpu.path(), pinned);
    const tool_result got = run_tool(all_cpus.path());
    EXPECT_EQ(got.exit_status, expected.exit_status);
    EXPECT_EQ(got.out, expected.out);
    EXPECT_EQ(got.err, expected.err);
    const auto got_files = contents(all_cpus.path());
    const auto expected_files = contents(one_cpu.path());
    std::vector<std::string> got_names;
    std::vector<std::string> expected_names;
    for (const auto& [name, content] : got_files) got_names.push_back(name);
    for (const auto& [name, content] : expected_files) expected_names.push_back(name);
    // Names are compared before contents, so a file too many or too few shows as a difference
    // between two short lists.
    EXPECT_EQ(got_names, expected_names);
    for (const auto& [name, content] : expected_files) {
      // A missing file has been reported by the comparison of names, and at would throw for it.
      if (got_files.count(name) == 0) continue;
      EXPECT_TRUE(same_text(got_files.at(name), content)) << name;
    }
    // The case shows what it is meant to.
    EXPECT_EQ(expected.exit_status, c.exit_status);
    // Only the pinned run is held against the table; the other one is tied to it by the
    // comparisons above.
    EXPECT_NE((expected.out + expected.err).find(c.shown), std::string::npos)
        << expected.out << expected.err;
    for (const char* name : c.absent_after) EXPECT_FALSE(one_cpu.exists(name)) << name;
    for (const auto& [name, content] : contents(all_cpus.path())) {
      EXPECT_NE(name.substr(0, 5), ".map_") << "a temporary page is left: " << name;
    }
  }
}

// A run stopped by a signal while several file numbers' pages are in progress
// leaves none of their temporary pages, and only complete pages.
TEST(side_by_side, a_signal_leaves_no_temporary_page_of_any_file_number) {
  if (usable_cpus() < 3) GTEST_SKIP() << "fewer than 3 CPUs: one page is written at a time";
  constexpr int files = 12;
  constexpr int pages_in_progress = 3;  // the signal comes once this many have appeared
  temp_dir dir;
  input_for(dir, 1, files, 200, 200);
  for (int i = 1; i <= files; ++i) {
    dir.write("scan_" + nnn(i) + ".ang", map_text(200, 200, 40));
    dir.write("seg_" + nnn(i) + ".txt", segment_text(6));
  }
  const int watch = ::inotify_init1(IN_CLOEXEC);
  ASSERT_GE(watch, 0);
  // The watch is set before the fork, so no file the child creates can escape it.
  ASSERT_GE(::inotify_add_watch(watch, dir.path().c_str(), IN_CREATE), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    const int null = ::open("/dev/null", O_RDWR);
    // Sends the child's input and output to /dev/null, so its console lines do not mix with the
    // test's.
    for (int fd = 0; fd <= 2; ++fd) ::dup2(null, fd);
    // _exit ends the child without the exit handlers and buffered output it inherited from the
    // test program.
    if (::chdir(dir.path().c_str()) != 0) ::_exit(126);
    ::execl(TJMAP_BINARY, TJMAP_BINARY, static_cast<char*>(nullptr));
    ::_exit(127);
  }
  // A set, so that a name reported twice counts once.
  std::set<std::string> temporary;
  bool signalled = false;
  // The buffer is read as inotify_event structures below and needs their alignment.
  alignas(inotify_event) char events[4096];
  pollfd ready{watch, POLLIN, 0};
  // Each wait lasts at most 60 seconds. A timeout leaves signalled false, which the assertion
  // after the loop reports.
  while (!signalled && ::poll(&ready, 1, 60000) > 0) {
    const ssize_t got = ::read(watch, events, sizeof events);
    // One read can return several events. A failed read gives -1 and the loop body does not run.
    for (ssize_t at = 0; got > 0 && at < got && !signalled;) {
      const auto* event = reinterpret_cast<const inotify_event*>(events + at);
      if (event->len > 0 && std::string_view(event->name).starts_with(".map_scan_")) {
        temporary.insert(event->name);
        // The signal goes out at the third distinct name, and both loops then stop.
        if (temporary.size() >= pages_in_progress) signalled = ::kill(child, SIGTERM) == 0;
      }
      // Events have different sizes: len is the space of the name with its padding, so the step is
      // the fixed part plus len.
      at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
    }
  }
  int status = 0;
  // The child is collected before anything is asserted, so it no longer writes when the directory
  // is examined. The wait is repeated if a signal interrupts it.
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  ::close(watch);
  ASSERT_TRUE(signalled) << "fewer than " << pages_in_progress << " temporary pages appeared";
  // The run has to end by the signal itself, not by an exit status of its own.
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << "wait status " << status;
  for (const auto& [name, content] : contents(dir.path())) {
    EXPECT_FALSE(name.starts_with(".map_")) << "a temporary page is left: " << name;
    // Pages finished before the signal may stay, but each has to be whole, down to its showpage
    // line.
    if (name.starts_with("map_")) {
      EXPECT_TRUE(content.ends_with("showpage\n")) << name;
    }
  }
}

}  // namespace
}  // namespace tjmap::testing
