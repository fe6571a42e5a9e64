// read_run_params and check_run_params on arbitrary input.txt bytes. A read ends
// in sixteen values or in one io_error whose report is one line naming the file;
// the CR LF twin of the file must give the same values or the same report.
#include <bit>
#include <cstring>
#include <string>

#include "harness.hpp"
#include "params/run_params.hpp"
#include "textio/free_format.hpp"
#include "textio/io_error.hpp"

namespace tjmap::fuzz {
namespace {

std::string bits(float value) {
  return std::to_string(std::bit_cast<std::uint32_t>(value));
}

void check_name(const std::string& name) {
  check(name.size() <= max_name_length, "a stem is longer than 80 bytes");
  check(name.empty() || name.back() != ' ', "a stem keeps a trailing blank");
  check(name.find('\0') == std::string::npos, "a stem holds a NUL byte");
}

// The sixteen values as text, or the report of the failed read.
std::string outcome(const std::filesystem::path& path) {
  try {
    const run_params p = read_run_params(path.string());
    check_name(p.ang_stem);
    check_name(p.txt_stem);
    const char* message = failed_check_message(p);
    check(check_run_params(p, null_console()) == (message == nullptr),
          "check_run_params disagrees with failed_check_message");
    return p.ang_stem + "|" + std::to_string(p.tj_mode) + "|" + p.txt_stem + "|" +
           std::to_string(p.first_index) + "|" + std::to_string(p.last_index) + "|" +
           std::to_string(p.grid_type) + "|" + bits(p.x_step) + "|" + bits(p.y_step) + "|" +
           std::to_string(p.n_rows) + "|" + std::to_string(p.n_cols_odd) + "|" +
           std::to_string(p.n_cols_even) + "|" + std::to_string(p.x_offset) + "|" +
           std::to_string(p.y_offset) + "|" + bits(p.x_scale) + "|" + bits(p.y_scale) + "|" +
           std::to_string(p.in_radians) + "|" + (message != nullptr ? message : "pass");
  } catch (const io_error& error) {
    const std::string report = error.what();
    check(error.file() == path.string(), "the report names another file");
    check(report.rfind("tjmap: error: " + path.string() + ":", 0) == 0,
          "the report does not start with the file's name");
    check(report.find_first_of("\n\r") == std::string::npos, "the report is not one line");
    check(error.line() >= 0, "the report names a negative line");
    return "error " + std::to_string(error.line()) + " " + error.problem();
  }
}

}  // namespace
}  // namespace tjmap::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace tjmap::fuzz;
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  // Each file is read as "input.txt" from its own directory, as the tool reads it,
  // so that the reports of the two can be compared as they are.
  const auto read_in = [](const std::filesystem::path& dir, std::string_view content) {
    std::filesystem::create_directories(dir);
    write_file(dir / "input.txt", content);
    working_dir inside(dir);
    return outcome("input.txt");
  };
  const std::string lf = read_in(scratch_dir() / "lf", bytes);
  if (const auto twin = crlf_twin(bytes)) {
    check(read_in(scratch_dir() / "crlf", *twin) == lf, "CR LF input.txt reads differently");
  }
  return 0;
}
