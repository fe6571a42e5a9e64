// read_run_params and failed_check_message on arbitrary input.txt bytes. A read ends
// in sixteen values or in one io_error whose report is one line naming the file;
// the CR LF twin of the file must give the same values or the same report.
#include <bit>
#include <cstring>
#include <string>

#include "harness.hpp"
#include "params/run_params.hpp"
#include "textin/free_format.hpp"
#include "textin/io_error.hpp"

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
    std::string out;
    for (const input_field& field : input_fields) {
      switch (field.kind) {
        case field_kind::name:
          out += p.*field.name_value;
          break;
        case field_kind::integer:
          out += std::to_string(p.*field.integer_value);
          break;
        case field_kind::real:
          out += bits(p.*field.real_value);
          break;
      }
      out += '|';
    }
    return out + (message != nullptr ? message : "pass");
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
