// tjmap-junctions in process on arbitrary options and a map: the command line,
// input.txt and the map separated by "\n@@@\n". The run is confined to a fresh
// directory (input.txt rewritten as for tjmap's run target, the output folder
// "out" forced); options that name other folders or a range are left out.
//
// Properties: parsing either fails with one line or gives options within their
// bounds; a run ends by itself or in one io_error with a one-line report; it
// leaves no temporary file; and on three threads it gives the console, the
// report and every file that it gives on one.
#include <stdio.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "harness.hpp"
#include "junctions/junction_options.hpp"
#include "junctions/junction_run.hpp"
#include "textin/io_error.hpp"

namespace tjmap::fuzz {
namespace {

struct junctions_outcome {
  std::string console;
  std::string report;
  std::vector<std::string> files;  // name and contents of every output
};

junctions_outcome run_once(const run_files& files, const std::optional<run_params>& params,
                           junctions::junction_options options, int threads) {
  const auto dir = fresh_dir();
  write_run(dir, files, params, false);
  options.out_dir = "out";
  options.force = true;
  options.threads = threads;
  junctions_outcome out;
  char* bytes = nullptr;
  std::size_t size = 0;
  std::FILE* console = ::open_memstream(&bytes, &size);
  check(console != nullptr, "cannot open a memory stream");
  {
    working_dir inside(dir);
    try {
      junctions::run_junctions(options, console);
    } catch (const io_error& error) {
      out.report = error.what();
      check(!out.report.empty() && out.report.find_first_of("\n\r") == std::string::npos,
            "the report is not one line");
    }
  }
  std::fclose(console);
  out.console.assign(bytes, size);
  std::free(bytes);
  if (std::filesystem::is_directory(dir / "out")) {
    for (const std::string& name : list_dir(dir / "out")) {
      check(!name.starts_with(".") || name == ".tjmap-junctions.lock",
            "a temporary file was left behind");
      if (name.starts_with(".")) continue;
      out.files.push_back(name + "\n" + read_file(dir / "out" / name));
    }
  }
  std::filesystem::remove_all(dir);
  return out;
}

}  // namespace
}  // namespace tjmap::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace tjmap::fuzz;
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const std::vector<std::string_view> parts = split(bytes, "\n@@@\n", 3);
  // The words of the command line, but those that choose folders, threads or a range.
  std::vector<std::string> words{"tjmap-junctions"};
  std::string_view line = parts[0];
  while (!line.empty() && words.size() < 16) {
    const std::size_t blank = line.find(' ');
    const std::string word(line.substr(0, blank));
    line = blank == std::string_view::npos ? std::string_view() : line.substr(blank + 1);
    if (word.empty()) continue;
    if (word == "--out" || word == "--threads" || word == "--range") {
      // and the value after it
      const std::size_t next = line.find(' ');
      line = next == std::string_view::npos ? std::string_view() : line.substr(next + 1);
      continue;
    }
    words.push_back(word);
  }
  std::vector<char*> argv;
  for (std::string& w : words) argv.push_back(w.data());
  tjmap::junctions::junction_options options;
  if (const auto error = tjmap::junctions::parse_junction_options(static_cast<int>(argv.size()),
                                                                  argv.data(), options)) {
    check(error->find('\n') == std::string::npos, "an option error is not one line");
    return 0;
  }
  if (options.help || options.version) return 0;
  check(options.threshold > 0 && options.threshold <= 180, "a threshold out of its bounds");
  check(options.min_size >= 1, "a minimum size below 1");
  check(options.fill >= 0 && options.fill <= 100, "passes of --fill out of their bounds");
  run_files files{std::string(parts[1]), std::string(parts[2]), std::string()};
  const std::optional<tjmap::run_params> params = confine_run(files);
  if (!params) return 0;
  const junctions_outcome one = run_once(files, params, options, 1);
  const junctions_outcome three = run_once(files, params, options, 3);
  check(one.console == three.console, "the console on three threads differs from one");
  check(one.report == three.report, "the report on three threads differs from one");
  check(one.files == three.files, "the files on three threads differ from one");
  return 0;
}
