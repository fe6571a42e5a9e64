// The process layer every tjmap program's main runs on: the process set up for a
// run (one malloc arena, small thread stacks, the standard descriptors taken, a
// line-buffered console, every file in progress removed on a fatal signal), the
// error report and the exit status, and --help and --version.
#pragma once

#include <filesystem>
#include <functional>
#include <new>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>

namespace tjmap {

class io_error;

// Exit statuses every program shares; a program may add its own above them
// (tjmap-check's warnings and usage errors).
inline constexpr int exit_success = 0;
inline constexpr int exit_failure = 1;

struct program_description {
  std::string_view name;     // "tjmap-junctions": the first word of every report
  std::string_view version;  // for --version: "NAME VERSION"
  // Added to the report of an io_error when not empty ("; tjmap-check --init ...").
  std::function<std::string(const io_error&)> hint;
  // glibc's malloc arenas, at most: each reserves 64 MiB of address space, so
  // one keeps a run on many CPUs within the limits of one on a single CPU; a
  // program whose threads allocate often takes a few, which they would
  // otherwise wait on.
  int malloc_arenas = 1;
};

// Sets the process up before anything is read or written: glibc's malloc
// arenas at most program.malloc_arenas (one by default: under a limit of address
// space each thread's own arena would fail first, and a run on many CPUs where
// one on a single CPU does not),
// worker stacks of 256 KiB instead of the stack limit, descriptors 0, 1 and 2
// taken (a closed one gets /dev/null, so that no output file takes its number and
// receives console lines), standard output line-buffered, and the cleanup of
// every file in progress on a fatal signal. False, reported on standard error,
// when /dev/null cannot be opened.
bool set_up_process(const program_description& program);

// Runs `body` and returns the process's exit status: body's, or exit_failure
// after an error that escaped it, reported on standard error as "NAME: error:
// WHAT" (an io_error with its file and line, "out of memory", a thread that
// could not be started). A console that could not be written is reported at the
// end with the error its writes met, and fails the run.
int run_program(const program_description& program, const std::function<int()>& body);

// Writes `text` (a help text), or "NAME VERSION" and a line end, to standard
// output, and returns exit_success: for the body of run_program, which reports a
// console that could not be written.
int print_help(std::string_view text);
int print_version(const program_description& program);

// The reports of a step of a run on one file that ran out of memory, or could
// not start a thread: "FILE: out of memory while STEP", "FILE: cannot start a
// thread while STEP: WHY", as io_errors.
[[noreturn]] void throw_out_of_memory(const std::string& file, std::string_view step);
[[noreturn]] void throw_no_thread(const std::string& file, std::string_view step, int error);

// Runs `step`, turning its std::bad_alloc and std::system_error (a thread that
// could not be started) into the reports above, so that they name the file and
// the step.
template <class Step>
decltype(auto) in_step(const std::string& file, std::string_view what, Step&& step) {
  try {
    return std::forward<Step>(step)();
  } catch (const std::bad_alloc&) {
    throw_out_of_memory(file, what);
  } catch (const std::filesystem::filesystem_error&) {
    throw;  // a file's failure, which names its file: no thread's
  } catch (const std::system_error& error) {
    throw_no_thread(file, what, error.code().value());
  }
}

}  // namespace tjmap
