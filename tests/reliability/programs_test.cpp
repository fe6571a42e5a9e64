// Every program that writes files, under the same process faults, end to end:
// a closed or full standard output, a fatal signal in the middle of a series
// with many files in progress, and a limit of address space. Each program must
// keep its files those of an ordinary run, report the console's error with the
// error its writes met, leave no temporary file behind, and end with status 0
// or 1 (never a crash or an abort).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/sanitizers.hpp"
#include "support/temp_dir.hpp"
#include "support/tool_run.hpp"

namespace tjmap::testing {
namespace {

namespace fs = std::filesystem;

struct program_case {
  const char* name;  // the program's name, the first word of its reports
  std::string binary;
  const char* example;            // the folder of examples/ the run starts from
  std::vector<std::string> args;  // besides those of a case
  bool series = true;             // works through a series, file by file
};

void PrintTo(const program_case& c, std::ostream* out) {
  *out << c.name;
}

std::vector<program_case> programs() {
  std::vector<program_case> cases = {
      {"tjmap", TJMAP_BINARY, "matched", {}},
      {"tjmap-junctions", TJMAP_JUNCTIONS_BINARY, "raw", {"--point-grains"}},
      {"tjmap-check", TJMAP_CHECK_BINARY, "raw", {"--init", "scan_001.ang", "--force"}, false},
  };
#ifdef TJMAP_FIGURE_BINARY
  // PNG and SVG carry no date: two runs write the same bytes.
  cases.push_back({"tjmap-figure", TJMAP_FIGURE_BINARY, "raw", {"--format", "png,svg"}});
#endif
  return cases;
}

std::string test_name(const ::testing::TestParamInfo<program_case>& info) {
  std::string name = info.param.name;
  for (char& c : name) {
    if (c == '-') c = '_';
  }
  return name;
}

// The inputs of an example (input.txt, maps and segment files), with the series
// made `length` file numbers long from its own maps when that is longer.
void copy_example(const program_case& program, const temp_dir& dir, int length = 0) {
  const fs::path from = fs::path(TJMAP_SOURCE_DIR) / "examples" / program.example;
  std::vector<fs::path> maps;
  for (const auto& entry : fs::directory_iterator(from)) {
    const std::string name = entry.path().filename().string();
    if (name == "input.txt" || name.starts_with("scan_")) {
      fs::copy_file(entry.path(), dir / name);
      if (name.ends_with(".ang")) maps.push_back(entry.path());
    }
  }
  if (length <= static_cast<int>(maps.size())) return;
  std::sort(maps.begin(), maps.end());
  for (int n = 1; n <= length; ++n) {
    char number[16];
    std::snprintf(number, sizeof number, "%03d", n);
    const fs::path& source = maps[static_cast<std::size_t>(n - 1) % maps.size()];
    for (const char* suffix : {".ang", ".txt"}) {
      fs::path file = source;
      file.replace_extension(suffix);
      const fs::path target = dir / (std::string("scan_") + number + suffix);
      if (fs::exists(file) && !fs::exists(target)) fs::copy_file(file, target);
    }
  }
  // Line 5 of input.txt: the last file number.
  std::ifstream in(dir / "input.txt");
  std::stringstream text;
  std::string line;
  for (int i = 1; std::getline(in, line); ++i) {
    text << (i == 5 ? std::to_string(length) + "  last file number" : line) << '\n';
  }
  in.close();
  std::ofstream(dir / "input.txt") << text.str();
}

// Every file under `dir` but the maps and segment files, by path, with its
// contents (input.txt included: tjmap-check --init writes it); temporary files
// are hidden ones.
using tree = std::map<std::string, std::string>;

tree outputs_in(const temp_dir& dir) {
  tree files;
  for (const auto& entry : fs::recursive_directory_iterator(dir.path())) {
    if (!entry.is_regular_file()) continue;
    const std::string name = fs::relative(entry.path(), dir.path()).string();
    if (name.starts_with("scan_")) continue;
    std::ifstream in(entry.path(), std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    files[name] = bytes.str();
  }
  return files;
}

std::vector<std::string> hidden_files(const temp_dir& dir) {
  std::vector<std::string> hidden;
  for (const auto& entry : fs::recursive_directory_iterator(dir.path())) {
    if (entry.path().filename().string().starts_with(".")) {
      hidden.push_back(fs::relative(entry.path(), dir.path()).string());
    }
  }
  return hidden;
}

std::vector<std::string> names(const tree& files) {
  std::vector<std::string> n;
  for (const auto& [name, bytes] : files) n.push_back(name);
  return n;
}

struct ordinary_run {
  tool_result result;
  tree files;
};

ordinary_run run_ordinarily(const program_case& program) {
  temp_dir dir;
  copy_example(program, dir);
  ordinary_run run;
  run.result = run_tool(dir.path(), {.prefix = {}, .args = program.args}, program.binary);
  run.files = outputs_in(dir);
  return run;
}

class program_faults : public ::testing::TestWithParam<program_case> {};

// ---- Standard output that cannot be written ---------------------------------

struct console_fault {
  const char* redirection;  // for sh
  const char* error;        // what the report names
};

TEST_P(program_faults, a_console_that_cannot_be_written_fails_the_run_and_nothing_else) {
  const program_case& program = GetParam();
  const ordinary_run ordinary = run_ordinarily(program);
  ASSERT_EQ(ordinary.result.exit_status, 0) << ordinary.result.err;
  ASSERT_FALSE(ordinary.files.empty());
  for (const console_fault fault : {console_fault{">&-", "Bad file descriptor"},
                                    console_fault{">/dev/full", "No space left on device"}}) {
    SCOPED_TRACE(fault.redirection);
    temp_dir dir;
    copy_example(program, dir);
    run_options options;
    options.prefix = {"sh", "-c", std::string("exec \"$0\" \"$@\" ") + fault.redirection};
    options.args = program.args;
    const tool_result r = run_tool(dir.path(), options, program.binary);
    EXPECT_EQ(r.exit_status, 1);
    // The run's own warnings and notes come first, as in an ordinary run.
    EXPECT_EQ(r.err, ordinary.result.err + program.name +
                         ": error: standard output: cannot write: " + fault.error + "\n");
    // No console line lands in a file that took descriptor 1's place.
    const tree files = outputs_in(dir);
    EXPECT_EQ(names(files), names(ordinary.files));
    EXPECT_TRUE(files == ordinary.files) << "the files differ from an ordinary run's";
  }
}

// ---- A fatal signal in the middle of a long series --------------------------

// Sends SIGTERM as soon as a temporary file exists, then a little later in
// other trials; the run must end of the signal (or have ended by itself) and
// leave no temporary file.
TEST_P(program_faults, sigterm_in_the_middle_of_a_series_leaves_no_temporary_file) {
  const program_case& program = GetParam();
  if (!program.series) GTEST_SKIP() << program.name << " writes one small file";
  if (thread_sanitized) {
    GTEST_SKIP() << "under ThreadSanitizer a fatal signal's handler can stop in its runtime";
  }
  std::vector<std::string> args = program.args;
  // Many files of tjmap-junctions in progress at once: more than any fixed
  // table of files in progress held.
  if (program.name == std::string("tjmap-junctions")) args.insert(args.end(), {"--threads", "40"});
  int signalled = 0;
  for (int trial = 0; trial < 6; ++trial) {
    SCOPED_TRACE("trial " + std::to_string(trial));
    temp_dir dir;
    copy_example(program, dir, 60);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      if (::chdir(dir.path().c_str()) != 0) ::_exit(126);
      std::vector<std::string> words = {program.binary};
      words.insert(words.end(), args.begin(), args.end());
      std::vector<char*> argv;
      for (auto& word : words) argv.push_back(word.data());
      argv.push_back(nullptr);
      const int null = ::open("/dev/null", O_WRONLY);
      ::dup2(null, 1);
      ::dup2(null, 2);
      ::signal(SIGTERM, SIG_DFL);
      ::execv(argv[0], argv.data());
      ::_exit(127);
    }
    // Wait for a temporary file (or the run's end), then a few milliseconds more.
    int status = 0;
    bool ended = false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!ended && hidden_files(dir).empty() && std::chrono::steady_clock::now() < deadline) {
      ended = ::waitpid(child, &status, WNOHANG) == child;
    }
    if (!ended) {
      std::this_thread::sleep_for(std::chrono::milliseconds(trial * 3));
      ::kill(child, SIGTERM);
      while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
      }
    }
    if (WIFSIGNALED(status)) {
      EXPECT_EQ(WTERMSIG(status), SIGTERM);
      ++signalled;
    } else {
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "wait status " << status;
    }
    EXPECT_EQ(hidden_files(dir), std::vector<std::string>{});
  }
  EXPECT_GT(signalled, 0) << "no trial was ended by the signal: the series is too short";
}

// ---- A limit of address space -------------------------------------------------

TEST_P(program_faults, a_memory_limit_fails_the_run_with_a_report_never_a_crash) {
  const program_case& program = GetParam();
  if (sanitized) GTEST_SKIP() << "a sanitizer's shadow memory does not fit under such limits";
  const ordinary_run ordinary = run_ordinarily(program);
  ASSERT_EQ(ordinary.result.exit_status, 0) << ordinary.result.err;
  for (const int megabytes : {16, 20, 24, 32, 48, 64, 96}) {
    SCOPED_TRACE(std::to_string(megabytes) + " MB");
    temp_dir dir;
    copy_example(program, dir);
    run_options options;
    options.prefix = {"prlimit", "--as=" + std::to_string(megabytes << 20)};
    options.args = program.args;
    const tool_result r = run_tool(dir.path(), options, program.binary);
    if (r.exit_status == 127 && r.err.find("error while loading shared libraries") != r.err.npos) {
      continue;  // the limit is below what its libraries take
    }
    ASSERT_TRUE(r.exit_status == 0 || r.exit_status == 1) << "status " << r.exit_status << r.err;
    EXPECT_EQ(hidden_files(dir), std::vector<std::string>{});
    if (r.exit_status == 0) {
      EXPECT_EQ(r.out, ordinary.result.out);
      EXPECT_TRUE(outputs_in(dir) == ordinary.files) << "the files differ from an ordinary run's";
    } else {
      const std::string last_line =
          r.err.substr(r.err.rfind('\n', r.err.size() - 2) == std::string::npos
                           ? 0
                           : r.err.rfind('\n', r.err.size() - 2) + 1);
      EXPECT_TRUE(last_line.starts_with(std::string(program.name) + ": error: ")) << r.err;
      EXPECT_TRUE(last_line.find("out of memory") != std::string::npos ||
                  last_line.find("cannot start a thread") != std::string::npos)
          << r.err;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(each, program_faults, ::testing::ValuesIn(programs()), test_name);

}  // namespace
}  // namespace tjmap::testing
