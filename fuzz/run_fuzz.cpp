// The whole run in process: input.txt, one map file and one segment file, in a
// fresh directory. The input is the three files separated by "\n@@@\n".
//
// The run is confined to its directory: when the fuzzed input.txt passes the
// checks, it is rewritten where needed so that both stems are plain names
// without "/", at most three file numbers are handled and the grid is at most
// 64 x 64. The map and segment files are written under the names of the first
// file number.
//
// Properties: a run ends by itself with "Program complete" or in one io_error
// with a one-line report and no "Program complete"; afterwards the directory
// holds only input.txt, the map and segment files of the file numbers handled
// and complete pages (no temporary page); the CR LF twins of the three files
// give the same console, the same report and the same pages. A run on 4 CPUs
// (file numbers side by side) gives the console, report and files of a run on
// one, with the fuzzed files for the first file number only and for every one;
// so does a run on 3 CPUs with every threshold lowered (run_settings), in which
// each map is parsed on threads in chunks of a few bytes and its page formatted
// on threads in blocks of a few rows, ahead of its turn or in it.
#include <stdio.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "harness.hpp"
#include "main/driver.hpp"
#include "params/data_names.hpp"
#include "params/run_params.hpp"
#include "postscript/ps_map.hpp"
#include "textin/io_error.hpp"

namespace tjmap::fuzz {
namespace {

struct run_outcome {
  std::string console;
  std::string report;  // empty when the run ended by itself
  std::vector<std::string> names;
  std::vector<std::string> outputs;  // contents of the files the harness did not write
};

// How a run is made: its CPUs (0: those of the process) and which file numbers
// get the fuzzed map and segment files.
struct run_setting {
  int cpus = 0;
  bool every_file_number = false;
  bool every_path = false;  // the thresholds for many CPUs at their lowest
};

run_outcome run_in_fresh_dir(const run_files& files, const std::optional<run_params>& params,
                             const run_setting& setting = {}) {
  const auto dir = fresh_dir();
  const std::set<std::string> written = write_run(dir, files, params, setting.every_file_number);

  run_outcome out;
  char* console_bytes = nullptr;
  std::size_t console_size = 0;
  std::FILE* console = ::open_memstream(&console_bytes, &console_size);
  check(console != nullptr, "cannot open a memory stream");
  {
    working_dir inside(dir);
    try {
      if (setting.every_path) {
        run_settings lowered;
        lowered.cpus = setting.cpus;
        lowered.side_by_side_min_cpus = 2;
        lowered.large_map_min_cpus = 2;
        lowered.large_map_points = 0;
        lowered.map_chunk_bytes = 13;
        lowered.page_block_bytes = 1;
        run_batch(console, lowered);
      } else if (setting.cpus > 0) {
        run_batch(console, setting.cpus);
      } else {
        run_batch(console);
      }
    } catch (const io_error& error) {
      out.report = error.what();
      check(!out.report.empty(), "an empty report");
    }
  }
  std::fclose(console);
  out.console.assign(console_bytes, console_size);
  std::free(console_bytes);

  out.names = list_dir(dir);
  for (const auto& name : out.names) {
    check(std::filesystem::is_regular_file(std::filesystem::symlink_status(dir / name)),
          "the run left something that is no regular file");
    if (written.count(name) == 0) out.outputs.push_back(read_file(dir / name));
  }
  std::filesystem::remove_all(dir);
  return out;
}

void check_outcome(const run_outcome& out, const std::optional<run_params>& params) {
  const std::string complete = "Program complete\n";
  const std::size_t first = out.console.find(complete);
  if (out.report.empty()) {
    check(out.console.size() >= complete.size() &&
              out.console.compare(out.console.size() - complete.size(), complete.size(),
                                  complete) == 0,
          "a run that ended by itself does not end with Program complete");
    check(first == out.console.size() - complete.size(), "Program complete written twice");
  } else {
    check(first == std::string::npos, "Program complete after an input/output error");
    // One line, even when a file name holds a CR or LF of its own (a stem is taken
    // as written, and the report shows its control bytes as \xHH).
    check(out.report.find_first_of("\n\r") == std::string::npos, "the report is not one line");
  }

  std::set<std::string> allowed = {"input.txt"};
  std::set<std::string> pages;
  if (params) {
    // The harness writes the first file number's inputs even when no number is handled.
    allowed.insert(make_data_name(params->ang_stem, params->first_index, ".ang"));
    allowed.insert(make_data_name(params->txt_stem, params->first_index, ".txt"));
    for (std::int32_t i = params->first_index; i <= params->last_index; ++i) {
      const std::string ang = make_data_name(params->ang_stem, i, ".ang");
      allowed.insert(ang);
      allowed.insert(make_data_name(params->txt_stem, i, ".txt"));
      allowed.insert(make_ps_name(ang));
      pages.insert(make_ps_name(ang));
    }
  }
  for (const auto& name : out.names) {
    check(allowed.count(name) != 0, "the run left a file it should not have made");
  }
  if (!out.report.empty()) {
    bool named = false;
    for (const auto& name : allowed) {
      named = named || out.report.rfind(printable_name(name) + ":", 0) == 0;
    }
    check(named, "the report names no file of the run");
  }
  // Every page left is complete (outputs hold the pages and the files the run created).
  for (const auto& content : out.outputs) {
    if (content.rfind("%!PS\n", 0) != 0) continue;
    check(content.size() >= 9 && content.compare(content.size() - 9, 9, "showpage\n") == 0,
          "an incomplete page was left");
  }
  if (out.report.empty() && params) {
    for (const auto& page : pages) {
      bool found = false;
      for (const auto& name : out.names) found = found || name == page;
      check(found, "a run that ended by itself lacks a page");
    }
  }
}

}  // namespace
}  // namespace tjmap::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace tjmap::fuzz;
  run_files files = split_run(std::string_view(reinterpret_cast<const char*>(data), size));
  const std::optional<tjmap::run_params> params = confine_run(files);

  const run_outcome lf = run_in_fresh_dir(files, params);
  check_outcome(lf, params);

  const auto input_twin = crlf_twin(files.input);
  const auto map_twin = crlf_twin(files.map);
  const auto segments_twin = crlf_twin(files.segments);
  if (input_twin && map_twin && segments_twin) {
    const run_outcome crlf = run_in_fresh_dir({*input_twin, *map_twin, *segments_twin}, params);
    check(crlf.console == lf.console, "CR LF files give another console");
    check(crlf.report == lf.report, "CR LF files give another report");
    check(crlf.names == lf.names, "CR LF files leave other files");
    check(crlf.outputs == lf.outputs, "CR LF files give other pages");
  }

  for (const bool every : {false, true}) {
    const run_outcome one = run_in_fresh_dir(files, params, {1, every});
    const run_outcome four = run_in_fresh_dir(files, params, {4, every});
    check(four.console == one.console, "4 CPUs give another console than one");
    check(four.report == one.report, "4 CPUs give another report than one");
    check(four.names == one.names, "4 CPUs leave other files than one");
    check(four.outputs == one.outputs, "4 CPUs give other pages than one");
    const run_outcome lowered = run_in_fresh_dir(files, params, {3, every, true});
    check(lowered.console == one.console, "the paths for many CPUs give another console");
    check(lowered.report == one.report, "the paths for many CPUs give another report");
    check(lowered.names == one.names, "the paths for many CPUs leave other files");
    check(lowered.outputs == one.outputs, "the paths for many CPUs give other pages");
  }
  return 0;
}
