// tjmap: draws each map of a numbered series of EBSD orientation maps as a
// PostScript page with its triple-junction segments. It takes no arguments and
// reads its parameters from input.txt in the working directory.
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <new>

#include "main/driver.hpp"
#include "main/standard_streams.hpp"
#include "textin/io_error.hpp"
#include "textout/page_output.hpp"

namespace {

// Removes the page in progress, then lets the signal end the process as it
// would have without the handler: the signal is blocked while the handler runs
// and is delivered again, with its default action, when the handler returns.
extern "C" void remove_page_and_end(int signal_number) {
  tjmap::remove_pending_page();
  struct sigaction default_action {};
  default_action.sa_handler = SIG_DFL;
  sigemptyset(&default_action.sa_mask);
  ::sigaction(signal_number, &default_action, nullptr);
  ::raise(signal_number);
}

// A file-size limit fails the write (reported as an error) instead of killing the
// run; the cleanup signals remove the page in progress before they end it. A
// signal ignored when the run starts (nohup, a background job) stays ignored.
void install_signal_handlers() {
  std::signal(SIGXFSZ, SIG_IGN);
  const sigset_t cleanup = tjmap::page_cleanup_signals();
  for (int signal_number = 1; signal_number < NSIG; ++signal_number) {
    if (sigismember(&cleanup, signal_number) != 1) continue;
    struct sigaction current {};
    if (::sigaction(signal_number, nullptr, &current) != 0 || current.sa_handler == SIG_IGN) {
      continue;
    }
    struct sigaction action {};
    action.sa_handler = remove_page_and_end;
    action.sa_mask = cleanup;
    ::sigaction(signal_number, &action, nullptr);
  }
}

}  // namespace

int main() {
  if (!tjmap::occupy_standard_descriptors()) {
    std::fprintf(stderr, "tjmap: error: /dev/null: cannot open: %s\n", std::strerror(errno));
    return 1;
  }
  tjmap::make_console_line_buffered();
  install_signal_handlers();
  int status = 0;
  try {
    tjmap::run_batch(stdout);
  } catch (const tjmap::io_error& error) {
    std::fflush(stdout);
    std::fprintf(stderr, "tjmap: error: %s\n", error.what());
    status = 1;
  } catch (const std::bad_alloc&) {
    std::fflush(stdout);
    std::fputs("tjmap: error: out of memory\n", stderr);
    status = 1;
  }
  if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
    std::fprintf(stderr, "tjmap: error: standard output: cannot write: %s\n",
                 std::strerror(tjmap::console_write_error(errno)));
    status = 1;
  }
  return status;
}
