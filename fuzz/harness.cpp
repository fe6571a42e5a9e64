/*
 * Supplies the file handling and shared checks that fuzz targets build on; a violated check aborts
 * the process, which the fuzzer sees as a crash. For a whole run, split_run cuts the input into
 * three texts, confine_run rewrites input.txt when its parameters pass but reach too far, and
 * write_run lays out the files. The order matters, as write_run names files from the parameters
 * confine_run returns. The scratch directory is made on first use, shared by the functions here
 * and removed at exit.
 */
#include "harness.hpp"

#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "params/data_names.hpp"

namespace tjmap::fuzz {

namespace {

// Empty until scratch_dir() has made the directory, which is also how remove_scratch knows whether
// there is anything to remove.
std::filesystem::path made_scratch;

void remove_scratch() {
  // Runs at exit, where an exception would end the process, so errors go into a code that is
  // dropped.
  std::error_code ignored;
  if (!made_scratch.empty()) std::filesystem::remove_all(made_scratch, ignored);
}

constexpr std::int32_t max_side = 64;
constexpr std::int32_t max_file_numbers = 3;

// Slashes become underscores to keep the file in its directory, and quotation marks are doubled
// inside the quoted text: a/b"c is written as "a_b""c".
std::string quoted(std::string stem) {
  std::string out = "\"";
  for (char c : stem) {
    if (c == '/') c = '_';
    if (c == '"') out += '"';
    out += c;
  }
  return out + "\"";
}

std::string real_text(float value) {
  fuzz::check(!std::isnan(value), "a run parameter is NaN");
  // The params dialect refuses the word inf, so a decimal number too large for a float stands in
  // for it.
  if (std::isinf(value)) return value > 0 ? "1e999" : "-1e999";
  char text[32];
  // Nine significant digits are enough for a float to read back as the same value.
  std::snprintf(text, sizeof text, "%.9g", static_cast<double>(value));
  return text;
}

bool confined(const run_params& p) {
  return p.ang_stem.find('/') == std::string::npos && p.txt_stem.find('/') == std::string::npos &&
         p.last_index - p.first_index < max_file_numbers && p.n_rows <= max_side &&
         p.n_cols_even <= max_side;
}

// input.txt holding the values of `p`, brought within the bounds of a confined run.
std::string confined_input(run_params p) {
  p.last_index = std::min(p.last_index, p.first_index + max_file_numbers - 1);
  p.n_rows = std::min(p.n_rows, max_side);
  p.n_cols_even = std::min(p.n_cols_even, max_side);
  const auto line = [](const std::string& text) { return text + "\n"; };
  const auto integer = [&](std::int32_t v) { return line(std::to_string(v)); };
  // The values carry no labels, so their order here must match the order in which read_run_params
  // takes them.
  return line(quoted(p.ang_stem)) + integer(p.tj_mode) + line(quoted(p.txt_stem)) +
         integer(p.first_index) + integer(p.last_index) + integer(p.grid_type) +
         line(real_text(p.x_step)) + line(real_text(p.y_step)) + integer(p.n_rows) +
         integer(p.n_cols_odd) + integer(p.n_cols_even) + integer(p.x_offset) +
         integer(p.y_offset) + line(real_text(p.x_scale)) + line(real_text(p.y_scale)) +
         integer(p.in_radians);
}

}  // namespace

// Unlike assert, it also works in builds with NDEBUG.
void check(bool condition, const char* what) {
  if (condition) return;
  std::fprintf(stderr, "fuzz check failed: %s\n", what);
  std::abort();
}

const std::filesystem::path& scratch_dir() {
  if (made_scratch.empty()) {
    const char* tmp = std::getenv("TMPDIR");
    // mkdtemp writes the chosen name over the X's, so the pattern must be a string it may change.
    std::string pattern =
        std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/tjmap-fuzz-XXXXXX";
    check(::mkdtemp(pattern.data()) != nullptr, "cannot make the scratch directory");
    // Absolute, so that it stays valid while a target changes the working directory.
    made_scratch = std::filesystem::absolute(pattern);
    // Registered once, since made_scratch is no longer empty on later calls.
    std::atexit(remove_scratch);
  }
  return made_scratch;
}

// Gives a new, empty directory on each call; the caller removes it, or it goes with the scratch
// directory at exit.
std::filesystem::path fresh_dir() {
  std::string pattern = (scratch_dir() / "run-XXXXXX").string();
  check(::mkdtemp(pattern.data()) != nullptr, "cannot make a run directory");
  return pattern;
}

void write_file(const std::filesystem::path& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  check(static_cast<bool>(out), "cannot write a scratch file");
}

std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  check(static_cast<bool>(in), "cannot read a scratch file");
  std::ostringstream content;
  content << in.rdbuf();
  return content.str();
}

std::optional<std::string> crlf_twin(std::string_view bytes) {
  if (bytes.find('\r') != std::string_view::npos) return std::nullopt;
  std::string twin;
  twin.reserve(bytes.size() + bytes.size() / 8 + 1);
  for (const char c : bytes) {
    if (c == '\n') twin += '\r';
    twin += c;
  }
  // A last line without a line feed gets its carriage return as well: "a\nb" becomes "a\r\nb\r".
  if (!bytes.empty() && bytes.back() != '\n') twin += '\r';
  return twin;
}

std::string report_outcome(const io_error& error, const std::string& file) {
  const std::string report = error.what();
  check(error.file() == file, "the report names another file");
  // rfind from position 0 tests for a prefix without searching the rest.
  check(report.rfind(file + ":", 0) == 0, "the report does not start with the file's name");
  check(report.find_first_of("\n\r") == std::string::npos, "the report is not one line");
  check(error.line() >= 0, "the report names a negative line");
  return "error " + std::to_string(error.line()) + " " + error.problem();
}

std::string read_alike_with_crlf(const std::string& name, std::string_view bytes,
                                 const std::function<std::string()>& read, const char* what) {
  // The same name in two directories, so that reports compare as they are.
  const auto read_in = [&](const std::filesystem::path& dir, std::string_view content) {
    std::filesystem::create_directories(dir);
    write_file(dir / name, content);
    // read runs inside the directory, so it must open the file by its bare name; the old directory
    // is back once its result is made.
    working_dir inside(dir);
    return read();
  };
  const std::string lf = read_in(scratch_dir() / "lf", bytes);
  if (const auto twin = crlf_twin(bytes)) check(read_in(scratch_dir() / "crlf", *twin) == lf, what);
  return lf;
}

// Returns exactly `parts` views for parts of 1 or more: missing ones are empty, and further
// separators stay in the last, so a|b|c|d in three parts gives a, b and c|d. The views point into
// data, which must outlive them.
std::vector<std::string_view> split(std::string_view data, std::string_view separator,
                                    std::size_t parts) {
  std::vector<std::string_view> out;
  while (out.size() + 1 < parts) {
    // memmem, so that libFuzzer learns the separator from the comparison.
    const void* found = ::memmem(data.data(), data.size(), separator.data(), separator.size());
    if (found == nullptr) break;
    const auto at = static_cast<std::size_t>(static_cast<const char*>(found) - data.data());
    out.push_back(data.substr(0, at));
    data.remove_prefix(at + separator.size());
  }
  out.push_back(data);
  while (out.size() < parts) out.emplace_back();
  return out;
}

std::vector<std::string> list_dir(const std::filesystem::path& dir) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    names.push_back(entry.path().filename().string());
  }
  // A directory is listed in no set order, so sorting makes two listings comparable.
  std::sort(names.begin(), names.end());
  return names;
}

// Gives nothing both when input.txt cannot be read and when its values fail a check, so callers
// cannot tell the two apart.
std::optional<run_params> passing_params(std::string_view input) {
  const auto dir = fresh_dir();
  write_file(dir / "input.txt", input);
  std::optional<run_params> result;
  try {
    const run_params p = read_run_params((dir / "input.txt").string());
    if (failed_check_message(p) == nullptr) result = p;
  } catch (const io_error&) {
  }
  std::filesystem::remove_all(dir);
  return result;
}

run_files split_run(std::string_view data) {
  const auto parts = split(data, "\n@@@\n", 3);
  return {std::string(parts[0]), std::string(parts[1]), std::string(parts[2])};
}

std::optional<run_params> confine_run(run_files& files) {
  std::optional<run_params> params = passing_params(files.input);
  if (params && !confined(*params)) {
    files.input = confined_input(*params);
    // Reading the rewritten text again makes the returned parameters those the program itself will
    // see in the file.
    params = passing_params(files.input);
    check(params.has_value() && confined(*params), "the rewritten input.txt is not confined");
  }
  return params;
}

// Returns the names it wrote, and without parameters that is input.txt alone, as no other names
// are known.
std::set<std::string> write_run(const std::filesystem::path& dir, const run_files& files,
                                const std::optional<run_params>& params, bool every_file_number) {
  std::set<std::string> written = {"input.txt"};
  write_file(dir / "input.txt", files.input);
  if (params) {
    const std::int32_t last =
        every_file_number ? std::max(params->last_index, params->first_index) : params->first_index;
    for (std::int32_t i = params->first_index; i <= last; ++i) {
      const std::string ang = make_data_name(params->ang_stem, i, ".ang");
      const std::string txt = make_data_name(params->txt_stem, i, ".txt");
      write_file(dir / ang, files.map);
      write_file(dir / txt, files.segments);
      written.insert(ang);
      written.insert(txt);
    }
  }
  return written;
}

// The working directory belongs to the whole process, so objects must end in reverse order of
// their making, as scopes ensure.
working_dir::working_dir(const std::filesystem::path& dir)
    : previous_(std::filesystem::current_path()) {
  check(::chdir(dir.c_str()) == 0, "cannot enter the run directory");
}

working_dir::~working_dir() {
  // A failed check aborts and does not throw, so no exception leaves the destructor.
  check(::chdir(previous_.c_str()) == 0, "cannot leave the run directory");
}

}  // namespace tjmap::fuzz
