// tjmap: draws each map of a numbered series of EBSD orientation maps as a
// PostScript page with its triple-junction segments. It takes no arguments and
// reads its parameters from input.txt in the working directory.
#include <malloc.h>
#include <pthread.h>

#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>

#include "main/driver.hpp"
#include "main/standard_streams.hpp"
#include "mapkind/map_kind.hpp"
#include "textin/io_error.hpp"
#include "textout/page_output.hpp"

namespace {

// The worker threads' stacks: 256 KiB instead of the 8 MiB of the stack limit.
// They are address space reserved as long as a thread lives, and glibc keeps up
// to 40 MiB of them for reuse after it ends: under a limit of address space a
// run on many CPUs would otherwise hold far more than one on a single CPU.
// (Sanitizers' frames are larger: their builds keep the default.)
void set_thread_stacks() {
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
  return;
#endif
#endif
  pthread_attr_t attributes;
  if (::pthread_getattr_default_np(&attributes) != 0) return;
  if (::pthread_attr_setstacksize(&attributes, std::size_t{256} << 10) == 0) {
    ::pthread_setattr_default_np(&attributes);
  }
  ::pthread_attr_destroy(&attributes);
#endif
}

}  // namespace

int main() {
  // glibc gives every thread that allocates an arena of its own, each reserving
  // 64 MiB of address space: under a limit of address space (ulimit -v) the
  // worker threads' arenas, not the data, would be what fails, and a run on many
  // CPUs would meet the limit where one on a single CPU does not. All threads
  // share the one arena; their allocations are few and large.
  ::mallopt(M_ARENA_MAX, 1);
  set_thread_stacks();
  if (!tjmap::occupy_standard_descriptors()) {
    std::fprintf(stderr, "tjmap: error: /dev/null: cannot open: %s\n", std::strerror(errno));
    return 1;
  }
  tjmap::make_console_line_buffered();
  tjmap::install_page_cleanup_handlers();
  int status = 0;
  try {
    tjmap::run_batch(stdout);
  } catch (const tjmap::io_error& error) {
    std::fflush(stdout);
    // A run without input.txt: say how to make one.
    const bool no_input = error.file() == "input.txt" && error.line() == 0 &&
                          error.problem() == std::string("cannot open: ") + std::strerror(ENOENT);
    // A map of another format: say how to have it read.
    const std::string other = tjmap::mapformat::other_format_advice(error.file());
    std::fprintf(stderr, "tjmap: error: %s%s%s\n", error.what(),
                 no_input ? "; tjmap-check --init MAP.ang writes one" : "",
                 other.empty() ? "" : ("; a " + other).c_str());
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
