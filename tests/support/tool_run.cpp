/*
 * Forks a child that runs a command in a given directory with its output redirected into two
 * pipes, and gathers what it prints along with how it ended. The parent closes its write ends,
 * empties both pipes through drain and only then waits for the child, since a child blocked on a
 * full pipe would never exit. A separate function supplies the expected banner text.
 */
#include "support/tool_run.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace tjmap::testing {

namespace {

// Reads both pipes together until each reaches end of file, and closes the descriptors it was
// given. Emptying one before the other could hang: the child may block on a full stderr pipe while
// the parent waits on stdout.
void drain(int out_fd, int err_fd, std::string& out, std::string& err) {
  pollfd fds[2] = {{out_fd, POLLIN, 0}, {err_fd, POLLIN, 0}};
  std::string* sinks[2] = {&out, &err};
  int open = 2;
  char buffer[65536];
  while (open > 0) {
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      throw std::runtime_error("poll failed");
    }
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      const ssize_t got = ::read(fds[i].fd, buffer, sizeof buffer);
      if (got > 0) {
        sinks[i]->append(buffer, static_cast<std::size_t>(got));
      } else if (got == 0 || errno != EINTR) {
        ::close(fds[i].fd);
        // poll skips negative descriptors, so -1 retires this slot while the other stays watched.
        fds[i].fd = -1;
        --open;
      }
    }
  }
}

}  // namespace

tool_result run_tool(const std::filesystem::path& dir, const run_options& options,
                     const std::string& program) {
  int out_pipe[2];
  int err_pipe[2];
  if (::pipe2(out_pipe, O_CLOEXEC) != 0 || ::pipe2(err_pipe, O_CLOEXEC) != 0) {
    throw std::runtime_error("pipe failed");
  }
  std::vector<std::string> words = options.prefix;
  words.push_back(program);
  words.insert(words.end(), options.args.begin(), options.args.end());
  std::vector<char*> argv;
  // These pointers lead into words, which must stay unchanged until the exec.
  for (auto& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);

  const pid_t child = ::fork();
  if (child < 0) throw std::runtime_error("fork failed");
  if (child == 0) {
    ::dup2(out_pipe[1], 1);
    ::dup2(err_pipe[1], 2);
    const int null_in = ::open("/dev/null", O_RDONLY);
    if (null_in >= 0) ::dup2(null_in, 0);
    if (::chdir(dir.c_str()) != 0) ::_exit(126);
    if (options.file_size_limit > 0) {
      rlimit limit{static_cast<rlim_t>(options.file_size_limit),
                   static_cast<rlim_t>(options.file_size_limit)};
      ::setrlimit(RLIMIT_FSIZE, &limit);
    }
    ::execvp(argv[0], argv.data());
    ::_exit(127);
  }
  ::close(out_pipe[1]);
  ::close(err_pipe[1]);
  tool_result result;
  drain(out_pipe[0], err_pipe[0], result.out, result.err);
  int status = 0;
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  if (WIFEXITED(status)) {
    result.exit_status = WEXITSTATUS(status);
  } else if (WIFSIGNALED(status)) {
    // A child killed by signal 9 gives 137, as a shell would report it.
    result.exit_status = 128 + WTERMSIG(status);
  }
  return result;
}

std::string banner() {
  return " =================================================\n"
         "  PROGRAM TO DISPLAY MATCHED TJ LINE SEGMENTS ON\n"
         "  EBSD MAPS \n"
         "  \n"
         "  contact: see the README\n"
         "  version 06/17/2022\n"
         " =================================================\n";
}

}  // namespace tjmap::testing
