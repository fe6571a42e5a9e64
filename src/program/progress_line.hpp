// The progress line of a run over a series: "[K of N file numbers]" on a
// terminal, rewritten in place and cleared before every console line, so that
// the console's lines stay whole; nothing at all when standard output is a file
// or a pipe, whose bytes are the run's log.
#pragma once

#include <cstdint>
#include <cstdio>

namespace tjmap {

class progress_line {
 public:
  // Shown only for more than one file number, and only on a terminal.
  progress_line(std::FILE* console, std::int64_t total);
  progress_line(const progress_line&) = delete;
  progress_line& operator=(const progress_line&) = delete;
  ~progress_line() { clear(); }

  // Before any other console line: removes the progress line if it is shown.
  void clear();
  // After `done` of the file numbers: shows the count until the last is done.
  void show(std::int64_t done);

 private:
  std::FILE* console_;
  std::int64_t total_;
  bool shown_;
  bool visible_ = false;
};

}  // namespace tjmap
