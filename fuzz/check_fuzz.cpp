// tjmap-check's dry run against the run itself, in process: input.txt, one map
// file and one segment file in a fresh directory (the input is the three files
// separated by "\n@@@\n", confined to the directory as the run target does).
//
// Properties: the dry run creates, changes and removes nothing; and it predicts
// how the run ends: an input/output error exactly when the run throws one
// (naming the same file), a failed check or a limit exactly when the run writes
// that message, and otherwise the pages the run writes; its status is 1 exactly
// when the run stops or fails.
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>

#include "check/run_check.hpp"
#include "harness.hpp"
#include "main/driver.hpp"
#include "textin/io_error.hpp"

namespace tjmap::fuzz {
namespace {

// Every file of `dir` with its content.
std::map<std::string, std::string> contents(const std::filesystem::path& dir) {
  std::map<std::string, std::string> files;
  for (const std::string& name : list_dir(dir)) files[name] = read_file(dir / name);
  return files;
}

struct run_result {
  std::string console;
  bool threw = false;
  std::string error_file;
};

run_result run_tjmap() {
  run_result out;
  char* bytes = nullptr;
  std::size_t size = 0;
  std::FILE* console = ::open_memstream(&bytes, &size);
  check(console != nullptr, "cannot open a memory stream");
  try {
    run_batch(console);
  } catch (const io_error& error) {
    out.threw = true;
    out.error_file = error.file();
  }
  std::fclose(console);
  out.console.assign(bytes, size);
  std::free(bytes);
  return out;
}

bool has_line_starting(const std::string& console, const std::string& start) {
  return console.rfind(start, 0) == 0 || console.find("\n" + start) != std::string::npos;
}

}  // namespace
}  // namespace tjmap::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace tjmap::fuzz;
  run_files files = split_run(std::string_view(reinterpret_cast<const char*>(data), size));
  const std::optional<tjmap::run_params> params = confine_run(files);
  const auto dir = fresh_dir();
  write_run(dir, files, params);

  const auto before = contents(dir);
  tjmap::check_report report;
  {
    working_dir inside(dir);
    report = tjmap::check_run("input.txt");
  }
  check(contents(dir) == before, "the dry run created, changed or removed a file");

  run_result run;
  {
    working_dir inside(dir);
    run = run_tjmap();
  }
  const bool limit = has_line_starting(run.console, "there are too many");
  using tjmap::run_end;
  switch (report.end) {
    case run_end::input_error:
      check(run.threw && run.error_file == "input.txt", "input.txt error not predicted");
      break;
    case run_end::io_error:
      check(run.threw, "an input/output error predicted, the run went on");
      check(run.error_file == report.stop_file, "the error predicted in another file");
      break;
    case run_end::failed_check:
      check(!run.threw && !limit && report.findings.size() == 1 &&
                has_line_starting(run.console, report.findings.front().what + "\n"),
            "a failed check predicted, the run did otherwise");
      break;
    case run_end::limit:
      check(!run.threw && limit, "a limit predicted, the run did otherwise");
      break;
    case run_end::completes:
    case run_end::no_file_numbers:
      check(!run.threw && !limit, "a run going through predicted, the run stopped");
      for (const std::string& page : report.pages) {
        check(std::filesystem::exists(dir / page), "a page predicted, the run wrote none");
      }
      break;
  }
  const bool stops = run.threw || limit || report.end == run_end::failed_check;
  check((report.status() == 1) == stops, "the status does not say whether the run stops");
  std::filesystem::remove_all(dir);
  return 0;
}
