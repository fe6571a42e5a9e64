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
    return report_outcome(error, path.string());
  }
}

}  // namespace
}  // namespace tjmap::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace tjmap::fuzz;
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  // Read as "input.txt" from the working directory, as the tool reads it.
  read_alike_with_crlf(
      "input.txt", bytes, [] { return outcome("input.txt"); }, "CR LF input.txt reads differently");
  return 0;
}
