// What tjmap-check found in a run: one finding per mistake, each naming the file
// (and line) where it shows and the input.txt field to change, and the report
// that lists them with a summary, as text for people or JSON for scripts.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tjmap {

// note: worth knowing, tjmap's result is as meant; warning: tjmap would go
// through but write a page that is not what was meant; error: tjmap would stop
// (at a failed check or a limit) or fail.
enum class level { note, warning, error };

struct finding {
  level severity = level::note;
  std::string file;       // input.txt, a map, segment or page file
  std::int64_t line = 0;  // 0 when no line applies
  std::string field;      // the input.txt field to change; empty when none
  std::string what;
};

// How tjmap would end the run.
enum class run_end {
  completes,        // every file number handled, "Program complete", status 0
  no_file_numbers,  // last_index below first_index: nothing handled
  input_error,      // input.txt missing or unreadable: status 1 before any file
  failed_check,     // a check of input.txt fails: its message, status 0
  limit,            // a limit at stop_index: its message, status 0
  io_error,         // an input/output error at stop_index: status 1
};

struct check_report {
  std::vector<finding> findings;
  bool params_read = false;  // the sixteen values were read and passed the checks
  std::int32_t first_index = 0;
  std::int32_t last_index = 0;
  run_end end = run_end::completes;
  std::int32_t stop_index = -1;       // the file number where tjmap would stop
  std::string stop_file;              // the file that stops it
  std::vector<std::string> pages;     // the pages tjmap would write, in order
  std::vector<std::string> replaced;  // existing pages among them
  bool fits_a4 = true;                // every page fits the sheet
  bool fits_letter = true;

  void add(level severity, std::string file, std::int64_t line, std::string field,
           std::string what);
  int count(level severity) const;
  // 1 when tjmap would stop or fail, 2 for warnings only, otherwise 0.
  int status() const;
};

// "FILE[:LINE]: LEVEL: WHAT"
std::string finding_line(const finding& f);

// Every finding on its line (one that recurs word for word in other files once,
// naming them), then the summary lines.
std::string text_report(const check_report& report);

// The same findings and summary as one JSON object on one line.
std::string json_report(const check_report& report);

// `text` as a JSON string, quotes included. Bytes from 0x80 on pass unchanged, so
// a file name that is UTF-8 stays readable and any other keeps its bytes.
std::string json_string(std::string_view text);

}  // namespace tjmap
