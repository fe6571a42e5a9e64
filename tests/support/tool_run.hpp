// Runs the tjmap binary in a directory and captures what it shows.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace tjmap::testing {

struct tool_result {
  int exit_status = -1;  // the exit status, or 128 + signal number
  std::string out;       // standard output
  std::string err;       // standard error
};

struct run_options {
  // Shell words run before the binary (e.g. {"setpriv", "--reuid=65534", ...});
  // empty to run the binary directly.
  std::vector<std::string> prefix;
  // Command-line arguments after the program.
  std::vector<std::string> args;
  // A file-size limit in bytes for the child (0 = none).
  long long file_size_limit = 0;
};

// Runs `program` (default: the tjmap binary under test) with working directory `dir`.
tool_result run_tool(const std::filesystem::path& dir, const run_options& options = {},
                     const std::string& program = TJMAP_BINARY);

// The seven banner lines as the tool writes them.
std::string banner();

// The console line before a map is read, and the last line of a run that ends
// by itself.
inline const std::string finding = "finding grains ...\n";
inline const std::string complete = "Program complete\n";

}  // namespace tjmap::testing
