// The one error type of the readers and writers: an input/output failure that
// ends the run. It names the file, the line where one applies (0 where none
// does) and what was wrong; each program prints it after its own name.
#pragma once

#include <cstdint>
#include <exception>
#include <string>
#include <string_view>

namespace tjmap {

class io_error : public std::exception {
 public:
  io_error(std::string file, std::int64_t line, std::string problem);

  const std::string& file() const { return file_; }
  std::int64_t line() const { return line_; }
  const std::string& problem() const { return problem_; }

  // "FILE:LINE: PROBLEM" (":LINE" only when a line applies), without a line end;
  // control bytes of FILE shown as \xHH (printable_name).
  const char* what() const noexcept override { return report_.c_str(); }

 private:
  std::string file_;
  std::int64_t line_;
  std::string problem_;
  std::string report_;
};

// An io_error for a failed system call: "PROBLEM: <strerror(err)>".
io_error io_error_from_errno(const std::string& file, std::string_view problem, int err);

// A file name for a report: its control bytes (below 0x20, and 0x7F) shown as
// \xHH, as in found text, so that none reaches a terminal raw.
std::string printable_name(std::string_view name);

// Text found in a file, for a report: in double quotes, cut to its first 40 bytes,
// bytes outside printable ASCII shown as \xHH.
std::string quote_found(std::string_view text);

}  // namespace tjmap
