// tjmap-junctions as a process under pressure, end to end on generated series:
// a signal part way leaves each file number's files all there or none of them;
// a full file system stops a run on many threads where the run on one thread
// stops, with the same console and files; a map that is a FIFO is read once;
// a second run in a folder that a run holds is refused.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <map>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "support/temp_dir.hpp"
#include "support/tool_run.hpp"

namespace tjmap::testing {
namespace {

namespace fs = std::filesystem;

const std::string junctions_binary = TJMAP_JUNCTIONS_BINARY;

tool_result junctions(const fs::path& dir, std::vector<std::string> args = {},
                      std::vector<std::string> prefix = {}) {
  run_options o;
  o.args = std::move(args);
  o.prefix = std::move(prefix);
  return run_tool(dir, o, junctions_binary);
}

// A generated series of `sections` maps of rows x cols points in `dir`, in
// matched mode or plain.
void make_series(const fs::path& dir, int sections, int rows, int cols, bool matched) {
  run_options o;
  o.args = {"--out",      ".",
            "--rows",     std::to_string(rows),
            "--cols",     std::to_string(cols),
            "--sections", std::to_string(sections),
            "--grains",   "30",
            "--drift",    "1",
            "--seed",     "7",
            "--mode",     matched ? "matched" : "plain",
            "--quiet"};
  const tool_result made = run_tool(dir, o, TJMAP_SECTIONS_BINARY);
  ASSERT_EQ(made.exit_status, 0) << made.err;
}

// Every file in `dir` (name -> content); none when it does not exist.
std::map<std::string, std::string> files_in(const fs::path& dir) {
  std::map<std::string, std::string> out;
  if (!fs::exists(dir)) return out;
  for (const auto& entry : fs::directory_iterator(dir)) {
    out[entry.path().filename().string()] = read_file(entry.path());
  }
  return out;
}

std::string three_digits(int n) {
  std::string digits = std::to_string(n);
  return std::string(digits.size() < 3 ? 3 - digits.size() : 0, '0') + digits;
}

// The files of the output folder by file number ("" for the folder's own),
// and the hidden ones (temporary files, the lock).
struct folder_state {
  std::map<std::string, std::set<std::string>> by_number;
  std::vector<std::string> hidden;
};

folder_state state_of(const fs::path& dir) {
  folder_state s;
  if (!fs::exists(dir)) return s;
  for (const auto& entry : fs::directory_iterator(dir)) {
    const std::string name = entry.path().filename().string();
    if (name.front() == '.') {
      s.hidden.push_back(name);
      continue;
    }
    // NAME_NNN.EXT is of file number NNN; the others (summary.csv, lines.csv, ...)
    // are the run's own.
    std::string number;
    for (std::size_t at = name.find('_'); at != std::string::npos; at = name.find('_', at + 1)) {
      if (at + 4 < name.size() && name[at + 4] == '.' &&
          name.find_first_not_of("0123456789", at + 1) == at + 4) {
        number = name.substr(at + 1, 3);
      }
    }
    s.by_number[number].insert(name);
  }
  return s;
}

// A signal at a random moment of a run on one thread or on several: every file
// number has all its five files or none, and no temporary file nor the lock is
// left.
TEST(interrupted_run, leaves_every_file_number_whole_or_absent) {
  const temp_dir dir;
  make_series(dir.path(), 300, 40, 50, true);
  const auto start = std::chrono::steady_clock::now();
  const tool_result whole = junctions(dir.path(), {"--point-grains", "--threads", "1"});
  ASSERT_EQ(whole.exit_status, 0) << whole.err;
  const auto one_run = std::chrono::steady_clock::now() - start;
  fs::remove_all(dir / "junctions");
  std::mt19937 random(12345);
  int interrupted = 0;
  for (int trial = 0; trial < 40; ++trial) {
    const char* threads = trial % 2 == 0 ? "1" : "4";
    SCOPED_TRACE("trial " + std::to_string(trial) + ", --threads " + threads);
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      const int null_fd = ::open("/dev/null", O_RDWR);
      ::dup2(null_fd, 0);
      ::dup2(null_fd, 1);
      ::dup2(null_fd, 2);
      for (int s = 1; s < NSIG; ++s) ::signal(s, SIG_DFL);
      sigset_t none;
      sigemptyset(&none);
      ::sigprocmask(SIG_SETMASK, &none, nullptr);
      if (::chdir(dir.path().c_str()) != 0) ::_exit(126);
      ::execl(junctions_binary.c_str(), junctions_binary.c_str(), "--point-grains", "--threads",
              threads, static_cast<char*>(nullptr));
      ::_exit(127);
    }
    std::uniform_real_distribution<double> when(0.05, 0.9);
    std::this_thread::sleep_for(
        std::chrono::duration_cast<std::chrono::microseconds>(one_run * when(random)));
    ::kill(pid, SIGTERM);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    const bool killed = WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM;
    EXPECT_TRUE(killed || (WIFEXITED(status) && WEXITSTATUS(status) == 0)) << status;
    interrupted += killed ? 1 : 0;
    const folder_state s = state_of(dir / "junctions");
    EXPECT_EQ(s.hidden, std::vector<std::string>{});
    for (const auto& [number, names] : s.by_number) {
      if (number.empty()) continue;
      EXPECT_EQ(names.size(), 5u) << "file number " << number << " is part there";
    }
    fs::remove_all(dir / "junctions");
  }
  EXPECT_GT(interrupted, 10) << "the runs ended before the signal";
}

// The output folder on a small tmpfs that fills up part way: every thread
// count stops where one thread stops, with the same status, console and files.
struct full_disk_case {
  const char* what;
  bool matched;
  std::vector<std::string> args;
};

void PrintTo(const full_disk_case& c, std::ostream* out) {
  *out << c.what;
}

class full_disk : public ::testing::TestWithParam<full_disk_case> {};

TEST_P(full_disk, stops_where_one_thread_stops) {
  const full_disk_case& c = GetParam();
  const temp_dir dir;
  make_series(dir.path(), 60, 60, 70, c.matched);
  const fs::path small = dir / "small";
  fs::create_directory(small);
  // Room for some 25 of the 60 file numbers' files.
  if (::mount("tjmap-test", small.c_str(), "tmpfs", 0, "size=4m") != 0) {
    GTEST_SKIP() << "cannot mount a tmpfs here (" << std::strerror(errno)
                 << "): run as root to test a full file system";
  }
  struct unmount {
    fs::path path;
    ~unmount() { ::umount2(path.c_str(), MNT_DETACH); }
  } unmounted{small};
  const auto run = [&](const char* threads) {
    fs::remove_all(small / "out");
    std::vector<std::string> args = c.args;
    args.insert(args.end(), {"--out", "small/out", "--threads", threads});
    const tool_result r = junctions(dir.path(), args);
    return std::make_pair(r, files_in(small / "out"));
  };
  const auto [one, one_files] = run("1");
  ASSERT_EQ(one.exit_status, 1) << "the file system did not fill up: " << one.out;
  EXPECT_NE(one.err.find("No space left on device"), std::string::npos) << one.err;
  EXPECT_GT(one_files.size(), 8u);
  // The folder's input.txt and summary for the file numbers kept, or a note
  // that the full file system left no room for them either.
  EXPECT_TRUE(one_files.contains("summary.csv") ||
              one.err.find("note: the folder's input.txt and") != std::string::npos)
      << one.err;
  for (const char* threads : {"4", "12", "12"}) {
    SCOPED_TRACE(std::string("--threads ") + threads);
    const auto [many, many_files] = run(threads);
    EXPECT_EQ(many.exit_status, one.exit_status);
    EXPECT_EQ(many.out, one.out);
    EXPECT_EQ(many.err, one.err);
    std::set<std::string> names_one, names_many;
    for (const auto& [name, content] : one_files) names_one.insert(name);
    for (const auto& [name, content] : many_files) names_many.insert(name);
    EXPECT_EQ(names_many, names_one);
    EXPECT_TRUE(many_files == one_files) << "the files differ";
  }
}

INSTANTIATE_TEST_SUITE_P(
    cases, full_disk,
    ::testing::Values(full_disk_case{"plain", false, {}}, full_disk_case{"matched", true, {}},
                      full_disk_case{"matched_with_point_grains", true, {"--point-grains"}}));

// A map that is a FIFO (a pipe from a decompressor) gives what the same bytes in
// a regular file give: it is opened and read once.
TEST(fifo_map, is_read_once) {
  const temp_dir dir;
  make_series(dir.path(), 2, 60, 70, true);
  const tool_result regular = junctions(dir.path(), {"--out", "regular"});
  ASSERT_EQ(regular.exit_status, 0) << regular.err;
  const std::string bytes = read_file(dir / "scan_002.ang");
  fs::remove(dir / "scan_002.ang");
  ASSERT_EQ(::mkfifo((dir / "scan_002.ang").c_str(), 0600), 0);
  std::thread writer([&] {
    // Waits for the reader, writes the bytes once, and ends.
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    int fd = -1;
    while (fd < 0 && std::chrono::steady_clock::now() < give_up) {
      fd = ::open((dir / "scan_002.ang").c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
      if (fd < 0) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    if (fd < 0) return;
    ::fcntl(fd, F_SETFL, 0);
    std::size_t done = 0;
    while (done < bytes.size()) {
      const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
      if (n <= 0) break;
      done += static_cast<std::size_t>(n);
    }
    ::close(fd);
  });
  // A second opening would wait for a writer that never comes.
  const tool_result piped =
      junctions(dir.path(), {"--out", "regular", "--force"}, {"timeout", "30"});
  writer.join();
  EXPECT_EQ(piped.exit_status, 0) << piped.err;
  EXPECT_EQ(piped.out, regular.out);
  EXPECT_EQ(piped.err, "");
  const auto after = files_in(dir / "regular");
  fs::rename(dir / "regular", dir / "piped");
  fs::remove(dir / "scan_002.ang");
  write_file(dir / "scan_002.ang", bytes);
  ASSERT_EQ(junctions(dir.path(), {"--out", "regular"}).exit_status, 0);
  EXPECT_TRUE(after == files_in(dir / "regular")) << "the files differ";
}

// A run holds its output folder: a second one at the same time is refused,
// writes nothing there, and leaves the first one's lock alone.
TEST(locked_folder, refuses_a_second_run) {
  const temp_dir dir;
  make_series(dir.path(), 3, 30, 30, true);
  fs::create_directory(dir / "junctions");
  const fs::path lock = dir / "junctions" / ".tjmap-junctions.lock";
  const int fd = ::open(lock.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0);  // as the run in progress holds it
  const tool_result second = junctions(dir.path());
  EXPECT_EQ(second.exit_status, 1);
  EXPECT_EQ(second.out, "");
  EXPECT_EQ(second.err,
            "tjmap-junctions: error: junctions: another tjmap-junctions run is writing into this "
            "folder (it holds .tjmap-junctions.lock): wait until it ends, or choose another "
            "folder with --out\n");
  EXPECT_EQ(files_in(dir / "junctions").size(), 1u);
  EXPECT_TRUE(fs::exists(lock));
  ::close(fd);
  // Once it is free the run goes through, and removes the lock.
  const tool_result then = junctions(dir.path());
  EXPECT_EQ(then.exit_status, 0) << then.err;
  EXPECT_FALSE(fs::exists(lock));
  EXPECT_TRUE(fs::exists(dir / "junctions" / "summary.csv"));
}

// Two runs started together into one folder: one is refused, the other writes
// its whole series, never a mix of the two.
TEST(locked_folder, lets_one_of_two_runs_at_once_write) {
  const temp_dir dir;
  make_series(dir.path(), 40, 60, 70, false);
  for (int trial = 0; trial < 3; ++trial) {
    SCOPED_TRACE("trial " + std::to_string(trial));
    fs::remove_all(dir / "junctions");
    tool_result a, b;
    std::thread first([&] { a = junctions(dir.path(), {"--threshold", "10", "--threads", "2"}); });
    std::thread second([&] { b = junctions(dir.path(), {"--threshold", "5", "--threads", "2"}); });
    first.join();
    second.join();
    // Both fail only if each met the other's lock or outputs; one at least refused.
    EXPECT_EQ((a.exit_status == 0) + (b.exit_status == 0), 1) << a.err << b.err;
    const tool_result& winner = a.exit_status == 0 ? a : b;
    const char* threshold = a.exit_status == 0 ? "10.000" : "5.000";
    const folder_state s = state_of(dir / "junctions");
    EXPECT_EQ(s.hidden, std::vector<std::string>{});
    EXPECT_EQ(s.by_number.size(), 41u) << winner.out;
    for (int n = 1; n <= 40; ++n) {
      const std::string map = read_file(dir / "junctions" / ("grains_" + three_digits(n) + ".ang"));
      EXPECT_NE(map.find(std::string("disorientation below ") + threshold), std::string::npos) << n;
    }
  }
}

}  // namespace
}  // namespace tjmap::testing
