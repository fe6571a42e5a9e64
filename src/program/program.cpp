#include "program/program.hpp"

#include <malloc.h>
#include <pthread.h>

#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <exception>
#include <system_error>

#include "program/standard_streams.hpp"
#include "textin/io_error.hpp"
#include "textout/page_output.hpp"

namespace tjmap {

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

void report(const program_description& program, const std::string& what) {
  std::fflush(stdout);
  std::fprintf(stderr, "%.*s: error: %s\n", static_cast<int>(program.name.size()),
               program.name.data(), what.c_str());
}

// The console's state at the end: a failed write or flush is the run's failure.
int finish_console(const program_description& program, int status) {
  const int flush_error = std::fflush(stdout) != 0 ? errno : 0;
  if (flush_error != 0 || std::ferror(stdout)) {
    // errno of a flush that found the stream already failed is not the write's.
    const int error = console_write_error(flush_error != 0 ? flush_error : EIO);
    report(program, std::string("standard output: cannot write: ") + std::strerror(error));
    return exit_failure;
  }
  return status;
}

}  // namespace

bool set_up_process(const program_description& program) {
  ::mallopt(M_ARENA_MAX, program.malloc_arenas);
  set_thread_stacks();
  if (!occupy_standard_descriptors()) {
    const int error = errno;
    std::fprintf(stderr, "%.*s: error: /dev/null: cannot open: %s\n",
                 static_cast<int>(program.name.size()), program.name.data(), std::strerror(error));
    return false;
  }
  make_console_line_buffered();
  install_page_cleanup_handlers();
  return true;
}

int run_program(const program_description& program, const std::function<int()>& body) {
  int status = exit_success;
  try {
    status = body();
  } catch (const io_error& error) {
    report(program, error.what() + (program.hint ? program.hint(error) : std::string()));
    status = exit_failure;
  } catch (const std::bad_alloc&) {
    report(program, "out of memory");
    status = exit_failure;
  } catch (const std::filesystem::filesystem_error& error) {
    report(program, error.what());
    status = exit_failure;
  } catch (const std::system_error& error) {
    // A thread that could not be started (the other system_error a run lets out).
    report(program, std::string("cannot start a thread: ") + std::strerror(error.code().value()));
    status = exit_failure;
  } catch (const std::exception& error) {
    report(program, error.what());
    status = exit_failure;
  }
  return finish_console(program, status);
}

int print_help(std::string_view text) {
  std::fwrite(text.data(), 1, text.size(), stdout);
  return exit_success;
}

int print_version(const program_description& program) {
  std::printf("%.*s %.*s\n", static_cast<int>(program.name.size()), program.name.data(),
              static_cast<int>(program.version.size()), program.version.data());
  return exit_success;
}

void throw_out_of_memory(const std::string& file, std::string_view step) {
  throw io_error(file, 0, "out of memory while " + std::string(step));
}

void throw_no_thread(const std::string& file, std::string_view step, int error) {
  throw io_error(file, 0,
                 "cannot start a thread while " + std::string(step) + ": " + std::strerror(error));
}

}  // namespace tjmap
