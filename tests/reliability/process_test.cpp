// The process around a run, end to end: closed standard descriptors, a console
// that is a live log, every fatal signal removing the page in progress, SIGPIPE
// from standard output, and pages created as any new file is (umask and the
// directory's default ACL).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "dir_snapshot.hpp"
#include "e2e/run_input.hpp"
#include "support/limits.hpp"
#include "support/sanitizers.hpp"
#include "support/temp_dir.hpp"
#include "support/tool_run.hpp"

namespace tjmap::testing {
namespace {

namespace fs = std::filesystem;

// ---- Running the tool with the descriptors and signals a case needs -------

struct spawn_options {
  std::set<int> closed;      // of 0, 1, 2: closed in the child
  mode_t umask_value = 022;  // the child's umask
  std::vector<int> ignored;  // signals the child starts with ignored
  // When not 0: the bytes the child can write to standard output before a write
  // waits for the test to read. Its pipe is made one page long and filled
  // beforehand with "x" up to this room (those bytes come first in its output).
  std::size_t console_room = 0;
};

struct child_process {
  pid_t pid = -1;
  int out = -1;  // read end of the child's standard output, -1 when closed
  int err = -1;  // read end of its standard error, -1 when closed
};

child_process spawn(const fs::path& dir, const spawn_options& options) {
  int out_pipe[2] = {-1, -1};
  int err_pipe[2] = {-1, -1};
  if (::pipe2(out_pipe, O_CLOEXEC) != 0 || ::pipe2(err_pipe, O_CLOEXEC) != 0) std::abort();
  if (options.console_room > 0) {
    const int page = static_cast<int>(::sysconf(_SC_PAGESIZE));
    if (::fcntl(out_pipe[1], F_SETPIPE_SZ, page) != page) std::abort();
    const std::string fill(static_cast<std::size_t>(page) - options.console_room, 'x');
    if (::write(out_pipe[1], fill.data(), fill.size()) != static_cast<ssize_t>(fill.size())) {
      std::abort();
    }
  }
  const pid_t pid = ::fork();
  if (pid < 0) std::abort();
  if (pid == 0) {
    const int null_in = ::open("/dev/null", O_RDONLY);
    ::dup2(null_in, 0);
    ::dup2(out_pipe[1], 1);
    ::dup2(err_pipe[1], 2);
    for (const int fd : options.closed) ::close(fd);
    ::umask(options.umask_value);
    // Signals as a shell gives them, whatever the test process did with its own.
    for (int signal_number = 1; signal_number < NSIG; ++signal_number) {
      ::signal(signal_number, SIG_DFL);
    }
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    for (const int signal_number : options.ignored) ::signal(signal_number, SIG_IGN);
    const rlimit no_core{0, 0};  // a signal that dumps core leaves no core file behind
    ::setrlimit(RLIMIT_CORE, &no_core);
    if (::chdir(dir.c_str()) != 0) ::_exit(126);
    ::execl(TJMAP_BINARY, TJMAP_BINARY, static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::close(out_pipe[1]);
  ::close(err_pipe[1]);
  child_process child{pid, out_pipe[0], err_pipe[0]};
  if (options.closed.contains(1)) {
    ::close(child.out);
    child.out = -1;
  }
  if (options.closed.contains(2)) {
    ::close(child.err);
    child.err = -1;
  }
  return child;
}

// Everything readable on `fd` until its writers are gone.
std::string read_all(int fd) {
  std::string text;
  if (fd < 0) return text;
  char buffer[65536];
  for (;;) {
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got > 0) {
      text.append(buffer, static_cast<std::size_t>(got));
    } else if (got == 0 || errno != EINTR) {
      break;
    }
  }
  return text;
}

// What is in the pipe now, without waiting.
std::string read_available(int fd) {
  std::string text;
  char buffer[65536];
  pollfd ready{fd, POLLIN, 0};
  while (::poll(&ready, 1, 0) > 0 && (ready.revents & POLLIN) != 0) {
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got <= 0) break;
    text.append(buffer, static_cast<std::size_t>(got));
  }
  return text;
}

struct finished {
  int wait_status = 0;
  std::string out;
  std::string err;
};

// Reads the child's output to its end (standard error after standard output:
// the runs here write little to it) and waits for it.
finished finish(child_process& child) {
  finished f;
  if (child.out >= 0) f.out = read_all(child.out);
  if (child.err >= 0) f.err = read_all(child.err);
  if (child.out >= 0) ::close(child.out);
  if (child.err >= 0) ::close(child.err);
  child.out = child.err = -1;
  while (::waitpid(child.pid, &f.wait_status, 0) < 0 && errno == EINTR) {
  }
  return f;
}

bool exited_with(int wait_status, int code) {
  return WIFEXITED(wait_status) && WEXITSTATUS(wait_status) == code;
}
bool killed_by(int wait_status, int signal_number) {
  return WIFSIGNALED(wait_status) && WTERMSIG(wait_status) == signal_number;
}

// Waits for a file whose name begins with `prefix` to be created in `dir` (its
// watch made before the child started); false after a minute without one.
bool wait_for_creation(int watch, std::string_view prefix) {
  alignas(inotify_event) char events[4096];
  pollfd ready{watch, POLLIN, 0};
  while (::poll(&ready, 1, 60000) > 0) {
    const ssize_t got = ::read(watch, events, sizeof events);
    for (ssize_t at = 0; got > 0 && at < got;) {
      const auto* event = reinterpret_cast<const inotify_event*>(events + at);
      if (event->len > 0 && std::string_view(event->name).starts_with(prefix)) return true;
      at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
    }
  }
  return false;
}

// ---- A series and its pages from an ordinary run ---------------------------

// Long enough that its console (over 11 kB) is more than a stdio buffer holds.
constexpr int series_length = 100;

std::string digits(int n) {
  char text[8];
  std::snprintf(text, sizeof text, "%03d", n);
  return text;
}

std::string series_map(int n) {
  return "# map\n0.5 0.5 0 0 0\n1 0.5 0 1 0\n0.5 0.5 0 0 1\n2 1 0.5 " + std::to_string(n) + " 1\n";
}
const std::string series_segments = "1 2 3 4 5 6 0 0 1 1\n";

void write_series(const temp_dir& dir, int length = 2, const std::string& stem = "scan") {
  run_input().grid(2, 2).files(1, length).set(tj_mode, "1").set(ang_stem, stem).write_to(dir);
  for (int n = 1; n <= length; ++n) {
    dir.write(stem + "_" + digits(n) + ".ang", series_map(n));
    dir.write("seg_" + digits(n) + ".txt", series_segments);
  }
}

// A map stem for which the console of a series crosses 8192 bytes, the stdio
// buffer of a stream whose descriptor is closed, inside a "finding grains ..."
// line: a fully buffered console would flush there, while the page is open.
std::string stem_for_a_flush_while_a_page_is_open(int length) {
  constexpr std::size_t buffer = 8192;
  for (std::size_t size = 4; size < 80; ++size) {
    const std::string stem(size, 's');
    std::string console = banner();
    for (int n = 1; n <= length; ++n) {
      console += file_line(stem + "_" + digits(n) + ".ang", 5);
      console += file_line("seg_" + digits(n) + ".txt", 1);
      if (console.size() < buffer && console.size() + finding.size() > buffer) return stem;
      console += finding;
    }
  }
  return "scan";
}

struct series_result {
  std::string console;
  std::map<std::string, std::string> pages;  // by name
};

std::map<std::string, std::string> pages_in(const temp_dir& dir) {
  std::map<std::string, std::string> pages;
  for (const auto& entry : fs::directory_iterator(dir.path())) {
    const std::string name = entry.path().filename().string();
    if (name.starts_with("map_")) pages[name] = dir.read(name);
  }
  return pages;
}

const series_result& ordinary_series(int length, const std::string& stem = "scan") {
  static std::map<std::pair<int, std::string>, series_result> results;
  const auto key = std::make_pair(length, stem);
  if (!results.contains(key)) {
    temp_dir dir;
    write_series(dir, length, stem);
    const tool_result r = run_tool(dir.path());
    if (r.exit_status != 0) throw std::runtime_error("the series fails: " + r.err);
    results[key] = series_result{r.out, pages_in(dir)};
  }
  return results[key];
}

// ---- Closed standard descriptors ------------------------------------------

struct descriptor_case {
  const char* behaviour;
  std::set<int> closed;
  int exit_status;
  std::string err;  // standard error, when it is open
};

void PrintTo(const descriptor_case& c, std::ostream* out) {
  *out << c.behaviour;
}

class closed_descriptors : public ::testing::TestWithParam<descriptor_case> {};

TEST_P(closed_descriptors, are_taken_before_any_file_is_opened) {
  const descriptor_case& c = GetParam();
  const std::string stem = stem_for_a_flush_while_a_page_is_open(series_length);
  const series_result& ordinary = ordinary_series(series_length, stem);
  ASSERT_GT(ordinary.console.size(), std::size_t{8192});
  temp_dir dir;
  write_series(dir, series_length, stem);
  const auto before = snapshot(dir.path());
  child_process child = spawn(dir.path(), {.closed = c.closed, .umask_value = 022, .ignored = {}});
  const finished f = finish(child);
  EXPECT_TRUE(exited_with(f.wait_status, c.exit_status)) << "wait status " << f.wait_status;
  if (!c.closed.contains(1)) {
    EXPECT_EQ(f.out, ordinary.console);
  }
  if (!c.closed.contains(2)) {
    EXPECT_EQ(f.err, c.err);
  }
  EXPECT_TRUE(pages_in(dir) == ordinary.pages) << "the pages differ from an ordinary run's";
  const dir_changes changes = compare(before, snapshot(dir.path()));
  EXPECT_EQ(changes.created.size(), ordinary.pages.size());
  EXPECT_EQ(changes.changed, std::set<std::string>{});
}

const std::string closed_output_report =
    "tjmap: error: standard output: cannot write: Bad file descriptor\n";

INSTANTIATE_TEST_SUITE_P(
    cases, closed_descriptors,
    ::testing::Values(
        descriptor_case{"closed standard input", {0}, 0, ""},
        descriptor_case{"closed standard output is reported at exit", {1}, 1, closed_output_report},
        descriptor_case{"closed standard error", {2}, 0, ""},
        descriptor_case{"closed input and output", {0, 1}, 1, closed_output_report},
        descriptor_case{"all three closed", {0, 1, 2}, 1, ""}));

// ---- A live log -----------------------------------------------------------

// The second map is a FIFO: the run waits in its first open until the test
// opens the other end, and by then the lines of the first file number must have
// reached the pipe of standard output.
TEST(live_log, every_console_line_is_in_the_pipe_when_written) {
  const series_result& ordinary = ordinary_series(2);
  temp_dir dir;
  write_series(dir);
  fs::remove(dir / "scan_002.ang");
  ASSERT_EQ(::mkfifo((dir / "scan_002.ang").c_str(), 0600), 0);
  child_process child = spawn(dir.path(), {});
  const int fifo = ::open((dir / "scan_002.ang").c_str(), O_WRONLY);  // waits for the run
  ASSERT_GE(fifo, 0);
  const std::string so_far = read_available(child.out);
  ::kill(child.pid, SIGTERM);
  ::close(fifo);
  const finished f = finish(child);
  const std::string first_number =
      ordinary.console.substr(0, ordinary.console.find("File scan_002"));
  EXPECT_EQ(so_far, first_number);
  EXPECT_TRUE(killed_by(f.wait_status, SIGTERM)) << "wait status " << f.wait_status;
}

// ---- Fatal signals ---------------------------------------------------------

struct signal_case {
  const char* name;
  int signal_number;
  bool ignored_at_start = false;  // the run starts with it ignored
};

void PrintTo(const signal_case& c, std::ostream* out) {
  *out << c.name << (c.ignored_at_start ? " (ignored at start)" : "");
}

class fatal_signals : public ::testing::TestWithParam<signal_case> {};

// A map over the grain limit: its page is in progress when the run writes the
// limit's message, and that write waits while standard output's pipe is full.
struct held_run {
  std::string map;
  std::string console_before_limit;  // what the run writes before the limit's message
};

held_run grain_limit_run(const temp_dir& dir) {
  const int cols = std::min(limit_cols, 1000);
  const int rows = (limit_grains + cols) / cols;
  held_run run;
  for (int i = 0; i < rows * cols; ++i) run.map += std::to_string(i + 1) + " 0.5 0 1 1\n";
  run_input().grid(rows, cols).write_to(dir);
  dir.write("scan_001.ang", run.map);
  dir.write("seg_001.txt", "");
  run.console_before_limit =
      banner() + file_line("scan_001.ang", rows * cols) + file_line("seg_001.txt", 0) + finding;
  return run;
}

// The signal is sent while the temporary page exists and the run waits to write
// the grain limit's message to a full pipe; the run must end of that very signal
// and leave neither the temporary page nor a page behind. A signal ignored at
// start stays ignored, and the run completes (with the limit, so no page).
TEST_P(fatal_signals, remove_the_page_in_progress_and_end_the_run) {
  const signal_case& c = GetParam();
  if (tjmap::testing::thread_sanitized && !c.ignored_at_start) {
    // ThreadSanitizer may run the handler inside its own runtime: a synchronous
    // signal even inside its allocator, and a signal sent from outside too (a
    // SIGPIPE was seen handled inside the interceptor of pthread_mutex_lock),
    // where the handler's first atomic then waits for the runtime's slot lock
    // that the interrupted code holds. The handler is tested in every other build.
    GTEST_SKIP() << "under ThreadSanitizer a fatal signal's handler can stop in its runtime";
  }
  if ((limit_grains + 1000) / 1000 > limit_rows) {
    GTEST_SKIP() << "the grid limits hold fewer points than grains";
  }
  temp_dir dir;
  const held_run run = grain_limit_run(dir);
  const auto before = snapshot(dir.path());

  const int watch = ::inotify_init1(IN_CLOEXEC);
  ASSERT_GE(watch, 0);
  ASSERT_GE(::inotify_add_watch(watch, dir.path().c_str(), IN_CREATE), 0);
  spawn_options options;
  if (c.ignored_at_start) options.ignored = {c.signal_number};
  options.console_room = run.console_before_limit.size();
  child_process child = spawn(dir.path(), options);
  const bool appeared = wait_for_creation(watch, ".map_scan_001.ps.");
  ::close(watch);
  ::kill(child.pid, appeared ? c.signal_number : SIGKILL);
  const finished f = finish(child);  // reading lets a run that ignores the signal go on
  ASSERT_TRUE(appeared) << "no temporary page appeared";
  const dir_changes changes = compare(before, snapshot(dir.path()));
  const std::size_t fill = f.out.find_first_not_of('x');
  const std::string console = fill == std::string::npos ? "" : f.out.substr(fill);
  if (c.ignored_at_start) {
    EXPECT_TRUE(exited_with(f.wait_status, 0)) << "wait status " << f.wait_status;
    EXPECT_EQ(console, run.console_before_limit + grain_limit_line() + complete);
    EXPECT_EQ(f.err, grain_limit_note());
  } else {
    EXPECT_TRUE(killed_by(f.wait_status, c.signal_number)) << "wait status " << f.wait_status;
    // The signal may be taken on another thread, and the waiting write go
    // through as the test reads, before the signal ends the run.
    EXPECT_TRUE(console == run.console_before_limit ||
                console == run.console_before_limit + grain_limit_line())
        << console;
    EXPECT_TRUE(f.err.empty() || f.err == grain_limit_note()) << f.err;
  }
  EXPECT_EQ(changes.created, std::set<std::string>{});
  EXPECT_EQ(changes.changed, std::set<std::string>{});
}

std::vector<signal_case> signal_cases() {
  std::vector<signal_case> cases = {
      {"SIGHUP", SIGHUP},       {"SIGINT", SIGINT},       {"SIGQUIT", SIGQUIT},
      {"SIGILL", SIGILL},       {"SIGTRAP", SIGTRAP},     {"SIGABRT", SIGABRT},
      {"SIGBUS", SIGBUS},       {"SIGFPE", SIGFPE},       {"SIGUSR1", SIGUSR1},
      {"SIGSEGV", SIGSEGV},     {"SIGUSR2", SIGUSR2},     {"SIGPIPE", SIGPIPE},
      {"SIGALRM", SIGALRM},     {"SIGTERM", SIGTERM},     {"SIGSTKFLT", SIGSTKFLT},
      {"SIGXCPU", SIGXCPU},     {"SIGVTALRM", SIGVTALRM}, {"SIGPROF", SIGPROF},
      {"SIGIO", SIGIO},         {"SIGPWR", SIGPWR},       {"SIGSYS", SIGSYS},
      {"SIGRTMIN", SIGRTMIN},   {"SIGRTMAX", SIGRTMAX},   {"SIGHUP", SIGHUP, true},
      {"SIGINT", SIGINT, true},
  };
  return cases;
}

INSTANTIATE_TEST_SUITE_P(each, fatal_signals, ::testing::ValuesIn(signal_cases()),
                         [](const auto& param_info) {
                           return std::string(param_info.param.name) +
                                  (param_info.param.ignored_at_start ? "_ignored_at_start" : "");
                         });

// SIGPIPE from standard output itself: the reader of the console goes away
// while a page is in progress and the run waits to write the grain limit's
// message to the full pipe, which then meets the closed pipe.
TEST(sigpipe, from_standard_output_removes_the_page_in_progress) {
  if ((limit_grains + 1000) / 1000 > limit_rows) {
    GTEST_SKIP() << "the grid limits hold fewer points than grains";
  }
  temp_dir dir;
  const held_run run = grain_limit_run(dir);
  const auto before = snapshot(dir.path());
  const int watch = ::inotify_init1(IN_CLOEXEC);
  ASSERT_GE(watch, 0);
  ASSERT_GE(::inotify_add_watch(watch, dir.path().c_str(), IN_CREATE), 0);
  spawn_options options;
  options.console_room = run.console_before_limit.size();
  child_process child = spawn(dir.path(), options);
  const bool appeared = wait_for_creation(watch, ".map_scan_001.ps.");
  ::close(watch);
  if (!appeared) ::kill(child.pid, SIGKILL);
  ::close(child.out);
  child.out = -1;
  const finished f = finish(child);
  ASSERT_TRUE(appeared) << "no temporary page appeared";
  EXPECT_TRUE(killed_by(f.wait_status, SIGPIPE)) << "wait status " << f.wait_status;
  const dir_changes changes = compare(before, snapshot(dir.path()));
  EXPECT_EQ(changes.created, std::set<std::string>{});
  EXPECT_EQ(changes.changed, std::set<std::string>{});
}

// ---- The page's mode --------------------------------------------------------

// The mode and ACL of a new file that the test makes in `dir` under `mask`, as
// any program makes a new file.
std::string new_file_permissions(const fs::path& dir, mode_t mask);

std::string permissions_of(const fs::path& file) {
  struct stat info {};
  if (::stat(file.c_str(), &info) != 0) return "(missing)";
  std::string text = std::to_string(info.st_mode & 07777);
  const std::string command = "getfacl -c -p '" + file.string() + "' 2>/dev/null";
  if (FILE* pipe = ::popen(command.c_str(), "r")) {
    char line[256];
    while (std::fgets(line, sizeof line, pipe) != nullptr) text += line;
    ::pclose(pipe);
  }
  return text;
}

std::string new_file_permissions(const fs::path& dir, mode_t mask) {
  const fs::path file = dir / "reference-new-file";
  const mode_t previous = ::umask(mask);
  const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0666);
  ::umask(previous);
  if (fd < 0) return "(cannot create)";
  ::close(fd);
  std::string text = permissions_of(file);
  fs::remove(file);
  return text;
}

struct mode_case {
  const char* behaviour;
  mode_t umask_value;
  std::string default_acl;  // for setfacl -d -m; empty for none
  mode_t expected_mode;
};

void PrintTo(const mode_case& c, std::ostream* out) {
  *out << c.behaviour;
}

class page_mode : public ::testing::TestWithParam<mode_case> {};

TEST_P(page_mode, is_that_of_any_new_file) {
  const mode_case& c = GetParam();
  temp_dir dir;
  if (!c.default_acl.empty()) {
    const std::string command =
        "setfacl -d -m '" + c.default_acl + "' '" + dir.path().string() + "' 2>/dev/null";
    if (std::system(command.c_str()) != 0) {
      GTEST_SKIP() << "setfacl is missing or the file system has no ACLs";
    }
  }
  write_series(dir);
  // An old page of another mode is replaced, not kept.
  dir.write("map_scan_001.ps", "old page\n");
  fs::permissions(dir / "map_scan_001.ps", fs::perms::owner_read);
  child_process child =
      spawn(dir.path(), {.closed = {}, .umask_value = c.umask_value, .ignored = {}});
  const finished f = finish(child);
  ASSERT_TRUE(exited_with(f.wait_status, 0)) << f.err;
  const std::string expected = new_file_permissions(dir.path(), c.umask_value);
  for (const char* page : {"map_scan_001.ps", "map_scan_002.ps"}) {
    EXPECT_EQ(permissions_of(dir / page), expected) << page;
    struct stat info {};
    ASSERT_EQ(::stat((dir / page).c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, c.expected_mode) << page;
  }
}

INSTANTIATE_TEST_SUITE_P(cases, page_mode,
                         ::testing::Values(mode_case{"umask 022", 022, "", 0644},
                                           mode_case{"umask 027", 027, "", 0640},
                                           mode_case{"umask 002", 002, "", 0664},
                                           mode_case{"a group-writable default ACL under umask 022",
                                                     022, "u::rwx,g::rwx,o::rx", 0664},
                                           mode_case{"a default ACL naming a user, under umask 077",
                                                     077, "u::rw,u:65534:rw,g::r,m::rw,o::-",
                                                     0660}));

}  // namespace
}  // namespace tjmap::testing
