// tjmap: draws each map of a numbered series of EBSD orientation maps as a
// PostScript page with its triple-junction segments. It takes no arguments and
// reads its parameters from input.txt in the working directory.
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <new>

#include "main/driver.hpp"
#include "textin/io_error.hpp"
#include "textout/page_output.hpp"

namespace {

extern "C" void remove_page_and_end(int signal_number) {
  tjmap::remove_pending_page();
  std::signal(signal_number, SIG_DFL);
  std::raise(signal_number);
}

// A file-size limit fails the write (reported as an error) instead of killing the
// run; the cleanup signals remove the page in progress before they end it.
void install_signal_handlers() {
  std::signal(SIGXFSZ, SIG_IGN);
  for (const int signal_number : tjmap::page_cleanup_signals) {
    struct sigaction action {};
    action.sa_handler = remove_page_and_end;
    sigemptyset(&action.sa_mask);
    ::sigaction(signal_number, &action, nullptr);
  }
}

}  // namespace

int main() {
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
    std::fprintf(stderr, "tjmap: error: standard output: cannot write: %s\n", std::strerror(errno));
    status = 1;
  }
  return status;
}
