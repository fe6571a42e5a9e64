// What the fuzz targets share: a scratch directory for the files they write, a
// console that swallows output, the CR LF twin of a file's bytes, and the check
// that turns a broken property into a crash the fuzzer reports.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "params/run_params.hpp"
#include "textin/io_error.hpp"

namespace tjmap::fuzz {

// Ends the process with `what` on standard error when `condition` is false.
void check(bool condition, const char* what);

// A directory of this process under $TMPDIR (or /tmp), made on first use and
// removed at exit.
const std::filesystem::path& scratch_dir();

// A new empty directory inside scratch_dir(); the caller removes it.
std::filesystem::path fresh_dir();

void write_file(const std::filesystem::path& path, std::string_view bytes);
std::string read_file(const std::filesystem::path& path);

// The same text with every LF written as CR LF, and a CR after a last line that
// has no LF; nothing when the bytes already hold a CR. Both must read alike.
std::optional<std::string> crlf_twin(std::string_view bytes);

// The report of a failed read of `file` as text for comparing outcomes, once it
// is checked to be one line that names the file.
std::string report_outcome(const io_error& error, const std::string& file);

// Writes `bytes` as the file `name` in a directory of its own, runs `read` there
// (as the working directory), and does the same for the CR LF twin of the bytes
// when there is one: both must give the same outcome. Returns the LF outcome.
std::string read_alike_with_crlf(const std::string& name, std::string_view bytes,
                                 const std::function<std::string()>& read, const char* what);

// Splits `data` at the first `parts - 1` occurrences of `separator`; missing parts are empty.
std::vector<std::string_view> split(std::string_view data, std::string_view separator,
                                    std::size_t parts);

// The names in `dir` (not recursive), sorted.
std::vector<std::string> list_dir(const std::filesystem::path& dir);

// A whole run as one input: input.txt, one map file and one segment file,
// separated by "\n@@@\n" (missing parts are empty).
struct run_files {
  std::string input;
  std::string map;
  std::string segments;
};
run_files split_run(std::string_view data);

// The parameters of `input` when they pass the checks (the only case in which
// a run touches other files).
std::optional<run_params> passing_params(std::string_view input);

// Confines a run to its directory: when the parameters pass the checks,
// input.txt is rewritten where needed so that both stems are plain names
// without "/", at most three file numbers are handled and the grid is at most
// 64 x 64. Returns the parameters when they pass.
std::optional<run_params> confine_run(run_files& files);

// Writes input.txt into `dir` and, when the parameters passed, the map and
// segment files under the names of the first file number (of every file number
// handled with every_file_number). Returns the names.
std::set<std::string> write_run(const std::filesystem::path& dir, const run_files& files,
                                const std::optional<run_params>& params,
                                bool every_file_number = false);

// Changes the working directory for the lifetime of the object.
class working_dir {
 public:
  explicit working_dir(const std::filesystem::path& dir);
  ~working_dir();
  working_dir(const working_dir&) = delete;
  working_dir& operator=(const working_dir&) = delete;

 private:
  std::filesystem::path previous_;
};

}  // namespace tjmap::fuzz
